// An in-memory install folder for engine tests.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/package_files.hpp"

namespace n4::test {

// Package content whose last 16 bytes are a DFU suffix for an N4 in DFU
// mode carrying `bcdDevice` (the CRC is not filled in; nothing reads it).
inline std::vector<std::uint8_t> packageContent(std::uint16_t bcdDevice) {
    return {static_cast<std::uint8_t>(bcdDevice & 0xff),
            static_cast<std::uint8_t>(bcdDevice >> 8),
            0x51,
            0x71,
            0x3c,
            0x6a,
            0x00,
            0x01,
            'U',
            'F',
            'D',
            16,
            0,
            0,
            0,
            0};
}

class FakePackageFiles final : public PackageFiles {
public:
    struct Entry {
        std::u16string path;  // the folder followed by the name
        FileTime creationTime = 0;
        std::vector<std::uint8_t> content;
        bool opens = true;      // false: held open by a program that shares no reading
        bool closes = true;     // false: closing it after the read fails
        bool deletable = true;  // false: its deletion fails and it stays
    };

    // Entries in the order the directory search returns them.
    std::vector<Entry> entries;
    std::vector<std::u16string> deleteAttempts;

    std::optional<std::vector<std::u16string>> findPackages(
        const std::u16string& pattern) override {
        lastPattern = pattern;
        const std::u16string folder = pattern.substr(0, pattern.size() - 5);  // strip "*.dfu"
        std::vector<std::u16string> names;
        for (const auto& e : entries) {
            if (e.path.starts_with(folder)) names.push_back(e.path.substr(folder.size()));
        }
        if (names.empty()) return std::nullopt;
        return names;
    }

    FileTime creationTime(const std::u16string& path) override {
        const Entry* e = find(path);
        return e && e->opens ? e->creationTime : 0;
    }

    bool deleteFile(const std::u16string& path) override {
        deleteAttempts.push_back(path);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.path == path; });
        if (it == entries.end() || !it->deletable) return false;
        entries.erase(it);
        return true;
    }

    PackageTail readTail(const std::u16string& path) override {
        PackageTail tail;
        const Entry* e = find(path);
        if (e == nullptr || !e->opens) return tail;
        tail.opened = true;
        tail.closed = e->closes;
        const std::size_t start = e->content.size() >= 16 ? e->content.size() - 16 : 0;
        std::copy(e->content.begin() + static_cast<std::ptrdiff_t>(start), e->content.end(),
                  tail.bytes.begin());
        return tail;
    }

    std::u16string lastPattern;

private:
    const Entry* find(const std::u16string& path) const {
        for (const auto& e : entries) {
            if (e.path == path) return &e;
        }
        return nullptr;
    }
};

}  // namespace n4::test
