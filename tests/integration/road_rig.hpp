// A temporary install folder holding the stand-in DFU tool and a firmware
// package, and engines on the real platform layer with a recording clock.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/utf.hpp"
#include "dfusim/journal.hpp"
#include "dfusim/sim_state.hpp"
#include "fake_output.hpp"
#include "recording_event_log.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4::test {

namespace fs = std::filesystem;

// Where the build put the stand-in tool and the package dfu-suffix made.
inline const fs::path kDfuSimPath = N4_TEST_DFU_SIM;
inline const fs::path kPackage0103Path = N4_TEST_PACKAGE_0103;
inline constexpr const char* kPackageName = "n4-0103.dfu";

class InstallFolder {
public:
    // A fresh folder in the temporary folder; `leaf`, when given, is a
    // subfolder of it that serves as the install folder.
    explicit InstallFolder(const std::string& leaf = "") {
        std::random_device random;
        do {
            root_ = fs::temp_directory_path() / ("n4-road-" + std::to_string(random()));
        } while (!fs::create_directory(root_));
        path_ = leaf.empty() ? root_ : root_ / leaf;
        fs::create_directories(path_);
    }
    ~InstallFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

    const fs::path& path() const { return path_; }
    // The folder as the engine takes it: ending in a separator.
    std::u16string text() const { return (path_ / "").u16string(); }
    fs::path tool() const { return path_ / fs::path(std::u16string(toolFileName())); }

private:
    fs::path root_;
    fs::path path_;
};

class UpgradeRoad : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(kDfuSimPath, folder.tool());
        fs::copy_file(kPackage0103Path, folder.path() / kPackageName);
    }

    // A fresh engine, as the worker builds one for each arrival.
    // Each gets a log and clock of its own.
    std::unique_ptr<N4UpgradeProcess> arrival() {
        log.clear();
        RecordingClock& clock = clocks.emplace_back();
        return std::make_unique<N4UpgradeProcess>(
            EnginePlatform{source, out, clock, systemPackageFiles(), systemToolProcesses()}, false,
            folder.text());
    }

    void attach(std::vector<dfusim::SimDevice> devices, dfusim::SimFaults faults = {}) {
        dfusim::SimState state;
        state.devices = std::move(devices);
        state.faults = faults;
        state.save(statePath());
    }
    dfusim::SimState state() const { return dfusim::SimState::load(statePath()); }
    void setFaults(dfusim::SimFaults faults) {
        dfusim::SimState s = state();
        s.faults = faults;
        s.save(statePath());
    }

    std::vector<dfusim::JournalEntry> journal() const {
        return dfusim::readJournal(folder.path() / dfusim::kJournalFileName);
    }
    void clearJournal() { fs::remove(folder.path() / dfusim::kJournalFileName); }

    std::string packagePathUtf8() const { return toUtf8(folder.text()) + kPackageName; }

    bool logged(std::u16string_view text) const {
        for (const auto& t : log.texts()) {
            if (t == text) return true;
        }
        return false;
    }
    std::size_t loggedStartingWith(std::u16string_view prefix) const {
        std::size_t n = 0;
        for (const auto& t : log.texts()) n += t.starts_with(prefix) ? 1 : 0;
        return n;
    }
    // Every pause of the latest arrival but the 100 ms after each read.
    std::vector<std::uint32_t> pauses() const {
        std::vector<std::uint32_t> result;
        for (const auto ms : clocks.back().sleeps()) {
            if (ms != kPipeReadPauseMs) result.push_back(ms);
        }
        return result;
    }

    InstallFolder folder;
    RecordingEventLog log;
    EventSource source{log.writerFor(kEngineSourceName), kEngineFirstEventId};
    CapturedOutput out;
    std::deque<RecordingClock> clocks;

private:
    fs::path statePath() const { return folder.path() / dfusim::kStateFileName; }
};

inline dfusim::SimDevice n4(dfusim::DeviceMode mode, std::uint16_t version) {
    dfusim::SimDevice device;
    device.mode = mode;
    device.version = version;
    return device;
}

}  // namespace n4::test
