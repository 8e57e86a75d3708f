// The upgrade step of one arrival: list once more for a device not seen,
// leave a current device alone, detach one in runtime mode, download to one
// in DFU mode.
#include "upgrade/tool_commands.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {

std::int32_t N4UpgradeProcess::doUpgrade() {
    if (updev.mode == kModeNotSeen) {
        info(u"updev.mode is  %d retry is %d", updev.mode, std::int32_t{retry ? 1 : 0});
        if (retry) {
            report(EventType::kError, u"Cannot init the device. Upgrade failed!");
            return kResultNotDone;
        }
        // The device may have been between enumerations: one more look. What
        // it finds is left for the next arrival to act on.
        retry = true;
        (void)initDfuDevList();
        return kResultNotDone;
    }
    if (!needsUpgrade) {
        info(u"return for latest build!");
        return kResultUpToDate;
    }
    info(u"starting doUpgrade ");
    echoLine(updev.version + u" ");

    auto pipe = platform_.tools.createPipe();
    if (!pipe) {
        platform_.out.write(u"CreatePipe Failed!");
        return kResultNotDone;
    }

    if (updev.mode == kModeRuntime) {
        // The detach runs through a pipe of its own.
        pipe.reset();
        (void)doDevDetach(updev);
        updev.mode = kModeDfu;
        platform_.clock.sleep(kAfterDetachSleepMs);
        return kResultDetached;
    }

    const std::u16string cmdline = downloadCommandLine(installFolder_, packageName);
    info(u"cmdline is %s", cmdline);
    // Leaving the scope closes both ends.
    if (doCmd(cmdline, *pipe->write, kDownloadPauseMs) < 0) return kResultFailed;
    pipe->write.reset();
    handlePipeInfo(std::move(pipe->read), kAnalyseDownload);
    info(u"N4UpdateResult is %d", N4UpdateResult);
    return N4UpdateResult;
}

}  // namespace n4
