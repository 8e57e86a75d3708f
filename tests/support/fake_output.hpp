// Standard output and clock stand-ins that remember instead of acting.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/standard_output.hpp"

namespace n4::test {

class CapturedOutput final : public StandardOutput {
public:
    void write(std::u16string_view text) override {
        std::lock_guard lock(mutex_);
        text_.append(text);
    }
    std::u16string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::u16string text_;
};

// Records every requested pause and returns at once.
class RecordingClock final : public Clock {
public:
    void sleep(std::uint32_t milliseconds) override {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(milliseconds);
    }
    std::vector<std::uint32_t> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> sleeps_;
};

}  // namespace n4::test
