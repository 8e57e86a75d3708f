// Listing the DFU-capable devices, and telling an N4 in runtime mode to
// detach into DFU mode.
#include "upgrade/tool_commands.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {

std::int32_t N4UpgradeProcess::initDfuDevList() {
    if (initUpgradeInfo(installFolder_) < 0) {
        info(u"initUpgradeInfo Failed %s!", installFolder_);
        return kResultPackageDiscoveryFailed;
    }
    // Built whole rather than in a fixed buffer: a long install folder must
    // not cut the command short.
    const std::u16string cmdline = listingCommandLine(installFolder_);

    auto pipe = platform_.tools.createPipe();
    if (!pipe) {
        info(u"CreatePipe Failed!");
        return kResultNotDone;
    }
    // Leaving the scope closes both ends.
    if (doCmd(cmdline, *pipe->write, kListingPauseMs) < 0) return kResultNotDone;
    // The child has its own copy of the write end; the reading ends when
    // that one closes too.
    pipe->write.reset();
    handlePipeInfo(std::move(pipe->read), kAnalyseListing);
    return kResultListed;
}

std::int32_t N4UpgradeProcess::doDevDetach(UpgradeDevice device) {
    info(u"enter doDevDetach ");
    auto pipe = platform_.tools.createPipe();
    if (!pipe) {
        info(u"CreatePipe Failed!");
        return kResultNotDone;
    }
    const std::u16string cmdline = detachCommandLine(installFolder_, device);
    info(u"cmdline is %s", cmdline);
    if (doCmd(cmdline, *pipe->write, kDetachPauseMs) < 0) return kResultFailed;
    // The device needs the time to leave the bus. Our write end stays open
    // meanwhile, so nothing is read before the wait is over.
    platform_.clock.sleep(kDetachWaitMs);
    pipe->write.reset();
    handlePipeInfo(std::move(pipe->read), kAnalyseDetach);
    return kResultSucceeded;
}

}  // namespace n4
