#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/format.hpp"
#include "common/text.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {

namespace {

// A package whose name holds this is kept only while no other kind exists.
constexpr std::u16string_view kZipPackageMark = u".zip.dfu";

}  // namespace

std::int32_t N4UpgradeProcess::initUpgradeInfo(std::u16string folder) {
    const std::u16string pattern = folder + u"*.dfu";
    info(u"initUpgradeInfo packageList= %s", pattern);
    const auto found = platform_.packages.findPackages(pattern);
    if (!found || found->empty()) {
        info(u"initUpgradeInfo File not found %s!", pattern);
        return -1;
    }
    std::vector<std::u16string> packageList;
    for (const auto& name : *found) {
        info(u"adding %s to the unsorted list", name);
        packageList.push_back(name);
    }
    const std::vector<TimedPackage> timed = sortByFileTime(packageList, folder);
    packageList.clear();
    for (const auto& package : timed) {
        info(u"adding %s to the sorted list", package.name);
        packageList.push_back(package.name);
    }
    packageName = chooseFile(packageList, folder);
    return readTargetVersion(folder + packageName);
}

std::vector<TimedPackage> N4UpgradeProcess::sortByFileTime(const std::vector<std::u16string>& names,
                                                           const std::u16string& folder) {
    std::vector<TimedPackage> timed;
    timed.reserve(names.size());
    for (const auto& name : names) {
        timed.push_back({name, platform_.packages.creationTime(folder + name)});
    }
    // Stable: packages of equal time (two whose times cannot be read, among
    // them) keep the search's order however many there are.
    std::stable_sort(timed.begin(), timed.end(), [](const TimedPackage& a, const TimedPackage& b) {
        return a.creationTime < b.creationTime;
    });
    return timed;
}

std::u16string N4UpgradeProcess::chooseFile(const std::vector<std::u16string>& names,
                                            const std::u16string& folder) {
    if (names.empty()) return {};
    const std::u16string& last = names.back();
    std::u16string choice = names.front();
    for (const auto& f : names) {
        std::optional<std::u16string> discarded;
        if (containsText(choice, kZipPackageMark)) {
            // An oldest package of this kind is f itself at the first step, so
            // it is discarded (and deleted) there and once more at the next.
            discarded = std::exchange(choice, f);
        } else if (containsText(f, kZipPackageMark)) {
            discarded = f;
        } else {
            const int order = compareOrdinal(choice, f);
            if (order > 0) {
                discarded = f;
            } else if (order < 0) {
                discarded = std::exchange(choice, f);
            }
        }
        if (compareOrdinal(f, last) == 0) {
            // The name discarded at the last step stays on disk.
            info(u"use file  %s ", folder + choice);
        } else if (discarded) {
            info(u"file delete  %s ", folder + *discarded);
            (void)platform_.packages.deleteFile(folder + *discarded);
        }
    }
    return choice;
}

std::int32_t N4UpgradeProcess::readTargetVersion(const std::u16string& path) {
    const PackageTail tail = platform_.packages.readTail(path);
    if (!tail.opened) {
        info(u"_wfopen failed!!");
        return -1;
    }
    // bcdDevice: the first field of the DFU suffix, little-endian.
    const std::uint32_t bcdDevice = tail.bytes[0] | (std::uint32_t{tail.bytes[1]} << 8);
    targetVersion = formatMessage(u"%04x", {bcdDevice});
    info(u"get targetVersion is %s!", targetVersion);
    if (!tail.closed) {
        info(u"fclose failed!!");
        return -1;
    }
    return 1;
}

}  // namespace n4
