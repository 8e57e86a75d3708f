/*
 * Checks initUpgradeInfo. It searches a folder for *.dfu packages through the fake file layer,
 * orders them by file time, and walks that order, asking for deletion of packages it discards. It
 * then records the chosen name in packageName and reads targetVersion from the chosen file with
 * readTargetVersion. The select helper runs one selection on a fresh EngineHarness and pulls names
 * out of the log records and the fake folder, so each table case can compare the sorted order, the
 * choice, the deletions asked for and the files left. Further tests pin the exact record sequence,
 * the untouched state when nothing matches, a second run over what the first left, and how the
 * version is read from a file's last 16 bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_harness.hpp"
#include "log_texts.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

using test::EngineHarness;
using test::FakePackageFiles;
using test::textsBetween;

// Every path the tests build starts with this folder, and withoutFolder strips it again.
const std::u16string kFolder(kInstallFolder);

// A firmware image followed by a DFU suffix (bcdDevice, idProduct 7151,
// idVendor 6a3c, bcdDFU 0100, "UFD", length 16, CRC) for `bcdDevice`.
std::vector<std::uint8_t> packageBytes(std::uint16_t bcdDevice) {
    // Filler bytes come first, and the 16-byte suffix follows. bcdDevice, low byte first,
    // therefore sits 16 bytes from the end.
    std::vector<std::uint8_t> bytes(40, 0xEE);
    for (const std::uint8_t b :
         {static_cast<std::uint8_t>(bcdDevice & 0xFF), static_cast<std::uint8_t>(bcdDevice >> 8),
          std::uint8_t{0x51}, std::uint8_t{0x71}, std::uint8_t{0x3C}, std::uint8_t{0x6A},
          std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{'U'}, std::uint8_t{'F'},
          std::uint8_t{'D'}, std::uint8_t{16}, std::uint8_t{0x12}, std::uint8_t{0x34},
          std::uint8_t{0x56}, std::uint8_t{0x78}}) {
        bytes.push_back(b);
    }
    return bytes;
}

// One file in the fake folder: its name without the folder, its file time, and whether its
// deletion succeeds.
struct Package {
    std::u16string name;
    FileTime time;
    bool deletable = true;
};

// Every package gets the same 0x0102 suffix, so these files differ only by name, time and
// deletability.
void addPackages(FakePackageFiles& files, const std::vector<Package>& packages) {
    for (const auto& p : packages) {
        FakePackageFiles::Entry entry{kFolder + p.name, p.time, packageBytes(0x0102)};
        entry.deletable = p.deletable;
        files.entries.push_back(entry);
    }
}

// A path outside kFolder fails the test but is still cut by the folder's length.
std::vector<std::u16string> withoutFolder(const std::vector<std::u16string>& paths) {
    std::vector<std::u16string> names;
    for (const auto& path : paths) {
        EXPECT_TRUE(path.starts_with(kFolder)) << "outside the folder";
        names.push_back(path.substr(kFolder.size()));
    }
    return names;
}

// Names of the files still in the fake folder, in the order they were added, which is the search's
// order.
std::vector<std::u16string> remainingNames(const FakePackageFiles& files) {
    std::vector<std::u16string> paths;
    for (const auto& e : files.entries) paths.push_back(e.path);
    return withoutFolder(paths);
}

// What one selection did: the records, the files touched, the engine's fields.
struct Selection {
    std::int32_t result = 0;
    std::vector<std::u16string> log;
    std::vector<std::u16string> unsorted;
    std::vector<std::u16string> sorted;
    std::vector<std::u16string> used;            // "use file" records, without the folder
    std::vector<std::u16string> deleteLog;       // "file delete" records, without the folder
    std::vector<std::u16string> deleteAttempts;  // deletions asked of the folder
    std::vector<std::u16string> remaining;
    std::u16string packageName;
};

// A harness is built per call, so cases share no files, records or event ids.
Selection select(const std::vector<Package>& packages) {
    EngineHarness h;
    addPackages(h.packages, packages);
    auto engine = h.makeEngine();
    Selection s;
    s.result = engine->initUpgradeInfo(kFolder);
    s.log = h.log.texts();
    s.unsorted = textsBetween(s.log, u"adding ", u" to the unsorted list");
    s.sorted = textsBetween(s.log, u"adding ", u" to the sorted list");
    s.used = withoutFolder(textsBetween(s.log, u"use file  ", u" "));
    s.deleteLog = withoutFolder(textsBetween(s.log, u"file delete  ", u" "));
    s.deleteAttempts = withoutFolder(h.packages.deleteAttempts);
    s.remaining = remainingNames(h.packages);
    s.packageName = engine->packageName;
    return s;
}

// The sorted list is walked in steps, and the package kept at each step meets the next one.
// Between plain names the ordinally greater one is kept. A package discarded before the last step
// has its deletion logged and then asked for, while the one discarded at the last step stays on
// disk. Lower-case .zip.dfu names follow their own rules, which the case names spell out. Trace of
// C, A, B: C beats A, so A is deleted; C then beats B at the last step, so B stays and C is
// chosen.
TEST(PackageSelectionTest, ChoosesByNameAndDeletesSupersededPackages) {
    using Names = std::vector<std::u16string>;
    struct Case {
        const char* name;
        std::vector<Package> packages;  // in the search's order
        Names sorted;
        std::u16string chosen;
        Names deleteAttempts;  // in order
        Names kept;            // in the search's order
    };
    // Worked numbers: 'Z' is 0x5A and 'a' is 0x61, so a.dfu beats Z.dfu. In the last case
    // 0xFFFF'FFFF'0000'0000 would be negative as a signed count and sort first, so a.dfu sorting
    // first shows the times are compared unsigned.
    const Case cases[] = {
        {"one package", {{u"fw.dfu", 10}}, {u"fw.dfu"}, u"fw.dfu", {}, {u"fw.dfu"}},
        {"newer with greater name: older discarded at the last step stays",
         {{u"a.dfu", 10}, {u"b.dfu", 20}},
         {u"a.dfu", u"b.dfu"},
         u"b.dfu",
         {},
         {u"a.dfu", u"b.dfu"}},
        {"newer with smaller name: older chosen, newer stays",
         {{u"b.dfu", 10}, {u"a.dfu", 20}},
         {u"b.dfu", u"a.dfu"},
         u"b.dfu",
         {},
         {u"b.dfu", u"a.dfu"}},
        {"names grow with time: oldest deleted",
         {{u"a.dfu", 10}, {u"b.dfu", 20}, {u"c.dfu", 30}},
         {u"a.dfu", u"b.dfu", u"c.dfu"},
         u"c.dfu",
         {u"a.dfu"},
         {u"b.dfu", u"c.dfu"}},
        {"created C, A, B: oldest C chosen, A deleted, B stays",
         {{u"A.dfu", 20}, {u"B.dfu", 30}, {u"C.dfu", 10}},
         {u"C.dfu", u"A.dfu", u"B.dfu"},
         u"C.dfu",
         {u"A.dfu"},
         {u"B.dfu", u"C.dfu"}},
        {"ordered by time, not by the search",
         {{u"c.dfu", 30}, {u"a.dfu", 10}, {u"b.dfu", 20}},
         {u"a.dfu", u"b.dfu", u"c.dfu"},
         u"c.dfu",
         {u"a.dfu"},
         {u"c.dfu", u"b.dfu"}},
        {"ordinal comparison: capitals before small letters",
         {{u"a.dfu", 10}, {u"Z.dfu", 20}, {u"B.dfu", 30}},
         {u"a.dfu", u"Z.dfu", u"B.dfu"},
         u"a.dfu",
         {u"Z.dfu"},
         {u"a.dfu", u"B.dfu"}},
        {".zip.dfu with the greatest name is deleted while plain packages exist",
         {{u"a.dfu", 10}, {u"z.zip.dfu", 20}, {u"b.dfu", 30}},
         {u"a.dfu", u"z.zip.dfu", u"b.dfu"},
         u"b.dfu",
         {u"z.zip.dfu"},
         {u"a.dfu", u"b.dfu"}},
        {"newest .zip.dfu is discarded at the last step and stays",
         {{u"a.dfu", 10}, {u"b.dfu", 20}, {u"z.zip.dfu", 30}},
         {u"a.dfu", u"b.dfu", u"z.zip.dfu"},
         u"b.dfu",
         {u"a.dfu"},
         {u"b.dfu", u"z.zip.dfu"}},
        {"every name .zip.dfu: newest chosen, oldest deleted twice",
         {{u"c.zip.dfu", 10}, {u"a.zip.dfu", 20}, {u"b.zip.dfu", 30}},
         {u"c.zip.dfu", u"a.zip.dfu", u"b.zip.dfu"},
         u"b.zip.dfu",
         {u"c.zip.dfu", u"c.zip.dfu"},
         {u"a.zip.dfu", u"b.zip.dfu"}},
        {"oldest .zip.dfu of three: deleted, then its deletion attempted again",
         {{u"old.zip.dfu", 10}, {u"a.dfu", 20}, {u"b.dfu", 30}},
         {u"old.zip.dfu", u"a.dfu", u"b.dfu"},
         u"b.dfu",
         {u"old.zip.dfu", u"old.zip.dfu"},
         {u"a.dfu", u"b.dfu"}},
        {"oldest .zip.dfu of two: deleted once, the second step being the last",
         {{u"old.zip.dfu", 10}, {u"a.dfu", 20}},
         {u"old.zip.dfu", u"a.dfu"},
         u"a.dfu",
         {u"old.zip.dfu"},
         {u"a.dfu"}},
        {".ZIP.DFU in capitals counts as a plain name",
         {{u"a.dfu", 10}, {u"b.dfu", 20}, {u"z.ZIP.DFU", 5}},
         {u"z.ZIP.DFU", u"a.dfu", u"b.dfu"},
         u"z.ZIP.DFU",
         {u"a.dfu"},
         {u"b.dfu", u"z.ZIP.DFU"}},
        {"a failed deletion stops nothing",
         {{u"a.dfu", 10, false}, {u"b.dfu", 20}, {u"c.dfu", 30}},
         {u"a.dfu", u"b.dfu", u"c.dfu"},
         u"c.dfu",
         {u"a.dfu"},
         {u"a.dfu", u"b.dfu", u"c.dfu"}},
        {"equal times keep the search's order",
         {{u"b.dfu", 10}, {u"c.dfu", 10}, {u"a.dfu", 10}},
         {u"b.dfu", u"c.dfu", u"a.dfu"},
         u"c.dfu",
         {u"b.dfu"},
         {u"c.dfu", u"a.dfu"}},
        {"unreadable times sort oldest and keep the search's order",
         {{u"n.dfu", 10}, {u"y.dfu", 0}, {u"x.dfu", 0}},
         {u"y.dfu", u"x.dfu", u"n.dfu"},
         u"y.dfu",
         {u"x.dfu"},
         {u"n.dfu", u"y.dfu"}},
        {"times compared as unsigned 64-bit counts",
         {{u"b.dfu", 0xFFFF'FFFF'0000'0000}, {u"a.dfu", 0x0000'0001'FFFF'FFFF}},
         {u"a.dfu", u"b.dfu"},
         u"b.dfu",
         {},
         {u"b.dfu", u"a.dfu"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Selection s = select(c.packages);
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.sorted, c.sorted);
        EXPECT_EQ(s.packageName, c.chosen);
        EXPECT_EQ(s.used, Names{c.chosen});
        EXPECT_EQ(s.deleteAttempts, c.deleteAttempts);
        EXPECT_EQ(s.deleteLog, c.deleteAttempts) << "each deletion is logged first";
        EXPECT_EQ(s.remaining, c.kept);
    }
}

TEST(PackageSelectionTest, EqualTimesKeepTheSearchOrderBeyond32Packages) {
    // Names fall as the search goes on, so an order by name or an unstable
    // sort shows.
    std::vector<Package> packages;
    std::vector<std::u16string> searchOrder;
    // Names fall as i rises: i=0 gives (59-0)/10=5, which is 'f', and 59%10=9, so pkg-f9; i=59
    // gives pkg-a0. Every third package, i divisible by 3, has time 7 and the others have time 3.
    for (int i = 0; i < 60; ++i) {
        const std::u16string name = u"pkg-" + std::u16string(1, u'a' + (59 - i) / 10) +
                                    std::u16string(1, u'0' + (59 - i) % 10) + u".dfu";
        packages.push_back({name, i % 3 == 0 ? FileTime{7} : FileTime{3}});
        searchOrder.push_back(name);
    }
    // Expected order: the forty time-3 packages in search order, then the twenty time-7 ones in
    // search order.
    std::vector<std::u16string> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 60; ++i) {
            if ((i % 3 == 0) == (pass == 1)) expected.push_back(searchOrder[i]);
        }
    }

    const Selection s = select(packages);
    EXPECT_EQ(s.unsorted, searchOrder);
    EXPECT_EQ(s.sorted, expected);
    // Every package but pkg-f9, the greatest name, is discarded once and
    // deleted, except the one that the last step discards.
    EXPECT_EQ(s.packageName, u"pkg-f9.dfu");
    // 59 packages are discarded and one of them, at the last step, stays, so 58 deletions are
    // asked for. The one that stays is the last in sorted order, pkg-a2 at i=57.
    EXPECT_EQ(s.deleteAttempts.size(), 58u);
    EXPECT_EQ(s.remaining, (std::vector<std::u16string>{u"pkg-f9.dfu", expected.back()}));
}

TEST(PackageSelectionTest, WritesEveryMessageOfASelection) {
    EngineHarness h;
    addPackages(h.packages, {{u"A.dfu", 20}, {u"B.dfu", 30}, {u"C.dfu", 10}});
    auto engine = h.makeEngine();
    EXPECT_EQ(engine->initUpgradeInfo(kFolder), 1);

    const std::vector<std::u16string> expected = {
        u"initUpgradeInfo packageList= C:\\Program Files\\Vexa\\N4\\Services\\*.dfu",
        u"adding A.dfu to the unsorted list",
        u"adding B.dfu to the unsorted list",
        u"adding C.dfu to the unsorted list",
        u"adding C.dfu to the sorted list",
        u"adding A.dfu to the sorted list",
        u"adding B.dfu to the sorted list",
        u"file delete  C:\\Program Files\\Vexa\\N4\\Services\\A.dfu ",
        u"use file  C:\\Program Files\\Vexa\\N4\\Services\\C.dfu ",
        u"get targetVersion is 0102!",
    };
    EXPECT_EQ(h.log.texts(), expected);
    const auto records = h.log.records();
    // Every record is information from the engine source, with ids rising by one from
    // kEngineFirstEventId because the harness's source is new.
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].source, kEngineSourceName);
        EXPECT_EQ(records[i].type, EventType::kInformation);
        EXPECT_EQ(records[i].id, kEngineFirstEventId + i);
    }
    // The folder is joined to *.dfu as given, so it must carry its own trailing backslash.
    EXPECT_EQ(h.packages.lastPattern, kFolder + u"*.dfu");
    EXPECT_EQ(h.packages.deleteAttempts, std::vector<std::u16string>{kFolder + u"A.dfu"});
    EXPECT_EQ(engine->packageName, u"C.dfu");
    EXPECT_EQ(engine->targetVersion, u"0102");
}

// With no match, initUpgradeInfo returns -1 after the 'File not found' record and leaves the
// earlier packageName and targetVersion in place.
TEST(PackageSelectionTest, NoPackageLeavesEverythingAsItWas) {
    EngineHarness h;
    auto engine = h.makeEngine();
    engine->packageName = u"kept.dfu";
    engine->targetVersion = u"beef";
    const std::u16string folder = u"D:\\Firmware\\";

    EXPECT_EQ(engine->initUpgradeInfo(folder), -1);
    EXPECT_EQ(h.log.texts(), (std::vector<std::u16string>{
                                 u"initUpgradeInfo packageList= D:\\Firmware\\*.dfu",
                                 u"initUpgradeInfo File not found D:\\Firmware\\*.dfu!",
                             }));
    EXPECT_EQ(h.packages.lastPattern, u"D:\\Firmware\\*.dfu");
    EXPECT_TRUE(h.packages.deleteAttempts.empty());
    EXPECT_EQ(engine->packageName, u"kept.dfu");
    EXPECT_EQ(engine->targetVersion, u"beef");
}

TEST(PackageSelectionTest, ASecondRunWorksOnWhatTheFirstLeft) {
    EngineHarness h;
    addPackages(h.packages, {{u"a.dfu", 10}, {u"b.dfu", 20}, {u"c.dfu", 30}});
    auto engine = h.makeEngine();
    EXPECT_EQ(engine->initUpgradeInfo(kFolder), 1);
    h.log.clear();

    EXPECT_EQ(engine->initUpgradeInfo(kFolder), 1);
    EXPECT_EQ(textsBetween(h.log.texts(), u"adding ", u" to the sorted list"),
              (std::vector<std::u16string>{u"b.dfu", u"c.dfu"}));
    EXPECT_EQ(h.packages.deleteAttempts, std::vector<std::u16string>{kFolder + u"a.dfu"});
    EXPECT_EQ(engine->packageName, u"c.dfu");
}

// The version is the two bytes 16 from the end, low then high, printed as four lower-case hex
// digits. Shorter files are read from the start, with missing bytes as zero. For 17 bytes the read
// starts at index 1: 0x04 low and 0x01 high give 0104. A single 0xA5 gives 00a5.
TEST(ReadTargetVersionTest, FormatsBcdDeviceAsFourLowerCaseHexDigits) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> content;
        std::u16string_view version;
    };
    const Case cases[] = {
        {"suffix with 0x0102", packageBytes(0x0102), u"0102"},
        {"suffix with 0xABCD", packageBytes(0xABCD), u"abcd"},
        {"suffix with 0xFFFF", packageBytes(0xFFFF), u"ffff"},
        {"suffix with 0x0000", packageBytes(0x0000), u"0000"},
        {"exactly 16 bytes", {0x03, 0x01, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, u"0103"},
        {"17 bytes: the first byte is not read",
         {0x77, 0x04, 0x01, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
         u"0104"},
        {"15 bytes: read from the start",
         {0x34, 0x12, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
         u"1234"},
        {"1 byte is the low byte", {0xA5}, u"00a5"},
        {"empty", {}, u"0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        h.packages.entries.push_back({kFolder + u"fw.dfu", 10, c.content});
        auto engine = h.makeEngine();
        // A lone package is chosen with no step, so the version comes from the file each case
        // supplies.
        EXPECT_EQ(engine->initUpgradeInfo(kFolder), 1);
        EXPECT_EQ(engine->targetVersion, c.version);
        const auto log = h.log.texts();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), u"get targetVersion is " + std::u16string(c.version) + u"!");
    }
}

// packageName is set before the file is opened, so a failed open leaves the new name beside the
// old version and returns -1.
TEST(ReadTargetVersionTest, PackageThatCannotBeOpenedFailsAndKeepsTheOldVersion) {
    EngineHarness h;
    FakePackageFiles::Entry held{kFolder + u"fw.dfu", 10, packageBytes(0x0103)};
    held.opens = false;
    h.packages.entries.push_back(held);
    auto engine = h.makeEngine();
    engine->targetVersion = u"beef";

    EXPECT_EQ(engine->initUpgradeInfo(kFolder), -1);
    const auto log = h.log.texts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], u"use file  " + kFolder + u"fw.dfu ");
    EXPECT_EQ(log.back(), u"_wfopen failed!!");
    EXPECT_EQ(engine->packageName, u"fw.dfu");
    EXPECT_EQ(engine->targetVersion, u"beef");
}

// The version is stored before the close is checked, so a failed close returns -1 but
// targetVersion is already 0103.
TEST(ReadTargetVersionTest, FailedCloseFailsAfterTheVersionWasRead) {
    EngineHarness h;
    FakePackageFiles::Entry entry{kFolder + u"fw.dfu", 10, packageBytes(0x0103)};
    entry.closes = false;
    h.packages.entries.push_back(entry);
    auto engine = h.makeEngine();

    EXPECT_EQ(engine->initUpgradeInfo(kFolder), -1);
    const auto log = h.log.texts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], u"get targetVersion is 0103!");
    EXPECT_EQ(log.back(), u"fclose failed!!");
    EXPECT_EQ(engine->targetVersion, u"0103");
}

// readTargetVersion opens the full path it is given, inside the install folder or not. A missing
// file returns -1 and keeps the version last read.
TEST(ReadTargetVersionTest, ReadsThePathItIsGiven) {
    EngineHarness h;
    h.packages.entries.push_back({u"E:\\elsewhere\\x.dfu", 0, packageBytes(0x0201)});
    auto engine = h.makeEngine();
    EXPECT_EQ(engine->readTargetVersion(u"E:\\elsewhere\\x.dfu"), 1);
    EXPECT_EQ(engine->targetVersion, u"0201");
    EXPECT_EQ(engine->readTargetVersion(u"E:\\elsewhere\\missing.dfu"), -1);
    EXPECT_EQ(engine->targetVersion, u"0201");
    EXPECT_EQ(h.log.texts(),
              (std::vector<std::u16string>{u"get targetVersion is 0201!", u"_wfopen failed!!"}));
}

}  // namespace
}  // namespace n4
