/*
 * Checks splitCommandLine and quoteArgument against tables of how the Microsoft runtime splits a
 * command line, then checks that the two work together. For splitting, the cases cover quotes,
 * runs of backslashes before quotes, blanks and tabs as the only separators, and an embedded zero
 * that ends the line. For quoting, every text is wrapped in quotes, and backslashes are escaped
 * only where a quote follows them. The last test quotes each text between a tool path and other
 * switches, and requires the split to give that text back as exactly one argument.
 */
#include "common/command_line_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf.hpp"

namespace n4 {
namespace {

using Args = std::vector<std::u16string>;

// Worked example, "2n backslashes before quote": in p a\\"b c", the two backslashes become one and
// the quote opens a quoted span, so the argument is a\b c. With three backslashes, in p a\\\"b c,
// the third backslash escapes the quote, so the arguments are a\"b and then c.
TEST(SplitCommandLineTest, ReadsArgumentsAsTheMicrosoftRuntimeDoes) {
    struct Case {
        const char* name;
        std::u16string_view line;
        Args args;
    };
    const Case cases[] = {
        {"quoted program with blanks",
         u"\"C:\\Program Files\\x.exe\" -l",
         {u"C:\\Program Files\\x.exe", u"-l"}},
        {"program keeps backslash before quote",
         u"\"C:\\dir\\\"rest -l",
         {u"C:\\dir\\rest", u"-l"}},
        {"program quote in the middle", u"a\"b c\"d e", {u"ab cd", u"e"}},
        {"program ends at tab", u"prog\targ", {u"prog", u"arg"}},
        {"empty line", u"", {u""}},
        {"leading blank gives empty program", u" a", {u"", u"a"}},
        {"runs of blanks and tabs", u"p  a \t b\t", {u"p", u"a", u"b"}},
        {"quoted argument with blanks", u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {"quotes inside an argument", u"p a\"b c\"d", {u"p", u"ab cd"}},
        {"empty quoted argument", u"p \"\" x", {u"p", u"", u"x"}},
        {"backslashes before other characters", u"p a\\b\\\\c", {u"p", u"a\\b\\\\c"}},
        {"trailing backslashes unquoted", u"p a\\\\", {u"p", u"a\\\\"}},
        {"2n backslashes before quote", u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
        {"2n+1 backslashes before quote", u"p a\\\\\\\"b c", {u"p", u"a\\\"b", u"c"}},
        {"one backslash before quote", u"p \\\"x\\\"", {u"p", u"\"x\""}},
        {"doubled backslashes before closing quote", u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
        {"\"\" inside quotes is a literal quote", u"p \"a\"\"b c\" d", {u"p", u"a\"b c", u"d"}},
        {"\"\" outside quotes is nothing", u"p a\"\"b", {u"p", u"ab"}},
        {"unclosed quote runs to the end", u"p \"a b", {u"p", u"a b"}},
        {"other white space separates nothing", u"p a\nb\rc\u3000d", {u"p", u"a\nb\rc\u3000d"}},
        {"zero ends the line", std::u16string_view(u"p a\0b c", 7), {u"p", u"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitCommandLine(c.line), c.args);
    }
}

TEST(QuoteArgumentTest, EscapesOnlyWhereTheRuntimeWouldReadOtherwise) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::u16string_view quoted;
    };
    const Case cases[] = {
        {"plain serial", u"K7M2P9Q4", u"\"K7M2P9Q4\""},
        {"empty", u"", u"\"\""},
        {"blanks", u"a b\tc", u"\"a b\tc\""},
        {"inner backslashes stay", u"a\\b\\\\c", u"\"a\\b\\\\c\""},
        {"trailing backslash doubled", u"a\\", u"\"a\\\\\""},
        {"trailing run doubled", u"a\\\\\\", u"\"a\\\\\\\\\\\\\""},
        {"only a backslash", u"\\", u"\"\\\\\""},
        {"quote escaped", u"a\"b", u"\"a\\\"b\""},
        {"backslash run before quote", u"a\\\\\"b", u"\"a\\\\\\\\\\\"b\""},
        {"Windows path unchanged", u"C:\\Program Files\\Vexa\\N4\\Services\\fw.dfu",
         u"\"C:\\Program Files\\Vexa\\N4\\Services\\fw.dfu\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoteArgument(c.text), c.quoted);
    }
}

TEST(QuoteArgumentTest, EveryTextComesBackAsExactlyOneArgument) {
    // A 300-character text checks that quoting puts no limit on length.
    const std::u16string long300(300, u'S');
    const std::u16string_view texts[] = {
        u"",           u"N4-0001A7",
        u"a b",        u" leading and trailing ",
        u"\t",         u"\\",
        u"\\\\",       u"end\\",
        u"end\\\\\\",  u"\\start",
        u"mid\\dle",   u"\"",
        u"\"\"",       u"a\"b",
        u"a\\\"b",     u"\\\"",
        u"x\" -e \"y", u"\" -c 9 -e \"",
        u"-S",         u"K7\u00e9\u4e2d\U0001F600",
        long300,
    };
    for (const auto text : texts) {
        SCOPED_TRACE(toUtf8(text));
        // Switches on both sides show whether an escape leaks out. For example, the text x" -e "y
        // must not add an -e of its own to the split.
        const std::u16string line = u"\"C:\\t\\dfu-util.exe\" -S " + quoteArgument(text) + u" -c 1";
        EXPECT_EQ(splitCommandLine(line),
                  (Args{u"C:\\t\\dfu-util.exe", u"-S", std::u16string(text), u"-c", u"1"}));
    }
}

}  // namespace
}  // namespace n4
