/*
 * Converts text to UTF-8 and writes it to descriptor 1 under a mutex, so writes from concurrent
 * callers do not interleave.
 */
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "common/utf.hpp"
#include "platform/standard_output.hpp"

namespace n4 {

namespace {

class PosixStandardOutput final : public StandardOutput {
public:
    void write(std::u16string_view text) override {
        const std::string bytes = toUtf8(text);
        std::lock_guard lock(mutex_);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // An error other than EINTR, or zero bytes written, drops the rest; a partial write
            // loops on from done.
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::mutex mutex_;
};

}  // namespace

StandardOutput& processStandardOutput() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* output = new PosixStandardOutput;
    return *output;
}

}  // namespace n4
