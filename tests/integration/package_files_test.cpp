// Package discovery and selection on real folders with the operating system's
// package files. The packages carry DFU suffixes that dfu-suffix wrote at
// build time.
#include "platform/package_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/utf.hpp"
#include "fake_output.hpp"
#include "fake_tool_processes.hpp"
#include "log_texts.hpp"
#include "recording_event_log.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {
namespace {

namespace fs = std::filesystem;
using test::textsBetween;
using Names = std::vector<std::u16string>;
using NameSet = std::set<std::u16string>;

// True on platforms whose preferred path separator is a backslash, which here means Windows.
constexpr bool kWindows = fs::path::preferred_separator == '\\';

std::string readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened records a nonfatal failure and yields empty content, so the
    // test goes on.
    EXPECT_TRUE(file.is_open()) << "cannot read " << path.filename().generic_string();
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A package that dfu-suffix made at build time for `bcdDevice`.
std::string builtPackage(std::string_view bcdDevice) {
    // The folder comes from the build's N4_TEST_PACKAGES_DIR, and bcdDevice 0102 names
    // bcd-0102.dfu.
    return readBytes(fs::path(N4_TEST_PACKAGES_DIR) / ("bcd-" + std::string(bcdDevice) + ".dfu"));
}

// An engine on the real package files; its other services record.
struct RealFolderEngine {
    // engine is declared last, so every service it takes a reference to is constructed before it.
    explicit RealFolderEngine(PackageFiles& files)
        : engine({engineSource, out, clock, files, tools}) {}

    test::RecordingEventLog log;
    EventSource engineSource{log.writerFor(kEngineSourceName), kEngineFirstEventId};
    test::CapturedOutput out;
    test::RecordingClock clock;
    test::FakeToolProcesses tools;
    N4UpgradeProcess engine;
};

// What one run of initUpgradeInfo left: its result, its log records, the names parsed from them,
// and the engine's chosen package and version.
struct Selection {
    std::int32_t result = 0;
    Names log;
    Names unsorted;
    Names sorted;
    Names deleteLog;  // names of the "file delete" records, without the folder
    std::u16string packageName;
    std::u16string targetVersion;
};

// A package store that lets a file vanish just before the engine reaches it,
// as another program may remove it at any moment.
class VanishingPackageFiles final : public PackageFiles {
public:
    // These hold full paths. A store call for the matching path removes that file first, then
    // passes on to the system store.
    std::u16string vanishBeforeTime;
    std::u16string vanishBeforeRead;

