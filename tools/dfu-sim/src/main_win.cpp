// Entry point on Windows. wmain (linked with -municode) receives the command
// line as the C runtime split it, in UTF-16, so arguments outside the ANSI
// code page arrive intact; they are handed on as UTF-8.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dfusim/dfu_sim.hpp"
#include "dfusim/text_codec.hpp"

namespace {

std::string toUtf8(const wchar_t* text) {
    std::u16string units;
    for (; *text != L'\0'; ++text) units.push_back(static_cast<char16_t>(*text));
    return dfusim::utf16ToUtf8(units);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Text mode would turn every LF into CR LF and stop stdin at Ctrl-Z; the
    // tool's bytes must reach the pipe exactly as dfu-util writes them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(toUtf8(argv[i]));
    const wchar_t* simDir = _wgetenv(L"DFU_SIM_DIR");
    return dfusim::runDfuSim(args,
                             simDir ? std::optional<std::string>(toUtf8(simDir)) : std::nullopt,
                             dfusim::standardIo());
}
