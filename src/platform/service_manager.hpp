// Contract: the Windows service control manager, as the service host uses it:
// the dispatcher, the control handler, status reports, device-interface
// notifications, and registering and removing the service.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace n4 {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    friend bool operator==(const Guid&, const Guid&) = default;
};

// SERVICE_STATUS, field for field.
struct ServiceStatus {
    std::uint32_t serviceType = 0;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;

    friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

// The Win32 values the host speaks.
namespace scm {
inline constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr std::uint32_t kServiceWin32 = 0x30;
inline constexpr std::uint32_t kServiceAutoStart = 2;
inline constexpr std::uint32_t kServiceErrorCritical = 3;

inline constexpr std::uint32_t kStopped = 1;
inline constexpr std::uint32_t kStartPending = 2;
inline constexpr std::uint32_t kStopPending = 3;
inline constexpr std::uint32_t kRunning = 4;

inline constexpr std::uint32_t kAcceptStop = 0x001;
inline constexpr std::uint32_t kAcceptPreshutdown = 0x100;

inline constexpr std::uint32_t kControlStop = 1;
inline constexpr std::uint32_t kControlPause = 2;
inline constexpr std::uint32_t kControlContinue = 3;
inline constexpr std::uint32_t kControlInterrogate = 4;
inline constexpr std::uint32_t kControlShutdown = 5;
inline constexpr std::uint32_t kControlDeviceEvent = 11;
inline constexpr std::uint32_t kControlPreshutdown = 15;

inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceQueryRemove = 0x8001;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

inline constexpr std::uint32_t kManagerConnect = 0x0001;
inline constexpr std::uint32_t kManagerCreateService = 0x0002;
inline constexpr std::uint32_t kServiceAllAccess = 0xF01FF;
inline constexpr std::uint32_t kDeleteAndQueryStatus = 0x10004;

inline constexpr std::uint32_t kNoError = 0;
}  // namespace scm

// What a device-interface broadcast said: its class and its device path, the
// path ending at its terminating zero or at the end of the broadcast,
// whichever comes first.
struct DeviceInterfaceBroadcast {
    Guid classGuid;
    std::u16string name;
};

// One call of the control handler. `deviceInterface` is set for a device
// event whose data is a device-interface broadcast, and null otherwise.
struct ControlRequest {
    std::uint32_t control = 0;
    std::uint32_t eventType = 0;
    const DeviceInterfaceBroadcast* deviceInterface = nullptr;
};

using ControlHandler = std::function<std::uint32_t(const ControlRequest&)>;

// Handles that the manager never closes: the status handle lives as long as
// the service, a notification handle until it is unregistered. 0 is null.
using StatusHandle = std::uintptr_t;
using NotifyHandle = std::uintptr_t;

// A handle to the manager or to a service; destroying it closes it.
class ScmHandle {
public:
    virtual ~ScmHandle() = default;
};

// The registration of a service (CreateServiceW's arguments that vary).
struct ServiceRegistration {
    std::u16string name;
    std::u16string displayName;
    std::uint32_t desiredAccess = 0;
    std::uint32_t serviceType = 0;
    std::uint32_t startType = 0;
    std::uint32_t errorControl = 0;
    std::u16string binaryPathName;  // no group, tag, dependencies; LocalSystem
};

class ServiceControlManager {
public:
    virtual ~ServiceControlManager() = default;

    // Connects the calling thread to the manager and runs `serviceMain` on a
    // thread of the dispatcher's when the manager starts the service; returns
    // once the service reported SERVICE_STOPPED. false at once, with the
    // system's error code in `lastError`, in a process the manager did not
    // start.
    virtual bool runDispatcher(std::u16string_view serviceName, std::function<void()> serviceMain,
                               std::uint32_t& lastError) = 0;

    // The handler is called on the dispatcher's thread. 0 on failure.
    virtual StatusHandle registerControlHandler(std::u16string_view serviceName,
                                                ControlHandler handler) = 0;
    virtual bool setStatus(StatusHandle handle, const ServiceStatus& status) = 0;

    // Arrivals of interfaces of `interfaceClass` reach the control handler as
    // device events. 0 on failure.
    virtual NotifyHandle registerDeviceNotification(StatusHandle handle,
                                                    const Guid& interfaceClass) = 0;
    virtual bool unregisterDeviceNotification(NotifyHandle handle) = 0;

    // Installation and removal. Each returns null (or nullopt, or false) when
    // the underlying call fails.
    virtual std::unique_ptr<ScmHandle> openManager(std::uint32_t desiredAccess) = 0;
    // The running executable's full path, read into a 260-character buffer.
    virtual std::optional<std::u16string> moduleFileName() = 0;
    virtual std::unique_ptr<ScmHandle> createService(ScmHandle& manager,
                                                     const ServiceRegistration& registration) = 0;
    virtual std::unique_ptr<ScmHandle> openService(ScmHandle& manager, std::u16string_view name,
                                                   std::uint32_t desiredAccess) = 0;
    // dwCurrentState of the service.
    virtual std::optional<std::uint32_t> queryCurrentState(ScmHandle& service) = 0;
    virtual bool deleteService(ScmHandle& service) = 0;
};

}  // namespace n4

namespace n4 {

// The real manager (Windows only: the Linux host runs under systemd).
ServiceControlManager& systemServiceControlManager();

// Calls `handler` exactly as the manager calls the registered handler:
// through the same entry point, with the manager's raw arguments (for a
// device event, `eventData` is the DEV_BROADCAST_* the system sends).
// Windows only.
std::uint32_t callAsServiceControlManager(std::uint32_t control, std::uint32_t eventType,
                                          void* eventData, ControlHandler& handler);

}  // namespace n4
