// What only the Linux platform layer does: decoding by the locale's character
// set, reaping the tool's processes, and the real dfu-util as the tool.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <fstream>
#include <string>
#include <thread>

#include "road_rig.hpp"

namespace n4::test {
namespace {

class LocaleGuard {
public:
    LocaleGuard() : saved_(std::setlocale(LC_CTYPE, nullptr)) {}
    ~LocaleGuard() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    std::string saved_;
};

TEST(LinuxToolTextTest, DecodesByTheLocalesCharacterSet) {
    ToolProcesses& tools = systemToolProcesses();
    LocaleGuard guard;
    {
        SCOPED_TRACE("C locale: ASCII");
        ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
        EXPECT_EQ(tools.decodeToolText("a\xe4 b\xc3\xa4"), u"a\uFFFD b\uFFFD\uFFFD");
    }
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    {
        SCOPED_TRACE("UTF-8 locale");
        EXPECT_EQ(tools.decodeToolText("Ger\xc3\xa4t \xe2\x9c\x93"), u"Ger\u00e4t \u2713");
        EXPECT_EQ(tools.decodeToolText("a\xff"
                                       "b\xe2\x9c"),
                  u"a\uFFFDb\uFFFD\uFFFD");
    }
}

// Children of this process that have exited and not been waited for.
int zombieChildren() {
    int zombies = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        int pid = 0;
        while (children >> pid) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos && line.compare(close, 4, ") Z ") == 0) ++zombies;
        }
    }
    return zombies;
}

TEST_F(UpgradeRoad, FinishedToolsAreReaped) {
    attach({});
    auto engine = arrival();
    ASSERT_EQ(engine->initDfuDevList(), kResultListed);
    ASSERT_EQ(engine->doUpgrade(), kResultNotDone);
    // The reaping happens on its own thread as each tool exits: allow it a
    // moment, as a real process exit takes one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (zombieChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(zombieChildren(), 0);
}

TEST_F(UpgradeRoad, RealDfuUtilWithoutDeviceListsTwiceAndGivesUp) {
    const std::filesystem::path realTool = "/usr/bin/dfu-util";
    if (!std::filesystem::exists(realTool)) GTEST_SKIP() << "dfu-util is not installed";
    std::filesystem::remove(folder.tool());
    std::filesystem::copy_file(realTool, folder.tool());

    auto engine = arrival();
    ASSERT_EQ(engine->initDfuDevList(), kResultListed);
    EXPECT_EQ(engine->updev.mode, kModeNotSeen);
    EXPECT_TRUE(logged(u"analyseBuffer updev.mode 2"));
    EXPECT_EQ(engine->doUpgrade(), kResultNotDone);
    EXPECT_EQ(engine->updev.mode, kModeNotSeen);
    EXPECT_EQ(loggedStartingWith(u"doCmd updev.mode 2 cmdline is "), 2u);
    EXPECT_EQ(loggedStartingWith(u"handlePipeInfo updev.mode 2 strOutput= dfu-util 0.11\n"), 2u);
    EXPECT_TRUE(pauses().empty());
}

}  // namespace
}  // namespace n4::test
