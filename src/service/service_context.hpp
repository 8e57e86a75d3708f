// The service host's shared record and the arrival queue between the control
// handler and the upgrade worker.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/event_log.hpp"
#include "platform/service_manager.hpp"
#include "platform/threads.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {

inline constexpr std::u16string_view kServiceName = u"VexaN4WindowsUpdateService";

// The device interface class of the N4.
inline constexpr Guid kDeviceInterfaceClass = {
    0x5C2E91B7, 0x0F4A, 0x4D38, {0x9E, 0x61, 0xB8, 0x3F, 0x27, 0xA4, 0xD0, 0x5C}};

// 260 (MAX_PATH) wide characters, the terminating zero included.
inline constexpr std::size_t kDevicePathCapacity = 260;

// Everything the host needs of the operating system.
struct HostPlatform {
    EventSource& log;  // the host source
    ServiceControlManager& scm;
    Threads& threads;
    EnginePlatform engine;
    std::u16string installFolder = std::u16string(kInstallFolder);
};

struct ServiceContext;

struct ArrivalEvent {
    const char16_t* devicePath = nullptr;  // the context's devicePathBuffer
    bool forceUpgrade = false;
    Guid classGuid;
    ServiceContext* context = nullptr;
};

// Unbounded first-in first-out queue of arrivals. The mutex guards every
// access; it is never held during an upgrade.
class ArrivalQueue {
public:
    void push(const ArrivalEvent& event);
    std::size_t size();

private:
    friend std::shared_ptr<ArrivalEvent> popArrivalEvent(ArrivalQueue& queue);

    std::mutex mutex_;
    std::deque<ArrivalEvent> events_;
    std::condition_variable added_;
};

// Waits for the oldest arrival and hands over a shared copy of it.
std::shared_ptr<ArrivalEvent> popArrivalEvent(ArrivalQueue& queue);

struct ServiceContext {
    explicit ServiceContext(HostPlatform& p) : platform(p) {}

    HostPlatform& platform;
    ServiceStatus status;
    StatusHandle statusHandle = 0;
    // Written by start-up after the running report, read by a stop that may
    // come on the dispatcher's thread at any time.
    std::atomic<NotifyHandle> notifyHandle{0};
    std::array<char16_t, kDevicePathCapacity> devicePathBuffer{};
    std::uint32_t workerThreadId = 0;
    ArrivalQueue queue;
};

// The arrival filter: queues an N4 arrival (0) or rejects another device (1).
std::int32_t onDeviceArrival(const DeviceInterfaceBroadcast& broadcast, ServiceContext& context);

// The upgrade worker: handles queued arrivals one at a time, forever.
[[noreturn]] void upgradeWorker(ServiceContext& context);
// One turn of the worker: waits for the next arrival and handles it.
void processNextArrival(ServiceContext& context);

// Service start-up and the control handler.
void serviceMain(HostPlatform& platform);
std::int32_t initializeService(ServiceContext& context);
std::uint32_t serviceCtrlHandler(const ControlRequest& request, ServiceContext& context);
std::uint32_t onStop(ServiceContext& context);

// Registering and removing the service: 0 on success, 1 on failure.
std::int32_t installService(HostPlatform& platform);
std::int32_t uninstallService(HostPlatform& platform);

// The process entry: the exit code for a command line of 8-bit arguments,
// the program's path first.
int runProcessEntry(int argc, const char* const* argv, HostPlatform& platform);

}  // namespace n4
