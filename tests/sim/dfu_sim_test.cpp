// The stand-in tool run in-process: what it prints, what it exits with and
// how it leaves the simulated devices, for the commands the service runs.
#include "dfusim/dfu_sim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dfusim/dfu_suffix.hpp"
#include "dfusim/journal.hpp"
#include "dfusim/sim_state.hpp"
#include "dfusim/text_codec.hpp"
#include "sim_test_support.hpp"

namespace dfusim {
namespace {

using namespace std::string_literals;
using test::afterBanner;
using test::kBanner;
using test::n4InDfuMode;
using test::runSim;
using test::SimRun;
using test::stateWith;
using test::TempFolder;

// Arguments the service uses to detach one device: runtime and DFU-mode ids, serial N4-0001A7,
// configuration 1, and -e.
const std::vector<std::string> kDetachN4 = {
    "-d", "6a3c:7150,6a3c:7151", "-S", "N4-0001A7", "-c", "1", "-e"};

// Printed, with exit code 74, whenever no device passes the id, serial and configuration filters.
const std::string kNoDevice = "dfu-util: No DFU capable USB device available\n";

// Output of detaching a runtime-mode device. The same text is reused by the download path when it
// has to detach first.
const std::string kDetachOutput =
    "Opening DFU capable USB device...\n"
    "Device ID 6a3c:7150\n"
    "Device DFU version 0110\n"
    "Claiming USB DFU (Run-Time) Interface...\n"
    "Setting Alternate Interface zero...\n"
    "Determining device status...\n"
    "DFU state(0) = appIDLE, status(0) = No error condition is present\n"
    "Device really in Run-Time Mode, send DFU detach request...\n"
    "Resetting USB...\n";

// Text printed once a DFU-mode device is claimed. Its transfer size of 1024 is what splits a
// download into blocks.
const std::string kDfuStateOutput =
    "Claiming USB DFU Interface...\n"
    "Setting Alternate Interface #0 ...\n"
    "Determining device status...\n"
    "DFU state(2) = dfuIDLE, status(0) = No error condition is present\n"
    "DFU mode device DFU version 0110\n"
    "Device returned transfer size 1024\n";

// Opening lines for a device that is already in DFU mode, with product id 7151.
const std::string kOpenDfuDevice =
    "Opening DFU capable USB device...\n"
    "Device ID 6a3c:7151\n"
    "Device DFU version 0110\n";

// State line printed after a failed write or manifestation. A later download also prints it before
// clearing the error.
const std::string kErrorState =
    "DFU state(10) = dfuERROR, status(3) = Device is unable to write memory\n";

// Builds one listing line. For example, foundLine("Runtime", "6a3c:7150", "0102", 5, "N4 Runtime")
// gives: Found Runtime: [6a3c:7150] ver=0102, devnum=5, cfg=1, intf=0, path="1-1", alt=0, name="N4
// Runtime", serial="N4-0001A7".
std::string foundLine(const char* kind, const char* ids, const char* ver, int devnum,
                      const char* name, const char* serial = "N4-0001A7", int cfg = 1) {
    return "Found "s + kind + ": [" + ids + "] ver=" + ver + ", devnum=" + std::to_string(devnum) +
           ", cfg=" + std::to_string(cfg) + ", intf=0, path=\"1-1\", alt=0, name=\"" + name +
           "\", serial=\"" + serial + "\"\n";
}

// A DFU-mode device whose ids differ from the N4 ones. It checks that id filters exclude it and
// that an unfiltered listing includes it, in state order.
SimDevice stm32InDfuMode() {
    SimDevice d;
    d.mode = DeviceMode::Dfu;
    d.vendorId = 0x0483;
    d.runtimeProductId = 0x5740;
    d.dfuProductId = 0xdf11;
    d.version = 0x2200;
    d.devnum = 9;
    d.serial = "3276345A3136";
    d.dfuName = "@Internal Flash  /0x08000000/04*016Kg";
    return d;
}

// A default SimDevice, which these tests list as a runtime N4 with serial N4-0001A7 at devnum 5,
// given its own serial and devnum. This lets serial selection and ambiguity be exercised.
SimDevice secondN4() {
    SimDevice d;
    d.serial = "N4-0002B3";
    d.devnum = 8;
    return d;
}

// Each test gets a fresh temporary folder. givenState writes the device file there, run executes
// the tool in-process with that folder as its home, and state() reads back what the run left.
class DfuSimTest : public ::testing::Test {
protected:
    void givenState(const SimState& state) { state.save(folder_.state()); }
    SimState state() const { return SimState::load(folder_.state()); }
    SimRun run(std::vector<std::string> args) { return runSim(folder_.path(), std::move(args)); }
    std::string writePackage(const std::string& name, const std::string& bytes) {
        writeFileBytes(folder_.path() / name, bytes);
        return folder_.file(name);
    }
    // Produces a package of `size` filler bytes with a DFU suffix carrying `version` and
    // product:vendor 7151:6a3c, the DFU-mode ids.
    std::string n4Package(std::uint16_t version, std::size_t size = 4009) {
        return writePackage("fw.dfu",
                            withDfuSuffix(std::string(size, 'N'), version, 0x7151, 0x6a3c));
    }
    std::vector<std::string> downloadArgs(const std::string& package) {
        return {"-d", "6a3c:7150,6a3c:7151", "-D", package};
    }

