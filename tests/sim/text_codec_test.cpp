/*
 * Checks the text helpers: C-style quoting, UTF-16 to UTF-8 conversion and file access through
 * UTF-8 paths. quoteC must turn any bytes into printable ASCII that unquoteC reads back exactly.
 * unquoteC advances a position to just past the closing quote, so several quoted values can be
 * read from one line.
 */
#include "dfusim/text_codec.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim_test_support.hpp"

namespace dfusim {
namespace {

using namespace std::string_literals;

TEST(QuoteC, RoundTripsHostileBytesAsPrintableAscii) {
    const std::string cases[] = {
        ""s,
        "plain"s,
        "two words"s,
        "say \"hi\""s,
        "C:\\Program Files\\Vexa\\"s,
        "tab\tnewline\ncarriage\r"s,
        "nul\0inside"s,
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"s,
        "\xff\x80\x7f\x01"s,
        "\\x41 looks like an escape"s,
    };
    for (const std::string& original : cases) {
        SCOPED_TRACE(quoteC(original));
        const std::string quoted = quoteC(original);
        for (char c : quoted) {
            // char may be signed, so bytes 0x80 and above are negative and fail this check like
            // control bytes do.
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << static_cast<int>(c);
        }
        std::size_t pos = 0;
        EXPECT_EQ(unquoteC(quoted, pos), original);
        EXPECT_EQ(pos, quoted.size());
    }
}

TEST(QuoteC, WritesShortEscapesAndTwoDigitHex) {
    // Quote, backslash, \n, \r and \t get short escapes; other unprintable bytes, NUL included,
    // become two lowercase hex digits.
    EXPECT_EQ(quoteC("a\"b\\c\n\r\t\x01\xe9" + "\0"s), R"("a\"b\\c\n\r\t\x01\xe9\x00")");
}

TEST(QuoteC, UnquoteStopsAtTheClosingQuote) {
    const std::string text = R"("first" "second")";
    std::size_t pos = 0;
    EXPECT_EQ(unquoteC(text, pos), "first");
    // The quoted "first" takes indices 0 to 6, so pos stops at 7, on the separating space that
    // ++pos skips.
    EXPECT_EQ(pos, 7u);
    ++pos;
    EXPECT_EQ(unquoteC(text, pos), "second");
}

TEST(QuoteC, UnquoteRejectsMalformedText) {
    // Covers a missing opening quote, no closing quote, an unknown escape, a one-digit or non-hex
    // \x, and a trailing backslash.
    const char* cases[] = {
        R"(no quote)",    R"("unterminated)",  R"("bad \q escape")",
        R"("short \x4")", R"("not hex \xzz")", R"("ends in a backslash \)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::size_t pos = 0;
        EXPECT_THROW(unquoteC(text, pos), FormatError);
    }
}

TEST(Utf16ToUtf8, EncodesEveryPlaneAndReplacesLoneSurrogates) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"dfu-util.exe", "dfu-util.exe"}, {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},       {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\xd800x", "\xef\xbf\xbdx"},     {u"x\xdc00", "x\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16ToUtf8(c.in), c.out);
    }
}

TEST(Utf8Paths, OpenAndNameFilesBeyondAscii) {
    test::TempFolder folder("Ger\xc3\xa4te \xe2\x82\xac");
    const std::string name = "Firmware-\xc3\xa9t\xc3\xa9.dfu";
    const std::filesystem::path file = folder.path() / pathFromUtf8(name);
    writeFileBytes(file, "bytes\0\xff"s);

    EXPECT_EQ(readFileBytes(file), "bytes\0\xff"s);
    // The folder holds only the file just written, so the first directory entry is that file.
    const auto entry = *std::filesystem::directory_iterator(folder.path());
    EXPECT_EQ(pathToUtf8(entry.path().filename()), name);
    EXPECT_EQ(pathToUtf8(folder.path().filename()), "Ger\xc3\xa4te \xe2\x82\xac");
    // A file that does not exist gives nullopt, not an empty string.
    EXPECT_EQ(readFileBytes(folder.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace dfusim