    std::optional<std::vector<std::u16string>> findPackages(
        const std::u16string& pattern) override {
        return real_.findPackages(pattern);
    }
    FileTime creationTime(const std::u16string& path) override {
        if (path == vanishBeforeTime) fs::remove(fs::path(path));
        return real_.creationTime(path);
    }
    bool deleteFile(const std::u16string& path) override { return real_.deleteFile(path); }
    PackageTail readTail(const std::u16string& path) override {
        if (path == vanishBeforeRead) fs::remove(fs::path(path));
        return real_.readTail(path);
    }

private:
    // Every call ends in the operating system's store; only the removals are added.
    PackageFiles& real_ = systemPackageFiles();
};

class PackageFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Random folder names are drawn again until create_directory reports a new folder, so each
        // test starts in an empty folder of its own.
        std::random_device random;
        do {
            folder_ = fs::temp_directory_path() / ("n4-packages-" + std::to_string(random()));
        } while (!fs::create_directory(folder_));
    }

    void TearDown() override {
        // Undo actions run newest first and before the folder's removal, so restored permissions
        // or attributes let remove_all delete the files.
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
        // The error_code form keeps a failed cleanup from throwing in TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The folder as the engine names it: ending in a separator.
    std::u16string engineFolder() const { return (folder_ / "").u16string(); }

    fs::path write(const fs::path& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        // This check is nonfatal: a failed write is reported and the test carries on.
        EXPECT_FALSE(file.fail()) << "cannot write a package";
        return path;
    }

    // Creates the packages one after the other, each with a creation time
    // that the platform reports as later than the one before (file systems
    // stamp times in ticks of a few milliseconds, so a package made within
    // the same tick is made again). Wine reports the last write as the
    // creation time, so each package is written whole before it is timed.
    void createInOrder(const std::vector<std::pair<fs::path, std::string>>& packages,
                       FileTime previous = 0) {
        for (const auto& [name, bytes] : packages) {
            for (int attempt = 0;; ++attempt) {
                const fs::path path = write(name, bytes);
                // A time of zero means the file system gave none.
                const FileTime time = systemPackageFiles().creationTime(path.u16string());
                ASSERT_NE(time, 0u) << "the temporary folder's file system keeps no creation "
                                       "times; point TMPDIR at one that does";
                // The time must be strictly later: a time equal to the previous package's counts
                // as the same tick.
                if (time > previous) {
                    previous = time;
                    break;
                }
                // Up to 101 writes of one package are made before the test fails.
                ASSERT_LT(attempt, 100) << "creation times do not advance";
                // The file is removed rather than rewritten, so the next write creates a new file
                // with a new creation time.
                fs::remove(path);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // Each call builds a new engine, so repeated calls act like separate arrivals on the same
    // folder.
    Selection select(PackageFiles& files = systemPackageFiles()) {
        RealFolderEngine e(files);
        Selection s;
        s.result = e.engine.initUpgradeInfo(engineFolder());
        s.log = e.log.texts();
        s.unsorted = textsBetween(s.log, u"adding ", u" to the unsorted list");
        s.sorted = textsBetween(s.log, u"adding ", u" to the sorted list");
        // The engine's delete records end the path with one blank. The folder prefix is checked
        // and cut off.
        for (const auto& path : textsBetween(s.log, u"file delete  ", u" ")) {
            EXPECT_TRUE(path.starts_with(engineFolder()));
            s.deleteLog.push_back(path.substr(engineFolder().size()));
        }
        s.packageName = e.engine.packageName;
        s.targetVersion = e.engine.targetVersion;
        return s;
    }

    // A file name as text; bytes that are not UTF-8 (Linux) are shown as \xNN.
    static std::u16string shownName(const fs::path& name) {
        if (kWindows) return name.u16string();
        const std::string bytes = name.string();
        if (isValidUtf8(bytes)) return fromUtf8(bytes);
        std::u16string shown;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            // ASCII bytes stay as they are; any other byte becomes \x and two lowercase hex
            // digits, so byte 0xff shows as \xff.
            if (b < 0x80) {
                shown.push_back(b);
            } else {
                shown += u"\\x";
                shown.push_back(u"0123456789abcdef"[b >> 4]);
                shown.push_back(u"0123456789abcdef"[b & 0xF]);
            }
        }
        return shown;
    }

    NameSet contents() const {
        NameSet names;
        // Every entry is listed, including directories, links and FIFOs, so anything left behind
        // shows up.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(shownName(entry.path().filename()));
        }
        return names;
    }

    fs::path folder_;
    std::vector<std::function<void()>> undo_;  // run before the folder is removed
};

TEST_F(PackageFolderTest, ReadsTheVersionFromTheDfuSuffix) {
    struct Case {
        const char* name;
        std::string content;
        std::u16string_view version;
    };
    // The bytes 0x34 then 0x12 read little-endian as 0x1234, which %04x formats as 1234.
    const std::string fifteen = "\x34\x12" + std::string(13, '\x09');
    // The one-byte and empty files expect zeros where the file has no byte: 0xA5 alone gives 00a5.
    const Case cases[] = {
        {"dfu-suffix -d 0102", builtPackage("0102"), u"0102"},
        {"dfu-suffix -d abcd", builtPackage("abcd"), u"abcd"},
        {"1 byte", "\xA5", u"00a5"},
        {"empty", "", u"0000"},
        {"15 bytes are read from the start", fifteen, u"1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an emptied folder, so fw.dfu is the only package found.
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        write("fw.dfu", c.content);

        const Selection s = select();
        // 1 is readTargetVersion's success code.
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.targetVersion, c.version);
        ASSERT_FALSE(s.log.empty());
        EXPECT_EQ(s.log.back(), u"get targetVersion is " + std::u16string(c.version) + u"!");
        // With one package, the first step compares it with itself and discards nothing, so
        // nothing is deleted.
        EXPECT_EQ(contents(), NameSet{u"fw.dfu"});
    }
    // The packages really carry a suffix: its signature "UFD" and length 16.
    const std::string built = builtPackage("abcd");
    ASSERT_GT(built.size(), 16u);
    EXPECT_EQ(built.substr(built.size() - 8, 4), std::string("UFD\x10"));
}

TEST_F(PackageFolderTest, FolderWithoutPackagesIsLeftAlone) {
    write("readme.txt", "x");
    write("fw.dfu.bak", builtPackage("0102"));
    write("fwdfu", builtPackage("0102"));
    const NameSet before = contents();

    const Selection s = select();
    // None of these names ends in .dfu. The engine logs just the two records and touches nothing.
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.log, (Names{u"initUpgradeInfo packageList= " + engineFolder() + u"*.dfu",
                            u"initUpgradeInfo File not found " + engineFolder() + u"*.dfu!"}));
    EXPECT_EQ(contents(), before);

    RealFolderEngine missing(systemPackageFiles());
    // A folder that does not exist fails the same way.
    EXPECT_EQ(missing.engine.initUpgradeInfo((folder_ / "missing" / "").u16string()), -1);
}