    TempFolder folder_;
};

// Listing prints one line per device in state order, with fields taken from the device. Passing
// "," as the id list matches DFU-mode devices only.
TEST_F(DfuSimTest, ListingShowsEachMatchingDeviceInItsMode) {
    SimDevice custom = n4InDfuMode();
    custom.version = 0x0200;
    custom.serial = "K7M2 P9Q4";
    custom.cfg = 2;
    custom.devnum = 9;
    const struct {
        const char* name;
        std::vector<SimDevice> devices;
        std::vector<std::string> args;
        std::string listing;
    } cases[] = {
        {"runtime N4",
         {SimDevice{}},
         {"-l"},
         foundLine("Runtime", "6a3c:7150", "0102", 5, "N4 Runtime")},
        {"N4 in DFU mode",
         {custom},
         {"-l"},
         foundLine("DFU", "6a3c:7151", "0200", 9, "N4 Firmware", "K7M2 P9Q4", 2)},
        {"no device", {}, {"-l"}, ""},
        {"two N4s in state order",
         {SimDevice{}, secondN4()},
         {"-l"},
         foundLine("Runtime", "6a3c:7150", "0102", 5, "N4 Runtime") +
             foundLine("Runtime", "6a3c:7150", "0102", 8, "N4 Runtime", "N4-0002B3")},
        {"another DFU device too",
         {stm32InDfuMode(), SimDevice{}},
         {"-l"},
         "Found DFU: [0483:df11] ver=2200, devnum=9, cfg=1, intf=0, path=\"1-1\", alt=0, "
         "name=\"@Internal Flash  /0x08000000/04*016Kg\", serial=\"3276345A3136\"\n" +
             foundLine("Runtime", "6a3c:7150", "0102", 5, "N4 Runtime")},
        {"ids filter out the other device",
         {stm32InDfuMode(), SimDevice{}},
         {"-l", "-d", "6a3c:7150,6a3c:7151"},
         foundLine("Runtime", "6a3c:7150", "0102", 5, "N4 Runtime")},
        {"serial picks one N4",
         {SimDevice{}, secondN4()},
         {"-l", "-S", "N4-0002B3"},
         foundLine("Runtime", "6a3c:7150", "0102", 8, "N4 Runtime", "N4-0002B3")},
        {"DFU-only ids skip runtime devices",
         {SimDevice{}, stm32InDfuMode()},
         {"-l", "-d", ","},
         "Found DFU: [0483:df11] ver=2200, devnum=9, cfg=1, intf=0, path=\"1-1\", alt=0, "
         "name=\"@Internal Flash  /0x08000000/04*016Kg\", serial=\"3276345A3136\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        givenState(stateWith(c.devices));
        const SimRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(afterBanner(r.combined), c.listing);
        // Listing must leave the stored devices exactly as they were.
        EXPECT_EQ(state().devices, c.devices);
    }
}

// `detached` is the default device after a successful detach: DFU mode, re-enumerated from devnum
// 5 to 6. The `ignoring` fault keeps the same output and exit code but leaves the state unchanged.
TEST_F(DfuSimTest, DetachSelectsExactlyOneMatchingDevice) {
    SimDevice detached;
    detached.mode = DeviceMode::Dfu;
    detached.devnum = 6;
    SimFaults ignoring;
    ignoring.detachIgnored = true;
    const struct {
        const char* name;
        SimState before;
        std::vector<std::string> args;
        int exitCode;
        std::string output;
        std::vector<SimDevice> after;
    } cases[] = {
        {"matching N4 detaches", stateWith({SimDevice{}}), kDetachN4, 0, kDetachOutput, {detached}},
        {"wrong serial",
         stateWith({SimDevice{}}),
         {"-d", "6a3c:7150,6a3c:7151", "-S", "N4-WRONG", "-c", "1", "-e"},
         74,
         kNoDevice,
         {SimDevice{}}},
        {"wrong configuration",
         stateWith({SimDevice{}}),
         {"-d", "6a3c:7150,6a3c:7151", "-S", "N4-0001A7", "-c", "2", "-e"},
         74,
         kNoDevice,
         {SimDevice{}}},
        {"no device", stateWith({}), kDetachN4, 74, kNoDevice, {}},
        {"two N4s without a serial",
         stateWith({SimDevice{}, secondN4()}),
         {"-e"},
         74,
         "dfu-util: More than one DFU capable USB device found! Try `--list' and specify the "
         "serial number or disconnect all but one device\n\n",
         {SimDevice{}, secondN4()}},
        {"the serial tells two N4s apart",
         stateWith({secondN4(), SimDevice{}}),
         kDetachN4,
         0,
         kDetachOutput,
         {secondN4(), detached}},
        {"device ignores the detach",
         stateWith({SimDevice{}}, ignoring),
         kDetachN4,
         0,
         kDetachOutput,
         {SimDevice{}}},
        {"already in DFU mode",
         stateWith({n4InDfuMode()}),
         kDetachN4,
         0,
         kOpenDfuDevice + kDfuStateOutput,
         {n4InDfuMode()}},
    };
    // Each case rewrites the whole state, so no case depends on the one before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        givenState(c.before);
        const SimRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(afterBanner(r.combined), c.output);
        EXPECT_EQ(state().devices, c.after);
    }
}

// The progress counts blocks plus one closing step. For 2048 bytes in blocks of 1024 there are
// three steps: 1/3 gives 33% and 8 of 25 marks, 2/3 gives 66% and 16 marks. For 100 bytes there
// are two steps: 1/2 gives 50% and 12 marks. The byte counts never include the 16-byte suffix.
TEST_F(DfuSimTest, DownloadDrawsTheProgressOfThePayloadAndInstallsItsVersion) {
    const struct {
        std::size_t payload;
        std::string progress;
    } cases[] = {
        {2048,
         "\rDownload\t[                         ]   0%            0 bytes"
         "\rDownload\t[========                 ]  33%         1024 bytes"
         "\rDownload\t[================         ]  66%         2048 bytes"
         "\rDownload\t[=========================] 100%         2048 bytes\n"},
        {100,
         "\rDownload\t[                         ]   0%            0 bytes"
         "\rDownload\t[============             ]  50%          100 bytes"
         "\rDownload\t[=========================] 100%          100 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        givenState(stateWith({n4InDfuMode()}));
        const SimRun r = run(downloadArgs(n4Package(0x0315, c.payload)));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(afterBanner(r.combined),
                  kOpenDfuDevice + kDfuStateOutput + "Copying data from PC to DFU device\n" +
                      c.progress +
                      "Download done.\n"
                      "DFU state(7) = dfuMANIFEST, status(0) = No error condition is present\n"
                      "DFU state(2) = dfuIDLE, status(0) = No error condition is present\n"
                      "Done!\n");
        // After download the device is back in runtime mode with the package version. Its devnum
        // moves from 6 to 7, as after any re-enumeration.
        SimDevice upgraded;
        upgraded.version = 0x0315;
        upgraded.devnum = 7;
        EXPECT_EQ(state().devices, std::vector<SimDevice>{upgraded});
    }
}

// A write fault exits 74 right after the first block. A manifestation fault still exits 0 and
// prints Done!. Both leave the old version in DFU mode with the error flag set.
TEST_F(DfuSimTest, DownloadFaultsLeaveTheDeviceInDfuError) {
    SimFaults dnload;
    dnload.dnloadError = true;
    SimFaults manifest;
    manifest.manifestError = true;
    SimDevice failed = n4InDfuMode();
    failed.dfuError = true;
    const std::string head =
        kOpenDfuDevice + kDfuStateOutput + "Copying data from PC to DFU device\n";
    const std::string fullBar =
        "\rDownload\t[                         ]   0%            0 bytes"
        "\rDownload\t[=========================] 100%          100 bytes\n"
        "Download done.\n";
    const struct {
        const char* name;
        SimFaults faults;
        int exitCode;
        std::string output;
    } cases[] = {
        {"first write fails", dnload, 74,
         head + "\rDownload\t[                         ]   0%            0 bytes failed!\n" +
             kErrorState},
        {"manifestation fails", manifest, 0,
         head +
             "\rDownload\t[                         ]   0%            0 bytes"
             "\rDownload\t[============             ]  50%          100 bytes"
             "\rDownload\t[=========================] 100%          100 bytes\n"
             "Download done.\n"
             "DFU state(7) = dfuMANIFEST, status(0) = No error condition is present\n" +
             kErrorState + "Done!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        givenState(stateWith({n4InDfuMode()}, c.faults));
        const SimRun r = run(downloadArgs(n4Package(0x0103, 100)));
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(afterBanner(r.combined), c.output);
        EXPECT_EQ(state().devices, std::vector<SimDevice>{failed});
    }
}

// A device left in dfuERROR gets its status cleared and re-read before the download proceeds. The
// error flag ends up cleared.
TEST_F(DfuSimTest, DownloadClearsALeftoverErrorFirst) {
    SimDevice failed = n4InDfuMode();
    failed.dfuError = true;
    givenState(stateWith({failed}));
    const SimRun r = run(downloadArgs(n4Package(0x0103)));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.combined.find("Determining device status...\n" + kErrorState +
                              "Clearing status\n"
                              "Determining device status...\n"
                              "DFU state(2) = dfuIDLE"),
              std::string::npos);
    EXPECT_TRUE(r.combined.ends_with("Done!\n"));
    EXPECT_EQ(state().devices[0].mode, DeviceMode::Runtime);
    EXPECT_FALSE(state().devices[0].dfuError);
}

// badCrc flips bits in the last byte, which lies inside the trailing four-byte CRC. shortSuffix
// sets the byte just before the CRC to 8, drops the old CRC and appends a freshly computed
// little-endian one, so only the length field is wrong.
TEST_F(DfuSimTest, PackageIsJudgedAsDfuUtilDoes) {
    const std::string payload(100, 'N');
    std::string badCrc = withDfuSuffix(payload, 0x0200, 0x7151, 0x6a3c);
    badCrc.back() = static_cast<char>(badCrc.back() ^ 0x5a);
    std::string shortSuffix = withDfuSuffix(payload, 0x0200, 0x7151, 0x6a3c);
    shortSuffix[shortSuffix.size() - 5] = 8;
    shortSuffix = shortSuffix.substr(0, shortSuffix.size() - 4);
    const std::uint32_t crc = dfuCrc(shortSuffix);
    for (int shift = 0; shift < 32; shift += 8) shortSuffix += static_cast<char>(crc >> shift);
    const std::string noSuffixWarning =
        "dfu-util: Warning: Invalid DFU suffix signature\n"
        "dfu-util: A valid DFU suffix will be required in a future dfu-util release\n";
    const struct {
        const char* name;
        std::optional<std::string> file;  // nothing: the file does not exist
        int exitCode;
        std::string outputStart;  // right after the banner
        std::uint16_t versionAfter;
        bool downloaded;
    } cases[] = {
        {"missing file", std::nullopt, 66,
         "dfu-util: Could not open file <pkg> for reading: No such file or directory\n", 0x0102,
         false},
        {"no suffix", payload, 0, noSuffixWarning + kOpenDfuDevice, 0x0102, true},
        {"too short for a suffix", "abc"s, 0,
         "dfu-util: Warning: File too short for DFU suffix\n"
         "dfu-util: A valid DFU suffix will be required in a future dfu-util release\n",
         0x0102, true},
        {"wrong CRC", badCrc, 0,
         "dfu-util: Warning: DFU suffix CRC does not match\n"
         "dfu-util: A valid DFU suffix will be required in a future dfu-util release\n" +
             kOpenDfuDevice,
         0x0200, true},
        {"bLength below 16", shortSuffix, 65, "dfu-util: Unsupported DFU suffix length 8\n", 0x0102,
         false},
        {"other device's ids", withDfuSuffix(payload, 0x0200, 0x5678, 0x1234), 64,
         kOpenDfuDevice + kDfuStateOutput +
             "dfu-util: Error: File ID 1234:5678 does not match device (6a3c:7150 or 6a3c:7151)\n",
         0x0102, false},
        {"any ids", withDfuSuffix(payload, 0x0200, 0xffff, 0xffff), 0, kOpenDfuDevice, 0x0200,
         true},
        {"runtime ids", withDfuSuffix(payload, 0x0200, 0x7150, 0x6a3c), 0, kOpenDfuDevice, 0x0200,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        givenState(stateWith({n4InDfuMode()}));
        // The package is removed before each case, so the missing-file case sees no file and the
        // others start from an empty slot.
        const std::string pkg = folder_.file("pkg");
        std::filesystem::remove(folder_.path() / "pkg");
        if (c.file) writePackage("pkg", *c.file);
        const SimRun r = run(downloadArgs(pkg));
        std::string expectedStart = c.outputStart;
        // The expected text names the package through a <pkg> marker, replaced here by the real
        // path.
        if (const auto at = expectedStart.find("<pkg>"); at != std::string::npos) {
            expectedStart.replace(at, 5, pkg);
        }
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Only the start of the output is compared, because the rest depends on whether a download
        // happened.
        EXPECT_EQ(afterBanner(r.combined).substr(0, expectedStart.size()), expectedStart);
        // Done! at the end marks a finished download. The version check shows that a package
        // without a suffix still installs but leaves the version at 0x0102.
        EXPECT_EQ(r.combined.ends_with("Done!\n"), c.downloaded);
        const SimDevice after = state().devices.at(0);
        EXPECT_EQ(after.version, c.versionAfter);
        EXPECT_EQ(after.mode, c.downloaded ? DeviceMode::Runtime : DeviceMode::Dfu);
    }
}

// With an invalid suffix the file is not trimmed, so all 100 + 16 = 116 bytes are counted as sent.
TEST_F(DfuSimTest, WholeFileIsSentWhenTheSuffixIsNotValid) {
    givenState(stateWith({n4InDfuMode()}));
    std::string badCrc = withDfuSuffix(std::string(100, 'N'), 0x0200, 0x7151, 0x6a3c);
    badCrc.back() = static_cast<char>(badCrc.back() ^ 0x5a);
    const SimRun r = run(downloadArgs(writePackage("bad.dfu", badCrc)));
    EXPECT_NE(r.combined.find("] 100%          116 bytes\nDownload done.\n"), std::string::npos);
}

// A runtime device is detached, reopened in DFU mode and then written. If it ignores the detach,
// the run ends with 74 after the detach text and the device keeps its state.
TEST_F(DfuSimTest, DownloadToARuntimeDeviceDetachesItFirst) {
    const std::string pkg = n4Package(0x0103, 100);
    givenState(stateWith({SimDevice{}}));
    const SimRun r = run(downloadArgs(pkg));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(afterBanner(r.combined)
                    .starts_with(kDetachOutput + "Opening DFU USB Device...\n" + kDfuStateOutput +
                                 "Copying data from PC to DFU device\n"));
    EXPECT_TRUE(r.combined.ends_with("Done!\n"));
    SimDevice upgraded;
    upgraded.version = 0x0103;
    upgraded.devnum = 7;
    EXPECT_EQ(state().devices, std::vector<SimDevice>{upgraded});

    SimFaults ignoring;
    ignoring.detachIgnored = true;
    givenState(stateWith({SimDevice{}}, ignoring));
    const SimRun lost = run(downloadArgs(pkg));
    EXPECT_EQ(lost.exitCode, 74);
    EXPECT_EQ(afterBanner(lost.combined), kDetachOutput + "dfu-util: Lost device after RESET?\n");
    EXPECT_EQ(state().devices, std::vector<SimDevice>{SimDevice{}});

    // Without -d the file's ids select the device, and those are the DFU-mode ones.
    givenState(stateWith({SimDevice{}}));
    // The package ids are 6a3c:7151, so the only device, still in runtime mode as 7150, does not
    // match.
    const SimRun unmatched = run({"-D", pkg});
    EXPECT_EQ(unmatched.exitCode, 74);
    EXPECT_EQ(afterBanner(unmatched.combined),
              "Match vendor ID from file: 6a3c\nMatch product ID from file: 7151\n" + kNoDevice);
}

TEST_F(DfuSimTest, OutputFaultsChangeOnlyTheBytesWritten) {
    const std::string plainListing =
        kBanner + foundLine("Runtime", "6a3c:7150", "0102", 5, "N4 Runtime");
    const std::string plainDetach = kBanner + kDetachOutput;
    // Keeps every newline-terminated line that does not begin with `prefix`. This strips padding
    // while leaving the surrounding text byte for byte.
    const auto dropLinesStartingWith = [](const std::string& text, const std::string& prefix) {
        std::string kept;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t end = text.find('\n', pos) + 1;
            if (text.compare(pos, prefix.size(), prefix) != 0) kept += text.substr(pos, end - pos);
            pos = end;
        }
        return kept;
    };
    // The search resumes after the inserted text. Turning "\n" into "\r\n" therefore never finds
    // the newline it has just written.
    const auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    const struct {
        const char* name;
        std::function<void(SimFaults&)> set;
        std::function<void(const std::string& listing, const std::string& detach)> check;
    } cases[] = {
        {"silent", [](SimFaults& f) { f.silent = true; },
         [](const std::string& listing, const std::string& detach) {
             EXPECT_EQ(listing, "");
             EXPECT_EQ(detach, "");
         }},
        {"CR LF", [](SimFaults& f) { f.crlf = true; },
         [&](const std::string& listing, const std::string& detach) {
             EXPECT_EQ(listing, replaceAll(plainListing, "\n", "\r\n"));
             EXPECT_EQ(detach, replaceAll(plainDetach, "\n", "\r\n"));
         }},
        {"padded", [](SimFaults& f) { f.padded = true; },
         [&](const std::string& listing, const std::string& detach) {
             // Padding must push each output past 10000 bytes. The found line must still begin its
             // own line.
             EXPECT_GT(listing.size(), 10000u);
             EXPECT_GT(detach.size(), 10000u);
             EXPECT_NE(
                 listing.find("\n" + foundLine("Runtime", "6a3c:7150", "0102", 5, "N4 Runtime")),
                 std::string::npos);
             const std::string padding = "dfu-util: Cannot open DFU device ";
             EXPECT_EQ(dropLinesStartingWith(listing, padding), plainListing);
             EXPECT_EQ(dropLinesStartingWith(detach, padding), plainDetach);
         }},
        {"Latin-1", [](SimFaults& f) { f.highBytes = HighBytes::Latin1; },
         [&](const std::string& listing, const std::string& detach) {
             EXPECT_EQ(replaceAll(replaceAll(listing, "Copyright \xa9 ", "Copyright "),
                                  " Ger\xe4t\"", "\""),
                       plainListing);
             EXPECT_NE(listing.find("name=\"N4 Runtime Ger\xe4t\""), std::string::npos);
             EXPECT_EQ(replaceAll(detach, "Copyright \xa9 ", "Copyright "), plainDetach);
             EXPECT_NE(detach, plainDetach);
         }},
        {"UTF-8", [](SimFaults& f) { f.highBytes = HighBytes::Utf8; },
         [&](const std::string& listing, const std::string& detach) {
             EXPECT_EQ(replaceAll(replaceAll(listing, "Copyright \xc2\xa9 ", "Copyright "),
                                  " Ger\xc3\xa4t\"", "\""),
                       plainListing);
             EXPECT_NE(listing.find("name=\"N4 Runtime Ger\xc3\xa4t\""), std::string::npos);
             EXPECT_EQ(replaceAll(detach, "Copyright \xc2\xa9 ", "Copyright "), plainDetach);
         }},
        {"NUL byte", [](SimFaults& f) { f.nulByte = true; },
         [&](const std::string& listing, const std::string& detach) {
             // The NUL byte falls inside the banner of the listing. Removing it, or every NUL in
             // the detach output, must restore the plain text.
             const std::size_t nul = listing.find('\0');
             ASSERT_NE(nul, std::string::npos);
             EXPECT_LT(nul, kBanner.size());
             EXPECT_EQ(std::string(listing).erase(nul, 1), plainListing);
             EXPECT_EQ(replaceAll(detach, "\0"s, ""), plainDetach);
         }},
    };
    // Every fault is checked against both a listing and a detach run on the same stored device.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimFaults faults;
        c.set(faults);
        givenState(stateWith({SimDevice{}}, faults));
        const SimRun listing = run({"-l"});
        const SimRun detach = run(kDetachN4);
        EXPECT_EQ(listing.exitCode, 0);
        EXPECT_EQ(detach.exitCode, 0);
        c.check(listing.combined, detach.combined);
        EXPECT_EQ(state().devices[0].mode, DeviceMode::Dfu);  // the detach still happened
    }
}

// The 1500 ms sleep appears once, as the last recorded event, after all output has been written. A
// run without the fault records no sleep at all.
TEST_F(DfuSimTest, HangComesAfterEverythingIsWritten) {
    SimFaults faults;
    faults.hangMs = 1500;
    givenState(stateWith({SimDevice{}}, faults));
    const SimRun r = run(kDetachN4);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.back(), "sleep 1500");
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "sleep 1500"), 1);
    EXPECT_EQ(r.combined, kBanner + kDetachOutput);
    EXPECT_EQ(state().devices[0].mode, DeviceMode::Dfu);

    givenState(stateWith({SimDevice{}}));
    const SimRun plain = run({"-l"});
    EXPECT_EQ(std::count_if(plain.events.begin(), plain.events.end(),
                            [](const std::string& e) { return e.starts_with("sleep"); }),
              0);
}

