#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line_args.hpp"
#include "common/utf.hpp"
#include "platform/tool_process.hpp"

extern char** environ;

namespace n4 {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

class PosixReadEnd final : public PipeReadEnd {
public:
    explicit PosixReadEnd(int fd) : fd_(fd) {}

    std::optional<std::size_t> read(std::span<char> buffer) override {
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
            if (n > 0) return static_cast<std::size_t>(n);
            // 0 is the end of the output: every write end is closed.
            if (n < 0 && errno == EINTR) continue;
            return std::nullopt;
        }
    }

private:
    Descriptor fd_;
};

class PosixWriteEnd final : public PipeWriteEnd {
public:
    explicit PosixWriteEnd(int fd) : fd_(fd) {}
    int fd() const { return fd_.get(); }

private:
    Descriptor fd_;
};

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    ~SpawnFileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    bool dup2(int from, int to) {
        ok_ = ok_ && posix_spawn_file_actions_adddup2(&actions_, from, to) == 0;
        return ok_;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

// Waits for the child on a thread of its own, so it never lingers as a zombie
// and the reader never waits for anything but the pipe: a tool may close its
// output and run on, or exit an instant after the pipe breaks.
void reapWhenDone(pid_t pid) {
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool isUtf8Codeset(const char* codeset) {
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf-8") == 0 ||
           std::strcmp(codeset, "UTF8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// `bytes` as UTF-8 through iconv from `codeset`; every byte that does not
// convert becomes one U+FFFD. false when iconv does not know the codeset.
bool convertWithIconv(const char* codeset, std::string_view bytes, std::string& utf8) {
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;

    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char out[1024];
    while (inLeft > 0) {
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        utf8.append(out, static_cast<std::size_t>(outPtr - out));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut at the end of the chunk.
        utf8 += kReplacementUtf8;
        ++in;
        --inLeft;
    }
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    utf8.append(out, static_cast<std::size_t>(outPtr - out));
    iconv_close(cd);
    return true;
}

class PosixToolProcesses final : public ToolProcesses {
public:
    std::optional<ToolPipe> createPipe() override {
        // Close-on-exec: the child gets the write end only as its standard
        // output and error, and no other program started meanwhile gets
        // either end. A stray copy of the write end would keep the reading
        // from ever ending; a stray read end would keep a tool from seeing
        // that its reader has gone.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        ToolPipe pipe;
        pipe.read = std::make_unique<PosixReadEnd>(fds[0]);
        pipe.write = std::make_unique<PosixWriteEnd>(fds[1]);
        return pipe;
    }

    bool startHidden(const std::u16string& commandLine, PipeWriteEnd& output) override {
        auto* writeEnd = dynamic_cast<PosixWriteEnd*>(&output);
        if (writeEnd == nullptr) return false;

        std::vector<std::string> args;
        for (const auto& arg : splitCommandLine(commandLine)) args.push_back(toUtf8(arg));
        if (args.empty() || args.front().empty()) return false;
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        // dup2 onto itself would leave close-on-exec set, so a write end that
        // is itself descriptor 1 or 2 (the parent's were closed) moves first.
        int fd = writeEnd->fd();
        int moved = -1;
        if (fd <= STDERR_FILENO) {
            moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) return false;
            fd = moved;
        }
        const Descriptor movedGuard(moved);

        SpawnFileActions actions;
        if (!actions.dup2(fd, STDOUT_FILENO) || !actions.dup2(fd, STDERR_FILENO)) return false;

        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
            return false;
        }
        reapWhenDone(pid);
        return true;
    }

    std::u16string decodeToolText(std::string_view bytes) override {
        const char* codeset = ::nl_langinfo(CODESET);
        if (isUtf8Codeset(codeset)) return fromUtf8(bytes);
        std::string utf8;
        if (convertWithIconv(codeset, bytes, utf8)) return fromUtf8(utf8);
        // A codeset iconv does not know: ASCII, as the C locale has it.
        std::u16string text;
        for (const unsigned char b : bytes) text.push_back(b < 0x80 ? char16_t{b} : u'\uFFFD');
        return text;
    }
};

}  // namespace

std::u16string_view toolFileName() { return u"dfu-util"; }

ToolProcesses& systemToolProcesses() {
    static PosixToolProcesses tools;
    return tools;
}

}  // namespace n4
