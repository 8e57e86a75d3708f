// Pieces of dfu-sim shared between its command-line parser and its device
// logic; not part of the library's public headers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dfusim::detail {

// sysexits.h values that dfu-util 0.11 exits with.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitDataErr = 65;
inline constexpr int kExitNoInput = 66;
inline constexpr int kExitSoftware = 70;
inline constexpr int kExitIoErr = 74;

// dfu-util's match value for "-" in --device: no id can equal it.
inline constexpr int kMatchNothing = 0x10000;

// Collects what a run prints, in order, so that the output faults can be
// applied to the whole of it before anything is written.
class Output {
public:
    struct Chunk {
        bool toStderr;
        std::string bytes;
    };
    void out(std::string bytes) { chunks_.push_back({false, std::move(bytes)}); }
    void err(std::string bytes) { chunks_.push_back({true, std::move(bytes)}); }
    const std::vector<Chunk>& chunks() const { return chunks_; }

private:
    std::vector<Chunk> chunks_;
};

// Ends the run with this exit code; what it printed so far stays.
struct ExitRequest {
    int code;
};

// err(3)-style messages, prefixed with the tool's name as dfu-util's are.
void warnx(Output& output, const std::string& message);
[[noreturn]] void errx(Output& output, int code, const std::string& message);

enum class Mode { None, Version, List, Detach, Upload, Download };

struct Options {
    Mode mode = Mode::None;
    int verbose = 0;
    bool finalReset = false;
    int transferSize = 0;
    std::string fileName;

    // -1 matches any; kMatchNothing matches none.
    int matchVendor = -1;
    int matchProduct = -1;
    int matchVendorDfu = -1;
    int matchProductDfu = -1;
    int matchConfig = -1;
    int matchIntf = -1;
    int matchAlt = -1;
    int matchDevnum = -1;
    std::optional<std::string> matchAltName;
    std::optional<std::string> matchPath;
    std::optional<std::string> matchSerial;
    std::optional<std::string> matchSerialDfu;
};

const char* usageText();

// Parses argv the way dfu-util 0.11 does with glibc's getopt_long (GNU
// argument permutation, unique long-option prefixes, its error texts). On a
// usage error or --help it prints what dfu-util prints and throws ExitRequest.
Options parseCommandLine(const std::vector<std::string>& args, Output& output);

}  // namespace dfusim::detail