// Quotes, spaces, an empty argument, backslashes, a control byte, high bytes and an empty argument
// list must all come back from the journal exactly as they were passed.
TEST_F(DfuSimTest, JournalRecordsEveryRunsArgumentsExactly) {
    const std::vector<std::vector<std::string>> runs = {
        {"-l"},
        {"-d", "6a3c:7150,6a3c:7151", "-S", "N4 \"0001\" A7", "-c", "1", "-e"},
        {"-S", "", "-x"},
        {"-D", "C:\\Program Files\\Vexa\\N4\\Services\\fw-\xc3\xa9.dfu", "\\\\", "\x01"},
        {},
    };
    for (const auto& args : runs) run(args);
    EXPECT_EQ(readJournal(folder_.journal()), runs);
}

// The third runSim argument names the state folder. The state file and journal are then used
// there, and the tool's own folder gets no journal.
TEST_F(DfuSimTest, StateFolderComesFromTheEnvironmentBeforeTheToolsFolder) {
    TempFolder other(
        "\xc3\x9c"
        "ber");
    givenState(stateWith({}));
    stateWith({n4InDfuMode()}).save(other.state());

    const SimRun r = runSim(folder_.path(), {"-l"}, pathToUtf8(other.path()));
    EXPECT_EQ(afterBanner(r.combined), foundLine("DFU", "6a3c:7151", "0102", 6, "N4 Firmware"));
    EXPECT_EQ(readJournal(other.journal()), std::vector<JournalEntry>{{"-l"}});
    EXPECT_FALSE(std::filesystem::exists(folder_.journal()));

    // With no folder given, a bare argv[0] resolves to ".". An empty folder value falls back to
    // the directory of argv[0].
    EXPECT_EQ(simFolder({"dfu-util", "-l"}, std::nullopt), std::filesystem::path("."));
    EXPECT_EQ(simFolder({pathToUtf8(folder_.path() / "dfu-util")}, ""), folder_.path());
}

