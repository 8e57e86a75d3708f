// The control handler reached the way the service control manager reaches
// it, with device broadcasts laid out as Windows sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fake_service_manager.hpp"
#include "road_rig.hpp"
#include "service/service_context.hpp"

namespace n4 {
namespace {

namespace fs = std::filesystem;

// Device-type values from the Windows device broadcast header: the handler is expected to pull a
// name only from the interface type, so the volume value serves as the broadcast that must be
// ignored.
constexpr std::uint32_t kDevTypDeviceInterface = 5;
constexpr std::uint32_t kDevTypVolume = 2;
constexpr std::size_t kNameOffset = 28;  // offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)

// A DEV_BROADCAST_DEVICEINTERFACE_W: size, device type, reserved, class GUID,
// then the name. `declaredSize` defaults to the name with its zero.
std::vector<std::uint32_t> broadcast(std::u16string_view name, std::uint32_t deviceType,
                                     std::optional<std::uint32_t> declaredSize = std::nullopt,
                                     bool terminate = true) {
    // The header is followed by UTF-16 characters of two bytes each. For example, "PID_7150" with
    // its zero needs 28 + 9 * 2 = 46 bytes.
    const std::size_t bytes = kNameOffset + (name.size() + (terminate ? 1 : 0)) * 2;
    // Backing the bytes with 32-bit words keeps the header aligned. Rounding up and adding one
    // more word leaves zeroed room past the name. For 46 bytes that gives 13 words, which is 52
    // bytes. Without the zero the name ends at byte 44, so the 'X' still falls inside the buffer.
    std::vector<std::uint32_t> storage((bytes + 3) / 4 + 1, 0);
    auto* raw = reinterpret_cast<unsigned char*>(storage.data());
    // A declared size can be smaller than the bytes actually written, which tests truncation. For
    // example, kNameOffset + 10 = 38 leaves room for five characters, so the handler should see
    // "PID_7".
    const std::uint32_t size = declaredSize.value_or(static_cast<std::uint32_t>(bytes));
    std::memcpy(raw, &size, 4);
    // The four bytes at offset 8 are the reserved field, left at zero by the vector's
    // initialisation.
    std::memcpy(raw + 4, &deviceType, 4);
    // The class GUID is written field by field at offsets 12 to 27, so the bytes follow the
    // broadcast layout rather than the in-memory layout of Guid.
    const Guid& g = kDeviceInterfaceClass;
    std::memcpy(raw + 12, &g.data1, 4);
    std::memcpy(raw + 16, &g.data2, 2);
    std::memcpy(raw + 18, &g.data3, 2);
    std::memcpy(raw + 20, g.data4, 8);
    std::memcpy(raw + kNameOffset, name.data(), name.size() * 2);
    // Past the name: a character that must never be read as part of it.
    if (!terminate) raw[kNameOffset + name.size() * 2] = 'X';
    return storage;
}

// Records what the handler received. `called` tells a handler that never ran apart from one that
// ran and saw no broadcast.
struct Seen {
    bool called = false;
    std::optional<DeviceInterfaceBroadcast> broadcast;
    std::uint32_t control = 0;
    std::uint32_t eventType = 0;
};

// The handler captures `seen` by reference. The tests rely on it having run by the time
// callAsServiceControlManager returns.
Seen deliver(std::uint32_t control, std::uint32_t eventType, void* data) {
    Seen seen;
    ControlHandler handler = [&seen](const ControlRequest& r) {
        seen.called = true;
        seen.control = r.control;
        seen.eventType = r.eventType;
        // The parsed broadcast is copied out, so the checks only use values the handler kept.
        if (r.deviceInterface) seen.broadcast = *r.deviceInterface;
        return scm::kNoError;
    };
    EXPECT_EQ(callAsServiceControlManager(control, eventType, data, handler), scm::kNoError);
    return seen;
}

TEST(ControlEntryTest, DeviceInterfaceBroadcastIsReadWithinItsSize) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> data;
        std::optional<std::u16string> expectedName;
    };
    const std::u16string path = u"\\\\?\\USB#VID_6A3C&PID_7150#N4-0001A7#{guid}";
    // The two cases with no expected name are a declared size below the 28-byte header and a
    // volume-type broadcast. For both, the handler must still be called, but with no broadcast
    // attached.
    const Case cases[] = {
        {"whole name", broadcast(path, kDevTypDeviceInterface), path},
        {"no terminating zero: cut at the broadcast's end",
         broadcast(u"PID_7150", kDevTypDeviceInterface, std::nullopt, false), u"PID_7150"},
        {"declared size shorter than the name",
         broadcast(u"PID_7150", kDevTypDeviceInterface, kNameOffset + 10), u"PID_7"},
        {"empty name", broadcast(u"", kDevTypDeviceInterface), u""},
        {"size below the name's offset", broadcast(u"PID_7150", kDevTypDeviceInterface, 20),
         std::nullopt},
        {"another kind of broadcast", broadcast(u"PID_7150", kDevTypVolume), std::nullopt},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const Seen seen = deliver(scm::kControlDeviceEvent, scm::kDeviceArrival, c.data.data());
        ASSERT_TRUE(seen.called);
        EXPECT_EQ(seen.eventType, scm::kDeviceArrival);
        // The expected and actual broadcasts must both be present or both be absent before their
        // names can be compared.
        ASSERT_EQ(seen.broadcast.has_value(), c.expectedName.has_value());
        if (seen.broadcast) {
            EXPECT_EQ(seen.broadcast->name, *c.expectedName);
            EXPECT_EQ(seen.broadcast->classGuid, kDeviceInterfaceClass);
        }
    }
}

