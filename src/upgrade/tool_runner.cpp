// Running one command of the DFU tool: start it hidden with its output on a
// pipe, then read everything it prints and hand that to the analysis.
#include <array>

#include "upgrade/upgrade_process.hpp"

namespace n4 {

namespace {

constexpr std::size_t kReadBufferSize = 4096;

}  // namespace

std::int32_t N4UpgradeProcess::doCmd(const std::u16string& cmdline, PipeWriteEnd& output,
                                     std::uint32_t pauseMs) {
    info(u"doCmd updev.mode %d cmdline is %s, sleep %d", updev.mode, cmdline, pauseMs);
    if (!platform_.tools.startHidden(cmdline, output)) {
        info(u"CreateProcess Failed!");
        return -1;
    }
    // A device in DFU mode is being written: the tool gets its time before
    // anyone reads what it prints.
    if (updev.mode == kModeDfu) {
        info(u"doCmd enter sleep");
        platform_.clock.sleep(pauseMs);
        info(u"doCmd end sleep");
    }
    return 0;
}

void N4UpgradeProcess::handlePipeInfo(std::unique_ptr<PipeReadEnd> input,
                                      std::int32_t analysisType) {
    // One byte more than is ever read, so every chunk ends in a zero byte.
    std::array<char, kReadBufferSize> buffer{};
    std::u16string strOutput;
    while (input->read(std::span(buffer.data(), kReadBufferSize - 1))) {
        // The text of a chunk ends at its first zero byte, whatever the count read.
        strOutput += platform_.tools.decodeToolText(std::string_view(buffer.data()));
        buffer.fill(0);
        platform_.clock.sleep(kPipeReadPauseMs);
    }
    info(u"handlePipeInfo updev.mode %d strOutput= %s", updev.mode, strOutput);
    analyseBuffer(strOutput, analysisType);
    input.reset();
}

}  // namespace n4
