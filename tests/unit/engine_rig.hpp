// An engine on recording fakes whose clock writes its sleeps into the fake
// tool processes' event list, so a test sees pauses and pipe events in the
// order they happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine_harness.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4::test {

std::string_view fixture(std::string_view fileName);

class TimelineClock final : public Clock {
public:
    explicit TimelineClock(std::vector<std::string>& events) : events_(events) {}
    void sleep(std::uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        events_.push_back("sleep " + std::to_string(milliseconds));
    }
    std::vector<std::uint32_t> sleeps;

private:
    std::vector<std::string>& events_;
};

// The built-in install folder followed by the tool's file name, quoted.
inline std::u16string quotedDefaultTool() {
    return u"\"" + std::u16string(kInstallFolder) + std::u16string(toolFileName()) + u"\"";
}

struct EngineRig {
    EngineHarness h;
    TimelineClock clock{h.tools.events};
    N4UpgradeProcess engine{EnginePlatform{h.engineSource, h.out, clock, h.packages, h.tools}};

    // A package in the install folder whose DFU suffix carries `bcdDevice`.
    void addPackage(std::u16string_view name, std::uint16_t bcdDevice) {
        h.packages.entries.push_back(
            {std::u16string(kInstallFolder) + std::u16string(name), 1, packageContent(bcdDevice)});
    }

    // The device as a listing that approved the upgrade would leave it.
    void approvedDevice(std::int32_t mode) {
        engine.updev = {u"0102", 1, u"N4-0001A7", mode};
        engine.needsUpgrade = true;
        engine.targetVersion = u"0103";
        engine.packageName = u"n4-0103.dfu";
    }

    std::vector<std::u16string> log() const { return h.log.texts(); }

    bool logged(std::u16string_view text) const {
        for (const auto& t : h.log.texts()) {
            if (t == text) return true;
        }
        return false;
    }

    std::vector<std::uint32_t> sleepsOtherThanReads() const {
        std::vector<std::uint32_t> result;
        for (auto ms : clock.sleeps) {
            if (ms != kPipeReadPauseMs) result.push_back(ms);
        }
        return result;
    }
};

}  // namespace n4::test
