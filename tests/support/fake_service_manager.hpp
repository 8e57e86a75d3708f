// A service control manager and thread starter that remember what the host
// asked of them, with switches to make each call fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_manager.hpp"
#include "platform/threads.hpp"

namespace n4::test {

// Services are kept by name in `services`. Every handle it returns adjusts openHandles, so a test
// can check that all handles were released.
class FakeServiceManager final : public ServiceControlManager {
public:
    struct Service {
        ServiceRegistration registration;
        // A newly created service starts in the stopped state.
        std::uint32_t state = scm::kStopped;
    };

    // Switches.
    bool dispatcherFails = false;
    std::uint32_t dispatcherError = 1063;  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
    bool handlerRegistrationFails = false;
    bool notificationFails = false;
    bool managerOpenFails = false;
    std::optional<std::u16string> modulePath =
        u"C:\\Program Files\\Vexa\\N4\\Services\\n4-update-service.exe";
    bool queryFails = false;
    bool deleteFails = false;
    // Controls the "manager" sends once serviceMain has returned, while the
    // dispatcher runs.
    std::vector<ControlRequest> controlsToSend;

    // What happened.
    std::map<std::u16string, Service> services;
    std::vector<ServiceStatus> statusReports;
    std::vector<Guid> notificationClasses;
    std::vector<NotifyHandle> unregistered;
    std::vector<std::uint32_t> managerAccessRequested;
    std::vector<std::uint32_t> serviceAccessRequested;
    // Equals the number of Handle objects still alive.
    int openHandles = 0;
    ControlHandler handler;
    std::u16string handlerServiceName;

    // Both handles are nonzero because 0 is the failure value returned by registerControlHandler
    // and registerDeviceNotification.
    static constexpr StatusHandle kStatusHandle = 0x51;
    static constexpr NotifyHandle kNotifyHandle = 0x7E;

    // serviceMain runs on the calling thread. Each control in controlsToSend then goes through the
    // handler registered during that call; if none was registered, the controls are dropped.
    bool runDispatcher(std::u16string_view serviceName, std::function<void()> serviceMain,
                       std::uint32_t& lastError) override {
        if (dispatcherFails) {
            lastError = dispatcherError;
            return false;
        }
        dispatchedName = serviceName;
        serviceMain();
        for (const auto& request : controlsToSend) {
            if (handler) handler(request);
        }
        return true;
    }

    StatusHandle registerControlHandler(std::u16string_view serviceName,
                                        ControlHandler h) override {
        // Returning 0 reports failure, and the handler from any earlier call is kept.
        if (handlerRegistrationFails) return 0;
        handlerServiceName = serviceName;
        handler = std::move(h);
        return kStatusHandle;
    }

    // Only the handle given out by registerControlHandler is accepted and recorded; any other
    // handle fails.
    bool setStatus(StatusHandle handle, const ServiceStatus& status) override {
        if (handle == kStatusHandle) statusReports.push_back(status);
        return handle == kStatusHandle;
    }

    // Requires the status handle; a notification class is recorded only on success.
    NotifyHandle registerDeviceNotification(StatusHandle handle, const Guid& cls) override {
        if (notificationFails || handle != kStatusHandle) return 0;
        notificationClasses.push_back(cls);
        return kNotifyHandle;
    }

    bool unregisterDeviceNotification(NotifyHandle handle) override {
        // Every call is recorded, but only kNotifyHandle succeeds.
        unregistered.push_back(handle);
        return handle == kNotifyHandle;
    }

    std::unique_ptr<ScmHandle> openManager(std::uint32_t access) override {
        // The requested access is recorded even when the open fails. The manager handle carries an
        // empty name.
        managerAccessRequested.push_back(access);
        if (managerOpenFails) return nullptr;
        return std::make_unique<Handle>(*this, u"");
    }

    std::optional<std::u16string> moduleFileName() override { return modulePath; }

    std::unique_ptr<ScmHandle> createService(ScmHandle&, const ServiceRegistration& r) override {
        // A duplicate name fails without overwriting the existing entry.
        if (services.count(r.name) != 0) return nullptr;
        services[r.name] = {r, scm::kStopped};
        return std::make_unique<Handle>(*this, r.name);
    }

    std::unique_ptr<ScmHandle> openService(ScmHandle&, std::u16string_view name,
                                           std::uint32_t access) override {
        // Access is recorded before the lookup, so requests for unknown services appear too.
        serviceAccessRequested.push_back(access);
        if (services.count(std::u16string(name)) == 0) return nullptr;
        return std::make_unique<Handle>(*this, std::u16string(name));
    }

    std::optional<std::uint32_t> queryCurrentState(ScmHandle& service) override {
        if (queryFails) return std::nullopt;
        // at() throws if the service was deleted while the handle was still held.
        return services.at(static_cast<Handle&>(service).name).state;
    }

    bool deleteService(ScmHandle& service) override {
        if (deleteFails) return false;
        // The entry goes away at once; handles already open still hold its name.
        services.erase(static_cast<Handle&>(service).name);
        return true;
    }

    std::u16string dispatchedName;

private:
    class Handle final : public ScmHandle {
    public:
        Handle(FakeServiceManager& m, std::u16string n) : manager(m), name(std::move(n)) {
            ++manager.openHandles;
        }
        ~Handle() override { --manager.openHandles; }
        FakeServiceManager& manager;
        std::u16string name;
    };
};

// Keeps the thread bodies instead of running them.
class FakeThreads final : public Threads {
public:
    bool startFails = false;
    std::vector<std::function<void()>> bodies;

    // A failed start stores nothing and leaves threadId untouched; successful starts get 1001,
    // 1002 and so on, in order.
    bool start(std::function<void()> body, std::uint32_t& threadId) override {
        if (startFails) return false;
        bodies.push_back(std::move(body));
        threadId = 1000 + static_cast<std::uint32_t>(bodies.size());
        return true;
    }
};

}  // namespace n4::test
