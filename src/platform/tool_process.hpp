// Contract: running the DFU tool as a hidden child process whose standard
// output and standard error go into one anonymous pipe.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace n4 {

// The parent's end of a pipe. Destroying it closes it. Implementations are
// the platform's own; a ToolProcesses accepts only the ends it created.
class PipeEnd {
public:
    virtual ~PipeEnd() = default;
};

class PipeReadEnd : public PipeEnd {
public:
    // Reads at most buffer.size() bytes, blocking until some arrive. Returns
    // the count read; nullopt once the read fails, which is how the end of
    // the output shows: every write end is closed and the pipe is broken.
    virtual std::optional<std::size_t> read(std::span<char> buffer) = 0;
};

class PipeWriteEnd : public PipeEnd {};

struct ToolPipe {
    std::unique_ptr<PipeReadEnd> read;
    std::unique_ptr<PipeWriteEnd> write;
};

class ToolProcesses {
public:
    virtual ~ToolProcesses() = default;

    // An anonymous pipe whose ends a child can inherit. nullopt on failure.
    virtual std::optional<ToolPipe> createPipe() = 0;

    // Starts `commandLine` (a Windows command line whose first token is the
    // tool's quoted full path) as a hidden process with standard output and
    // standard error on `output`. Does not wait for it and keeps no handle
    // of it. false when the process could not be created.
    virtual bool startHidden(const std::u16string& commandLine, PipeWriteEnd& output) = 0;

    // Converts the tool's bytes from the system's 8-bit character set (the
    // thread's ANSI code page on Windows, the locale's on Linux) to UTF-16.
    // Bytes that cannot be converted become U+FFFD.
    virtual std::u16string decodeToolText(std::string_view bytes) = 0;
};

// The tool's file name in the install folder on this platform.
std::u16string_view toolFileName();

}  // namespace n4
