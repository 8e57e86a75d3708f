// Reading what one run of the DFU tool printed: the device lines of a listing
// or detach go to initDev, a download's lines decide N4UpdateResult.
#include <stdexcept>

#include "common/text.hpp"
#include "upgrade/dfu_tool_contract.hpp"
#include "upgrade/upgrade_process.hpp"

namespace n4 {

// Example with a line-feed delimiter and the text a, LF, LF, b: position 0 returns a and sets
// position 2. The next call skips the empty line, returns b and sets 5. The call after that finds
// nothing and sets -1.
std::u16string tokenize(std::u16string_view text, std::u16string_view delimiters,
                        std::int64_t& position) {
    if (position < 0) throw std::invalid_argument("tokenize: negative position");
    const auto from = static_cast<std::size_t>(position);
    const std::size_t begin =
        from < text.size() ? text.find_first_not_of(delimiters, from) : std::u16string_view::npos;
    if (begin == std::u16string_view::npos) {
        position = -1;
        return {};
    }
    std::size_t end = text.find_first_of(delimiters, begin);
    if (end == std::u16string_view::npos) end = text.size();
    // When the last token runs to the end of the text, the position lands one past the end.
    // Callers stop once the position is no longer below the length.
    position = static_cast<std::int64_t>(end) + 1;
    return std::u16string(text.substr(begin, end - begin));
}

void N4UpgradeProcess::analyseBuffer(std::u16string strOutput, std::int32_t analysisType) {
    static constexpr std::u16string_view kLineFeed = u"\n";
    const auto length = static_cast<std::int64_t>(strOutput.size());
    std::int64_t position = 0;
    // The first line is the tool's banner and never examined.
    (void)tokenize(strOutput, kLineFeed, position);

    // A trailing line feed leaves the position equal to the length, which also ends the loop.
    while (position >= 0 && position < length) {
        const std::u16string strTmp = tokenize(strOutput, kLineFeed, position);
        info(u"analyseBuffer strTmp= %s", strTmp);

        // For download output, the first line after the banner that holds either marker decides
        // the result. Each line without a marker sets failed and the scan goes on. If there are no
        // lines at all, N4UpdateResult keeps its previous value.
        if (analysisType == kAnalyseDownload) {
            if (containsText(strTmp, dfu::kDownloadDoneMarker)) {
                info(u"analyseBuffer Upgrade check SUCCESS: strTmp=%s", strTmp);
                N4UpdateResult = kResultSucceeded;
                return;
            }
            if (containsText(strTmp, dfu::kDfuErrorStateMarker)) {
                info(u"analyseBuffer Upgrade check ERROR: strTmp=%s", strTmp);
                N4UpdateResult = kResultFailed;
                return;
            }
            platform_.out.write(u"Can't find 'Done!' in " + strTmp);
            info(u" Can't find 'Done!' in %s", strTmp);
            N4UpdateResult = kResultFailed;
        } else if (analysisType == kAnalyseListing || analysisType == kAnalyseDetach) {
            // Every device line of either identifier goes to initDev, so with several N4s a later
            // line can overwrite what an earlier one set in updev.
            if (containsText(strTmp, dfu::kRuntimeDeviceMarker) ||
                containsText(strTmp, dfu::kDfuDeviceMarker)) {
                initDev(strTmp);
            }
        }
    }
    info(u"analyseBuffer updev.mode %d", updev.mode);
}

}  // namespace n4
