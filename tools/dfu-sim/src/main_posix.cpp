// Entry point on POSIX systems: argv and the environment are already UTF-8.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dfusim/dfu_sim.hpp"
#include "dfusim/sim_state.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const char* simDir = std::getenv(dfusim::kSimDirVariable);
    return dfusim::runDfuSim(args, simDir ? std::optional<std::string>(simDir) : std::nullopt,
                             dfusim::standardIo());
}
