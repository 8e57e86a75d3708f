/*
 * Checks formatMessage, a printf-like formatter that takes a UTF-16 pattern and a braced list of
 * typed arguments and returns at most 255 code units. The cases cover %s, %d and %u, and hex with
 * width, zero fill and the l, h and hh size letters. They also cover what is inserted for a
 * missing or wrongly typed argument, where the cut falls, including inside a surrogate pair, and
 * that the cost does not grow with the length of an argument.
 */
#include "common/format.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/utf.hpp"

namespace n4 {
namespace {

TEST(FormatTest, Conversions) {
    const std::u16string serial = u"K7M2P9Q4";
    EXPECT_EQ(formatMessage(u"initDev updev.sn= %s", {serial}), u"initDev updev.sn= K7M2P9Q4");
    EXPECT_EQ(formatMessage(u"updev.mode is  %d retry is %d", {2, 0}),
              u"updev.mode is  2 retry is 0");
    // -2147483647 - 1 writes the smallest 32-bit int without an out-of-range literal, and it must
    // print with its sign.
    EXPECT_EQ(formatMessage(u"%d", {-2147483647 - 1}), u"-2147483648");
    EXPECT_EQ(formatMessage(u"%u", {std::uint32_t{4294967295u}}), u"4294967295");
    EXPECT_EQ(formatMessage(u"%08lX", {std::uint32_t{0x5C2E91B7}}), u"5C2E91B7");
    EXPECT_EQ(formatMessage(u"%08lX", {std::uint32_t{0xAB}}), u"000000AB");
    EXPECT_EQ(formatMessage(u"%04hX", {std::uint16_t{0xF4A}}), u"0F4A");
    EXPECT_EQ(formatMessage(u"%02hhX", {std::uint8_t{0x5}}), u"05");
    // h and hh narrow as the C runtime does when it reads a promoted argument.
    EXPECT_EQ(formatMessage(u"%04hX", {std::uint32_t{0x12345}}), u"2345");
    // 0x1FF keeps only its low 8 bits, 0xFF.
    EXPECT_EQ(formatMessage(u"%02hhX", {std::uint32_t{0x1FF}}), u"FF");
    // A width without a flag pads on the left, but '%-d' is not taken as a conversion, so it is
    // copied as it stands and the 1 goes unused.
    EXPECT_EQ(formatMessage(u"%3d|%-d", {7, 1}), u"  7|%-d");
    EXPECT_EQ(formatMessage(u"100%% sure", {}), u"100% sure");
    EXPECT_EQ(formatMessage(u"plain text, no conversions", {}), u"plain text, no conversions");
}

// One 32-bit, two 16-bit and eight 8-bit values must each zero-fill to exactly 8, 4 or 2 digits to
// form the braced dashed shape.
TEST(FormatTest, GuidMessageShape) {
    const std::u16string text = formatMessage(
        u"{%08lX-%04hX-%04hX-%02hhX%02hhX-%02hhX%02hhX%02hhX%02hhX%02hhX%02hhX}",
        {std::uint32_t{0x5C2E91B7}, std::uint16_t{0x0F4A}, std::uint16_t{0x4D38},
         std::uint8_t{0x9E}, std::uint8_t{0x61}, std::uint8_t{0xB8}, std::uint8_t{0x3F},
         std::uint8_t{0x27}, std::uint8_t{0xA4}, std::uint8_t{0xD0}, std::uint8_t{0x5C}});
    EXPECT_EQ(text, u"{5C2E91B7-0F4A-4D38-9E61-B83F27A4D05C}");
}

// A conversion with no argument left, or with an argument of the other kind, writes nothing. A
// lone trailing % and an unknown letter such as %q are copied literally.
TEST(FormatTest, MismatchedOrMissingArgumentsInsertNothing) {
    EXPECT_EQ(formatMessage(u"a%sb%dc", {}), u"abc");
    EXPECT_EQ(formatMessage(u"[%d]", {u"text"}), u"[]");
    EXPECT_EQ(formatMessage(u"[%s]", {5}), u"[]");
    EXPECT_EQ(formatMessage(u"trailing %", {}), u"trailing %");
    EXPECT_EQ(formatMessage(u"%q stays", {1}), u"%q stays");
}

// Each case formats 'x=' and an argument of the given length. 253+2 is exactly 255, 254+2 loses
// its last unit, and 298+2 loses 45.
TEST(FormatTest, KeepsAtMost255CodeUnits) {
    struct Case {
        const char* name;
        std::size_t argumentLength;
        std::size_t expectedLength;
    };
    // "x=" plus the argument.
    const Case cases[] = {
        {"253 + 2 fits whole", 253, 255},
        {"254 + 2 loses one", 254, 255},
        {"298 + 2 is cut to 255", 298, 255},
        {"short", 3, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string arg(c.argumentLength, u'a');
        const std::u16string text = formatMessage(u"x=%s", {arg});
        EXPECT_EQ(text.size(), c.expectedLength);
        EXPECT_EQ(text.substr(0, 2), u"x=");
    }
    // Text after a cut is not appended: the conversion that fills the buffer ends it.
    EXPECT_EQ(formatMessage(u"%s%d", {std::u16string(300, u'b'), 7}), std::u16string(255, u'b'));
    // A pattern with no conversions is cut at the same limit.
    EXPECT_EQ(formatMessage(std::u16string(300, u'c'), {}).size(), 255u);
}

// The cut keeps only 0xD83D, the high half of the pair, as the 255th unit. toUtf8 must still
// convert the lone unit, here into the three bytes after the 254 'a's.
TEST(FormatTest, CutInsideSurrogatePairStillConvertsToUtf8) {
    std::u16string arg(254, u'a');
    arg += u"\U0001F600";  // the pair straddles the 255th code unit
    const std::u16string text = formatMessage(u"%s", {arg});
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text.back(), char16_t(0xD83D));
    EXPECT_EQ(toUtf8(text), std::string(254, 'a') + "\xef\xbf\xbd");
}

TEST(FormatTest, HugeArgumentCostsNoMoreThanASmallOne) {
    const std::u16string huge(10 * 1024 * 1024, u'z');
    // The formatter must not walk the argument: 1000 runs over 10 MB would take
    // seconds if it did, and are far under a millisecond each when it doesn't.
    const auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (int i = 0; i < 1000; ++i) total += formatMessage(u"%s", {huge}).size();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Each run returns exactly 255 units, so 1000 runs total 255000 whatever the argument's
    // length.
    EXPECT_EQ(total, 255u * 1000u);
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

}  // namespace
}  // namespace n4
