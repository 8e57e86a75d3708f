// n4-update-service.exe: the composition root of the Windows service.
#include "platform/clock.hpp"
#include "platform/event_log_writer.hpp"
#include "platform/package_files.hpp"
#include "platform/service_manager.hpp"
#include "platform/standard_output.hpp"
#include "platform/threads.hpp"
#include "platform/tool_process.hpp"
#include "service/service_context.hpp"

namespace {

// Both event sources open during static initialisation, before main runs:
// the engine source first, then the host source (definition order within
// this file is initialisation order). They, and everything the worker
// thread uses, are never destroyed: the worker is not stopped when main
// returns and may still report while the process ends.
n4::EventSource& gEngineSource =
    *new n4::EventSource(n4::openSystemEventSource(n4::kEngineSourceName), n4::kEngineFirstEventId);
n4::EventSource& gHostSource =
    *new n4::EventSource(n4::openSystemEventSource(n4::kHostSourceName), n4::kHostFirstEventId);

}  // namespace

int main(int argc, char** argv) {
    auto* platform = new n4::HostPlatform{
        gHostSource,
        n4::systemServiceControlManager(),
        n4::systemThreads(),
        {gEngineSource, n4::processStandardOutput(), n4::systemClock(), n4::systemPackageFiles(),
         n4::systemToolProcesses()},
    };
    return n4::runProcessEntry(argc, argv, *platform);
}