TEST_F(PackageFolderTest, SearchIgnoresCaseAndTakesOnlyDfuNames) {
    for (const char* name :
         {"LOUD.DFU", "Mixed.Dfu", "plain.dfu", ".dfu", "readme.txt", "fw.dfu.bak", "fwdfu",
          // Their 8.3 short names end in .DFU, which the Windows search matches too.
          "n4_0103.dfu_old", "firmware.dfux", "long name here.dfu2"}) {
        write(name, builtPackage("0102"));
    }
    const Selection s = select();
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(NameSet(s.unsorted.begin(), s.unsorted.end()),
              (NameSet{u"LOUD.DFU", u"Mixed.Dfu", u"plain.dfu", u".dfu"}));
    // Ordinal order picks plain.dfu whatever the creation order, because p is above M, L and the
    // dot.
    EXPECT_EQ(s.packageName, u"plain.dfu");
    const NameSet after = contents();
    // Only names that survive every order are checked: the chosen package and the names the search
    // skips. The other packages may be deleted.
    for (const char16_t* untouched :
         {u"plain.dfu", u"readme.txt", u"fw.dfu.bak", u"fwdfu", u"n4_0103.dfu_old",
          u"firmware.dfux", u"long name here.dfu2"}) {
        EXPECT_TRUE(after.contains(untouched)) << toUtf8(untouched);
    }
}

TEST_F(PackageFolderTest, CreationOrderDecidesAndDeletionsArePermanent) {
    ASSERT_NO_FATAL_FAILURE(createInOrder({{"C.dfu", builtPackage("abcd")},
                                           {"A.dfu", builtPackage("0102")},
                                           {"B.dfu", builtPackage("0102")}}));
    const Selection first = select();
    EXPECT_EQ(first.result, 1);
    // Selection runs over the sorted list. C.dfu is the greatest name from the first step, A.dfu
    // is discarded and deleted at the second, and B.dfu is discarded at the last step and so kept.
    EXPECT_EQ(first.sorted, (Names{u"C.dfu", u"A.dfu", u"B.dfu"}));
    EXPECT_EQ(first.deleteLog, Names{u"A.dfu"});
    EXPECT_EQ(first.packageName, u"C.dfu");
    EXPECT_EQ(first.targetVersion, u"abcd");
    EXPECT_EQ(contents(), (NameSet{u"B.dfu", u"C.dfu"}));

    // The next arrival finds what the first one left.
    const Selection second = select();
    // The second run sees C then B. The only discard is at the last step, so nothing more is
    // deleted.
    EXPECT_EQ(second.sorted, (Names{u"C.dfu", u"B.dfu"}));
    EXPECT_TRUE(second.deleteLog.empty());
    EXPECT_EQ(second.packageName, u"C.dfu");
    EXPECT_EQ(contents(), (NameSet{u"B.dfu", u"C.dfu"}));
}

