#include "upgrade/tool_commands.hpp"

#include "common/command_line_args.hpp"
#include "common/format.hpp"
#include "upgrade/dfu_tool_contract.hpp"

namespace n4 {

namespace {

// The tool's path is the program name of the command line, which the C
// runtime reads without backslash escapes: plain quotes keep the install
// folder's blanks inside it.
std::u16string quotedToolPath(std::u16string_view installFolder) {
    std::u16string path(1, u'"');
    path += installFolder;
    path += toolFileName();
    path += u'"';
    return path;
}

// The tokens joined by one blank each.
std::u16string joined(std::initializer_list<std::u16string_view> tokens) {
    std::u16string line;
    for (const auto token : tokens) {
        if (!line.empty()) line += u' ';
        line += token;
    }
    return line;
}

}  // namespace

std::u16string listingCommandLine(std::u16string_view installFolder) {
    return joined({quotedToolPath(installFolder), dfu::kOptionList});
}

std::u16string detachCommandLine(std::u16string_view installFolder, const UpgradeDevice& device) {
    return joined({quotedToolPath(installFolder), dfu::kOptionDevice, dfu::kDeviceFilter,
                   dfu::kOptionSerial, quoteArgument(device.sn), dfu::kOptionConfig,
                   formatMessage(u"%d", {device.cfgId}), dfu::kOptionDetach});
}

std::u16string downloadCommandLine(std::u16string_view installFolder,
                                   std::u16string_view packageName) {
    std::u16string packagePath(installFolder);
    packagePath += packageName;
    return joined({quotedToolPath(installFolder), dfu::kOptionDevice, dfu::kDeviceFilter,
                   dfu::kOptionDownload, quoteArgument(packagePath)});
}

}  // namespace n4
