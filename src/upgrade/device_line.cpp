// Reading one device line of the tool's listing into updev, and deciding
// whether the package is newer than the device's firmware.
#include <algorithm>

#include "common/text.hpp"
#include "upgrade/dfu_tool_contract.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {

namespace {

// The mode word counts only where its first occurrence is not at the very
// start of the line.
bool holdsModeWord(std::u16string_view line, std::u16string_view word) {
    // A line that begins with the word yields false even if the word appears again later, because
    // only the first match is checked.
    const std::size_t at = findText(line, word);
    return at != std::u16string_view::npos && at >= 1;
}

std::u16string decimal(std::int32_t n) { return formatMessage(u"%d", {n}); }

}  // namespace

// With the line ver=0102,cfg=1 the key cfg= gives 1 and ver= gives 0102. A value at the end of the
// line keeps everything up to the line's end.
std::u16string getKeyValue(std::u16string line, std::u16string_view key) {
    const std::size_t at = findText(line, key);
    if (at == std::u16string::npos) return {};
    const std::u16string_view tail = std::u16string_view(line).substr(at + key.size());
    return std::u16string(tail.substr(0, tail.find(u',')));
}

void N4UpgradeProcess::initDev(std::u16string devData) {
    info(u"initDev devData= %s", devData);
    info(u"enter initDev 1");

    const std::u16string active = getKeyValue(devData, dfu::kKeyActive);
    // Only the exact value 0 stops here. A missing active= key gives an empty value, and the line
    // is still parsed.
    if (compareOrdinal(active, u"0") == 0) {
        info(u"current config is not active. Its value is  %s", active);
        return;
    }

    // Runtime is tested first, so a line holding both words counts as runtime mode. A line with
    // neither leaves updev.mode as it was.
    if (holdsModeWord(devData, dfu::kRuntimeWord)) {
        updev.mode = kModeRuntime;
        echoLine(u"updev.mode is " + decimal(updev.mode));
        info(u"updev.mode is  %d", updev.mode);
    } else if (holdsModeWord(devData, dfu::kDfuWord)) {
        updev.mode = kModeDfu;
        echoLine(u"updev.mode is " + decimal(updev.mode));
    } else {
        echoLine(u"The status of the device is unkown. Its value is " + devData);
        return;
    }

    updev.version = trimCrtSpace(getKeyValue(devData, dfu::kKeyVersion));
    // A failed version check returns before cfgId and sn are read and leaves needsUpgrade
    // unchanged, so a value set by an earlier line stays.
    if (!checkVersion(updev.version)) return;
    needsUpgrade = true;

    updev.cfgId = readWtoi(getKeyValue(devData, dfu::kKeyConfig));
    echoLine(u"updev.cfgId is " + decimal(updev.cfgId));
    info(u"initDev updev.cfgId= %d", updev.cfgId);

    std::u16string serial = getKeyValue(devData, dfu::kKeySerial);
    // The quotes are stripped before the trim, so the trim works on the text that was inside them.
    std::erase(serial, u'"');
    updev.sn = trimCrtSpace(serial);
    info(u"initDev updev.sn= %s", updev.sn);
    echoLine(u"updev.sn is " + updev.sn);

    info(u"leave initDev");
}

bool N4UpgradeProcess::checkVersion(std::u16string version) {
    if (forceUpgrade) {
        info(u"Force upgrade flag is set - don't check SW REV!");
        return true;
    }
    if (version.empty()) {
        info(u"curDev.version is null");
        return false;
    }
    info(u"curDev.version is %s targetVersion is %s", version, targetVersion);
    // The comparison is ordinal text comparison: target 0103 against device 0102 returns true,
    // while an equal version falls through to false.
    if (compareOrdinal(targetVersion, version) > 0) return true;
    info(u"The device is running same or newer version");
    return false;
}

}  // namespace n4
