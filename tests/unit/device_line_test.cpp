/*
 * Tests how the upgrade engine reads one dfu-util listing line. getKeyValue pulls a value out by
 * its key, checkVersion decides by comparing version texts and logs why, and initDev fills updev's
 * mode, version, cfgId and serial and sets needsUpgrade. Each case builds a fresh EngineHarness,
 * so the recorded event texts and console output start empty and are compared exactly, doubled
 * blanks and spellings included. runInitDev presets cfgId to a sentinel, so a case can tell
 * whether initDev got as far as the configuration step.
 */
#include <gtest/gtest.h>

#include "engine_harness.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

using test::EngineHarness;

// The listing line of an N4 in runtime mode, as dfu-util 0.11 prints it.
constexpr std::u16string_view kRuntimeLine =
    u"Found Runtime: [6a3c:7150] ver=0102, devnum=5, cfg=1, intf=0, path=\"1-1\", alt=0, "
    u"name=\"UNKNOWN\", serial=\"K7M2P9Q4\"";
constexpr std::u16string_view kDfuLine =
    u"Found DFU: [6a3c:7151] ver=0102, devnum=6, cfg=1, intf=0, path=\"1-1\", alt=0, "
    u"name=\"N4 Firmware\", serial=\"N4-0001A7\"";

// Finds the first occurrence of the key anywhere in the line, even inside a longer word:
// "inactive=" matches "active=". It returns the text up to the next comma or the end of the line,
// with no trimming. A missing key gives an empty result.
TEST(GetKeyValueTest, TakesTextAfterFirstKeyUpToComma) {
    struct Case {
        const char* name;
        std::u16string_view line;
        std::u16string_view key;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"version", kRuntimeLine, u"ver=", u"0102"},
        {"quoted serial at end", kRuntimeLine, u"serial=", u"\"K7M2P9Q4\""},
        {"missing key", kRuntimeLine, u"active=", u""},
        {"value runs to end", u"a, cfg=7", u"cfg=", u"7"},
        {"spaces kept", u"ver= 0102 , x", u"ver=", u" 0102 "},
        {"carriage return kept", u"x, active=0\r", u"active=", u"0\r"},
        {"inside a longer word", u"inactive=1,", u"active=", u"1"},
        {"first occurrence", u"cfg=1, cfg=2", u"cfg=", u"1"},
        {"empty value", u"cfg=,", u"cfg=", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getKeyValue(std::u16string(c.line), c.key), c.expected);
    }
}

