// The three command lines the engine gives the DFU tool. Each starts with the
// tool's full path (the install folder followed by toolFileName()) in double
// quotes; the other tokens are separated by one blank.
#pragma once

#include <string>
#include <string_view>

#include "upgrade/upgrade_process.hpp"

namespace n4 {

// "<tool>" -l
std::u16string listingCommandLine(std::u16string_view installFolder);

// "<tool>" -d 6a3c:7150,6a3c:7151 -S "<sn>" -c <cfgId> -e
// The serial number comes from the device: it is quoted with quoteArgument,
// so whatever it holds, the tool receives it as exactly one argument.
std::u16string detachCommandLine(std::u16string_view installFolder, const UpgradeDevice& device);

// "<tool>" -d 6a3c:7150,6a3c:7151 -D "<install folder><package name>"
// The package path is quoted with quoteArgument: plain quotes for every name
// Windows allows, and one argument on Linux even for a name with quotes.
std::u16string downloadCommandLine(std::u16string_view installFolder,
                                   std::u16string_view packageName);

}  // namespace n4
