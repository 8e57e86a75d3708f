/*
 * Tests the UTF-16/UTF-8 converters. toUtf8 turns each unpaired surrogate into U+FFFD and keeps
 * embedded NUL. fromUtf8 replaces bad input with U+FFFD, and isValidUtf8 judges the same bytes.
 */
#include "common/utf.hpp"

#include <gtest/gtest.h>

namespace n4 {
namespace {

TEST(UtfTest, Utf16ToUtf8) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::string_view expected;
    };
    // Explicit view lengths let the table hold unpaired surrogates and a NUL without the literal's
    // terminator cutting them short.
    const Case cases[] = {
        {"ASCII", u"Done!", "Done!"},
        {"two and three bytes", u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
        {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"lone high surrogate at end", std::u16string_view(u"a\xd83d", 2), "a\xef\xbf\xbd"},
        {"lone low surrogate", std::u16string_view(u"\xde00x", 2), "\xef\xbf\xbdx"},
        {"reversed pair", std::u16string_view(u"\xde00\xd83d", 2), "\xef\xbf\xbd\xef\xbf\xbd"},
        {"embedded zero kept", std::u16string_view(u"a\0b", 3), std::string_view("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.text), c.expected);
    }
}

TEST(UtfTest, Utf8ToUtf16ReplacesEachBadByte) {
    struct Case {
        const char* name;
        std::string_view bytes;
        std::u16string_view expected;
        bool valid;
    };
    // Each byte of a bad sequence costs one U+FFFD: a truncated two-byte run gives two, and an
    // out-of-range four-byte run gives four.
    const Case cases[] = {
        {"round trip", "\xc3\xa9\xf0\x9f\x98\x80", u"\u00e9\U0001F600", true},
        {"Latin-1 byte", "caf\xe9", u"caf\ufffd", false},
        {"truncated sequence", "\xe2\x82", u"\ufffd\ufffd", false},
        {"overlong slash", "\xc0\xaf", u"\ufffd\ufffd", false},
        {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", false},
        {"empty", "", u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromUtf8(c.bytes), c.expected);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

}  // namespace
}  // namespace n4