// Versions compare as text, character by character. "0100" beats "00ff" at the second character,
// and "00ef" beats "00FF" because a lower-case e sorts after an upper-case F. An empty device
// version is refused before any comparison, an empty target sorts below every version, and force
// approves without comparing.
TEST(CheckVersionTest, ComparesTargetWithDeviceVersionAsText) {
    struct Case {
        const char* name;
        std::u16string_view target;
        std::u16string_view device;
        bool force;
        bool approved;
        std::vector<std::u16string> log;
    };
    const Case cases[] = {
        {"newer package",
         u"0103",
         u"0102",
         false,
         true,
         {u"curDev.version is 0102 targetVersion is 0103"}},
        {"same version",
         u"0102",
         u"0102",
         false,
         false,
         {u"curDev.version is 0102 targetVersion is 0102",
          u"The device is running same or newer version"}},
        {"older package",
         u"0101",
         u"0102",
         false,
         false,
         {u"curDev.version is 0102 targetVersion is 0101",
          u"The device is running same or newer version"}},
        {"0100 above 00ff",
         u"0100",
         u"00ff",
         false,
         true,
         {u"curDev.version is 00ff targetVersion is 0100"}},
        {"upper case device compares by characters",
         u"00ef",
         u"00FF",
         false,
         true,
         {u"curDev.version is 00FF targetVersion is 00ef"}},
        {"empty device version", u"0103", u"", false, false, {u"curDev.version is null"}},
        {"empty target is smaller",
         u"",
         u"0001",
         false,
         false,
         {u"curDev.version is 0001 targetVersion is ",
          u"The device is running same or newer version"}},
        {"force skips the comparison",
         u"0100",
         u"",
         true,
         true,
         {u"Force upgrade flag is set - don't check SW REV!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        auto engine = h.makeEngine(c.force);
        engine->targetVersion = c.target;
        EXPECT_EQ(engine->checkVersion(std::u16string(c.device)), c.approved);
        EXPECT_EQ(h.log.texts(), c.log);
        // checkVersion only returns its verdict; the needsUpgrade flag is left as it was.
        EXPECT_FALSE(engine->needsUpgrade);  // only initDev sets it
    }
}

struct InitDevResult {
    std::int32_t mode;
    std::u16string version;
    bool needsUpgrade;
    std::int32_t cfgId;
    std::u16string sn;
};

// -99 is a value that no line in these cases parses to. A cfgId still equal to it shows that
// initDev returned before reading cfg.
constexpr std::int32_t kUnsetCfg = -99;

// Runs one initDev call on a fresh engine and snapshots updev and the approval. The engine is then
// dropped, while the records stay in h.
InitDevResult runInitDev(EngineHarness& h, std::u16string_view line,
                         std::u16string_view target = u"0103", bool force = false) {
    auto engine = h.makeEngine(force);
    engine->targetVersion = target;
    engine->updev.cfgId = kUnsetCfg;
    engine->initDev(std::u16string(line));
    return {engine->updev.mode, engine->updev.version, engine->needsUpgrade, engine->updev.cfgId,
            engine->updev.sn};
}

TEST(InitDevTest, RuntimeLineNeedingUpgradeFillsEveryField) {
    EngineHarness h;
    const auto r = runInitDev(h, kRuntimeLine);
    EXPECT_EQ(r.mode, kModeRuntime);
    EXPECT_EQ(r.version, u"0102");
    EXPECT_TRUE(r.needsUpgrade);
    EXPECT_EQ(r.cfgId, 1);
    EXPECT_EQ(r.sn, u"K7M2P9Q4");

    const std::vector<std::u16string> expectedLog = {
        u"initDev devData= " + std::u16string(kRuntimeLine),
        u"enter initDev 1",
        u"updev.mode is  0",
        u"curDev.version is 0102 targetVersion is 0103",
        u"initDev updev.cfgId= 1",
        u"initDev updev.sn= K7M2P9Q4",
        u"leave initDev",
    };
    EXPECT_EQ(h.log.texts(), expectedLog);
    // The console gets one line each for mode, cfg and serial. Note that the event text
    // "updev.mode is  0" has two blanks, while the console line has one.
    EXPECT_EQ(h.out.text(), u"updev.mode is 0\nupdev.cfgId is 1\nupdev.sn is K7M2P9Q4\n");
    for (const auto& r : h.log.records()) {
        EXPECT_EQ(r.type, EventType::kInformation);
        EXPECT_EQ(r.source, u"N4UpgradeProcess");
    }
}

// Only a runtime line writes an "updev.mode is" event record, but the console line for the mode is
// printed in both modes.
TEST(InitDevTest, DfuLineIsModeOneWithoutAnEventRecordForTheMode) {
    EngineHarness h;
    const auto r = runInitDev(h, kDfuLine);
    EXPECT_EQ(r.mode, kModeDfu);
    EXPECT_TRUE(r.needsUpgrade);
    EXPECT_EQ(r.sn, u"N4-0001A7");
    EXPECT_EQ(h.out.text(), u"updev.mode is 1\nupdev.cfgId is 1\nupdev.sn is N4-0001A7\n");
    for (const auto& text : h.log.texts()) EXPECT_FALSE(text.starts_with(u"updev.mode is"));
}

// Only an active value of exactly "0" stops the line, so "00", " 0" and "0\r" go on as active. A
// mode word at the very start of the line does not count: "Runtime" there is skipped, and a later
// "DFU" gives mode 1. When both words count, "Runtime" wins.
TEST(InitDevTest, LineVariants) {
    struct Case {
        const char* name;
        std::u16string_view line;
        InitDevResult expected;
    };
    // Blanks around the version are trimmed, and an equal version stops before cfg and the serial.
    // cfg takes the leading digits after blanks, full-width digits included, and gives 0 when
    // there are no digits or no key. The serial loses its quotes, outer blanks and trailing CR.
    // Only the text before a comma is kept, and an inner quote is dropped.
    const Case cases[] = {
        {"active=1 parsed on",
         u"Found Runtime: [6a3c:7150] active=1, ver=0102, cfg=1, serial=\"A\"",
         {kModeRuntime, u"0102", true, 1, u"A"}},
        {"active=00 parsed on",
         u"Found Runtime: [6a3c:7150] active=00, ver=0102, cfg=1, serial=A",
         {kModeRuntime, u"0102", true, 1, u"A"}},
        {"blank before 0 parsed on",
         u"Found Runtime: active= 0, ver=0102, cfg=1, serial=A",
         {kModeRuntime, u"0102", true, 1, u"A"}},
        {"active=0 before CR at end parsed on",
         u"Found DFU: ver=0102, cfg=3, serial=\"B\", active=0\r",
         {kModeDfu, u"0102", true, 3, u"B"}},
        {"both words: runtime",
         u"Found Runtime: DFU ver=0100, cfg=1, serial=S",
         {kModeRuntime, u"0100", true, 1, u"S"}},
        {"Runtime at start, DFU later",
         u"Runtime [6a3c:7151] DFU ver=0100, cfg=2, serial=S",
         {kModeDfu, u"0100", true, 2, u"S"}},
        {"version with blanks",
         u"Found DFU: ver= 0102 , cfg=1, serial=S",
         {kModeDfu, u"0102", true, 1, u"S"}},
        {"equal version leaves sn and cfg",
         u"Found DFU: ver=0103, cfg=1, serial=S",
         {kModeDfu, u"0103", false, kUnsetCfg, u""}},
        {"no version", u"Found DFU: cfg=1, serial=S", {kModeDfu, u"", false, kUnsetCfg, u""}},
        {"cfg 7x", u"Found DFU: ver=0001, cfg= 7x, serial=S", {kModeDfu, u"0001", true, 7, u"S"}},
        {"cfg x", u"Found DFU: ver=0001, cfg=x, serial=S", {kModeDfu, u"0001", true, 0, u"S"}},
        {"no cfg", u"Found DFU: ver=0001, serial=S", {kModeDfu, u"0001", true, 0, u"S"}},
        {"full-width cfg",
         u"Found DFU: ver=0001, cfg=\uff12, serial=S",
         {kModeDfu, u"0001", true, 2, u"S"}},
        {"blanks inside quotes",
         u"Found DFU: ver=0001, cfg=1, serial=\" AB12 \"",
         {kModeDfu, u"0001", true, 1, u"AB12"}},
        {"quoted serial before CR LF",
         u"Found DFU: ver=0001, cfg=1, serial=\"AB12\"\r",
         {kModeDfu, u"0001", true, 1, u"AB12"}},
        {"comma cuts serial",
         u"Found DFU: ver=0001, cfg=1, serial=\"AB,12\"",
         {kModeDfu, u"0001", true, 1, u"AB"}},
        {"quote inside serial removed",
         u"Found DFU: ver=0001, cfg=1, serial=\"A\"B\"",
         {kModeDfu, u"0001", true, 1, u"AB"}},
        {"no serial", u"Found DFU: ver=0001, cfg=1", {kModeDfu, u"0001", true, 1, u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        const auto r = runInitDev(h, c.line);
        EXPECT_EQ(r.mode, c.expected.mode);
        EXPECT_EQ(r.version, c.expected.version);
        EXPECT_EQ(r.needsUpgrade, c.expected.needsUpgrade);
        EXPECT_EQ(r.cfgId, c.expected.cfgId);
        EXPECT_EQ(r.sn, c.expected.sn);
    }
}

// Each of these lines stops initDev before the version step. active=0 writes the "not active"
// record. A line with no counted mode word writes nothing more and prints the raw line, CR
// included, to the console. Lower-case words count as no mode word, since matching is
// case-sensitive.
TEST(InitDevTest, LinesThatChangeNothing) {
    struct Case {
        const char* name;
        std::u16string_view line;
        std::vector<std::u16string> log;
        std::u16string out;
    };
    const Case cases[] = {
        {"inactive configuration",
         u"Found DFU: [6a3c:7151] active=0, ver=0100",
         {u"initDev devData= Found DFU: [6a3c:7151] active=0, ver=0100", u"enter initDev 1",
          u"current config is not active. Its value is  0"},
         u""},
        {"DFU at the start only",
         u"DFU [6a3c:7151] ver=0100",
         {u"initDev devData= DFU [6a3c:7151] ver=0100", u"enter initDev 1"},
         u"The status of the device is unkown. Its value is DFU [6a3c:7151] ver=0100\n"},
        {"no mode word",
         u"Device ID 6a3c:7150\r",
         {u"initDev devData= Device ID 6a3c:7150\r", u"enter initDev 1"},
         u"The status of the device is unkown. Its value is Device ID 6a3c:7150\r\n"},
        {"lower-case mode word",
         u"found runtime: [6a3c:7150] dfu",
         {u"initDev devData= found runtime: [6a3c:7150] dfu", u"enter initDev 1"},
         u"The status of the device is unkown. Its value is found runtime: [6a3c:7150] dfu\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        const auto r = runInitDev(h, c.line);
        EXPECT_EQ(r.mode, kModeNotSeen);
        EXPECT_EQ(r.version, u"");
        EXPECT_FALSE(r.needsUpgrade);
        EXPECT_EQ(r.cfgId, kUnsetCfg);
        EXPECT_EQ(h.log.texts(), c.log);
        EXPECT_EQ(h.out.text(), c.out);
    }
}

// The second line sets mode and version, then finds 0103 not above the target and stops. That stop
// neither clears needsUpgrade nor touches cfgId and sn, so the first line's 1 and FIRST remain.
TEST(InitDevTest, LaterLinesOverwriteButNeverClearTheApproval) {
    EngineHarness h;
    auto engine = h.makeEngine();
    engine->targetVersion = u"0103";
    engine->initDev(u"Found Runtime: [6a3c:7150] ver=0102, cfg=1, serial=\"FIRST\"");
    engine->initDev(u"Found DFU: [6a3c:7151] ver=0103, cfg=2, serial=\"SECOND\"");
    EXPECT_EQ(engine->updev.mode, kModeDfu);
    EXPECT_EQ(engine->updev.version, u"0103");
    EXPECT_TRUE(engine->needsUpgrade);
    EXPECT_EQ(engine->updev.cfgId, 1);
    EXPECT_EQ(engine->updev.sn, u"FIRST");
}

// With force set, a missing version does not stop the line, so cfg and the serial are still
// parsed.
TEST(InitDevTest, ForcedUpgradeParsesALineWithoutVersion) {
    EngineHarness h;
    const auto r = runInitDev(h, u"Found Runtime: [6a3c:7150] cfg=4, serial=\"Z\"", u"0103", true);
    EXPECT_EQ(r.mode, kModeRuntime);
    EXPECT_EQ(r.version, u"");
    EXPECT_TRUE(r.needsUpgrade);
    EXPECT_EQ(r.cfgId, 4);
    EXPECT_EQ(r.sn, u"Z");
}

TEST(UpgradeProcessTest, ConstructionValues) {
    EngineHarness h;
    auto engine = h.makeEngine();
    EXPECT_EQ(engine->N4UpdateResult, 7);
    EXPECT_FALSE(engine->retry);
    EXPECT_FALSE(engine->needsUpgrade);
    EXPECT_FALSE(engine->forceUpgrade);
    EXPECT_EQ(engine->updev.mode, 2);
    EXPECT_TRUE(engine->updev.version.empty());
    EXPECT_TRUE(engine->updev.sn.empty());
    EXPECT_TRUE(engine->packageName.empty());
    EXPECT_TRUE(engine->targetVersion.empty());
    EXPECT_EQ(engine->installFolder(), u"C:\\Program Files\\Vexa\\N4\\Services\\");
    EXPECT_EQ(engine->installFolder().size(), 34u);
}

}  // namespace
}  // namespace n4
