// dfu-sim: stands at dfu-util's path in tests and answers like Debian's
// dfu-util 0.11 would with the devices of the state file attached.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dfusim {

// Everything a run touches outside its state folder.
struct SimIo {
    std::function<void(std::string_view)> writeOut;  // standard output
    std::function<void(std::string_view)> writeErr;  // standard error
    std::function<std::string()> readStdin;          // for `-D -`
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Unbuffered binary standard streams (each write is flushed so that output
// and error interleave as written when both go to one pipe) and a real sleep.
SimIo standardIo();

// The folder of the state file and journal: simDirUtf8 when set and not
// empty, else the folder of argsUtf8[0] (the current folder if it has none).
std::filesystem::path simFolder(const std::vector<std::string>& argsUtf8,
                                const std::optional<std::string>& simDirUtf8);

// One run of the tool. argsUtf8 is argv as received, argv[0] included, in
// UTF-8; simDirUtf8 is the value of DFU_SIM_DIR if that is set. Returns the
// process exit code.
int runDfuSim(const std::vector<std::string>& argsUtf8,
              const std::optional<std::string>& simDirUtf8, const SimIo& io);

}  // namespace dfusim