TEST_F(PackageFolderTest, OldestZipPackageIsDeletedThenItsDeletionTriedAgain) {
    ASSERT_NO_FATAL_FAILURE(createInOrder({{"old.zip.dfu", builtPackage("0102")},
                                           {"a.dfu", builtPackage("0102")},
                                           {"b.dfu", builtPackage("abcd")}}));
    const Selection s = select();
    EXPECT_EQ(s.result, 1);
    // old.zip.dfu is the first choice, so the first step discards and deletes it. The second step
    // swaps it for a.dfu and deletes it once more. b.dfu then replaces a.dfu at the last step,
    // which keeps a.dfu.
    EXPECT_EQ(s.deleteLog, (Names{u"old.zip.dfu", u"old.zip.dfu"}));
    EXPECT_EQ(s.packageName, u"b.dfu");
    EXPECT_EQ(s.targetVersion, u"abcd");
    EXPECT_EQ(contents(), (NameSet{u"a.dfu", u"b.dfu"}));
}

TEST_F(PackageFolderTest, DirectoryNamedLikeAPackageIsNeverDeleted) {
    // An empty directory: one that a careless deletion could remove.
    fs::create_directory(folder_ / "a.dfu");
    ASSERT_NO_FATAL_FAILURE(
        createInOrder({{"b.dfu", builtPackage("0102")}, {"c.dfu", builtPackage("abcd")}}));

    const Selection s = select();
    EXPECT_EQ(s.sorted, (Names{u"a.dfu", u"b.dfu", u"c.dfu"})) << "a directory has no time";
    // The directory has no time, so it sorts first. It is discarded when b.dfu replaces it, and
    // the delete attempt leaves it in place. b.dfu is kept by the last step.
    EXPECT_EQ(s.deleteLog, Names{u"a.dfu"});
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.targetVersion, u"abcd");
    EXPECT_EQ(contents(), (NameSet{u"a.dfu", u"b.dfu", u"c.dfu"}));
    EXPECT_TRUE(fs::is_directory(folder_ / "a.dfu"));
}

TEST_F(PackageFolderTest, DirectoryNamedLikeAPackageIsNotRead) {
    fs::create_directory(folder_ / "z.dfu");
    write(fs::path("z.dfu") / "inner.bin", builtPackage("abcd"));
    write("a.dfu", builtPackage("0102"));

    const Selection s = select();
    // z.dfu is the greater name and so the choice, and opening a directory for its suffix fails.
    // With two packages the only discard is at the last step, so nothing is deleted in either
    // order.
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.packageName, u"z.dfu");
    EXPECT_EQ(s.log.back(), u"_wfopen failed!!");
    EXPECT_EQ(s.targetVersion, u"");
    EXPECT_EQ(contents(), (NameSet{u"a.dfu", u"z.dfu"}));
    EXPECT_TRUE(fs::exists(folder_ / "z.dfu" / "inner.bin"));
}

TEST_F(PackageFolderTest, PackageThatCannotBeOpenedForWritingSortsOldest) {
    ASSERT_NO_FATAL_FAILURE(createInOrder({{"a.dfu", builtPackage("0102")},
                                           {"b.dfu", builtPackage("0102")},
                                           {"z.dfu", builtPackage("abcd")}}));
    const fs::path locked = folder_ / "z.dfu";
    // The file is made read-only for everyone. The test expects the engine to get no time for a
    // package it cannot open for writing, so z.dfu sorts first.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    undo_.push_back([locked] { fs::permissions(locked, fs::perms::owner_all); });
    const auto writable = [&] {
        return std::fstream(locked, std::ios::in | std::ios::out | std::ios::binary).is_open();
    };
    if (writable() && !kWindows) {
        // Permissions do not stop root; the immutable attribute does.
        const std::string quoted = "'" + locked.string() + "'";
        if (std::system(("chattr +i " + quoted + " 2>/dev/null").c_str()) == 0) {
            // The undo clears the attribute again so cleanup can remove the file.
            undo_.push_back([quoted] { (void)std::system(("chattr -i " + quoted).c_str()); });
        }
    }
    // If the file is still writable after both attempts, the premise does not hold and the test is
    // skipped.
    if (writable()) {
        GTEST_SKIP() << "this process may write to a read-only file (root under Wine, or "
                        "root without the immutable attribute)";
    }

    const Selection s = select();
    EXPECT_EQ(s.sorted, (Names{u"z.dfu", u"a.dfu", u"b.dfu"}));
    // z.dfu, both first and greatest, stays the choice. a.dfu is deleted at the second step, and
    // b.dfu is kept by the last.
    EXPECT_EQ(s.deleteLog, Names{u"a.dfu"});
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.packageName, u"z.dfu");
    EXPECT_EQ(s.targetVersion, u"abcd");
    EXPECT_EQ(contents(), (NameSet{u"b.dfu", u"z.dfu"}));
}

