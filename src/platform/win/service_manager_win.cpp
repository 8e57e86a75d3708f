/*
 * Implements the service control manager interface over Win32: the dispatcher, control-handler
 * registration, status reports, device-interface notifications, and the calls used to install and
 * uninstall. Callbacks from the system carry no C++ state, so the service main function is kept in
 * a process-wide pointer. Each control handler is passed as its registration's context, which
 * controlHandlerEntry casts back and calls with a ControlRequest built from the raw arguments.
 * Service and manager handles travel as ScmHandle objects that close their handle when destroyed.
 * wrap turns a null result into an empty pointer, so callers test failure by emptiness.
 */
#include <windows.h>
// windows.h first: dbt.h needs its types.
#include <dbt.h>

#include <cstddef>
#include <cstring>

#include "platform/service_manager.hpp"
#include "platform/win/service_manager_win.hpp"
#include "platform/win/wide.hpp"

namespace n4 {

namespace {

// The dispatcher calls the service main function without a context, so the
// one service of this process keeps its main function here.
std::function<void()>* gServiceMain = nullptr;

// Called by the dispatcher on its own thread; the arguments the system passes are ignored, and
// nothing runs if runDispatcher has not stored a main function.
VOID WINAPI serviceMainEntry(DWORD, LPWSTR*) {
    if (gServiceMain != nullptr) (*gServiceMain)();
}

// Owns one SC_HANDLE and is created only by wrap, so the handle it holds is never null and the
// destructor closes it exactly once.
class WinScmHandle final : public ScmHandle {
public:
    explicit WinScmHandle(SC_HANDLE h) : handle(h) {}
    ~WinScmHandle() override { CloseServiceHandle(handle); }
    WinScmHandle(const WinScmHandle&) = delete;
    WinScmHandle& operator=(const WinScmHandle&) = delete;
    SC_HANDLE handle;
};

// Maps the API's null failure result to an empty pointer, which installService and
// uninstallService test for.
std::unique_ptr<ScmHandle> wrap(SC_HANDLE h) {
    if (h == nullptr) return nullptr;
    return std::make_unique<WinScmHandle>(h);
}

// Every ScmHandle passed back in came from wrap, so the downcast holds only for handles made in
// this file.
SC_HANDLE native(ScmHandle& h) { return static_cast<WinScmHandle&>(h).handle; }

class WinServiceControlManager final : public ServiceControlManager {
public:
    // Blocks inside StartServiceCtrlDispatcherW until the service stops. It returns true when the
    // process ran as a service, and false with the system error otherwise, for example when the
    // process was not started by the manager.
    bool runDispatcher(std::u16string_view serviceName, std::function<void()> serviceMain,
                       std::uint32_t& lastError) override {
        // Lives as long as the process: the dispatcher may call it at any time.
        gServiceMain = new std::function<void()>(std::move(serviceMain));
        // The view need not be zero-terminated, so it is copied into a string whose buffer ends in
        // the zero the table entry needs; the copy outlives the blocking call.
        std::u16string name(serviceName);
        // The table ends with a null entry; a single entry means this process hosts one service.
        SERVICE_TABLE_ENTRYW table[] = {{win::wide(name), serviceMainEntry}, {nullptr, nullptr}};
        if (StartServiceCtrlDispatcherW(table)) return true;
        lastError = GetLastError();
        return false;
    }

    StatusHandle registerControlHandler(std::u16string_view serviceName,
                                        ControlHandler handler) override {
        // The handler is called until the process ends; it is never freed.
        auto* context = new ControlHandler(std::move(handler));
        // A terminated copy of the name, made for the same reason as in runDispatcher.
        const std::u16string name(serviceName);
        SERVICE_STATUS_HANDLE h =
            RegisterServiceCtrlHandlerExW(win::wide(name), win::controlHandlerEntry, context);
        // On failure the system never received the context, so it can be freed here; 0 is the
        // failure value callers test.
        if (h == nullptr) {
            delete context;
            return 0;
        }
        // The status handle travels as an integer; setStatus and registerDeviceNotification cast
        // it back.
        return reinterpret_cast<StatusHandle>(h);
    }

    bool setStatus(StatusHandle handle, const ServiceStatus& s) override {
        // The fields follow SERVICE_STATUS order: type, state, accepted controls, the two exit
        // codes, checkpoint and wait hint.
        SERVICE_STATUS status{s.serviceType,
                              s.currentState,
                              s.controlsAccepted,
                              s.win32ExitCode,
                              s.serviceSpecificExitCode,
                              s.checkPoint,
                              s.waitHint};
        return SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &status) != 0;
    }

    NotifyHandle registerDeviceNotification(StatusHandle handle,
                                            const Guid& interfaceClass) override {
        // Zero-initialised so the name field stays empty and the filter matches by class GUID
        // alone.
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = win::toNative(interfaceClass);
        // With DEVICE_NOTIFY_SERVICE_HANDLE the status handle acts as the recipient, so arrivals
        // reach the control handler as SERVICE_CONTROL_DEVICEEVENT; a failed call gives 0.
        HDEVNOTIFY h = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(handle), &filter,
                                                   DEVICE_NOTIFY_SERVICE_HANDLE);
        return reinterpret_cast<NotifyHandle>(h);
    }

