// The service control manager's part, played in-process: runs serviceMain on
// a thread of its own as the dispatcher would, keeps the control handler and
// delivers controls to it, and prints what the host reports.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service_manager.hpp"
#include "platform/standard_output.hpp"

namespace n4::simulate {

class SimulatedServiceManager final : public ServiceControlManager {
public:
    bool runDispatcher(std::u16string_view serviceName, std::function<void()> serviceMain,
                       std::uint32_t& lastError) override;
    StatusHandle registerControlHandler(std::u16string_view serviceName,
                                        ControlHandler handler) override;
    bool setStatus(StatusHandle handle, const ServiceStatus& status) override;
    NotifyHandle registerDeviceNotification(StatusHandle handle, const Guid& cls) override;
    bool unregisterDeviceNotification(NotifyHandle handle) override;

    // Installation is not this program's business: every call fails.
    std::unique_ptr<ScmHandle> openManager(std::uint32_t) override { return nullptr; }
    std::optional<std::u16string> moduleFileName() override { return std::nullopt; }
    std::unique_ptr<ScmHandle> createService(ScmHandle&, const ServiceRegistration&) override {
        return nullptr;
    }
    std::unique_ptr<ScmHandle> openService(ScmHandle&, std::u16string_view,
                                           std::uint32_t) override {
        return nullptr;
    }
    std::optional<std::uint32_t> queryCurrentState(ScmHandle&) override { return std::nullopt; }
    bool deleteService(ScmHandle&) override { return false; }

    // Hands one control to the registered handler, as the dispatcher does on
    // its thread. false when no handler is registered.
    bool deliver(const ControlRequest& request);

    // Whether device events may be delivered: a notification is registered.
    bool notificationsRegistered() const;
    std::uint32_t currentState() const;

private:
    mutable std::mutex mutex_;
    ControlHandler handler_;
    NotifyHandle notification_ = 0;
    std::uint32_t currentState_ = 0;
};

}  // namespace n4::simulate