TEST_F(PackageFolderTest, PackageOpenInAnotherProgramForWriting) {
    ASSERT_NO_FATAL_FAILURE(createInOrder({{"a.dfu", builtPackage("0102")},
                                           {"b.dfu", builtPackage("0102")},
                                           {"c.dfu", builtPackage("abcd")}}));
    // The file is opened for appending, so its bytes stay unchanged while this handle holds it
    // open for writing.
    std::ofstream writer(folder_ / "c.dfu", std::ios::binary | std::ios::app);
    ASSERT_TRUE(writer.is_open());

    const Selection s = select();
    // Windows shares the open for the time only with readers, so a writer
    // leaves the package without a time; Linux has no such sharing.
    EXPECT_EQ(s.sorted, (kWindows ? Names{u"c.dfu", u"a.dfu", u"b.dfu"}
                                  : Names{u"a.dfu", u"b.dfu", u"c.dfu"}));
    // Both orders delete only a.dfu. With c first, a is discarded against c; with a first, a is
    // discarded when b replaces it. In both cases the last step keeps b.
    EXPECT_EQ(s.deleteLog, Names{u"a.dfu"});
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.targetVersion, u"abcd");
    writer.close();
    EXPECT_EQ(contents(), (NameSet{u"b.dfu", u"c.dfu"}));
}

TEST_F(PackageFolderTest, PackageDeletedBeforeItIsRead) {
    ASSERT_NO_FATAL_FAILURE(
        createInOrder({{"a.dfu", builtPackage("0102")}, {"b.dfu", builtPackage("abcd")}}));
    VanishingPackageFiles files;
    files.vanishBeforeRead = engineFolder() + u"b.dfu";

    const Selection s = select(files);
    // The choice b.dfu vanished before its suffix was read, so the result is -1 though a.dfu
    // remains.
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.log.back(), u"_wfopen failed!!");
    EXPECT_EQ(s.packageName, u"b.dfu");
    EXPECT_EQ(s.targetVersion, u"");
    EXPECT_EQ(contents(), NameSet{u"a.dfu"});
}

TEST_F(PackageFolderTest, PackageDeletedBeforeItsTimeIsRead) {
    ASSERT_NO_FATAL_FAILURE(createInOrder({{"a.dfu", builtPackage("0102")},
                                           {"b.dfu", builtPackage("0102")},
                                           {"c.dfu", builtPackage("abcd")}}));
    VanishingPackageFiles files;
    files.vanishBeforeTime = engineFolder() + u"c.dfu";

    const Selection s = select(files);
    // c.dfu vanished before its time was read, so it sorts first with no time. a.dfu is deleted
    // against it, b.dfu is kept, and reading c.dfu fails.
    EXPECT_EQ(s.sorted, (Names{u"c.dfu", u"a.dfu", u"b.dfu"}));
    EXPECT_EQ(s.deleteLog, Names{u"a.dfu"});
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.log.back(), u"_wfopen failed!!");
    EXPECT_EQ(contents(), NameSet{u"b.dfu"});
}

