/*
 * Table tests for the UTF-16 text helpers: substring search, ordinal comparison, trimming, integer
 * parsing and decimal digit lookup. Each case pins one edge, so a change in a helper shows which
 * rule moved.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace n4 {
namespace {

TEST(TextTest, SubstringSearchFindsFirstOccurrenceCaseSensitively) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::u16string_view needle;
        std::size_t at;
    };
    static constexpr std::size_t npos = std::u16string_view::npos;
    const Case cases[] = {
        {"first of two", u"DFU then DFU", u"DFU", 0},
        {"inside a word", u"inactive=0", u"active=", 2},
        {"case differs", u"done!", u"Done!", npos},
        {"empty needle", u"abc", u"", 0},
        {"empty text", u"", u"x", npos},
        {"longer needle", u"ab", u"abc", npos},
        {"beyond ASCII", u"caf\u00e9 \u00e9", u"\u00e9", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findText(c.text, c.needle), c.at);
        EXPECT_EQ(containsText(c.text, c.needle), c.at != npos);
    }
}

// compareOrdinal compares 16-bit code units as unsigned values and ranks a proper prefix first. So
// "ff" is above "0100" because 'f' exceeds '0', and U+1F600, stored as the pair D83D DE00, ranks
// below U+FFFD.
TEST(TextTest, OrdinalComparisonUsesUnsignedCodeUnitsAndPrefixIsSmaller) {
    struct Case {
        const char* name;
        std::u16string_view a;
        std::u16string_view b;
        int expected;
    };
    const Case cases[] = {
        {"equal", u"0102", u"0102", 0},
        {"numeric order of same length", u"0103", u"0102", 1},
        {"0100 above 00ff", u"0100", u"00ff", 1},
        {"ff above 0100 by characters", u"ff", u"0100", 1},
        {"upper case is smaller", u"00FF", u"00ef", -1},
        {"proper prefix is smaller", u"010", u"0102", -1},
        {"empty smallest", u"", u"0", -1},
        // A surrogate (0xD800) is above U+00E9 and below U+FFFD as an unsigned code unit.
        {"high code units unsigned", u"\uffff", u"\u00e9", 1},
        {"surrogate against BMP", u"\U0001F600", u"\ufffd", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compareOrdinal(c.a, c.b), c.expected);
        // Swapping the arguments must negate the result, which holds the sign to exactly -1, 0 or
        // 1.
        EXPECT_EQ(compareOrdinal(c.b, c.a), -c.expected);
    }
}

// The ASCII tab to carriage return, space and Unicode spaces such as U+00A0, U+2003 and U+3000 are
// removed from both ends only, while U+200B is kept.
TEST(TextTest, TrimRemovesCrtWhiteSpaceAtBothEnds) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"ASCII six", u"\t\n\v\f\r 0102 \r\n\t", u"0102"},
        {"inner blanks kept", u" AB 12 ", u"AB 12"},
        {"trailing carriage return", u"N4-0001A7\r", u"N4-0001A7"},
        {"no-break and ideographic space", u"\u00a0\u3000x\u2003", u"x"},
        {"zero width space is not white", u"\u200bx", u"\u200bx"},
        {"only white", u" \r\n", u""},
        {"empty", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimCrtSpace(c.text), c.expected);
    }
}

TEST(TextTest, ReadWtoiFollowsTheCRuntime) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"plain", u"2", 2},
        {"leading blank and trailing letters", u" 7x", 7},
        {"no digits", u"x", 0},
        {"empty", u"", 0},
        {"sign", u"-12", -12},
        {"plus", u"+5", 5},
        {"sign alone", u"-", 0},
        {"two signs", u"+-5", 0},
        {"blank after sign stops", u"- 5", 0},
        {"carriage return ends", u"1\r", 1},
        {"full-width digits", u"\uff11\uff12", 12},
        {"Arabic-Indic digits", u"\u0663\u0664", 34},
        {"mixed scripts", u"1\uff10\u0966", 100},
        {"max", u"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"above max clamps", u"2147483648", std::numeric_limits<std::int32_t>::max()},
        {"min", u"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"below min clamps", u"-99999999999999999999", std::numeric_limits<std::int32_t>::min()},
        {"huge run of digits", std::u16string_view(u"9999999999999999999999999999999999999999"),
         std::numeric_limits<std::int32_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readWtoi(c.text), c.expected);
    }
}

// Each script's digit block maps to 0 to 9, and the neighbours on both sides, such as '/' and ':'
// around ASCII, give -1.
TEST(TextTest, DecimalDigitValuesCoverDigitBlockEdges) {
    EXPECT_EQ(decimalDigitValue(u'0'), 0);
    EXPECT_EQ(decimalDigitValue(u'9'), 9);
    EXPECT_EQ(decimalDigitValue(u'/'), -1);
    EXPECT_EQ(decimalDigitValue(u':'), -1);
    EXPECT_EQ(decimalDigitValue(u'\uff19'), 9);
    EXPECT_EQ(decimalDigitValue(u'\uff1a'), -1);
    EXPECT_EQ(decimalDigitValue(u'\u0965'), -1);  // just before Devanagari zero
    EXPECT_EQ(decimalDigitValue(u'\u096f'), 9);
    EXPECT_EQ(decimalDigitValue(u'\u00b2'), -1);  // superscript two is no decimal digit
}

}  // namespace
}  // namespace n4
