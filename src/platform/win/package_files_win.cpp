#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/package_files.hpp"
#include "platform/package_tail_stdio.hpp"
#include "platform/win/scoped_handle.hpp"
#include "platform/win/wide.hpp"

namespace n4 {

namespace {

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (valid()) FindClose(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool endsWithDfu(const std::u16string& name) {
    static constexpr std::u16string_view kExtension = u".dfu";
    if (name.size() < kExtension.size()) return false;
    for (std::size_t i = 0; i < kExtension.size(); ++i) {
        char16_t c = name[name.size() - kExtension.size() + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

class WinPackageFiles final : public PackageFiles {
public:
    std::optional<std::vector<std::u16string>> findPackages(
        const std::u16string& pattern) override {
        WIN32_FIND_DATAW data{};
        const FindHandle search(FindFirstFileW(win::wide(pattern), &data));
        if (!search.valid()) return std::nullopt;
        // Entries are taken as the search reports them: a directory whose name
        // matches is a package too. But the search also matches the 8.3 short
        // name, so "fw.dfu_old" or "fw.dfux" (short name FW~1.DFU) would come
        // back as packages, be chosen by name over the real ones and have
        // those deleted: only names that themselves end in ".dfu" count.
        std::vector<std::u16string> names;
        do {
            std::u16string name = win::fromWide(data.cFileName);
            if (endsWithDfu(name)) names.push_back(std::move(name));
        } while (FindNextFileW(search.get(), &data));
        if (names.empty()) return std::nullopt;
        return names;
    }

    FileTime creationTime(const std::u16string& path) override {
        const win::ScopedHandle file(CreateFileW(win::wide(path), GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                 nullptr));
        if (!file.valid()) return 0;
        FILETIME created{};
        (void)GetFileTime(file.get(), &created, nullptr, nullptr);
        return (static_cast<FileTime>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }

    bool deleteFile(const std::u16string& path) override {
        return DeleteFileW(win::wide(path)) != 0;
    }

    PackageTail readTail(const std::u16string& path) override {
        std::FILE* file = _wfopen(win::wide(path), L"rb");
        if (file == nullptr) return PackageTail{};
        return readTailAndClose(file);
    }
};

}  // namespace

PackageFiles& systemPackageFiles() {
    // Never destroyed: threads that outlive main may still use it.
    static auto* files = new WinPackageFiles;
    return *files;
}

}  // namespace n4
