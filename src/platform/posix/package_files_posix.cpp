#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/utf.hpp"
#include "platform/package_files.hpp"
#include "platform/package_tail_stdio.hpp"

namespace n4 {

namespace {

// Seconds from 1 January 1601 to 1 January 1970, and FILETIME units per second.
constexpr std::int64_t kFileTimeEpochOffsetSeconds = 11644473600;
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;

// The bytes of a UTF-16 path. nullopt for a path that no name read from a
// directory can produce: an unpaired surrogate would come out as U+FFFD and a
// zero would end the path early, either way naming some other file.
std::optional<std::string> nativePath(std::u16string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        if (c == 0) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return toUtf8(path);
}

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// The directory search's match: `*` takes any run of code units, `?` one, and
// ASCII letters match either case, as the Windows search treats "*.dfu".
bool matchesPattern(std::u16string_view name, std::u16string_view pattern) {
    std::size_t n = 0, p = 0;
    std::size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

class PosixPackageFiles final : public PackageFiles {
public:
    std::optional<std::vector<std::u16string>> findPackages(
        const std::u16string& pattern) override {
        const std::size_t slash = pattern.rfind(u'/');
        const std::u16string folder =
            slash == std::u16string::npos ? std::u16string(u".") : pattern.substr(0, slash + 1);
        const std::u16string_view namePattern =
            std::u16string_view(pattern).substr(slash == std::u16string::npos ? 0 : slash + 1);
        const auto nativeFolder = nativePath(folder);
        if (!nativeFolder) return std::nullopt;
        const std::unique_ptr<DIR, DirCloser> dir(::opendir(nativeFolder->c_str()));
        if (!dir) return std::nullopt;
        std::vector<std::u16string> names;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view bytes(entry->d_name);
            if (!isValidUtf8(bytes)) continue;
            std::u16string name = fromUtf8(bytes);
            if (matchesPattern(name, namePattern)) names.push_back(std::move(name));
        }
        if (names.empty()) return std::nullopt;
        return names;
    }

    FileTime creationTime(const std::u16string& path) override {
        const auto native = nativePath(path);
        if (!native) return 0;
        // The open for writing is the check that Windows makes: a package the
        // service may not write to, or a directory, gives no time.
        const FileDescriptor fd(
            ::open(native->c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) return 0;
        struct statx info {};
        if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0) return 0;
        if ((info.stx_mask & STATX_BTIME) == 0) return 0;
        const std::int64_t seconds = info.stx_btime.tv_sec + kFileTimeEpochOffsetSeconds;
        if (seconds < 0) return 0;
        return static_cast<std::uint64_t>(seconds) * kFileTimeUnitsPerSecond +
               info.stx_btime.tv_nsec / 100;
    }

    bool deleteFile(const std::u16string& path) override {
        const auto native = nativePath(path);
        return native && ::unlink(native->c_str()) == 0;
    }

    PackageTail readTail(const std::u16string& path) override {
        PackageTail tail;
        const auto native = nativePath(path);
        if (!native) return tail;
        // fopen alone would open a directory, and would wait for a writer on a
        // FIFO; only a regular file is a package to read.
        FileDescriptor fd(::open(native->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) return tail;
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return tail;
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
        std::FILE* file = ::fdopen(fd.get(), "rb");
        if (file == nullptr) return tail;
        fd.release();
        return readTailAndClose(file);
    }
};

}  // namespace

PackageFiles& systemPackageFiles() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* files = new PosixPackageFiles;
    return *files;
}

}  // namespace n4
