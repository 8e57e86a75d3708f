// The try-it program's pieces: options, the printed event log that also
// tells when the worker is idle, a clock on a time scale, and the road.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/event_log.hpp"
#include "platform/clock.hpp"
#include "platform/standard_output.hpp"

namespace n4::simulate {

struct Options {
    std::optional<std::filesystem::path> installFolder;  // given: used as it is
    std::uint16_t deviceVersion = 0x0102;
    std::uint16_t packageVersion = 0x0103;
    std::vector<std::string> faults;  // stand-in fault switches, key or key=value
    double timeScale = 0.01;          // 1 is real time
    std::optional<std::filesystem::path> script;
    std::filesystem::path programPath;
};

// Parses argv; on a bad command line returns nullopt and sets `error`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
const char* usage();

// Prints every record as it is written (source, event ID, type, text,
// separated by tabs) and counts the arrivals the worker has finished.
class PrintedEventLog {
public:
    explicit PrintedEventLog(StandardOutput& out) : out_(out) {}

    std::unique_ptr<EventLogWriter> writerFor(std::u16string_view source);

    // Blocks until the worker has finished `arrivals` arrivals in all.
    void waitForFinishedArrivals(int arrivals);

private:
    class Writer;
    void print(std::u16string_view source, std::uint32_t id, EventType type,
               const std::u16string& text);

    StandardOutput& out_;
    std::mutex mutex_;
    std::condition_variable finished_;
    int finishedArrivals_ = 0;
};

// Pauses scaled by a factor.
class ScaledClock final : public Clock {
public:
    ScaledClock(Clock& real, double scale) : real_(real), scale_(scale) {}
    void sleep(std::uint32_t milliseconds) override;

private:
    Clock& real_;
    double scale_;
};

// Runs the whole program; returns the exit code.
int runSimulation(const Options& options);

}  // namespace n4::simulate
