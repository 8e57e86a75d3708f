// An engine wired to recording fakes of every platform service.
#pragma once

#include <memory>

#include "fake_output.hpp"
#include "fake_package_files.hpp"
#include "fake_tool_processes.hpp"
#include "recording_event_log.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4::test {

// platform() and makeEngine hand out references to these members, so the harness must outlive
// every engine it makes.
struct EngineHarness {
    RecordingEventLog log;
    // log is declared first so that it is built before engineSource takes a writer from it.
    EventSource engineSource{log.writerFor(kEngineSourceName), kEngineFirstEventId};
    CapturedOutput out;
    RecordingClock clock;
    FakePackageFiles packages;
    FakeToolProcesses tools;

    EnginePlatform platform() { return {engineSource, out, clock, packages, tools}; }

    std::unique_ptr<N4UpgradeProcess> makeEngine(bool forceUpgrade = false) {
        return std::make_unique<N4UpgradeProcess>(platform(), forceUpgrade);
    }
};

}  // namespace n4::test
