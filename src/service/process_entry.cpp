// The command line: no argument runs the service (and then installs it),
// "install" installs it, "uninstall" removes it.
#include <string_view>

#include "service/service_context.hpp"

namespace n4 {

namespace {

// Shared by the install command and by the step after the dispatcher returns; the 0 or -1 becomes
// the process exit code.
int install(HostPlatform& platform) {
    if (installService(platform) == 0) {
        reportEvent(platform.log, EventType::kSuccess, u"service install success.");
        return 0;
    }
    reportEvent(platform.log, EventType::kError, u"service install failed.");
    return -1;
}

}  // namespace

// argc counts the program path, so a value of 1 means no argument was given.
int runProcessEntry(int argc, const char* const* argv, HostPlatform& platform) {
    EventSource& log = platform.log;
    if (argc == 1) {
        reportEvent(log, EventType::kWarning, u"run N4 windows update normally.");
        std::uint32_t lastError = 0;
        // Blocks until the service stops, or fails at once when the manager did not start the
        // process. In either case the process then installs the service, so running the executable
        // by hand registers it.
        if (platform.scm.runDispatcher(
                kServiceName, [&platform] { serviceMain(platform); }, lastError)) {
            reportEvent(log, EventType::kSuccess, u"run service success");
        } else {
            reportEvent(log, EventType::kError,
                        u"start service control dispatcher failed, GetLastErrorCode: %d",
                        static_cast<std::int32_t>(lastError));
        }
        reportEvent(log, EventType::kWarning, u"auto-install service on boot.");
        return install(platform);
    }
    // Any other argument count, or a word other than the two below, reaches the error report and
    // returns -1.
    if (argc == 2) {
        // Exact, case-sensitive words: no prefix, no trailing characters.
        const std::string_view argument(argv[1]);
        if (argument == "install") {
            reportEvent(log, EventType::kWarning, u"service start install.");
            return install(platform);
        }
        if (argument == "uninstall") {
            if (uninstallService(platform) == 0) {
                reportEvent(log, EventType::kSuccess, u"service uninstall success.");
                return 0;
            }
            reportEvent(log, EventType::kError, u"service uninstall failed.");
            return -1;
        }
    }
    reportEvent(log, EventType::kError, u"service start with bad parameters.");
    return -1;
}

}  // namespace n4
