/*
 * Checks how the upgrade engine reads the text output of the external firmware tool. tokenize
 * splits UTF-16 output at line feeds and advances a position that ends at -1. analyseBuffer walks
 * those lines for one of three kinds of run: a listing, whose device lines go to initDev and may
 * set updev's serial, version and mode and needsUpgrade; a detach; or a download, which is judged
 * into N4UpdateResult by the 'Done!' and 'state(10)' markers. Each test builds a fresh engine
 * through EngineHarness and checks its fields against the log records and standard output the
 * harness captured.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/utf.hpp"
#include "engine_harness.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace test {
// Returns the named transcript file's contents as UTF-8 bytes.
std::string_view fixture(std::string_view fileName);
}  // namespace test

namespace {

using test::EngineHarness;

// Calls tokenize until it sets position to -1. The last entry is the value of that final call,
// which every case below expects to be empty.
std::vector<std::u16string> allLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::int64_t position = 0;
    while (position >= 0) lines.push_back(tokenize(text, u"\n", position));
    return lines;
}

// Runs of line feeds, leading ones included, give no empty lines, and only \n splits. A CR stays
// at the end of its line, and a CR standing alone between two line feeds forms a line of its own.
TEST(TokenizeTest, SplitsAtLineFeedsSkippingRuns) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::vector<std::u16string> lines;  // the last one is the empty end mark
    };
    const Case cases[] = {
        {"empty", u"", {u""}},
        {"one line without end", u"a", {u"a", u""}},
        {"one line with end", u"a\n", {u"a", u""}},
        {"run of line feeds", u"a\n\n\nb", {u"a", u"b", u""}},
        {"leading line feeds", u"\n\na", {u"a", u""}},
        {"CR LF keeps CR", u"a\r\nb\r\n", {u"a\r", u"b\r", u""}},
        {"bare CR line", u"a\n\r\nb", {u"a", u"\r", u"b", u""}},
        {"bare CR inside line", u"x\ry\rz\n", {u"x\ry\rz", u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allLines(c.text), c.lines);
    }
}

// On 'ab\ncd' the position goes to 3, one past the delimiter, and then to 6, one past the end of
// the 5-unit text. The next call returns empty and sets -1, and a call made with -1 throws.
TEST(TokenizeTest, PositionMovesPastTheDelimiterAndEndsAtMinusOne) {
    std::int64_t position = 0;
    EXPECT_EQ(tokenize(u"ab\ncd", u"\n", position), u"ab");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(tokenize(u"ab\ncd", u"\n", position), u"cd");
    EXPECT_EQ(position, 6);  // one past the end when the line ended the text
    EXPECT_EQ(tokenize(u"ab\ncd", u"\n", position), u"");
    EXPECT_EQ(position, -1);
    EXPECT_THROW(tokenize(u"ab", u"\n", position), std::invalid_argument);
}

// What one analyseBuffer call left behind: log texts, standard output, N4UpdateResult and the
// final updev.mode.
struct Analysis {
    std::vector<std::u16string> log;
    std::u16string out;
    std::int32_t result;
    std::int32_t mode;
};

// targetVersion 0103 gives listing runs a target to weigh listed versions against. mode defaults
// to kModeDfu, the mode download runs start from.
Analysis analyse(std::u16string_view output, std::int32_t type, std::int32_t mode = kModeDfu) {
    EngineHarness h;
    auto engine = h.makeEngine();
    engine->updev.mode = mode;
    engine->targetVersion = u"0103";
    engine->analyseBuffer(std::u16string(output), type);
    return {h.log.texts(), h.out.text(), engine->N4UpdateResult, engine->updev.mode};
}

// The first output line is dropped unexamined and each later line is logged. The first line
// holding state(10) gives 5, or Done! gives 4, and ends the walk, with Done! winning when both
// share a line; matching is case-sensitive. If lines were examined and none decided, the result is
// 5; with none examined it stays 7. Any run without a verdict ends on the mode record.
TEST(AnalyseBufferTest, DownloadJudgement) {
    struct Case {
        const char* name;
        std::u16string_view output;
        std::int32_t result;
        std::vector<std::u16string> log;
    };
    const Case cases[] = {
        {"banner, three progress lines, Done!",
         u"dfu-util 0.11\np1\np2\np3\nDone!\n",
         4,
         {u"analyseBuffer strTmp= p1", u" Can't find 'Done!' in p1", u"analyseBuffer strTmp= p2",
          u" Can't find 'Done!' in p2", u"analyseBuffer strTmp= p3", u" Can't find 'Done!' in p3",
          u"analyseBuffer strTmp= Done!", u"analyseBuffer Upgrade check SUCCESS: strTmp=Done!"}},
        {"error before Done!",
         u"b\nDFU state(10) = dfuERROR\nDone!\n",
         5,
         {u"analyseBuffer strTmp= DFU state(10) = dfuERROR",
          u"analyseBuffer Upgrade check ERROR: strTmp=DFU state(10) = dfuERROR"}},
        {"both markers on one line",
         u"b\nstate(10) Done!",
         4,
         {u"analyseBuffer strTmp= state(10) Done!",
          u"analyseBuffer Upgrade check SUCCESS: strTmp=state(10) Done!"}},
        {"case differs",
         u"b\ndone!\nDONE!",
         5,
         {u"analyseBuffer strTmp= done!", u" Can't find 'Done!' in done!",
          u"analyseBuffer strTmp= DONE!", u" Can't find 'Done!' in DONE!",
          u"analyseBuffer updev.mode 1"}},
        {"Done! only on the dropped first line", u"Done!\n", 7, {u"analyseBuffer updev.mode 1"}},
        {"empty output", u"", 7, {u"analyseBuffer updev.mode 1"}},
        {"two bare line feeds at the end give one empty line",
         u"b\nx\n\n",
         5,
         {u"analyseBuffer strTmp= x", u" Can't find 'Done!' in x", u"analyseBuffer strTmp= ",
          u" Can't find 'Done!' in ", u"analyseBuffer updev.mode 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis a = analyse(c.output, kAnalyseDownload);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.log, c.log);
    }
}

// The 'Can't find' messages are written back to back with nothing between them. The CR seen in the
// output is the one kept at the end of 'first\r'.
TEST(AnalyseBufferTest, DownloadWritesCantFindLinesToStandardOutputWithoutLineBreaks) {
    const Analysis a = analyse(u"banner\nfirst\r\nsecond\nDone!", kAnalyseDownload);
    EXPECT_EQ(a.out, u"Can't find 'Done!' in first\rCan't find 'Done!' in second");
}

// The line with vendor 1d50 is not handed on, but the one reading 6a3c:71501 is, so a longer id
// beginning with 6a3c:7150 still counts. The last handed line sets updev.sn, and the listing's
// last device line is a DFU one.
TEST(AnalyseBufferTest, ListingHandsEveryN4LineToInitDevInOrder) {
    const std::u16string output =
        u"dfu-util 0.11\n"
        u"Found Runtime: [6a3c:7150] ver=0102, cfg=1, serial=\"ONE\"\n"
        u"Found DFU: [6a3c:7151] ver=0101, cfg=2, serial=\"TWO\"\n"
        u"Found DFU: [1d50:7150] ver=0001, cfg=1, serial=\"OTHER\"\n"
        u"Found DFU: [6a3c:71501] ver=0001, cfg=1, serial=\"LONGER\"\n";
    EngineHarness h;
    auto engine = h.makeEngine();
    engine->targetVersion = u"0103";
    engine->analyseBuffer(output, kAnalyseListing);

    std::vector<std::u16string> handed;
    for (const auto& text : h.log.texts()) {
        if (text.starts_with(u"initDev devData= ")) handed.push_back(text.substr(17));
    }
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_TRUE(handed[0].find(u"ONE") != std::u16string::npos);
    EXPECT_TRUE(handed[1].find(u"TWO") != std::u16string::npos);
    EXPECT_TRUE(handed[2].find(u"LONGER") != std::u16string::npos);
    EXPECT_EQ(engine->updev.sn, u"LONGER");
    EXPECT_EQ(engine->updev.mode, kModeDfu);
    EXPECT_EQ(h.log.texts().back(), u"analyseBuffer updev.mode 1");
    EXPECT_EQ(engine->N4UpdateResult, 7);  // a listing never judges
}

// A device line standing first is dropped like any first line, so mode stays kModeNotSeen and only
// the mode record, which shows 2, is logged.
TEST(AnalyseBufferTest, DeviceLineOnTheFirstLineIsNeverExamined) {
    const Analysis a = analyse(u"Found Runtime: [6a3c:7150] ver=0102, cfg=1, serial=\"X\"\n",
                               kAnalyseListing, kModeNotSeen);
    EXPECT_EQ(a.mode, kModeNotSeen);
    EXPECT_EQ(a.log, std::vector<std::u16string>{u"analyseBuffer updev.mode 2"});
}

// The banner is the dropped line, the CR-only blank line is examined, and the device line reaches
// initDev with its CR. The serial and version are still taken out cleanly, and the listed 0102
// against the 0103 target sets needsUpgrade.
TEST(AnalyseBufferTest, CrLfLinesKeepTheirCarriageReturn) {
    const std::u16string output =
        u"dfu-util 0.11\r\n\r\n"
        u"Found Runtime: [6a3c:7150] ver=0102, devnum=5, cfg=1, intf=0, path=\"1-1\", alt=0, "
        u"name=\"UNKNOWN\", serial=\"K7M2P9Q4\"\r\n";
    EngineHarness h;
    auto engine = h.makeEngine();
    engine->targetVersion = u"0103";
    engine->analyseBuffer(output, kAnalyseListing);
    const auto texts = h.log.texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], u"analyseBuffer strTmp= \r");  // the CR LF blank line
    EXPECT_TRUE(texts[1].ends_with(u"\"K7M2P9Q4\"\r"));
    EXPECT_TRUE(texts[2].starts_with(u"initDev devData= ") && texts[2].ends_with(u"\r"));
    EXPECT_EQ(engine->updev.sn, u"K7M2P9Q4");
    EXPECT_EQ(engine->updev.version, u"0102");
    EXPECT_TRUE(engine->needsUpgrade);
}

// The real tool's output, through the same conversion the runner applies.
std::u16string transcript(std::string_view name) { return fromUtf8(test::fixture(name)); }

// In these transcripts, listing runs may change mode and needsUpgrade but always leave the result
// at 7, detach runs change nothing, and only download runs give 4 or 5.
TEST(AnalyseBufferTest, RealTranscripts) {
    struct Case {
        const char* file;
        std::int32_t type;
        std::int32_t modeBefore;
        std::int32_t result;
        std::int32_t modeAfter;
        bool needsUpgrade;
    };
    const Case cases[] = {
        {"a-list-runtime.txt", kAnalyseListing, kModeNotSeen, 7, kModeRuntime, true},
        {"c-list-dfu.txt", kAnalyseListing, kModeNotSeen, 7, kModeDfu, true},
        {"f-list-absent.txt", kAnalyseListing, kModeNotSeen, 7, kModeNotSeen, false},
        // The detach names the device only as "Device ID 6a3c:7150": no mode word,
        // so nothing changes.
        {"b-detach.txt", kAnalyseDetach, kModeRuntime, 7, kModeRuntime, false},
        {"b0-detach-wrong-serial.txt", kAnalyseDetach, kModeRuntime, 7, kModeRuntime, false},
        {"d-download.txt", kAnalyseDownload, kModeDfu, 4, kModeDfu, false},
        {"e-download-dnload-error.txt", kAnalyseDownload, kModeDfu, 5, kModeDfu, false},
        // state(10) comes before Done!, so the manifestation failure is a failure.
        {"g-download-manifest-error.txt", kAnalyseDownload, kModeDfu, 5, kModeDfu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EngineHarness h;
        auto engine = h.makeEngine();
        engine->targetVersion = u"0103";
        engine->updev.mode = c.modeBefore;
        engine->analyseBuffer(transcript(c.file), c.type);
        EXPECT_EQ(engine->N4UpdateResult, c.result);
        EXPECT_EQ(engine->updev.mode, c.modeAfter);
        EXPECT_EQ(engine->needsUpgrade, c.needsUpgrade);
    }
}

// initDev receives the detach's 'Device ID' line, which names no mode. It reports the line on
// standard output as a device of unknown status and sets no version.
TEST(AnalyseBufferTest, DetachTranscriptReachesInitDevAndChangesNothing) {
    EngineHarness h;
    auto engine = h.makeEngine();
    engine->updev.mode = kModeRuntime;
    engine->analyseBuffer(transcript("b-detach.txt"), kAnalyseDetach);
    const auto texts = h.log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"initDev devData= Device ID 6a3c:7150"),
              texts.end());
    EXPECT_NE(
        h.out.text().find(u"The status of the device is unkown. Its value is Device ID 6a3c:7150"),
        std::u16string::npos);
    EXPECT_TRUE(engine->updev.version.empty());
}

TEST(AnalyseBufferTest, SuccessfulDownloadTranscriptLogsUntilDone) {
    EngineHarness h;
    auto engine = h.makeEngine();
    engine->updev.mode = kModeDfu;
    engine->analyseBuffer(transcript("d-download.txt"), kAnalyseDownload);
    const auto texts = h.log.texts();
    ASSERT_FALSE(texts.empty());
    // The success verdict is the last record, so nothing after the Done! line is examined.
    EXPECT_EQ(texts.back(), u"analyseBuffer Upgrade check SUCCESS: strTmp=Done!");
    // The progress bar is one line redrawn with carriage returns; it is
    // examined as one line and cut to 255 units in the log.
    const auto progress = std::find_if(texts.begin(), texts.end(), [](const std::u16string& t) {
        return t.starts_with(u"analyseBuffer strTmp= \rDownload");
    });
    ASSERT_NE(progress, texts.end());
    EXPECT_EQ(progress->size(), 255u);
}

}  // namespace
}  // namespace n4
