/*
 * Writes text to the process's standard output under a mutex, so concurrent writers do not
 * interleave. Newlines become CR LF; a console receives the UTF-16 text directly, and a redirected
 * handle receives it as UTF-8 bytes.
 */
#include <windows.h>

#include <mutex>
#include <string>

#include "common/utf.hpp"
#include "platform/standard_output.hpp"

namespace n4 {

namespace {

class WinStandardOutput final : public StandardOutput {
public:
    void write(std::u16string_view text) override {
        std::lock_guard lock(mutex_);
        // The handle is looked up on every write, so a changed standard output is picked up; if
        // none is attached, the text is dropped.
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
        std::u16string translated;
        translated.reserve(text.size());
        for (char16_t c : text) {
            if (c == u'\n') translated.push_back(u'\r');
            translated.push_back(c);
        }
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console handle, so pipes and files fall through to
        // WriteFile.
        if (GetConsoleMode(out, &mode)) {
            DWORD written = 0;
            (void)WriteConsoleW(out, translated.data(), static_cast<DWORD>(translated.size()),
                                &written, nullptr);
            return;
        }
        const std::string bytes = toUtf8(translated);
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            // A partial write is continued from where it stopped; an error or a zero-byte write
            // abandons the rest.
            if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &written, nullptr) ||
                written == 0) {
                return;
            }
            done += written;
        }
    }

private:
    std::mutex mutex_;
};

}  // namespace

StandardOutput& processStandardOutput() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* output = new WinStandardOutput;
    return *output;
}

}  // namespace n4
