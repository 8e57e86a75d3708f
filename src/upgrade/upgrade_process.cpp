/*
 * Builds the engine from its platform services, force flag and install folder, and writes echoed
 * text to standard output with a line feed appended.
 */
#include "upgrade/upgrade_process.hpp"

namespace n4 {

N4UpgradeProcess::N4UpgradeProcess(EnginePlatform platform, bool forceUpgrade,
                                   std::u16string installFolder)
    : forceUpgrade(forceUpgrade), platform_(platform), installFolder_(std::move(installFolder)) {}

void N4UpgradeProcess::echoLine(std::u16string_view text) {
    std::u16string line(text);
    line.push_back(u'\n');
    platform_.out.write(line);
}

}  // namespace n4
