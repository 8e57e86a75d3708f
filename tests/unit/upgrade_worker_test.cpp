/*
 * Tests how the service handles device arrivals. processNextArrival takes one entry from a
 * ServiceContext's queue, reports the queue size left, searches for a package, runs the tools and
 * writes outcome texts through the host. Other tests check that onDeviceArrival and
 * processNextArrival keep arrivals in order, that serviceMain registers a worker thread body, and
 * that ArrivalQueue loses nothing when one thread pushes while another pops.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host_harness.hpp"

namespace n4 {
namespace {

using test::HostHarness;

// The first lines every scripted listing begins with; a banner alone lists no device.
constexpr std::string_view kBanner = "dfu-util 0.11\n\n";
const std::string kRuntimeListing =
    std::string(kBanner) +
    "Found Runtime: [6a3c:7150] ver=0102, devnum=5, cfg=1, intf=0, path=\"1-1\", alt=0, "
    "name=\"N4 Runtime\", serial=\"N4-0001A7\"\n";
const std::string kDfuListing =
    std::string(kBanner) +
    "Found DFU: [6a3c:7151] ver=0102, devnum=6, cfg=1, intf=0, path=\"1-1\", alt=0, "
    "name=\"N4 Firmware\", serial=\"N4-0001A7\"\n";
// Version 0103 equals the package's version, which is what makes this device current.
const std::string kCurrentListing =
    std::string(kBanner) + "Found Runtime: [6a3c:7150] ver=0103, cfg=1, serial=\"N4-0001A7\"\n";

// Adds one package in the install folder, with size 100 and content built for version 0x0103.
void addPackage(HostHarness& h) {
    h.packages.entries.push_back(
        {std::u16string(kInstallFolder) + u"fw.dfu", 100, test::packageContent(0x0103)});
}

// Returns the host texts after the first queue-size line, that line excluded, e.g. {"...queue size
// 0", "A", "B"} gives {"A", "B"}. With no such line the result is empty.
std::vector<std::u16string> afterQueueSize(const std::vector<std::u16string>& hostTexts) {
    std::vector<std::u16string> tail;
    bool seen = false;
    for (const auto& t : hostTexts) {
        if (seen) tail.push_back(t);
        if (t.starts_with(u"N4UpgradeProcess processing event.... queue size")) seen = true;
    }
    return tail;
}

// Without a package or a pipe the arrival fails before any tool runs. Otherwise the listing is
// always the first run, and toolRuns counts the detach or download started after it.
TEST(UpgradeWorkerTest, OutcomeRecords) {
    const std::u16string done = u"N4UpgradeProcess.initDfuDevList processing event.... done";
    const std::vector<std::u16string> completely = {u"arrival device handled completely.",
                                                    u"Keep service running.", done};
    struct Case {
        const char* name;
        bool package;
        bool pipeFails;
        std::vector<std::string> toolOutputs;
        std::vector<std::u16string> records;
        std::size_t toolRuns;
    };
    const Case cases[] = {
        {"no package", false, false, {}, {u"N4UpgradeProcess.initDfuDevList failed!"}, 0},
        {"no pipe", true, true, {}, {u"N4UpgradeProcess.initDfuDevList failed!"}, 0},
        {"runtime, older: detach", true, false, {kRuntimeListing, "dfu-util 0.11\n"}, {done}, 2},
        {"DFU, older: download done",
         true,
         false,
         {kDfuListing, "dfu-util 0.11\nDownload done.\nDone!\n"},
         completely,
         2},
        {"DFU, older: download failed",
         true,
         false,
         {kDfuListing, "dfu-util 0.11\nDFU state(10) = dfuERROR\n"},
         {u"N4UpgradeProcess.doUpgrade failed!"},
         2},
        {"already current", true, false, {kCurrentListing}, completely, 1},
        {"not listed", true, false, {"dfu-util 0.11\n", "dfu-util 0.11\n"}, completely, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostHarness h;
        if (c.package) addPackage(h);
        h.tools.createPipeFails = c.pipeFails;
        // Each output becomes one scripted run, consumed in order.
        for (const auto& out : c.toolOutputs) h.tools.script.push_back({out, false});
        ServiceContext context(h.host);
        // The arrival is queued directly rather than through onDeviceArrival, so nothing else is
        // waiting and the size reported is 0.
        context.queue.push(
            {context.devicePathBuffer.data(), false, kDeviceInterfaceClass, &context});
        processNextArrival(context);
        const auto texts = h.hostTexts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), u"N4UpgradeProcess processing event.... queue size 0");
        EXPECT_EQ(afterQueueSize(texts), c.records);
        EXPECT_EQ(h.tools.started.size(), c.toolRuns);
        // Every record the host writes under its own source name must be a warning.
        for (const auto& r : h.log.records()) {
            if (r.source == kHostSourceName) {
                EXPECT_EQ(r.type, EventType::kWarning);
            }
        }
    }
}

// Three arrivals are queued before any is taken, so the counts left read 2, 1, 0. Only those
// counts are checked.
TEST(UpgradeWorkerTest, ArrivalsQueuedWhileBusyAreTakenOldestFirst) {
    HostHarness h;
    ServiceContext context(h.host);
    const auto arrival =
        DeviceInterfaceBroadcast{kDeviceInterfaceClass, u"\\\\?\\USB#VID_6A3C&PID_7150#N4"};
    for (int i = 0; i < 3; ++i) onDeviceArrival(arrival, context);
    for (int i = 0; i < 3; ++i) processNextArrival(context);
    std::vector<std::u16string> sizes;
    for (const auto& t : h.hostTexts()) {
        if (t.starts_with(u"N4UpgradeProcess processing event")) sizes.push_back(t);
    }
    const std::vector<std::u16string> expected = {
        u"N4UpgradeProcess processing event.... queue size 2",
        u"N4UpgradeProcess processing event.... queue size 1",
        u"N4UpgradeProcess processing event.... queue size 0"};
    EXPECT_EQ(sizes, expected);
}

TEST(UpgradeWorkerTest, WorkerThreadAnnouncesItselfThenWaits) {
    HostHarness h;
    // serviceMain only registers the worker body with the harness; the test runs that body itself.
    serviceMain(h.host);
    ASSERT_EQ(h.threads.bodies.size(), 1u);
    // The body never returns; run it on a thread of its own and feed it one
    // arrival with no package, which it handles without any tool.
    std::thread worker(h.threads.bodies[0]);
    worker.detach();
    auto arrival = DeviceInterfaceBroadcast{kDeviceInterfaceClass, u"PID_7151"};
    h.scm.handler({scm::kControlDeviceEvent, scm::kDeviceArrival, &arrival});
    // Polls up to 2000 times, 5 ms apart (about 10 s), because the worker runs asynchronously.
    for (int i = 0; i < 2000; ++i) {
        const auto texts = h.hostTexts();
        if (!texts.empty() && texts.back() == u"N4UpgradeProcess.initDfuDevList failed!") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto texts = h.hostTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"N4UpgradeProcess start event processing"),
              texts.end());
    EXPECT_EQ(texts.back(), u"N4UpgradeProcess.initDfuDevList failed!");
}

// 5000 distinct marker addresses identify each push. The consumer may start before anything is
// pushed, so the test relies on popArrivalEvent waiting for an entry. Order is checked element by
// element.
TEST(ArrivalQueueTest, ProducerAndConsumerLoseNothingAndKeepOrder) {
    constexpr int kCount = 5000;
    ArrivalQueue queue;
    std::vector<char16_t> markers(kCount);
    std::vector<const char16_t*> received;
    received.reserve(kCount);
    std::thread consumer([&] {
        for (int i = 0; i < kCount; ++i) received.push_back(popArrivalEvent(queue)->devicePath);
    });
    for (int i = 0; i < kCount; ++i)
        queue.push({&markers[i], false, kDeviceInterfaceClass, nullptr});
    consumer.join();
    ASSERT_EQ(received.size(), std::size_t{kCount});
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[i], &markers[i]) << "at " << i;
    EXPECT_EQ(queue.size(), 0u);
}

// The producer and the worker run at once. Every arrival must produce exactly one failure text,
// and the queue must end empty.
TEST(ArrivalQueueTest, HostUnderLoadHandlesEveryArrivalOnce) {
    constexpr int kCount = 2000;
    HostHarness h;  // no package: each arrival ends after the package search
    ServiceContext context(h.host);
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) processNextArrival(context);
    });
    const auto arrival = DeviceInterfaceBroadcast{kDeviceInterfaceClass, u"USB#PID_7150"};
    for (int i = 0; i < kCount; ++i) onDeviceArrival(arrival, context);
    worker.join();
    int handled = 0;
    // The comparison is a bool, which adds 0 or 1.
    for (const auto& t : h.hostTexts()) handled += t == u"N4UpgradeProcess.initDfuDevList failed!";
    EXPECT_EQ(handled, kCount);
    EXPECT_EQ(context.queue.size(), 0u);
}

}  // namespace
}  // namespace n4