// A stop control and a device event with null data must both reach the handler without a
// broadcast.
TEST(ControlEntryTest, OtherControlsCarryNoBroadcast) {
    const Seen stop = deliver(scm::kControlStop, 0, nullptr);
    EXPECT_EQ(stop.control, scm::kControlStop);
    EXPECT_FALSE(stop.broadcast.has_value());
    const Seen noData = deliver(scm::kControlDeviceEvent, scm::kDeviceArrival, nullptr);
    EXPECT_FALSE(noData.broadcast.has_value());
}

// The service as the manager drives it, minus the manager: start-up through
// serviceMain, then both arrivals of an upgrade through the handler's entry
// point, over the real queue, worker thread, engine and tool processes.
TEST(ControlEntryTest, TwoArrivalsUpgradeTheSimulatedN4) {
    // The worker thread outlives the test body; what it uses is never freed.
    auto* rig = new test::InstallFolder();
    // Puts the simulated tool where the service looks for its tool, and the 0x0103 package beside
    // it, so that the upgrade has something newer to install.
    fs::copy_file(test::kDfuSimPath, rig->tool());
    fs::copy_file(test::kPackage0103Path, rig->path() / test::kPackageName);
    // The device starts one version behind the package. Its serial matches the segment that the
    // arrival paths below carry.
    dfusim::SimState state;
    state.devices[0].version = 0x0102;
    state.devices[0].serial = "K7M2P9Q4";
    state.save(rig->path() / dfusim::kStateFileName);

    auto* log = new test::RecordingEventLog;
    auto* engineSource = new EventSource(log->writerFor(kEngineSourceName), kEngineFirstEventId);
    auto* hostSource = new EventSource(log->writerFor(kHostSourceName), kHostFirstEventId);
    auto* out = new test::CapturedOutput;
    auto* clock = new test::RecordingClock;
    auto* manager = new test::FakeServiceManager;
    auto* host =
        new HostPlatform{*hostSource,
                         *manager,
                         systemThreads(),
                         {*engineSource, *out, *clock, systemPackageFiles(), systemToolProcesses()},
                         rig->text()};
    // Start-up has to register a control handler with the fake manager. Every later arrival is
    // delivered through that handler.
    serviceMain(*host);
    ASSERT_TRUE(manager->handler);

    auto hostTexts = [log] {
        std::vector<std::u16string> texts;
        for (const auto& r : log->records()) {
            if (r.source == kHostSourceName) texts.push_back(r.text);
        }
        return texts;
    };
    // Polls the host log for up to 600 × 100 ms, about a minute. It counts how many times the
    // closing line of an arrival's processing has appeared.
    auto waitForClosings = [&](std::size_t count) {
        const std::u16string done = u"N4UpgradeProcess.initDfuDevList processing event.... done";
        for (int i = 0; i < 600; ++i) {
            const auto texts = hostTexts();
            if (static_cast<std::size_t>(std::count(texts.begin(), texts.end(), done)) >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };

    // The first arrival carries the runtime product id. After its processing the simulated device
    // should have been detached into DFU mode.
    auto runtime =
        broadcast(u"\\\\?\\USB#VID_6A3C&PID_7150#K7M2P9Q4#{5c2e91b7}", kDevTypDeviceInterface);
    callAsServiceControlManager(scm::kControlDeviceEvent, scm::kDeviceArrival, runtime.data(),
                                manager->handler);
    ASSERT_TRUE(waitForClosings(1));
    EXPECT_EQ(dfusim::SimState::load(rig->path() / dfusim::kStateFileName).devices[0].mode,
              dfusim::DeviceMode::Dfu);

    // The removal and the second arrival, with the DFU-mode product id 7151, mirror the device
    // re-enumerating. The second arrival should drive the download.
    callAsServiceControlManager(scm::kControlDeviceEvent, scm::kDeviceRemoveComplete,
                                runtime.data(), manager->handler);
    auto dfu =
        broadcast(u"\\\\?\\USB#VID_6A3C&PID_7151#K7M2P9Q4#{5c2e91b7}", kDevTypDeviceInterface);
    callAsServiceControlManager(scm::kControlDeviceEvent, scm::kDeviceArrival, dfu.data(),
                                manager->handler);
    ASSERT_TRUE(waitForClosings(2));

    const auto texts = hostTexts();
    // The last three host messages must be the end of the second arrival's processing, with the
    // service kept running. This assumes the log already holds at least three host messages.
    const std::vector<std::u16string> lastThree(texts.end() - 3, texts.end());
    const std::vector<std::u16string> expected = {
        u"arrival device handled completely.", u"Keep service running.",
        u"N4UpgradeProcess.initDfuDevList processing event.... done"};
    EXPECT_EQ(lastThree, expected);
    // After the download, the device is expected back in runtime mode, carrying the version of the
    // package copied in above.
    const auto device = dfusim::SimState::load(rig->path() / dfusim::kStateFileName).devices[0];
    EXPECT_EQ(device.mode, dfusim::DeviceMode::Runtime);
    EXPECT_EQ(device.version, 0x0103);
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"device remove"), texts.end());
}

}  // namespace
}  // namespace n4