TEST_F(PackageFolderTest, NamesWithBlanksAndNonAsciiCharacters) {
    // In UTF-16 order U+FF21 (fullwidth A) is greater than the surrogates of
    // U+1F600, though smaller as a code point or in UTF-8.
    ASSERT_NO_FATAL_FAILURE(createInOrder({{u"fw 0102 final.dfu", builtPackage("0102")},
                                           {u"\uFF21.dfu", builtPackage("abcd")},
                                           {u"名前.dfu", builtPackage("0102")},
                                           {u"\U0001F600 smile.dfu", builtPackage("0102")}}));
    const Selection s = select();
    EXPECT_EQ(s.sorted,
              (Names{u"fw 0102 final.dfu", u"\uFF21.dfu", u"名前.dfu", u"\U0001F600 smile.dfu"}));
    // The whole record is matched, so a name with blanks appears complete after the folder.
    EXPECT_TRUE(std::find(s.log.begin(), s.log.end(),
                          u"file delete  " + engineFolder() + u"fw 0102 final.dfu ") !=
                s.log.end());
    // Compared in UTF-16 units, 0xFF21 beats f, U+540D and the surrogate 0xD83D. So the fw package
    // and 名前.dfu are discarded and deleted, and the smile package is discarded at the last step
    // and kept.
    EXPECT_EQ(s.deleteLog, (Names{u"fw 0102 final.dfu", u"名前.dfu"}));
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.packageName, u"\uFF21.dfu");
    EXPECT_EQ(s.targetVersion, u"abcd");
    EXPECT_EQ(contents(), (NameSet{u"\uFF21.dfu", u"\U0001F600 smile.dfu"}));
}

TEST_F(PackageFolderTest, NameThatIsNotUtf8IsNeverTouched) {
    if (kWindows) GTEST_SKIP() << "Windows file names are UTF-16";
    // "a\xff.dfu" has no UTF-16 form; read with replacement it would become
    // "a\uFFFD.dfu", the name of the other package here.
    const std::string notUtf8 = "a\xff.dfu";
    write(notUtf8, builtPackage("abcd"));
    ASSERT_NO_FATAL_FAILURE(createInOrder({{u"a\uFFFD.dfu", builtPackage("0102")},
                                           {"b.dfu", builtPackage("0102")},
                                           {"c.dfu", builtPackage("0102")}}));
    const Selection s = select();
    // The name that is not UTF-8 is left out of the search, so three packages are found.
    EXPECT_EQ(s.unsorted.size(), 3u);
    EXPECT_EQ(s.sorted, (Names{u"a\uFFFD.dfu", u"b.dfu", u"c.dfu"}));
    EXPECT_EQ(s.deleteLog, Names{u"a\uFFFD.dfu"});
    EXPECT_EQ(s.packageName, u"c.dfu");
    EXPECT_EQ(contents(), (NameSet{u"a\\xff.dfu", u"b.dfu", u"c.dfu"}));
    EXPECT_EQ(readBytes(folder_ / notUtf8), builtPackage("abcd"));
}

TEST_F(PackageFolderTest, DeletingASymbolicLinkKeepsItsTarget) {
    if (kWindows) GTEST_SKIP() << "symbolic links need a privilege on Windows";
    fs::create_directory(folder_ / "store");
    const fs::path target = write(fs::path("store") / "firmware.bin", builtPackage("abcd"));
    // Times are read through the link: the link has its target's time.
    fs::create_symlink(target, folder_ / "a.dfu");
    // Starting after the target's time puts b.dfu and c.dfu after the link.
    ASSERT_NO_FATAL_FAILURE(
        createInOrder({{"b.dfu", builtPackage("0102")}, {"c.dfu", builtPackage("0102")}},
                      systemPackageFiles().creationTime(target.u16string())));

    const Selection s = select();
    EXPECT_EQ(s.sorted, (Names{u"a.dfu", u"b.dfu", u"c.dfu"}));
    // The link is discarded and deleted when b.dfu replaces it, while its target keeps its bytes.
    EXPECT_EQ(s.deleteLog, Names{u"a.dfu"});
    EXPECT_EQ(s.packageName, u"c.dfu");
    EXPECT_EQ(contents(), (NameSet{u"b.dfu", u"c.dfu", u"store"}));
    EXPECT_EQ(readBytes(target), builtPackage("abcd"));
}

