/*
 * Tests the dfu-util command lines and the engine steps that run them. initDfuDevList finds a
 * package and then lists devices with -l, and doDevDetach sends -d, -S, -c and -e for one device.
 * EngineRig's fake tool processes replay scripted output and record each start, pipe close, read
 * and sleep in one event list. This lets the tests check the order of steps, which pauses are
 * taken, and that every pipe end made is closed on both success and failure paths. Command lines
 * are checked by splitting them back with splitCommandLine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line_args.hpp"
#include "common/utf.hpp"
#include "engine_rig.hpp"
#include "upgrade/tool_commands.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

using test::EngineRig;
using test::quotedDefaultTool;
using ToolRun = test::FakeToolProcesses::Run;
using Strings = std::vector<std::string>;
using Texts = std::vector<std::u16string>;

// Detach and download both pass the id pair 6a3c:7150,6a3c:7151. Numbers are printed as given, so
// a cfgId of -12 appears as -12, and an empty serial still appears as "". The download path joins
// the folder and the package name inside one pair of quotes.
TEST(ToolCommandsTest, CommandLinesTokenForToken) {
    const std::u16string tool =
        u"\"C:\\Program Files\\Vexa\\N4\\Services\\" + std::u16string(toolFileName()) + u"\"";
    EXPECT_EQ(listingCommandLine(kInstallFolder), tool + u" -l");
    EXPECT_EQ(detachCommandLine(kInstallFolder, {u"0102", 1, u"K7M2P9Q4", kModeRuntime}),
              tool + u" -d 6a3c:7150,6a3c:7151 -S \"K7M2P9Q4\" -c 1 -e");
    EXPECT_EQ(detachCommandLine(kInstallFolder, {u"0102", -12, u"", kModeRuntime}),
              tool + u" -d 6a3c:7150,6a3c:7151 -S \"\" -c -12 -e");
    EXPECT_EQ(downloadCommandLine(kInstallFolder, u"n4 fw-0103.dfu"),
              tool +
                  u" -d 6a3c:7150,6a3c:7151 -D \"C:\\Program Files\\Vexa\\N4\\Services\\n4 "
                  u"fw-0103.dfu\"");
}

// A 400-character folder checks that the tool path and the package path come back whole, with no
// length cut.
TEST(ToolCommandsTest, ALongInstallFolderIsNeverCut) {
    const std::u16string folder = u"/tmp/" + std::u16string(400, u'f') + u"/";
    const std::u16string tool = folder + std::u16string(toolFileName());
    EXPECT_EQ(splitCommandLine(listingCommandLine(folder)), (Texts{tool, u"-l"}));
    EXPECT_EQ(splitCommandLine(downloadCommandLine(folder, u"p.dfu")),
              (Texts{tool, u"-d", u"6a3c:7150,6a3c:7151", u"-D", folder + u"p.dfu"}));
}

// Each text is used both as a serial and as a package name. Blanks, trailing backslashes, embedded
// quotes and a bare "-e" must each stay inside the one argument that follows -S or the folder.
TEST(ToolCommandsTest, HostileSerialsAndPackageNamesStayOneArgument) {
    const std::u16string_view hostile[] = {
        u"has blanks", u"back\\slash", u"trailing\\",         u"trailing\\\\\\",
        u"\\",         u"x\" -e \"y",  u"x\\\" -c 9 -e \\\"", u"\u00e9\u4e2d\U0001F600",
        u"-e",
    };
    std::vector<std::u16string> serials(std::begin(hostile), std::end(hostile));
    serials.push_back(std::u16string(300, u'Z'));
    for (const auto& sn : serials) {
        SCOPED_TRACE(toUtf8(sn));
        // Only the serial and cfgId reach the detach line; the version and mode given here do not
        // appear in it.
        const Texts detach = splitCommandLine(detachCommandLine(u"/i/", {u"", 3, sn, 0}));
        EXPECT_EQ(detach, (Texts{u"/i/" + std::u16string(toolFileName()), u"-d",
                                 u"6a3c:7150,6a3c:7151", u"-S", sn, u"-c", u"3", u"-e"}));
        const Texts download = splitCommandLine(downloadCommandLine(u"/i/", sn));
        EXPECT_EQ(download, (Texts{u"/i/" + std::u16string(toolFileName()), u"-d",
                                   u"6a3c:7150,6a3c:7151", u"-D", u"/i/" + sn}));
    }
}

// With no package in the install folder, the step fails with the folder in its log text, before
// any pipe is made or the tool is started.
TEST(InitDfuDevListTest, NoPackageGivesOneWithoutTheTool) {
    EngineRig rig;
    EXPECT_EQ(rig.engine.initDfuDevList(), kResultPackageDiscoveryFailed);
    EXPECT_TRUE(rig.logged(u"initUpgradeInfo Failed C:\\Program Files\\Vexa\\N4\\Services\\!"));
    EXPECT_EQ(rig.h.tools.pipesCreated, 0);
    EXPECT_TRUE(rig.h.tools.started.empty());
}

// The package's suffix value 0x0103 becomes targetVersion "0103". The fixture's listing line then
// passes through initDev, which approves the runtime device.
TEST(InitDfuDevListTest, ListsWithoutPauseAndParsesTheDevice) {
    EngineRig rig;
    rig.addPackage(u"n4-0103.dfu", 0x0103);
    rig.h.tools.script.push_back(
        ToolRun::printing(std::string(test::fixture("a-list-runtime.txt"))));
    EXPECT_EQ(rig.engine.initDfuDevList(), kResultListed);
    EXPECT_EQ(rig.h.tools.started, Texts{quotedDefaultTool() + u" -l"});
    EXPECT_EQ(rig.engine.targetVersion, u"0103");
    EXPECT_EQ(rig.engine.updev.mode, kModeRuntime);
    EXPECT_EQ(rig.engine.updev.sn, u"N4-0001A7");
    EXPECT_EQ(rig.engine.updev.cfgId, 1);
    EXPECT_TRUE(rig.engine.needsUpgrade);
    // Mode 2 when the tool starts: no 3000 ms pause, only the pause per read.
    EXPECT_TRUE(rig.sleepsOtherThanReads().empty());
    EXPECT_FALSE(rig.clock.sleeps.empty());
    // The engine closes its write end before the first read, and each pipe end is closed exactly
    // once.
    EXPECT_EQ(rig.h.tools.readsWhileWriteEndOpen, 0);
    EXPECT_EQ(rig.h.tools.readEndsClosed, 1);
    EXPECT_EQ(rig.h.tools.writeEndsClosed, 1);
}

// A failed CreatePipe or process start returns kResultNotDone before anything is read or slept, so
// updev keeps its starting mode.
TEST(InitDfuDevListTest, FailuresBeforeAnyOutputGiveSeven) {
    struct Case {
        const char* name;
        bool pipeFails;
        bool startFails;
        const char16_t* lastLog;
    };
    const Case cases[] = {
        {"CreatePipe fails", true, false, u"CreatePipe Failed!"},
        {"tool does not start", false, true, u"CreateProcess Failed!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.addPackage(u"n4-0103.dfu", 0x0103);
        rig.h.tools.createPipeFails = c.pipeFails;
        ToolRun run = ToolRun::printing("banner\nnever read\n");
        run.startFails = c.startFails;
        rig.h.tools.script.push_back(run);
        EXPECT_EQ(rig.engine.initDfuDevList(), kResultNotDone);
        EXPECT_EQ(rig.log().back(), c.lastLog);
        EXPECT_TRUE(rig.h.tools.started.empty());
        EXPECT_TRUE(rig.h.tools.readSizes.empty());
        EXPECT_TRUE(rig.clock.sleeps.empty());
        // Both ends of a pipe that was made are closed.
        EXPECT_EQ(rig.h.tools.readEndsClosed, rig.h.tools.pipesCreated);
        EXPECT_EQ(rig.h.tools.writeEndsClosed, rig.h.tools.pipesCreated);
        EXPECT_EQ(rig.engine.updev.mode, kModeNotSeen);
    }
}

TEST(DoDevDetachTest, RunsTheDetachThenWaitsWithTheWriteEndOpen) {
    EngineRig rig;
    rig.engine.updev.mode = kModeRuntime;
    rig.engine.targetVersion = u"0103";
    rig.h.tools.script.push_back(ToolRun::printing(std::string(test::fixture("b-detach.txt"))));
    const UpgradeDevice device{u"0102", 1, u"K7M2P9Q4", kModeRuntime};
    EXPECT_EQ(rig.engine.doDevDetach(device), kResultSucceeded);

    const std::u16string cmdline =
        quotedDefaultTool() + u" -d 6a3c:7150,6a3c:7151 -S \"K7M2P9Q4\" -c 1 -e";
    EXPECT_EQ(rig.h.tools.started, Texts{cmdline});
    const Texts log = rig.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], u"enter doDevDetach ");
    // Event texts are cut at 255 characters, so the expected lines are cut the same way before
    // comparing.
    EXPECT_EQ(log[1], (u"cmdline is " + cmdline).substr(0, 255));
    EXPECT_EQ(log[2],
              (u"doCmd updev.mode 0 cmdline is " + cmdline + u", sleep 50000").substr(0, 255));
    // No "doCmd enter sleep" record is written for a device in runtime mode.
    EXPECT_FALSE(rig.logged(u"doCmd enter sleep"));
    // 5000 ms after the start, before the write end closes and anything is read.
    const Strings& events = rig.h.tools.events;
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ((Strings{events.begin(), events.begin() + 4}),
              (Strings{"start", "sleep 5000", "close write", "read"}));
    EXPECT_EQ(rig.sleepsOtherThanReads(), std::vector<std::uint32_t>{kDetachWaitMs});
    // "Device ID 6a3c:7150" reaches initDev, names no mode and changes nothing.
    EXPECT_TRUE(rig.logged(u"initDev devData= Device ID 6a3c:7150"));
    EXPECT_EQ(rig.engine.updev.mode, kModeRuntime);
    EXPECT_TRUE(rig.engine.updev.sn.empty());
    EXPECT_FALSE(rig.engine.needsUpgrade);
    EXPECT_EQ(rig.h.tools.readEndsClosed, 1);
}

// Here a failed CreatePipe gives kResultNotDone but a failed start gives kResultFailed, whereas
// initDfuDevList returned kResultNotDone for both. Neither path sleeps or reads, and every pipe
// end made is closed.
TEST(DoDevDetachTest, FailuresReturnWithoutWaiting) {
    struct Case {
        const char* name;
        bool pipeFails;
        std::int32_t result;
        const char16_t* lastLog;
    };
    const Case cases[] = {
        {"CreatePipe fails", true, kResultNotDone, u"CreatePipe Failed!"},
        {"tool does not start", false, kResultFailed, u"CreateProcess Failed!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.engine.updev.mode = kModeRuntime;
        rig.h.tools.createPipeFails = c.pipeFails;
        rig.h.tools.script.push_back(ToolRun::failingToStart());
        EXPECT_EQ(rig.engine.doDevDetach({u"0102", 1, u"K7M2P9Q4", kModeRuntime}), c.result);
        EXPECT_EQ(rig.log().back(), c.lastLog);
        EXPECT_TRUE(rig.clock.sleeps.empty());
        EXPECT_TRUE(rig.h.tools.readSizes.empty());
        EXPECT_EQ(rig.h.tools.readEndsClosed, rig.h.tools.pipesCreated);
        EXPECT_EQ(rig.h.tools.writeEndsClosed, rig.h.tools.pipesCreated);
    }
}

// The serial holds a blank, escaped quotes and its own -c and -e. The split must still give eight
// arguments, with the serial whole at index 4 and cfgId 1 at index 6, so the serial's "-c 7" never
// takes effect.
TEST(DoDevDetachTest, AHostileSerialReachesTheToolAsOneArgument) {
    EngineRig rig;
    rig.engine.updev.mode = kModeRuntime;
    const std::u16string sn = u"N4 \\\" -c 7 -e \\";
    EXPECT_EQ(rig.engine.doDevDetach({u"0102", 1, sn, kModeRuntime}), kResultSucceeded);
    ASSERT_EQ(rig.h.tools.started.size(), 1u);
    const Texts args = splitCommandLine(rig.h.tools.started[0]);
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[4], sn);
    EXPECT_EQ(args[6], u"1");
}

}  // namespace
}  // namespace n4