    bool unregisterDeviceNotification(NotifyHandle handle) override {
        return UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(handle)) != 0;
    }

    std::unique_ptr<ScmHandle> openManager(std::uint32_t desiredAccess) override {
        // Opens the manager of the local machine with its default database.
        return wrap(OpenSCManagerW(nullptr, nullptr, desiredAccess));
    }

    std::optional<std::u16string> moduleFileName() override {
        wchar_t buffer[MAX_PATH] = {};
        // A path longer than MAX_PATH is truncated rather than reported as a failure, because only
        // a zero return is treated as an error.
        if (GetModuleFileNameW(nullptr, buffer, MAX_PATH) == 0) return std::nullopt;
        return win::fromWide(buffer);
    }

    std::unique_ptr<ScmHandle> createService(ScmHandle& manager,
                                             const ServiceRegistration& r) override {
        // No load order group, tag, dependencies, account or password are given, so the service
        // runs under the LocalSystem account.
        return wrap(CreateServiceW(native(manager), win::wide(r.name), win::wide(r.displayName),
                                   r.desiredAccess, r.serviceType, r.startType, r.errorControl,
                                   win::wide(r.binaryPathName), nullptr, nullptr, nullptr, nullptr,
                                   nullptr));
    }

    std::unique_ptr<ScmHandle> openService(ScmHandle& manager, std::u16string_view name,
                                           std::uint32_t desiredAccess) override {
        const std::u16string n(name);
        return wrap(OpenServiceW(native(manager), win::wide(n), desiredAccess));
    }

    std::optional<std::uint32_t> queryCurrentState(ScmHandle& service) override {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(native(service), &status)) return std::nullopt;
        return status.dwCurrentState;
    }

    bool deleteService(ScmHandle& service) override { return DeleteService(native(service)) != 0; }
};

}  // namespace

namespace win {

// context is the ControlHandler that registerControlHandler allocated; the handler's return value
// goes back to the system as the result of the control.
DWORD WINAPI controlHandlerEntry(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context) {
    auto* handler = static_cast<ControlHandler*>(context);
    ControlRequest request;
    request.control = control;
    request.eventType = eventType;
    std::optional<DeviceInterfaceBroadcast> broadcast;
    // Only device events carry a broadcast; for any other control, eventData is not read and
    // deviceInterface stays unset.
    if (control == SERVICE_CONTROL_DEVICEEVENT) {
        broadcast = win::readDeviceInterfaceBroadcast(eventData);
        // The request points into broadcast, which lives in this frame, so the pointer is good
        // only while the handler runs.
        if (broadcast) request.deviceInterface = &*broadcast;
    }
    return (*handler)(request);
}

// Copies field by field between the portable Guid and the Win32 GUID; Data4 is eight bytes.
GUID toNative(const Guid& g) {
    GUID native{};
    native.Data1 = g.data1;
    native.Data2 = g.data2;
    native.Data3 = g.data3;
    std::memcpy(native.Data4, g.data4, sizeof(native.Data4));
    return native;
}

std::optional<DeviceInterfaceBroadcast> readDeviceInterfaceBroadcast(const void* eventData) {
    if (eventData == nullptr) return std::nullopt;
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(eventData);
    // The fixed part of the broadcast ends where the name begins; a dbch_size smaller than this
    // cannot hold the class GUID.
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // A different device type, or a broadcast too short to hold its fixed part, is not read
    // further.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || header->dbch_size < kNameOffset) {
        return std::nullopt;
    }
    const auto* broadcast = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(eventData);
    DeviceInterfaceBroadcast result;
    const GUID& g = broadcast->dbcc_classguid;
    result.classGuid.data1 = g.Data1;
    result.classGuid.data2 = g.Data2;
    result.classGuid.data3 = g.Data3;
    std::memcpy(result.classGuid.data4, g.Data4, sizeof(g.Data4));
    // The name ends at its zero or at the end of the broadcast, whichever
    // comes first: nothing past dbch_size is read.
    const std::size_t maxChars = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
    // Example: a dbch_size of the name offset plus 10 bytes gives maxChars 5, so at most five
    // characters are taken even when no zero follows them.
    const wchar_t* name = broadcast->dbcc_name;
    std::size_t length = 0;
    while (length < maxChars && name[length] != L'\0') ++length;
    // wchar_t and char16_t have the same size here, so the characters are reinterpreted without
    // conversion.
    result.name.assign(reinterpret_cast<const char16_t*>(name), length);
    return result;
}

}  // namespace win

// Passes raw control arguments through the same conversion the system uses, with the handler
// itself given as the context.
std::uint32_t callAsServiceControlManager(std::uint32_t control, std::uint32_t eventType,
                                          void* eventData, ControlHandler& handler) {
    return win::controlHandlerEntry(control, eventType, eventData, &handler);
}

ServiceControlManager& systemServiceControlManager() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* manager = new WinServiceControlManager;
    return *manager;
}

}  // namespace n4
