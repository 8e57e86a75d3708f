// The tool-process contract on the real platform layer, with the stand-in
// DFU tool as the child.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "road_rig.hpp"
#include "upgrade/tool_commands.hpp"

namespace n4::test {
namespace {

// Starts `commandLine` and reads everything it prints, as the engine does.
std::optional<std::u16string> runTool(const std::u16string& commandLine) {
    ToolProcesses& tools = systemToolProcesses();
    auto pipe = tools.createPipe();
    if (!pipe) return std::nullopt;
    if (!tools.startHidden(commandLine, *pipe->write)) return std::nullopt;
    pipe->write.reset();
    std::string bytes;
    std::array<char, 4095> buffer;
    while (const auto n = pipe->read->read(buffer)) bytes.append(buffer.data(), *n);
    return tools.decodeToolText(bytes);
}

TEST(ToolProcessesTest, OutputAndErrorShareThePipeUntilTheToolExits) {
    // Blanks in the tool's path: the quotes keep it one program name.
    InstallFolder folder("Vexa N4 Services");
    std::filesystem::copy_file(kDfuSimPath, folder.tool());
    dfusim::SimState{}.save(folder.path() / dfusim::kStateFileName);

    const auto text =
        runTool(detachCommandLine(folder.text(), {u"0102", 1, u"WRONG SERIAL", kModeRuntime}));
    ASSERT_TRUE(text);
    // The banner goes to standard output, the refusal to standard error.
    EXPECT_TRUE(text->starts_with(u"dfu-util 0.11\n"));
    EXPECT_NE(text->find(u"dfu-util: No DFU capable USB device available"), std::u16string::npos);
    EXPECT_EQ(dfusim::readJournal(folder.path() / dfusim::kJournalFileName),
              (std::vector<dfusim::JournalEntry>{
                  {"-d", "6a3c:7150,6a3c:7151", "-S", "WRONG SERIAL", "-c", "1", "-e"}}));
}

TEST(ToolProcessesTest, AMissingToolDoesNotStart) {
    InstallFolder folder;
    ToolProcesses& tools = systemToolProcesses();
    auto pipe = tools.createPipe();
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(tools.startHidden(listingCommandLine(folder.text()), *pipe->write));
}

TEST(ToolProcessesTest, DecodingKeepsAsciiAndDropsNoByte) {
    ToolProcesses& tools = systemToolProcesses();
    std::string ascii;
    for (int b = 1; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
    EXPECT_EQ(tools.decodeToolText(ascii), fromUtf8(ascii));
    EXPECT_EQ(tools.decodeToolText(""), u"");
    for (int b = 0x80; b <= 0xff; ++b) {
        SCOPED_TRACE(b);
        const std::string bytes{'<', static_cast<char>(b), '>'};
        const std::u16string text = tools.decodeToolText(bytes);
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.front(), u'<');
        EXPECT_EQ(text.back(), u'>');
    }
}

}  // namespace
}  // namespace n4::test
