// Service start-up and the answers to the service control manager.
#include "service/service_context.hpp"

namespace n4 {

namespace {

void info(ServiceContext& context, std::u16string_view text) {
    reportEvent(context.platform.log, EventType::kInformation, text);
}

}  // namespace

// Runs on the dispatcher's thread and returns after start-up; from then on the service runs
// through the control handler and the worker thread.
void serviceMain(HostPlatform& platform) {
    reportEvent(platform.log, EventType::kInformation, u"enter service main function.");
    // The handler and the worker keep the record's address until the process
    // ends, so it is never freed.
    auto* context = new ServiceContext(platform);
    // A failed start-up is only logged: the reported status stays stopped if the handler was never
    // registered, or running if a later step failed.
    if (initializeService(*context) == 0) {
        reportEvent(platform.log, EventType::kSuccess, u"initialize service success.");
    } else {
        reportEvent(platform.log, EventType::kError, u"initialize service failed.");
    }
}

// The order matters: the handler must be registered before any status can be reported, running is
// reported before device notifications are requested, and the worker starts last. Returns 0 on
// success and 1 on failure.
std::int32_t initializeService(ServiceContext& context) {
    HostPlatform& platform = context.platform;
    info(context, u"enter initialize service function.");
    context.status = ServiceStatus{};
    context.status.serviceType = scm::kServiceWin32;
    context.status.currentState = scm::kStopped;

    // The lambda captures the context by reference; this holds only because serviceMain never
    // frees it.
    context.statusHandle = platform.scm.registerControlHandler(
        kServiceName,
        [&context](const ControlRequest& request) { return serviceCtrlHandler(request, context); });
    if (context.statusHandle == 0) {
        reportEvent(platform.log, EventType::kError, u"register service control handler failed.");
        return 1;
    }
    info(context, u"register service control handler success.");

    info(context, u"enter registerStart function.");
    // Start pending is reported with no accepted controls; the next report adds stop and
    // preshutdown together with the running state.
    context.status.currentState = scm::kStartPending;
    platform.scm.setStatus(context.statusHandle, context.status);
    context.status.controlsAccepted |= scm::kAcceptStop | scm::kAcceptPreshutdown;
    context.status.currentState = scm::kRunning;
    platform.scm.setStatus(context.statusHandle, context.status);

    const NotifyHandle notify =
        platform.scm.registerDeviceNotification(context.statusHandle, kDeviceInterfaceClass);
    // Stored even when it is 0, so onStop sees 0 and skips unregistering.
    context.notifyHandle.store(notify);
    if (notify == 0) {
        reportEvent(platform.log, EventType::kError, u"register device notification failed.");
        return 1;
    }

    // A failed start is not detected: arrivals would then queue unhandled.
    (void)platform.threads.start([&context] { upgradeWorker(context); }, context.workerThreadId);
    return 0;
}

// Every control returns no error. Pause, continue, interrogate and preshutdown are only logged,
// and only stop changes the state.
std::uint32_t serviceCtrlHandler(const ControlRequest& request, ServiceContext& context) {
    switch (request.control) {
        case scm::kControlStop:
            info(context, u"control code: SERVICE_CONTROL_STOP.");
            return onStop(context);
        case scm::kControlPause:
            info(context, u"control code: SERVICE_CONTROL_PAUSE.");
            break;
        case scm::kControlContinue:
            info(context, u"control code: SERVICE_CONTROL_CONTINUE.");
            break;
        case scm::kControlInterrogate:
            info(context, u"control code: SERVICE_CONTROL_INTERROGATE.");
            break;
        case scm::kControlDeviceEvent:
            info(context, u"control code: SERVICE_CONTROL_DEVICEEVENT.");
            reportEvent(context.platform.log, EventType::kInformation, u"dwEventType: %d",
                        static_cast<std::int32_t>(request.eventType));
            // Arrivals are filtered synchronously on the handler's thread; the filter's result is
            // ignored because a rejected device has already been logged.
            if (request.eventType == scm::kDeviceArrival) {
                // A device event always carries its broadcast; one without
                // a readable device-interface broadcast has nothing to test.
                if (request.deviceInterface != nullptr) {
                    (void)onDeviceArrival(*request.deviceInterface, context);
                }
            } else if (request.eventType == scm::kDeviceRemoveComplete) {
                info(context, u"device remove");
            } else {
                info(context, u"device event others");
            }
            break;
        case scm::kControlPreshutdown:
            info(context, u"control code: SERVICE_CONTROL_PRSHUTDOWN - do nothing");
            break;
        default:
            break;
    }
    return scm::kNoError;
}

// Reports stop pending, removes the device notification if one was registered, then reports
// stopped; the worker thread is left waiting on the queue.
std::uint32_t onStop(ServiceContext& context) {
    ServiceControlManager& manager = context.platform.scm;
    info(context, u"enter onStop function.");
    context.status.currentState = scm::kStopPending;
    manager.setStatus(context.statusHandle, context.status);
    const NotifyHandle notify = context.notifyHandle.load();
    if (notify != 0) {
        info(context, u"unregister device notification.");
        manager.unregisterDeviceNotification(notify);
    }
    context.status.currentState = scm::kStopped;
    // Once stopped is reported, the manager may end the process.
    manager.setStatus(context.statusHandle, context.status);
    info(context, u"service control stop success.");
    return scm::kNoError;
}

}  // namespace n4
