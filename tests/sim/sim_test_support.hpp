// Helpers for the dfu-sim tests: a scratch folder per test and an in-process
// run of the tool that captures what it prints and the pauses it asks for.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dfusim/dfu_sim.hpp"
#include "dfusim/sim_state.hpp"
#include "dfusim/text_codec.hpp"

namespace dfusim::test {

inline const std::string kBanner =
    "dfu-util 0.11\n"
    "\n"
    "Copyright 2005-2009 Weston Schmidt, Harald Welte and OpenMoko Inc.\n"
    "Copyright 2010-2021 Tormod Volden and Stefan Schmidt\n"
    "This program is Free Software and has ABSOLUTELY NO WARRANTY\n"
    "Please report bugs to http://sourceforge.net/p/dfu-util/tickets/\n"
    "\n";

class TempFolder {
public:
    explicit TempFolder(const std::string& leaf = "") {
        std::random_device random;
        do {
            root_ = std::filesystem::temp_directory_path() /
                    ("dfu-sim-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(root_));
        path_ = root_;
        if (!leaf.empty()) {
            path_ /= pathFromUtf8(leaf);
            std::filesystem::create_directory(path_);
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path state() const { return path_ / kStateFileName; }
    std::filesystem::path journal() const { return path_ / kJournalFileName; }
    std::string file(const std::string& name) const { return pathToUtf8(path_ / name); }

private:
    std::filesystem::path root_;
    std::filesystem::path path_;
};

struct SimRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::string combined;             // both streams in the order written, as one pipe sees them
    std::vector<std::string> events;  // "write" and "sleep <ms>", in order
};

// Runs the tool as if it were installed in `folder` (argv[0] is
// folder/dfu-util, so the state and journal are looked up there).
inline SimRun runSim(const std::filesystem::path& folder, std::vector<std::string> args,
                     std::optional<std::string> simDir = std::nullopt,
                     std::string stdinBytes = {}) {
    args.insert(args.begin(), pathToUtf8(folder / "dfu-util"));
    SimRun run;
    SimIo io;
    io.writeOut = [&run](std::string_view s) {
        run.out += s;
        run.combined += s;
        run.events.emplace_back("write");
    };
    io.writeErr = [&run](std::string_view s) {
        run.err += s;
        run.combined += s;
        run.events.emplace_back("write");
    };
    io.readStdin = [stdinBytes] { return stdinBytes; };
    io.sleep = [&run](std::chrono::milliseconds ms) {
        run.events.push_back("sleep " + std::to_string(ms.count()));
    };
    run.exitCode = runDfuSim(args, simDir, io);
    return run;
}

// The output after the banner; empty and marked when the banner is missing.
inline std::string afterBanner(const std::string& combined) {
    if (combined.compare(0, kBanner.size(), kBanner) != 0) return "<no banner>" + combined;
    return combined.substr(kBanner.size());
}

inline SimState stateWith(std::vector<SimDevice> devices, SimFaults faults = {}) {
    SimState state;
    state.devices = std::move(devices);
    state.faults = faults;
    return state;
}

inline SimDevice n4InDfuMode() {
    SimDevice d;
    d.mode = DeviceMode::Dfu;
    d.devnum = 6;
    return d;
}

}  // namespace dfusim::test
