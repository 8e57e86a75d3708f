// The firmware upgrade engine: one N4UpgradeProcess handles one arrival of an
// N4, from the choice of the firmware package to the download's verdict.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_log.hpp"
#include "platform/clock.hpp"
#include "platform/package_files.hpp"
#include "platform/standard_output.hpp"
#include "platform/tool_process.hpp"

namespace n4 {

// The folder that holds the DFU tool and the firmware packages.
inline constexpr std::u16string_view kInstallFolder = u"C:\\Program Files\\Vexa\\N4\\Services\\";

// updev.mode
inline constexpr std::int32_t kModeRuntime = 0;
inline constexpr std::int32_t kModeDfu = 1;
inline constexpr std::int32_t kModeNotSeen = 2;

// Result codes of the engine's operations.
inline constexpr std::int32_t kResultPackageDiscoveryFailed = 1;
inline constexpr std::int32_t kResultListed = 2;
inline constexpr std::int32_t kResultDetached = 3;
inline constexpr std::int32_t kResultSucceeded = 4;  // also: the detach command ran
inline constexpr std::int32_t kResultFailed = 5;     // also: the tool failed to start
inline constexpr std::int32_t kResultUpToDate = 6;
inline constexpr std::int32_t kResultNotDone = 7;

// Analysis types: which command produced the output.
inline constexpr std::int32_t kAnalyseListing = 0;
inline constexpr std::int32_t kAnalyseDetach = 1;
inline constexpr std::int32_t kAnalyseDownload = 2;

// Pauses, in milliseconds.
inline constexpr std::uint32_t kListingPauseMs = 3000;
inline constexpr std::uint32_t kDetachPauseMs = 50000;
inline constexpr std::uint32_t kDownloadPauseMs = 200000;
inline constexpr std::uint32_t kDetachWaitMs = 5000;
inline constexpr std::uint32_t kAfterDetachSleepMs = 3000;
inline constexpr std::uint32_t kPipeReadPauseMs = 100;

// A package's file name and creation time.
struct TimedPackage {
    std::u16string name;
    FileTime creationTime = 0;
};

// What the device's line in the tool's listing says about it.
struct UpgradeDevice {
    std::u16string version;
    std::int32_t cfgId = 0;  // written only together with needsUpgrade
    std::u16string sn;
    std::int32_t mode = kModeNotSeen;
};

// The services of the operating system that the engine uses.
struct EnginePlatform {
    EventSource& log;  // the engine source
    StandardOutput& out;
    Clock& clock;
    PackageFiles& packages;
    ToolProcesses& tools;
};

class N4UpgradeProcess {
public:
    explicit N4UpgradeProcess(EnginePlatform platform, bool forceUpgrade = false,
                              std::u16string installFolder = std::u16string(kInstallFolder));

    N4UpgradeProcess(const N4UpgradeProcess&) = delete;
    N4UpgradeProcess& operator=(const N4UpgradeProcess&) = delete;

    // Device listing and detach.
    std::int32_t initDfuDevList();
    std::int32_t doDevDetach(UpgradeDevice device);

    // The upgrade step of one arrival.
    std::int32_t doUpgrade();

    // The tool runner.
    std::int32_t doCmd(const std::u16string& cmdline, PipeWriteEnd& output, std::uint32_t pauseMs);
    void handlePipeInfo(std::unique_ptr<PipeReadEnd> input, std::int32_t analysisType);

    // The output analysis and the device line parser.
    void analyseBuffer(std::u16string strOutput, std::int32_t analysisType);
    void initDev(std::u16string devData);
    bool checkVersion(std::u16string version);

    // Package discovery and selection.
    std::int32_t initUpgradeInfo(std::u16string folder);
    std::vector<TimedPackage> sortByFileTime(const std::vector<std::u16string>& names,
                                             const std::u16string& folder);
    std::u16string chooseFile(const std::vector<std::u16string>& names,
                              const std::u16string& folder);
    std::int32_t readTargetVersion(const std::u16string& path);

    const std::u16string& installFolder() const { return installFolder_; }

    std::int32_t N4UpdateResult = kResultNotDone;
    bool retry = false;
    bool needsUpgrade = false;
    UpgradeDevice updev;
    std::u16string packageName;
    std::u16string targetVersion;
    const bool forceUpgrade;

private:
    template <typename... Args>
    void report(EventType type, std::u16string_view format, const Args&... args) {
        reportEvent(platform_.log, type, format, args...);
    }
    template <typename... Args>
    void info(std::u16string_view format, const Args&... args) {
        reportEvent(platform_.log, EventType::kInformation, format, args...);
    }
    void echoLine(std::u16string_view text);

    EnginePlatform platform_;
    std::u16string installFolder_;
};

// The value of `key` in a device line: the text after the key's first
// occurrence up to the next comma or the end of the line; empty when the key
// does not occur.
std::u16string getKeyValue(std::u16string line, std::u16string_view key);

// The next line of `text`: runs of delimiters are skipped, so only the end of
// the text yields an empty line, and then sets position to -1. A negative
// position is a caller's error (std::invalid_argument).
std::u16string tokenize(std::u16string_view text, std::u16string_view delimiters,
                        std::int64_t& position);

}  // namespace n4
