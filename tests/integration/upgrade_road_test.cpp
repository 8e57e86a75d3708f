// The whole upgrade road on the real platform layer: real pipes and child
// processes, the stand-in DFU tool in a temporary install folder, a package
// made by dfu-suffix, and a clock that only records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "road_rig.hpp"

namespace n4::test {
namespace {

using dfusim::DeviceMode;
using dfusim::JournalEntry;
using Journal = std::vector<JournalEntry>;
using Pauses = std::vector<std::uint32_t>;

const JournalEntry kListing{"-l"};

bool isAscii(std::string_view text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

JournalEntry detachEntry(const std::string& serial) {
    return {"-d", "6a3c:7150,6a3c:7151", "-S", serial, "-c", "1", "-e"};
}

// Three arrivals in a row on one simulated device: the state file carries over between them, while
// the journal is cleared each time so that each step checks only its own tool runs.
TEST_F(UpgradeRoad, RuntimeThenDfuArrivalUpgradesTheDevice) {
    attach({n4(DeviceMode::Runtime, 0x0102)});
    {
        SCOPED_TRACE("runtime arrival");
        auto engine = arrival();
        ASSERT_EQ(engine->initDfuDevList(), kResultListed);
        EXPECT_EQ(engine->targetVersion, u"0103");
        EXPECT_EQ(engine->updev.mode, kModeRuntime);
        // A runtime device is detached rather than flashed: the listing runs, then the detach, and
        // the simulated device is left in DFU mode for the next arrival.
        EXPECT_EQ(engine->doUpgrade(), kResultDetached);
        EXPECT_EQ(journal(), (Journal{kListing, detachEntry("N4-0001A7")}));
        EXPECT_EQ(state().devices.at(0).mode, DeviceMode::Dfu);
        EXPECT_EQ(pauses(), (Pauses{kDetachWaitMs, kAfterDetachSleepMs}));
        // Every read of real output is followed by its 100 ms.
        EXPECT_GE(clocks.back().sleeps().size(), 4u);
    }
    clearJournal();
    {
        SCOPED_TRACE("DFU arrival");
        auto engine = arrival();
        ASSERT_EQ(engine->initDfuDevList(), kResultListed);
        EXPECT_EQ(engine->updev.mode, kModeDfu);
        EXPECT_TRUE(pauses().empty());  // the listing starts before the mode is known
        // The second arrival finds the device in DFU mode and downloads the package, with a single
        // pause recorded after the download.
        EXPECT_EQ(engine->doUpgrade(), kResultSucceeded);
        EXPECT_TRUE(logged(u"N4UpdateResult is 4"));
        EXPECT_TRUE(logged(u"analyseBuffer Upgrade check SUCCESS: strTmp=Done!"));
        // The package path handed to the tool is the install folder text, ending in a separator,
        // followed by the package name, in UTF-8.
        EXPECT_EQ(journal(),
                  (Journal{kListing, {"-d", "6a3c:7150,6a3c:7151", "-D", packagePathUtf8()}}));
        EXPECT_EQ(pauses(), Pauses{kDownloadPauseMs});
        const auto device = state().devices.at(0);
        EXPECT_EQ(device.version, 0x0103);
        EXPECT_EQ(device.mode, DeviceMode::Runtime);
    }
    clearJournal();
    {
        // The device now reports 0x0103, the version the package carries, so this arrival runs
        // only the listing.
        SCOPED_TRACE("arrival after the upgrade");
        auto engine = arrival();
        ASSERT_EQ(engine->initDfuDevList(), kResultListed);
        EXPECT_EQ(engine->doUpgrade(), kResultUpToDate);
        EXPECT_EQ(journal(), Journal{kListing});
        EXPECT_TRUE(pauses().empty());
    }
}

TEST_F(UpgradeRoad, CurrentDeviceRunsNothingBeyondTheListing) {
    // Each pass calls attach again, which replaces the whole state, and clears the journal, so a
    // listing left over from the earlier mode is not counted.
    for (const auto mode : {DeviceMode::Runtime, DeviceMode::Dfu}) {
        SCOPED_TRACE(mode == DeviceMode::Runtime ? "runtime" : "DFU");
        attach({n4(mode, 0x0103)});
        clearJournal();
        auto engine = arrival();
        ASSERT_EQ(engine->initDfuDevList(), kResultListed);
        EXPECT_EQ(engine->doUpgrade(), kResultUpToDate);
        EXPECT_TRUE(logged(u"return for latest build!"));
        EXPECT_EQ(journal(), Journal{kListing});
        EXPECT_EQ(state().devices.at(0).version, 0x0103);
    }
}

// With nothing attached, doUpgrade runs one more listing before giving up, and records no pause
// because no detach or download ever starts.
TEST_F(UpgradeRoad, NoDeviceGivesSevenAfterExactlyTwoListings) {
    attach({});
    auto engine = arrival();
    ASSERT_EQ(engine->initDfuDevList(), kResultListed);
    EXPECT_EQ(engine->updev.mode, kModeNotSeen);
    EXPECT_EQ(engine->doUpgrade(), kResultNotDone);
    EXPECT_TRUE(logged(u"updev.mode is  2 retry is 0"));
    EXPECT_EQ(journal(), (Journal{kListing, kListing}));
    EXPECT_TRUE(pauses().empty());
}

// Each fault is set only after initDfuDevList, so the listing runs cleanly and only the download
// run sees it. setFaults keeps the attached devices as they are.
TEST_F(UpgradeRoad, DownloadVerdictsFromTheToolsOutput) {
    struct Case {
        const char* name;
        dfusim::SimFaults faults;
        std::int32_t result;
    };
    dfusim::SimFaults dnloadError;
    dnloadError.dnloadError = true;
    dfusim::SimFaults manifestError;
    manifestError.manifestError = true;
    dfusim::SimFaults silent;
    silent.silent = true;
    // A failed write and a failed manifestation both count as failures, but a tool that prints
    // nothing leaves the result as not done.
    const Case cases[] = {
        {"write fails in state(10)", dnloadError, kResultFailed},
        {"manifestation fails, Done! after state(10)", manifestError, kResultFailed},
        {"the tool prints nothing", silent, kResultNotDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attach({n4(DeviceMode::Dfu, 0x0102)});
        auto engine = arrival();
        ASSERT_EQ(engine->initDfuDevList(), kResultListed);
        ASSERT_EQ(engine->updev.mode, kModeDfu);
        setFaults(c.faults);
        EXPECT_EQ(engine->doUpgrade(), c.result);
        EXPECT_EQ(engine->N4UpdateResult, c.result);
        // The expected text is built from a single digit added to u'0', which only works for
        // results from 0 to 9.
        EXPECT_TRUE(logged(u"N4UpdateResult is " +
                           std::u16string(1, static_cast<char16_t>(u'0' + c.result))));
        EXPECT_EQ(pauses(), Pauses{kDownloadPauseMs});
    }
}

// With the tool removed, the listing cannot start, so the last log line is the start failure and
// no pipe output is ever handled.
TEST_F(UpgradeRoad, MissingToolFailsToStart) {
    std::filesystem::remove(folder.tool());
    auto engine = arrival();
    EXPECT_EQ(engine->initDfuDevList(), kResultNotDone);
    EXPECT_EQ(log.texts().back(), u"CreateProcess Failed!");
    EXPECT_EQ(loggedStartingWith(u"handlePipeInfo"), 0u);
    EXPECT_EQ(engine->updev.mode, kModeNotSeen);
}

// The padded output is longer than a single read, so at least three recorded sleeps show that
// several reads took place.
TEST_F(UpgradeRoad, LongOutputArrivesWholeOverSeveralReads) {
    dfusim::SimFaults padded;
    padded.padded = true;
    attach({n4(DeviceMode::Runtime, 0x0102)}, padded);
    auto engine = arrival();
    ASSERT_EQ(engine->initDfuDevList(), kResultListed);
    // The device line comes after more than 10000 bytes of warnings.
    EXPECT_EQ(engine->updev.mode, kModeRuntime);
    EXPECT_EQ(engine->updev.sn, u"N4-0001A7");
    EXPECT_GE(clocks.back().sleeps().size(), 3u);
}

// The serials cover blanks, backslashes (including trailing ones), a tab, 300 characters and
// non-ASCII UTF-8, and each must reach the tool as exactly one argument.
TEST_F(UpgradeRoad, HostileSerialsReachTheToolAsOneArgument) {
    const std::string serials[] = {
        "N4 0001 A7",  "N4\\0001\\A7", "N4-0001A7\\",         "N4-0001A7\\\\",
        "N4\\\\ \\-e", "N4\t0001",     std::string(300, 'S'), "N4-Ger\xc3\xa4t-\xe2\x9c\x93",
    };
    for (const auto& serial : serials) {
        SCOPED_TRACE(serial);
        dfusim::SimDevice device = n4(DeviceMode::Runtime, 0x0102);
        device.serial = serial;
        attach({device});
        clearJournal();
        auto engine = arrival();
        ASSERT_EQ(engine->initDfuDevList(), kResultListed);
        ASSERT_EQ(engine->updev.mode, kModeRuntime);
        EXPECT_EQ(engine->doUpgrade(), kResultDetached);
        // Each run must journal exactly two tool runs: the listing and then the detach.
        const Journal runs = journal();
        ASSERT_EQ(runs.size(), 2u);
        // Whatever the engine read from the listing reaches the tool unchanged.
        EXPECT_EQ(runs[1], detachEntry(toUtf8(engine->updev.sn)));
        // Text that is not ASCII is decoded by the platform's character set, so the exact serial
        // and the switch to DFU mode are checked for ASCII serials only.
        if (isAscii(serial)) {
            EXPECT_EQ(engine->updev.sn, fromUtf8(serial));
            EXPECT_EQ(state().devices.at(0).mode, DeviceMode::Dfu);
        }
    }
}

}  // namespace
}  // namespace n4::test
