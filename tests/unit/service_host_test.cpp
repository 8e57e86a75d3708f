/*
 * Unit tests for the service host, each run against a fresh HostHarness that holds a fake service
 * manager, an event log and a thread list, so no log or fake state carries over between cases.
 * onDeviceArrival logs three records, copies the path into the context's fixed buffer and queues
 * an event only when the path holds a known product identifier. serviceCtrlHandler turns each
 * control code into its records, and serviceMain registers that handler, reports status and starts
 * one worker. The install, uninstall and process-entry functions are judged by their results, the
 * records they log and the handles they leave open.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host_harness.hpp"

namespace n4 {
namespace {

using test::HostHarness;

// Pairs a path with the registered interface class, so the filter tests vary only the path; the
// GUID test builds its broadcast by hand to use another class.
DeviceInterfaceBroadcast broadcastFor(std::u16string path) {
    return {kDeviceInterfaceClass, std::move(path)};
}

// The lower-case GUID inside this path plays no part in the Guid record, which the next test shows
// is formatted from the broadcast's class field.
constexpr std::u16string_view kRuntimePath =
    u"\\\\?\\USB#VID_6A3C&PID_7150#N4-0001A7#{5c2e91b7-0f4a-4d38-9e61-b83f27a4d05c}";

// Result 0 means accepted and queued, 1 means rejected. The match is case-sensitive on PID_7150 or
// PID_7151 anywhere in the path, and the vendor is ignored. Only the first 259 characters are
// searched: 251 x's plus the 8-character identifier end at 259 and match, while 252 x's push the
// identifier's last character to position 260, so it is cut.
TEST(ArrivalFilterTest, AcceptsEitherProductIdentifierAnywhere) {
    struct Case {
        const char* name;
        std::u16string path;
        std::int32_t result;
    };
    const Case cases[] = {
        {"runtime mode", std::u16string(kRuntimePath), 0},
        {"DFU mode", u"\\\\?\\USB#VID_6A3C&PID_7151#N4-0001A7#{guid}", 0},
        {"other vendor", u"\\\\?\\USB#VID_1234&PID_7151#X", 0},
        {"identifier at the very start", u"PID_7150", 0},
        {"lower case", u"\\\\?\\usb#vid_6a3c&pid_7150#n4", 1},
        {"other product", u"\\\\?\\USB#VID_6A3C&PID_7152#N4", 1},
        {"empty path", u"", 1},
        {"identifier within the first 259 characters", std::u16string(251, u'x') + u"PID_7150", 0},
        {"identifier cut off at 259 characters", std::u16string(252, u'x') + u"PID_7150", 1},
        {"zero inside the name ends it", std::u16string(u"abc\0PID_7150", 12), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHarness h;
        ServiceContext context(h.host);
        EXPECT_EQ(onDeviceArrival(broadcastFor(c.path), context), c.result);
        // A zero result must go with exactly one queued event, and a rejection must queue nothing.
        EXPECT_EQ(context.queue.size(), c.result == 0 ? 1u : 0u);
        const auto records = h.log.records();
        // Every arrival logs the same three records whatever the outcome; only the third differs,
        // as a warning when accepted and an error when rejected.
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].text, u"device event: device arrival");
        EXPECT_EQ(records[1].text, u"Guid = {5C2E91B7-0F4A-4D38-9E61-B83F27A4D05C}");
        EXPECT_EQ(records[2].text, c.result == 0 ? u"arrival device is Vexa N4."
                                                 : u"arrival device is not Vexa N4.");
        EXPECT_EQ(records[2].type, c.result == 0 ? EventType::kWarning : EventType::kError);
        for (const auto& r : records) EXPECT_EQ(r.source, kHostSourceName);
    }
}

// The GUID is printed in upper case with zero padding: Data1 as 8 hex digits, Data2 and Data3 as 4
// (0x1 gives 0001), then the eight bytes as 2 and 6 pairs (0xA gives 0A).
TEST(ArrivalFilterTest, GuidRecordShowsTheBroadcastsClass) {
    HostHarness h;
    ServiceContext context(h.host);
    const Guid other{0x0000ABCD, 0x1, 0xFFFF, {0, 1, 2, 3, 0xA, 0xB, 0xC, 0xFF}};
    onDeviceArrival({other, std::u16string(kRuntimePath)}, context);
    EXPECT_EQ(h.log.texts()[1], u"Guid = {0000ABCD-0001-FFFF-0001-02030A0B0CFF}");
    // The queued event carries the registered class, not the broadcast's.
    EXPECT_EQ(popArrivalEvent(context.queue)->classGuid, kDeviceInterfaceClass);
}

// The second path is shorter, so the first path's PID_7150 still sits in the buffer past the new
// terminator. The rejection shows the search stops at that zero. The buffer is also rewritten even
// though the second arrival is rejected.
TEST(ArrivalFilterTest, EachPathIsJudgedAloneAndEveryArrivalOverwritesTheBuffer) {
    HostHarness h;
    ServiceContext context(h.host);
    EXPECT_EQ(
        onDeviceArrival(broadcastFor(u"\\\\?\\USB#VID_6A3C&PID_7150#LONG-SERIAL-NUMBER"), context),
        0);
    // Shorter, and the earlier path's identifier lies beyond its end.
    EXPECT_EQ(onDeviceArrival(broadcastFor(u"\\\\?\\USB#VID_1"), context), 1);
    EXPECT_EQ(std::u16string(context.devicePathBuffer.data()), u"\\\\?\\USB#VID_1");

    // This is the first arrival's event, yet its devicePath compares equal to the buffer, which
    // now holds the second path. It is also not forced and points back to this context.
    const auto event = popArrivalEvent(context.queue);
    EXPECT_EQ(event->devicePath, context.devicePathBuffer.data());
    EXPECT_FALSE(event->forceUpgrade);
    EXPECT_EQ(event->context, &context);
}

// An 8-character identifier plus 400 y's cannot fit. The stored text is cut to capacity minus one
// for the terminator, and because the identifier lies at the start the event is still queued.
TEST(ArrivalFilterTest, OverlongPathIsCutToTheBuffer) {
    HostHarness h;
    ServiceContext context(h.host);
    onDeviceArrival(broadcastFor(u"PID_7151" + std::u16string(400, u'y')), context);
    const std::u16string stored(context.devicePathBuffer.data());
    EXPECT_EQ(stored.size(), kDevicePathCapacity - 1);
    EXPECT_EQ(context.queue.size(), 1u);
}

// Every code returns kNoError and sends no status report, and every record it logs is
// informational. Shutdown and codes the handler does not name log nothing. Device events log the
// numeric event type in decimal before the removal or catch-all record.
TEST(ControlHandlerTest, RecordsPerControlCode) {
    struct Case {
        const char* name;
        std::uint32_t control;
        std::uint32_t eventType;
        std::vector<std::u16string> records;
    };
    const Case cases[] = {
        {"pause", scm::kControlPause, 0, {u"control code: SERVICE_CONTROL_PAUSE."}},
        {"continue", scm::kControlContinue, 0, {u"control code: SERVICE_CONTROL_CONTINUE."}},
        {"interrogate",
         scm::kControlInterrogate,
         0,
         {u"control code: SERVICE_CONTROL_INTERROGATE."}},
        {"preshutdown",
         scm::kControlPreshutdown,
         0,
         {u"control code: SERVICE_CONTROL_PRSHUTDOWN - do nothing"}},
        {"removal",
         scm::kControlDeviceEvent,
         scm::kDeviceRemoveComplete,
         {u"control code: SERVICE_CONTROL_DEVICEEVENT.", u"dwEventType: 32772", u"device remove"}},
        {"query remove",
         scm::kControlDeviceEvent,
         scm::kDeviceQueryRemove,
         {u"control code: SERVICE_CONTROL_DEVICEEVENT.", u"dwEventType: 32769",
          u"device event others"}},
        {"shutdown", scm::kControlShutdown, 0, {}},
        {"param change", 6, 0, {}},
        {"power event", 13, 0, {}},
        {"session change", 14, 0, {}},
        {"zero", 0, 0, {}},
        {"above 15", 16, 0, {}},
        {"user code", 200, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHarness h;
        ServiceContext context(h.host);
        EXPECT_EQ(serviceCtrlHandler({c.control, c.eventType, nullptr}, context), scm::kNoError);
        EXPECT_EQ(h.hostTexts(), c.records);
        EXPECT_TRUE(h.scm.statusReports.empty());
        for (const auto& r : h.log.records()) EXPECT_EQ(r.type, EventType::kInformation);
    }
}

// An arrival device event logs the handler's two records and then hands the broadcast to the
// filter, which adds its own three and queues one event.
TEST(ControlHandlerTest, ArrivalGoesToTheFilter) {
    HostHarness h;
    ServiceContext context(h.host);
    const auto broadcast = broadcastFor(std::u16string(kRuntimePath));
    serviceCtrlHandler({scm::kControlDeviceEvent, scm::kDeviceArrival, &broadcast}, context);
    const std::vector<std::u16string> expected = {
        u"control code: SERVICE_CONTROL_DEVICEEVENT.", u"dwEventType: 32768",
        u"device event: device arrival", u"Guid = {5C2E91B7-0F4A-4D38-9E61-B83F27A4D05C}",
        u"arrival device is Vexa N4."};
    EXPECT_EQ(h.hostTexts(), expected);
    EXPECT_EQ(context.queue.size(), 1u);
}

// Builds the status report the fake expects; fields other than type, state and accepted controls
// keep their defaults.
ServiceStatus statusOf(std::uint32_t state, std::uint32_t accepted) {
    ServiceStatus s;
    s.serviceType = scm::kServiceWin32;
    s.currentState = state;
    s.controlsAccepted = accepted;
    return s;
}

// Start pending is reported with no controls accepted, then running with 0x101. Exactly one device
// notification is registered for the interface class, and exactly one worker body is started.
TEST(ServiceMainTest, StartReportsRunningRegistersNotificationsAndStartsTheWorker) {
    HostHarness h;
    serviceMain(h.host);
    const std::vector<std::u16string> expected = {
        u"enter service main function.", u"enter initialize service function.",
        u"register service control handler success.", u"enter registerStart function.",
        u"initialize service success."};
    EXPECT_EQ(h.hostTexts(), expected);
    EXPECT_EQ(h.log.records().back().type, EventType::kSuccess);
    EXPECT_EQ(h.scm.handlerServiceName, u"VexaN4WindowsUpdateService");
    const std::vector<ServiceStatus> reports = {statusOf(scm::kStartPending, 0),
                                                statusOf(scm::kRunning, 0x101)};
    EXPECT_EQ(h.scm.statusReports, reports);
    EXPECT_EQ(h.scm.notificationClasses, std::vector<Guid>{kDeviceInterfaceClass});
    EXPECT_EQ(h.threads.bodies.size(), 1u);
}

// When the handler cannot be registered, no status can be reported and no worker is started.
TEST(ServiceMainTest, FailedHandlerRegistrationReportsNoStatus) {
    HostHarness h;
    h.scm.handlerRegistrationFails = true;
    serviceMain(h.host);
    const std::vector<std::u16string> expected = {
        u"enter service main function.", u"enter initialize service function.",
        u"register service control handler failed.", u"initialize service failed."};
    EXPECT_EQ(h.hostTexts(), expected);
    EXPECT_TRUE(h.scm.statusReports.empty());
    EXPECT_TRUE(h.threads.bodies.empty());
}

// The notification fails after the handler was registered, so the handler still answers stop. With
// no notification handle held, nothing is unregistered, yet stopped is still reported with 0x101.
TEST(ServiceMainTest, StopAfterFailedNotificationSkipsTheUnregistering) {
    HostHarness h;
    h.scm.notificationFails = true;
    serviceMain(h.host);
    EXPECT_TRUE(h.threads.bodies.empty());
    EXPECT_EQ(h.hostTexts().back(), u"initialize service failed.");
    h.log.clear();

    ASSERT_TRUE(h.scm.handler);
    EXPECT_EQ(h.scm.handler({scm::kControlStop, 0, nullptr}), scm::kNoError);
    const std::vector<std::u16string> expected = {u"control code: SERVICE_CONTROL_STOP.",
                                                  u"enter onStop function.",
                                                  u"service control stop success."};
    EXPECT_EQ(h.hostTexts(), expected);
    EXPECT_TRUE(h.scm.unregistered.empty());
    EXPECT_EQ(h.scm.statusReports.back(), statusOf(scm::kStopped, 0x101));
}

// A full start and stop gives four status reports in this order, and unregisters the handle the
// fake handed out at registration.
TEST(ServiceMainTest, StopUnregistersTheRegisteredNotificationAndReportsStopped) {
    HostHarness h;
    serviceMain(h.host);
    h.log.clear();
    h.scm.handler({scm::kControlStop, 0, nullptr});
    const std::vector<std::u16string> expected = {
        u"control code: SERVICE_CONTROL_STOP.", u"enter onStop function.",
        u"unregister device notification.", u"service control stop success."};
    EXPECT_EQ(h.hostTexts(), expected);
    EXPECT_EQ(h.scm.unregistered,
              std::vector<NotifyHandle>{test::FakeServiceManager::kNotifyHandle});
    const std::vector<ServiceStatus> reports = {
        statusOf(scm::kStartPending, 0), statusOf(scm::kRunning, 0x101),
        statusOf(scm::kStopPending, 0x101), statusOf(scm::kStopped, 0x101)};
    EXPECT_EQ(h.scm.statusReports, reports);
}

// The service name doubles as the display name. The executable path is quoted because it contains
// spaces. The manager is opened with access 0x0002 alone, and every handle is closed before
// returning.
TEST(InstallTest, Registration) {
    HostHarness h;
    EXPECT_EQ(installService(h.host), 0);
    ASSERT_EQ(h.scm.services.count(u"VexaN4WindowsUpdateService"), 1u);
    const auto& r = h.scm.services.at(u"VexaN4WindowsUpdateService").registration;
    EXPECT_EQ(r.displayName, u"VexaN4WindowsUpdateService");
    EXPECT_EQ(r.desiredAccess, 0xF01FFu);
    EXPECT_EQ(r.serviceType, 0x10u);
    EXPECT_EQ(r.startType, 2u);
    EXPECT_EQ(r.errorControl, 3u);
    EXPECT_EQ(r.binaryPathName,
              u"\"C:\\Program Files\\Vexa\\N4\\Services\\n4-update-service.exe\"");
    EXPECT_EQ(h.scm.managerAccessRequested, std::vector<std::uint32_t>{0x0002});
    EXPECT_EQ(h.hostTexts(), std::vector<std::u16string>{u"create service success."});
    EXPECT_EQ(h.scm.openHandles, 0);
}

// Each failure returns 1 and logs a single error record, and handles are closed on the early exits
// too.
TEST(InstallTest, Failures) {
    struct Case {
        const char* name;
        std::function<void(test::FakeServiceManager&)> arrange;
        std::u16string record;
    };
    const Case cases[] = {
        {"no manager", [](auto& m) { m.managerOpenFails = true; },
         u"open service control manager failed."},
        {"no module path", [](auto& m) { m.modulePath.reset(); }, u"get module file name failed."},
        {"already registered", [](auto& m) { m.services[u"VexaN4WindowsUpdateService"] = {}; },
         u"create service failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHarness h;
        c.arrange(h.scm);
        EXPECT_EQ(installService(h.host), 1);
        EXPECT_EQ(h.hostTexts(), std::vector<std::u16string>{c.record});
        EXPECT_EQ(h.log.records()[0].type, EventType::kError);
        EXPECT_EQ(h.scm.openHandles, 0);
    }
}

// Deletion happens only when the queried state is stopped; running or stop pending gives 1 and
// keeps the registration. A failed open, query or delete also returns 1.
TEST(UninstallTest, Outcomes) {
    struct Case {
        const char* name;
        bool registered;
        std::uint32_t state;
        std::function<void(test::FakeServiceManager&)> arrange;
        std::int32_t result;
        std::vector<std::u16string> records;
    };
    const auto none = [](auto&) {};
    const Case cases[] = {
        {"stopped",
         true,
         scm::kStopped,
         none,
         0,
         {u"service stopped.", u"service delete success."}},
        {"running",
         true,
         scm::kRunning,
         none,
         1,
         {u"service not stopped, can not delete this service."}},
        {"stop pending",
         true,
         scm::kStopPending,
         none,
         1,
         {u"service not stopped, can not delete this service."}},
        {"not registered", false, 0, none, 1, {u"Open N4 windows update service failed."}},
        {"no manager",
         true,
         scm::kStopped,
         [](auto& m) { m.managerOpenFails = true; },
         1,
         {u"open service control manager failed."}},
        {"query fails",
         true,
         scm::kStopped,
         [](auto& m) { m.queryFails = true; },
         1,
         {u"query service status failed."}},
        {"delete fails",
         true,
         scm::kStopped,
         [](auto& m) { m.deleteFails = true; },
         1,
         {u"service stopped.", u"service delete failed."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHarness h;
        if (c.registered) h.scm.services[std::u16string(kServiceName)] = {{}, c.state};
        c.arrange(h.scm);
        EXPECT_EQ(uninstallService(h.host), c.result);
        EXPECT_EQ(h.hostTexts(), c.records);
        // The service must remain only when it was registered and uninstall failed; a success
        // removes it, and an unregistered one never existed.
        EXPECT_EQ(h.scm.services.count(std::u16string(kServiceName)),
                  c.registered && c.result != 0 ? 1u : 0u);
        EXPECT_EQ(h.scm.openHandles, 0);
    }
}

// Only exactly one argument that matches "install" or "uninstall" exactly, with case and blanks
// counting, is accepted. Everything else logs the bad-parameter record and exits with -1. Install
// and uninstall results of 0 and 1 become exit codes 0 and -1.
TEST(ProcessEntryTest, CommandLines) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool registered;
        int exitCode;
        std::vector<std::u16string> records;
    };
    const Case cases[] = {
        {"install",
         {"svc.exe", "install"},
         false,
         0,
         {u"service start install.", u"create service success.", u"service install success."}},
        {"install twice",
         {"svc.exe", "install"},
         true,
         -1,
         {u"service start install.", u"create service failed.", u"service install failed."}},
        {"uninstall",
         {"svc.exe", "uninstall"},
         true,
         0,
         {u"service stopped.", u"service delete success.", u"service uninstall success."}},
        {"uninstall unregistered",
         {"svc.exe", "uninstall"},
         false,
         -1,
         {u"Open N4 windows update service failed.", u"service uninstall failed."}},
        {"Install", {"svc.exe", "Install"}, false, -1, {u"service start with bad parameters."}},
        {"INSTALL", {"svc.exe", "INSTALL"}, false, -1, {u"service start with bad parameters."}},
        {"trailing blank",
         {"svc.exe", "install "},
         false,
         -1,
         {u"service start with bad parameters."}},
        {"installer", {"svc.exe", "installer"}, false, -1, {u"service start with bad parameters."}},
        {"prefix", {"svc.exe", "inst"}, false, -1, {u"service start with bad parameters."}},
        {"empty", {"svc.exe", ""}, false, -1, {u"service start with bad parameters."}},
        {"Uninstall", {"svc.exe", "Uninstall"}, true, -1, {u"service start with bad parameters."}},
        {"two arguments",
         {"svc.exe", "install", "x"},
         false,
         -1,
         {u"service start with bad parameters."}},
        {"two uninstall",
         {"svc.exe", "uninstall", "uninstall"},
         true,
         -1,
         {u"service start with bad parameters."}},
        {"no arguments at all", {}, false, -1, {u"service start with bad parameters."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHarness h;
        if (c.registered) h.scm.services[std::u16string(kServiceName)] = {};
        EXPECT_EQ(runProcessEntry(static_cast<int>(c.args.size()), c.args.data(), h.host),
                  c.exitCode);
        EXPECT_EQ(h.hostTexts(), c.records);
        const auto records = h.log.records();
        // Record ids start at 1 and rise by one per record across the whole run.
        for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].id, i + 1);
    }
}

// With no arguments the process tries the dispatcher first. When it fails, the error record
// carries the last error code, and the process falls back to installing, whose success gives exit
// code 0.
TEST(ProcessEntryTest, RunWithoutServiceManagerReportsTheErrorAndInstalls) {
    HostHarness h;
    h.scm.dispatcherFails = true;
    const char* args[] = {"svc.exe"};
    EXPECT_EQ(runProcessEntry(1, args, h.host), 0);
    const std::vector<std::u16string> expected = {
        u"run N4 windows update normally.",
        u"start service control dispatcher failed, GetLastErrorCode: 1063",
        u"auto-install service on boot.", u"create service success.", u"service install success."};
    EXPECT_EQ(h.hostTexts(), expected);
    EXPECT_EQ(h.log.records()[1].type, EventType::kError);
}

// The dispatcher runs serviceMain and delivers the scripted stop. After it returns, the process
// still attempts the boot install, which fails because the service is already registered, so the
// exit code is -1.
TEST(ProcessEntryTest, ServiceRunEndsWithAFailedInstallation) {
    HostHarness h;
    h.scm.services[std::u16string(kServiceName)] = {};
    h.scm.controlsToSend = {{scm::kControlStop, 0, nullptr}};
    const char* args[] = {"svc.exe"};
    EXPECT_EQ(runProcessEntry(1, args, h.host), -1);
    EXPECT_EQ(h.scm.dispatchedName, u"VexaN4WindowsUpdateService");
    const std::vector<std::u16string> expected = {u"run N4 windows update normally.",
                                                  u"enter service main function.",
                                                  u"enter initialize service function.",
                                                  u"register service control handler success.",
                                                  u"enter registerStart function.",
                                                  u"initialize service success.",
                                                  u"control code: SERVICE_CONTROL_STOP.",
                                                  u"enter onStop function.",
                                                  u"unregister device notification.",
                                                  u"service control stop success.",
                                                  u"run service success",
                                                  u"auto-install service on boot.",
                                                  u"create service failed.",
                                                  u"service install failed."};
    EXPECT_EQ(h.hostTexts(), expected);
}

}  // namespace
}  // namespace n4
