/*
 * Tests for the upgrade engine's tool runner. doCmd starts a command that writes into a pipe and
 * pauses only in DFU mode. handlePipeInfo reads the pipe in chunks, converts each chunk, logs the
 * collected text and passes it to the analysis chosen by its type. EngineRig provides the engine,
 * scripted tool runs, a clock that records sleeps, and the log. runCommand follows the caller's
 * order of start, close the write end, then read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_rig.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

using test::EngineRig;
using ToolRun = test::FakeToolProcesses::Run;
using Strings = std::vector<std::string>;

// The command is only recorded as started and logged, since the scripted tool set runs no real
// program.
const std::u16string kCommand = u"\"C:\\t\\dfu-util.exe\" -l";

// The first record always shows the mode number and the requested pause; the sleep itself happens
// only when the mode is kModeDfu.
TEST(DoCmdTest, PausesOnlyInDfuModeAndLogsTheCommand) {
    struct Case {
        const char* name;
        std::int32_t mode;
        std::uint32_t pause;
        std::vector<std::u16string> log;
        std::vector<std::uint32_t> sleeps;
    };
    const Case cases[] = {
        {"DFU mode pauses",
         kModeDfu,
         200000,
         {u"doCmd updev.mode 1 cmdline is \"C:\\t\\dfu-util.exe\" -l, sleep 200000",
          u"doCmd enter sleep", u"doCmd end sleep"},
         {200000}},
        {"runtime mode ignores the pause",
         kModeRuntime,
         50000,
         {u"doCmd updev.mode 0 cmdline is \"C:\\t\\dfu-util.exe\" -l, sleep 50000"},
         {}},
        {"not seen ignores the pause",
         kModeNotSeen,
         3000,
         {u"doCmd updev.mode 2 cmdline is \"C:\\t\\dfu-util.exe\" -l, sleep 3000"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        rig.engine.updev.mode = c.mode;
        auto pipe = rig.h.tools.createPipe();
        ASSERT_TRUE(pipe);
        EXPECT_EQ(rig.engine.doCmd(kCommand, *pipe->write, c.pause), 0);
        EXPECT_EQ(rig.h.tools.started, std::vector<std::u16string>{kCommand});
        EXPECT_EQ(rig.log(), c.log);
        EXPECT_EQ(rig.clock.sleeps, c.sleeps);
        // The pause comes after the start, before anything is read.
        if (!c.sleeps.empty()) {
            EXPECT_EQ(rig.h.tools.events, (Strings{"start", "sleep 200000"}));
        }
    }
}

// A failed start returns a negative value before the pause, so even DFU mode records no sleep.
TEST(DoCmdTest, StartFailureIsNegativeWithoutPause) {
    EngineRig rig;
    rig.engine.updev.mode = kModeDfu;
    rig.h.tools.script.push_back(ToolRun::failingToStart());
    auto pipe = rig.h.tools.createPipe();
    ASSERT_TRUE(pipe);
    EXPECT_LT(rig.engine.doCmd(kCommand, *pipe->write, 200000), 0);
    EXPECT_EQ(rig.log(),
              (std::vector<std::u16string>{
                  u"doCmd updev.mode 1 cmdline is \"C:\\t\\dfu-util.exe\" -l, sleep 200000",
                  u"CreateProcess Failed!"}));
    EXPECT_TRUE(rig.clock.sleeps.empty());
}

// Runs the scripted output through doCmd and handlePipeInfo as a caller does.
void runCommand(EngineRig& rig, ToolRun run, std::int32_t type) {
    rig.h.tools.script.push_back(std::move(run));
    auto pipe = rig.h.tools.createPipe();
    ASSERT_TRUE(pipe);
    ASSERT_EQ(rig.engine.doCmd(kCommand, *pipe->write, 3000), 0);
    // Dropping the write end before reading lets the reader see the end of output, and the tests
    // check that no read happens while it is still open.
    pipe->write.reset();
    rig.engine.handlePipeInfo(std::move(pipe->read), type);
}

std::u16string loggedOutput(const EngineRig& rig) {
    // The 2 assumes the rig's starting mode kModeNotSeen, which these callers leave unchanged.
    const std::u16string prefix = u"handlePipeInfo updev.mode 2 strOutput= ";
    for (const auto& t : rig.log()) {
        if (t.starts_with(prefix)) return t.substr(prefix.size());
    }
    ADD_FAILURE() << "no handlePipeInfo record";
    return {};
}

// Each chunk is cut at its first zero byte and then converted from UTF-8 on its own, so a
// character split across chunks becomes two U+FFFD. Every successful read, even an empty one, is
// followed by one kPipeReadPauseMs sleep.
TEST(HandlePipeInfoTest, CollectsChunksInOrderUpToEachChunksFirstZero) {
    struct Case {
        const char* name;
        Strings chunks;
        std::u16string text;
        std::size_t reads;  // successful reads, each followed by 100 ms
    };
    const Case cases[] = {
        {"nothing printed", {}, u"", 0},
        {"one chunk", {"a\nb"}, u"a\nb", 1},
        {"chunks appended in order", {"ab", "cd", "ef"}, u"abcdef", 3},
        {"zero byte drops the rest of its chunk only",
         {"ab", std::string("c\0dd", 4), "ef"},
         u"abcef",
         3},
        {"chunk starting with zero adds nothing", {"a", std::string("\0x", 2), "b"}, u"ab", 3},
        {"shorter chunk after longer one leaves no stale bytes",
         {"AAAAAAAA", "BB"},
         u"AAAAAAAABB",
         2},
        {"empty successful read", {"a", "", "b"}, u"ab", 3},
        {"non-ASCII converted per chunk", {"\xc3\xa9", "x"}, u"\u00e9x", 2},
        {"character cut at a chunk boundary converts each half",
         {"\xc3", "\xa9"},
         u"\uFFFD\uFFFD",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRig rig;
        runCommand(rig, ToolRun::inChunks(c.chunks), kAnalyseListing);
        EXPECT_EQ(loggedOutput(rig), c.text);
        EXPECT_EQ(rig.clock.sleeps, std::vector<std::uint32_t>(c.reads, kPipeReadPauseMs));
        EXPECT_EQ(rig.h.tools.readEndsClosed, 1);
        EXPECT_EQ(rig.h.tools.readsWhileWriteEndOpen, 0);
    }
}

// The 7 banner bytes and 10000 letters need three full-size reads plus a fourth that finds the
// end, which adds no pause. The analysis examines the last line, here all of big. The expected
// record is built to 255 characters: the 22-character prefix plus 233 letters starting at 'a'.
TEST(HandlePipeInfoTest, ReadsAtMost4095BytesSoAChunkAlwaysEndsInZero) {
    // 10000 bytes in one go: three reads of at most 4095 bytes, each ending
    // in the buffer's zero byte, appended unchanged.
    EngineRig rig;
    std::string big;
    for (int i = 0; i < 10000; ++i) big.push_back(static_cast<char>('a' + i % 26));
    runCommand(rig, ToolRun::printing("banner\n" + big), kAnalyseListing);
    for (const auto size : rig.h.tools.readSizes) EXPECT_EQ(size, 4095u);
    EXPECT_EQ(rig.h.tools.readSizes.size(), 4u);  // three chunks and the end
    EXPECT_EQ(rig.clock.sleeps, std::vector<std::uint32_t>(3, kPipeReadPauseMs));
    // The analysis got the whole text: its one examined line is all of big.
    const std::u16string examined = u"analyseBuffer strTmp= ";
    std::u16string expectedStart = examined;
    for (int i = 0; i < 255 - static_cast<int>(examined.size()); ++i) {
        expectedStart.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
    EXPECT_TRUE(rig.logged(expectedStart));
}

// The scripted run stops after one chunk, so "Done!" never arrives and the download is judged
// failed. Besides the single read pause, the only sleep is doCmd's 3000 DFU pause.
TEST(HandlePipeInfoTest, AReadErrorEndsTheOutputAndWhatCameIsAnalysed) {
    EngineRig rig;
    rig.engine.updev.mode = kModeDfu;
    runCommand(rig, ToolRun::inChunks({"dfu-util 0.11\nDownload\n", "Done!\n"}, 1),
               kAnalyseDownload);
    // Only the first chunk arrived: its one examined line has no "Done!".
    EXPECT_EQ(rig.engine.N4UpdateResult, kResultFailed);
    EXPECT_EQ(rig.sleepsOtherThanReads(), std::vector<std::uint32_t>{3000});
    EXPECT_EQ(rig.clock.sleeps.size(), 2u);
    EXPECT_EQ(rig.h.tools.readEndsClosed, 1);
}

// The listing fixture with target "0103" sets runtime mode, reads the serial number and marks an
// upgrade as needed. A download output containing "Done!" sets the result to succeeded.
TEST(HandlePipeInfoTest, HandsTheTextToTheAnalysisOfItsTypeThenCloses) {
    const std::string listing = std::string(test::fixture("a-list-runtime.txt"));
    {
        SCOPED_TRACE("listing");
        EngineRig rig;
        rig.engine.targetVersion = u"0103";
        runCommand(rig, ToolRun::printing(listing), kAnalyseListing);
        EXPECT_EQ(rig.engine.updev.mode, kModeRuntime);
        EXPECT_EQ(rig.engine.updev.sn, u"N4-0001A7");
        EXPECT_TRUE(rig.engine.needsUpgrade);
        EXPECT_EQ(rig.log().back(), u"analyseBuffer updev.mode 0");
    }
    {
        SCOPED_TRACE("download");
        EngineRig rig;
        rig.engine.updev.mode = kModeDfu;
        runCommand(rig, ToolRun::printing(std::string(test::fixture("d-download.txt"))),
                   kAnalyseDownload);
        EXPECT_EQ(rig.engine.N4UpdateResult, kResultSucceeded);
        EXPECT_EQ(rig.log().back(), u"analyseBuffer Upgrade check SUCCESS: strTmp=Done!");
    }
    {
        SCOPED_TRACE("order of events");
        EngineRig rig;
        runCommand(rig, ToolRun::printing("x\ny\n"), kAnalyseListing);
        // The last read returns the end of output and is not followed by a pause, and the read end
        // is closed after the loop.
        EXPECT_EQ(rig.h.tools.events,
                  (Strings{"start", "close write", "read", "sleep 100", "read", "close read"}));
        const auto log = rig.log();
        // The four records come from doCmd, handlePipeInfo, the examined line and the mode; the
        // examined line is "y", the last one of the output.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[1], u"handlePipeInfo updev.mode 2 strOutput= x\ny\n");
        EXPECT_EQ(log[2], u"analyseBuffer strTmp= y");
    }
}

}  // namespace
}  // namespace n4
