/*
 * Plays the service control manager in-process: runDispatcher runs serviceMain on its own thread
 * and waits for it, deliver calls the handler saved by registerControlHandler, and setStatus and
 * the notification calls record the state that currentState and notificationsRegistered read back.
 * One mutex guards all shared fields.
 */
#include "simulated_service_manager.hpp"

#include <thread>

namespace n4::simulate {

namespace {
// The only handles handed out; setStatus and registerDeviceNotification reject any other.
constexpr StatusHandle kStatusHandle = 0x5C;
constexpr NotifyHandle kNotifyHandle = 0xD0;
}  // namespace

bool SimulatedServiceManager::runDispatcher(std::u16string_view, std::function<void()> serviceMain,
                                            std::uint32_t&) {
    // Joining makes runDispatcher block until serviceMain returns, as a real dispatcher does;
    // lastError is left untouched.
    std::thread serviceThread(std::move(serviceMain));
    serviceThread.join();
    return true;
}

StatusHandle SimulatedServiceManager::registerControlHandler(std::u16string_view,
                                                             ControlHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    return kStatusHandle;
}

bool SimulatedServiceManager::setStatus(StatusHandle handle, const ServiceStatus& status) {
    std::lock_guard lock(mutex_);
    if (handle != kStatusHandle) return false;
    currentState_ = status.currentState;
    return true;
}

NotifyHandle SimulatedServiceManager::registerDeviceNotification(StatusHandle handle, const Guid&) {
    std::lock_guard lock(mutex_);
    if (handle != kStatusHandle) return 0;
    notification_ = kNotifyHandle;
    return notification_;
}

bool SimulatedServiceManager::unregisterDeviceNotification(NotifyHandle handle) {
    std::lock_guard lock(mutex_);
    // Passing 0 while nothing is registered also succeeds.
    if (handle != notification_) return false;
    notification_ = 0;
    return true;
}

bool SimulatedServiceManager::deliver(const ControlRequest& request) {
    // The handler is copied under the lock and called outside it, so it can call setStatus, which
    // takes the same mutex, without deadlocking.
    ControlHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    if (!handler) return false;
    handler(request);
    return true;
}

bool SimulatedServiceManager::notificationsRegistered() const {
    std::lock_guard lock(mutex_);
    return notification_ != 0;
}

std::uint32_t SimulatedServiceManager::currentState() const {
    std::lock_guard lock(mutex_);
    return currentState_;
}

}  // namespace n4::simulate
