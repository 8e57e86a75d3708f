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

    // An anonymous pipe for one command. Windows: both ends inheritable
    // (the child inherits every inheritable handle). Linux: both ends
    // close-on-exec; the child gets the write end from startHidden alone.
    // nullopt on failure.
    virtual std::optional<ToolPipe> createPipe() = 0;

    // Starts `commandLine` (a Windows command line whose first token is the
    // tool's quoted full path) as a hidden process with standard output and
    // standard error on `output`. Does not wait for it and keeps no handle
    // of it (Linux: a thread of its own reaps it when it exits). false when
    // the process could not be created.
    virtual bool startHidden(const std::u16string& commandLine, PipeWriteEnd& output) = 0;

    // Converts the tool's bytes from the system's 8-bit character set (the
    // thread's ANSI code page on Windows, the locale's on Linux) to UTF-16.
    // Bytes that cannot be converted become U+FFFD. All of `bytes` is
    // converted; cutting the text at a zero byte is the caller's business.
    virtual std::u16string decodeToolText(std::string_view bytes) = 0;
};

// The tool's file name in the install folder on this platform: "dfu-util.exe"
// on Windows, "dfu-util" on Linux.
std::u16string_view toolFileName();

// The real implementation. Windows: CreatePipe, CreateProcessW, ReadFile and
// MultiByteToWideChar(CP_THREAD_ACP). Linux: a pipe whose parent ends are
// not inherited, posix_spawn with the command line split as the Microsoft C
// runtime splits it (arguments passed as UTF-8), the child reaped when it
// exits, and the output decoded from the locale's character set.
ToolProcesses& systemToolProcesses();

}  // namespace n4
