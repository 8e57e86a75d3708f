/*
 * Tests the engine's doUpgrade step against scripted fake tool processes. Each test builds an
 * EngineRig and seeds it with a device mode, a package or scripted tool output. It then calls
 * doUpgrade, sometimes after initDfuDevList, and checks the result code, the logged texts, the
 * command lines started, the sleeps taken and the pipe ends opened and closed. Scripted runs are
 * consumed in the order pushed, so each push answers the next tool process started.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_rig.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

using test::EngineRig;
using test::quotedDefaultTool;
using ToolRun = test::FakeToolProcesses::Run;
using Texts = std::vector<std::u16string>;
using Sleeps = std::vector<std::uint32_t>;

// The exact download command line expected whenever the rig's n4-0103.dfu package is downloaded.
// It is built from the quoted default tool, both vendor:product pairs and -D with the quoted
// package path.
const std::u16string kDownload = quotedDefaultTool() +
                                 u" -d 6a3c:7150,6a3c:7151 -D \"C:\\Program "
                                 u"Files\\Vexa\\N4\\Services\\n4-0103.dfu\"";

// Turns test::fixture's result into an owned std::string, the form ToolRun::printing and the Case
// tables take.
std::string fixtureText(std::string_view name) { return std::string(test::fixture(name)); }

// The device was never approved, so the first call lists devices once, sets retry and returns not
// done. A second call with retry already set logs an error and starts no tool.
TEST(DoUpgradeTest, DeviceNotSeenListsOnceMoreThenGivesUp) {
    EngineRig rig;
    rig.addPackage(u"n4-0103.dfu", 0x0103);
    // The second listing finds the device: the result is 7 all the same.
    rig.h.tools.script.push_back(ToolRun::printing(fixtureText("a-list-runtime.txt")));
    EXPECT_EQ(rig.engine.doUpgrade(), kResultNotDone);
    // The logged text is compared exactly, double blank included.
    EXPECT_EQ(rig.log().front(), u"updev.mode is  2 retry is 0");
    EXPECT_TRUE(rig.engine.retry);
    // The only process started is the listing (-l), and it uses the package search pattern below.
    EXPECT_EQ(rig.h.tools.started, Texts{quotedDefaultTool() + u" -l"});
    EXPECT_EQ(rig.h.packages.lastPattern, std::u16string(kInstallFolder) + u"*.dfu");
    // The listing's output moved the mode to runtime, yet the result of this call stays not done.
    EXPECT_EQ(rig.engine.updev.mode, kModeRuntime);

    // A second call on the same object gives up at once. The mode is set
    // back to "not seen" to reach that branch.
    rig.h.log.clear();
    rig.engine.updev.mode = kModeNotSeen;
    EXPECT_EQ(rig.engine.doUpgrade(), kResultNotDone);
    const auto records = rig.h.log.records();
    ASSERT_EQ(records.size(), 2u);
    // retry now reads 1, which is what makes this call give up instead of listing again.
    EXPECT_EQ(records[0].text, u"updev.mode is  2 retry is 1");
    EXPECT_EQ(records[1].text, u"Cannot init the device. Upgrade failed!");
    EXPECT_EQ(records[1].type, EventType::kError);
    // Still one process in total: the giving-up call started nothing.
    EXPECT_EQ(rig.h.tools.started.size(), 1u);
}

// For both modes without approvedDevice, doUpgrade returns up to date and only logs. It writes
// nothing to standard output, makes no pipe and never sleeps.
TEST(DoUpgradeTest, CurrentDeviceIsLeftAlone) {
    for (const std::int32_t mode : {kModeRuntime, kModeDfu}) {
        SCOPED_TRACE(mode);
        EngineRig rig;
        rig.engine.updev.mode = mode;
        EXPECT_EQ(rig.engine.doUpgrade(), kResultUpToDate);
        EXPECT_EQ(rig.log(), Texts{u"return for latest build!"});
        EXPECT_EQ(rig.h.out.text(), u"");
        EXPECT_EQ(rig.h.tools.pipesCreated, 0);
        EXPECT_TRUE(rig.clock.sleeps.empty());
    }
}

// An approved runtime device is detached with its serial, configuration 1 and -e. The call returns
// detached and moves the mode to DFU.
TEST(DoUpgradeTest, RuntimeModeDetachesAndWaits) {
    EngineRig rig;
    rig.approvedDevice(kModeRuntime);
    rig.h.tools.script.push_back(ToolRun::printing(fixtureText("b-detach.txt")));
    EXPECT_EQ(rig.engine.doUpgrade(), kResultDetached);
    EXPECT_EQ(rig.engine.updev.mode, kModeDfu);
    EXPECT_EQ(rig.h.tools.started,
              Texts{quotedDefaultTool() + u" -d 6a3c:7150,6a3c:7151 -S \"N4-0001A7\" -c 1 -e"});
    EXPECT_EQ(rig.log().front(), u"starting doUpgrade ");
    EXPECT_TRUE(rig.logged(u"enter doDevDetach "));
    EXPECT_TRUE(rig.h.out.text().starts_with(u"0102 \n"));
    // The detach's 5000 ms, the reads, then 3000 ms as the very last thing.
    EXPECT_EQ(rig.sleepsOtherThanReads(), (Sleeps{kDetachWaitMs, kAfterDetachSleepMs}));
    // The after-detach sleep is the last event recorded, after every read and close.
    EXPECT_EQ(rig.h.tools.events.back(), "sleep 3000");
    // The pipe made before the branch is closed unused; the detach has its own.
    EXPECT_EQ(rig.h.tools.pipesCreated, 2);
    EXPECT_EQ(rig.h.tools.readEndsClosed, 2);
    EXPECT_EQ(rig.h.tools.writeEndsClosed, 2);
}

// Even when the detach tool cannot start, the result is detached and the mode moves to DFU. The
// only sleep is the after-detach one, since the detach wait belongs to a run that never began.
TEST(DoUpgradeTest, AFailedDetachStillGivesThree) {
    EngineRig rig;
    rig.approvedDevice(kModeRuntime);
    rig.h.tools.script.push_back(ToolRun::failingToStart());
    EXPECT_EQ(rig.engine.doUpgrade(), kResultDetached);
    EXPECT_TRUE(rig.logged(u"CreateProcess Failed!"));
    EXPECT_EQ(rig.engine.updev.mode, kModeDfu);
    EXPECT_EQ(rig.clock.sleeps, Sleeps{kAfterDetachSleepMs});
}

// Maps download output to a result: a Done! line gives success, and any further line without a
// usable Done! gives failed. A banner alone or no output at all gives not done. N4UpdateResult
// always mirrors the return value.
TEST(DoUpgradeTest, DfuModeDownloadsAndReturnsTheVerdict) {
    struct Case {
        const char* name;
        std::string output;
        std::int32_t result;
    };
    const Case cases[] = {
        {"download done", fixtureText("d-download.txt"), kResultSucceeded},
        {"write fails in state(10)", fixtureText("e-download-dnload-error.txt"), kResultFailed},
        {"manifestation fails before Done!", fixtureText("g-download-manifest-error.txt"),
         kResultFailed},
        {"no Done! at all", "dfu-util 0.11\nsomething else\n", kResultFailed},
        {"only the first line", "dfu-util 0.11\n", kResultNotDone},
        {"nothing printed", "", kResultNotDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.approvedDevice(kModeDfu);
        rig.h.tools.script.push_back(ToolRun::printing(c.output));
        EXPECT_EQ(rig.engine.doUpgrade(), c.result);
        EXPECT_EQ(rig.engine.N4UpdateResult, c.result);
        EXPECT_EQ(rig.h.tools.started, Texts{kDownload});
        const Texts log = rig.log();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0], u"starting doUpgrade ");
        // The logged command line is cut to its first 255 characters; substr leaves a shorter text
        // whole.
        EXPECT_EQ(log[1], (u"cmdline is " + kDownload).substr(0, 255));
        // The result is logged as one digit, '0' + result, e.g. result 5 gives "N4UpdateResult is
        // 5". This only holds while results stay below 10.
        EXPECT_EQ(log.back(), u"N4UpdateResult is " +
                                  std::u16string(1, static_cast<char16_t>(u'0' + c.result)));
        EXPECT_TRUE(rig.h.out.text().starts_with(u"0102 \n"));
        // 200 s for the tool before the first read, then 100 ms per read.
        ASSERT_FALSE(rig.clock.sleeps.empty());
        EXPECT_EQ(rig.sleepsOtherThanReads(), Sleeps{kDownloadPauseMs});
        // The tool is started and then given 200000 ms before any read takes place.
        EXPECT_EQ(rig.h.tools.events[0], "start");
        EXPECT_EQ(rig.h.tools.events[1], "sleep 200000");
        EXPECT_EQ(rig.h.tools.pipesCreated, 1);
        EXPECT_EQ(rig.h.tools.readEndsClosed, 1);
        // Every read happens after the parent closed its copy of the write end.
        EXPECT_EQ(rig.h.tools.readsWhileWriteEndOpen, 0);
    }
}

// A download tool that cannot start gives failed at once. There is no sleep and no read, and both
// pipe ends are closed once.
TEST(DoUpgradeTest, DownloadToolNotStartingGivesFive) {
    EngineRig rig;
    rig.approvedDevice(kModeDfu);
    rig.h.tools.script.push_back(ToolRun::failingToStart());
    EXPECT_EQ(rig.engine.doUpgrade(), kResultFailed);
    EXPECT_EQ(rig.log().back(), u"CreateProcess Failed!");
    EXPECT_TRUE(rig.clock.sleeps.empty());
    EXPECT_EQ(rig.h.tools.readEndsClosed, 1);
    EXPECT_EQ(rig.h.tools.writeEndsClosed, 1);
    EXPECT_TRUE(rig.h.tools.readSizes.empty());
}

// When the pipe cannot be made, the message goes to standard output only, not to the log. No tool
// starts, the mode is unchanged and the result is not done.
TEST(DoUpgradeTest, CreatePipeFailureGoesToStandardOutputOnly) {
    for (const std::int32_t mode : {kModeRuntime, kModeDfu}) {
        SCOPED_TRACE(mode);
        EngineRig rig;
        rig.approvedDevice(mode);
        rig.h.tools.createPipeFails = true;
        EXPECT_EQ(rig.engine.doUpgrade(), kResultNotDone);
        EXPECT_EQ(rig.h.out.text(), u"0102 \nCreatePipe Failed!");
        EXPECT_EQ(rig.log(), Texts{u"starting doUpgrade "});
        EXPECT_TRUE(rig.h.tools.started.empty());
        EXPECT_EQ(rig.engine.updev.mode, mode);
        EXPECT_TRUE(rig.clock.sleeps.empty());
    }
}

// Two independent rigs stand for the two arrivals. The first listing finds runtime and is followed
// by a detach; the second finds DFU and is followed by a download.
TEST(DoUpgradeTest, TwoArrivalsTakeTheDeviceFromRuntimeToTheNewVersion) {
    {
        SCOPED_TRACE("runtime arrival");
        EngineRig rig;
        rig.addPackage(u"n4-0103.dfu", 0x0103);
        rig.h.tools.script.push_back(ToolRun::printing(fixtureText("a-list-runtime.txt")));
        rig.h.tools.script.push_back(ToolRun::printing(fixtureText("b-detach.txt")));
        ASSERT_EQ(rig.engine.initDfuDevList(), kResultListed);
        EXPECT_EQ(rig.engine.doUpgrade(), kResultDetached);
        EXPECT_EQ(rig.h.tools.started.size(), 2u);
        EXPECT_EQ(rig.sleepsOtherThanReads(), (Sleeps{kDetachWaitMs, kAfterDetachSleepMs}));
    }
    {
        SCOPED_TRACE("DFU arrival");
        EngineRig rig;
        rig.addPackage(u"n4-0103.dfu", 0x0103);
        rig.h.tools.script.push_back(ToolRun::printing(fixtureText("c-list-dfu.txt")));
        rig.h.tools.script.push_back(ToolRun::printing(fixtureText("d-download.txt")));
        ASSERT_EQ(rig.engine.initDfuDevList(), kResultListed);
        // The listing starts while the mode is still "not seen": no pause.
        EXPECT_TRUE(rig.sleepsOtherThanReads().empty());
        // The second scripted run, the download, decides this result.
        EXPECT_EQ(rig.engine.doUpgrade(), kResultSucceeded);
        ASSERT_EQ(rig.h.tools.started.size(), 2u);
        EXPECT_EQ(rig.h.tools.started[1], kDownload);
        EXPECT_EQ(rig.sleepsOtherThanReads(), Sleeps{kDownloadPauseMs});
    }
}

}  // namespace
}  // namespace n4
