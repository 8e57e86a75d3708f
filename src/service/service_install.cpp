// Registering the executable as an automatically started service, and
// removing that registration again.
#include "service/service_context.hpp"

namespace n4 {

// Opens the manager with create rights, then registers this executable as an automatically started
// own-process service with critical error control. Returns 1 at the first step that fails; the
// handles close as their unique pointers go out of scope.
std::int32_t installService(HostPlatform& platform) {
    ServiceControlManager& manager = platform.scm;
    const auto scmHandle = manager.openManager(scm::kManagerCreateService);
    if (!scmHandle) {
        reportEvent(platform.log, EventType::kError, u"open service control manager failed.");
        return 1;
    }
    // The image path of the running executable, so the registration points at whichever copy ran
    // the install.
    const std::optional<std::u16string> path = manager.moduleFileName();
    if (!path) {
        reportEvent(platform.log, EventType::kError, u"get module file name failed.");
        return 1;
    }
    ServiceRegistration registration;
    registration.name = kServiceName;
    registration.displayName = kServiceName;
    registration.desiredAccess = scm::kServiceAllAccess;
    registration.serviceType = scm::kServiceWin32OwnProcess;
    registration.startType = scm::kServiceAutoStart;
    registration.errorControl = scm::kServiceErrorCritical;
    // Quoted, so that a path with blanks is one image path and the service
    // starts without an argument.
    registration.binaryPathName = u"\"" + *path + u"\"";
    // Fails if a service of this name already exists, so a repeated install reports failure.
    const auto service = manager.createService(*scmHandle, registration);
    if (!service) {
        reportEvent(platform.log, EventType::kError, u"create service failed.");
        return 1;
    }
    reportEvent(platform.log, EventType::kSuccess, u"create service success.");
    return 0;  // the service handle closes before the manager's
}

// Removal is refused unless the service is already stopped; nothing here stops it.
std::int32_t uninstallService(HostPlatform& platform) {
    ServiceControlManager& manager = platform.scm;
    const auto scmHandle = manager.openManager(scm::kManagerConnect);
    if (!scmHandle) {
        reportEvent(platform.log, EventType::kError, u"open service control manager failed.");
        return 1;
    }
    // Opened with the delete and query rights that the next calls need.
    const auto service = manager.openService(*scmHandle, kServiceName, scm::kDeleteAndQueryStatus);
    if (!service) {
        reportEvent(platform.log, EventType::kError, u"Open N4 windows update service failed.");
        return 1;
    }
    const std::optional<std::uint32_t> state = manager.queryCurrentState(*service);
    if (!state) {
        reportEvent(platform.log, EventType::kError, u"query service status failed.");
        return 1;
    }
    // Any state other than stopped, stop pending included, ends here with 1.
    if (*state != scm::kStopped) {
        reportEvent(platform.log, EventType::kError,
                    u"service not stopped, can not delete this service.");
        return 1;
    }
    reportEvent(platform.log, EventType::kWarning, u"service stopped.");
    // DeleteService marks the service for deletion; the manager removes it once every handle to it
    // is closed.
    if (!manager.deleteService(*service)) {
        reportEvent(platform.log, EventType::kError, u"service delete failed.");
        return 1;
    }
    reportEvent(platform.log, EventType::kSuccess, u"service delete success.");
    return 0;
}

}  // namespace n4