// Option errors exit 64 and are checked by prefix only. -h and -V exit 0. Abbreviated long options
// and a hexadecimal configuration are accepted.
TEST_F(DfuSimTest, CommandLineErrorsPrintWhatDfuUtilPrints) {
    const std::string argv0 = folder_.file("dfu-util");
    const std::string usageStart =
        "Usage: dfu-util [options] ...\n  -h --help\t\t\tPrint this help message\n";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string start;
    } cases[] = {
        {{"-x"}, 64, argv0 + ": invalid option -- 'x'\n" + usageStart},
        {{"-l", "-S"}, 64, argv0 + ": option requires an argument -- 'S'\n" + usageStart},
        {{"--de", "1:2"},
         64,
         argv0 +
             ": option '--de' is ambiguous; possibilities: '--detach' '--detach-delay' "
             "'--device' '--devnum'\n" +
             usageStart},
        {{"--list=3"}, 64, argv0 + ": option '--list' doesn't allow an argument\n" + usageStart},
        {{"-l", "extra"}, 64, "Error: Unexpected argument: extra\n\n" + usageStart},
        {{"-c", "x", "-l"}, 64, "dfu-util: Something went wrong with the argument of --cfg\n\n"},
        {{"-c", "", "-l"}, 64, "dfu-util: No digits were found from the argument of --cfg\n\n"},
        {{}, 64, kBanner + "You need to specify one of -D or -U\n" + usageStart},
        {{"-h", "-x"}, 0, usageStart},
        {{"-l", "-V"}, 0, kBanner},
        {{"--cf", "0x1", "--li"}, 0, kBanner + "Found Runtime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(encodeJournalEntry(c.args));
        const SimRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.combined.substr(0, c.start.size()), c.start);
        // With -V only the banner is printed, so the whole output is compared rather than its
        // start.
        if (c.start == kBanner) {
            EXPECT_EQ(r.combined, kBanner);
        }
    }
}

// A malformed value in the state file stops the run with 70 and a message naming the line. The
// arguments are still journaled.
TEST_F(DfuSimTest, UnreadableStateIsReportedAndTheRunStillJournaled) {
    writeFileBytes(folder_.state(), "[device]\nversion = 1.2\n");
    const SimRun r = run({"-l"});
    EXPECT_EQ(r.exitCode, 70);
    EXPECT_EQ(r.combined, "dfu-sim: line 2: expected hex digits\n");
    EXPECT_EQ(readJournal(folder_.journal()), std::vector<JournalEntry>{{"-l"}});
}

}  // namespace
}  // namespace dfusim