TEST_F(PackageFolderTest, SymbolicLinkIsReadThroughAndADanglingOneNotAtAll) {
    if (kWindows) GTEST_SKIP() << "symbolic links need a privilege on Windows";
    fs::create_directory(folder_ / "store");
    const fs::path target = write(fs::path("store") / "firmware.bin", builtPackage("abcd"));
    fs::create_symlink(target, folder_ / "z.dfu");
    write("a.dfu", builtPackage("0102"));

    Selection s = select();
    EXPECT_EQ(s.result, 1);
    // z.dfu, the greater name, is read through the link and gives the target's version.
    EXPECT_EQ(s.packageName, u"z.dfu");
    EXPECT_EQ(s.targetVersion, u"abcd");
    EXPECT_EQ(contents(), (NameSet{u"a.dfu", u"store", u"z.dfu"}));

    // Removing the target leaves a dangling link, which sorts first with no time and cannot be
    // read.
    fs::remove(target);
    s = select();
    EXPECT_EQ(s.sorted.front(), u"z.dfu") << "a dangling link has no time";
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.log.back(), u"_wfopen failed!!");
    EXPECT_TRUE(fs::is_symlink(folder_ / "z.dfu"));
}

TEST_F(PackageFolderTest, FifoNamedLikeAPackageIsNotRead) {
    if (kWindows) GTEST_SKIP() << "Windows folders hold no FIFOs";
    const fs::path fifo = folder_ / "fifo.dfu";
    ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);

    // Opening it as a plain file would wait for a writer forever.
    const Selection s = select();
    // The FIFO is the only package, so it is chosen, and the read fails rather than waiting.
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.log.back(), u"_wfopen failed!!");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(PackageFolderTest, HundredsOfPackages) {
    constexpr int kCount = 300;
    const std::string bytes = builtPackage("0102");
    NameSet created;
    for (int i = 0; i < kCount; ++i) {
        // Created out of name order; many share a creation time.
        const int n = (i * 7) % kCount;
        std::string name = "pkg-" + std::to_string(1000 + n).substr(1) + ".dfu";
        write(name, bytes);
        created.insert(fromUtf8(name));
    }
    std::map<std::u16string, FileTime> times;
    for (const auto& name : created) {
        // Times are read before the selection, which deletes most of these files.
        times[name] = systemPackageFiles().creationTime(engineFolder() + name);
    }

    const Selection s = select();
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.targetVersion, u"0102");
    ASSERT_EQ(s.unsorted.size(), created.size());
    EXPECT_EQ(NameSet(s.unsorted.begin(), s.unsorted.end()), created);
    ASSERT_EQ(s.sorted.size(), created.size());
    // Oldest first, and packages of equal time in the search's order.
    std::map<std::u16string, std::size_t> searchPosition;
    for (std::size_t i = 0; i < s.unsorted.size(); ++i) searchPosition[s.unsorted[i]] = i;
    for (std::size_t i = 1; i < s.sorted.size(); ++i) {
        const auto& a = s.sorted[i - 1];
        const auto& b = s.sorted[i];
        // Equal times must keep the search's order, because the sort is stable.
        ASSERT_TRUE(times[a] < times[b] ||
                    (times[a] == times[b] && searchPosition[a] < searchPosition[b]))
            << "at " << i;
    }
    // The greatest name is chosen; every other package is deleted except the
    // one that the last step discards.
    const std::u16string greatest = *created.rbegin();
    const std::u16string last = s.sorted.back();
    // If the last name is the greatest, the last step discards the choice before it, which by then
    // is the second greatest name.
    const std::u16string keptToo = last != greatest ? last : *std::next(created.rbegin());
    EXPECT_EQ(s.packageName, greatest);
    // The names are distinct, so each step discards one name except the first, which meets itself,
    // and the last step's discard is kept. 300 names give 298 deletions.
    EXPECT_EQ(s.deleteLog.size(), created.size() - 2);
    EXPECT_EQ(contents(), (NameSet{greatest, keptToo}));
}

}  // namespace
}  // namespace n4
