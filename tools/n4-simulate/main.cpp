// n4-simulate: shows the service's whole upgrade road of an N4 against the
// stand-in DFU tool, printing every event record as it is written.
#include <string>
#include <vector>

#include "common/utf.hpp"
#include "platform/standard_output.hpp"
#include "road.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    const auto options = n4::simulate::parseOptions(args, error);
    if (!options) {
        // No error: help was asked for.
        n4::processStandardOutput().write(
            n4::fromUtf8((error.empty() ? "" : error + "\n") + n4::simulate::usage()));
        return error.empty() ? 0 : 2;
    }
    return n4::simulate::runSimulation(*options);
}
