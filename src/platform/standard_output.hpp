// Contract: the process's standard output, the one path for every echo line
// and diagnostic text the system prints.
#pragma once

#include <string_view>

namespace n4 {

class StandardOutput {
public:
    virtual ~StandardOutput() = default;

    // Writes `text` as it stands (line breaks are the caller's, as "\n") and
    // flushes. Writes from any thread reach the stream whole and in the order
    // of the calls. Failures are ignored: standard output may be closed.
    virtual void write(std::u16string_view text) = 0;
};

// The real standard output. Linux: UTF-8 bytes. Windows: a console gets the
// text through WriteConsoleW so every character shows; a file or pipe gets
// UTF-8 bytes, with "\n" written as "\r\n" as a text-mode stream would.
StandardOutput& processStandardOutput();

}  // namespace n4
