/*
 * Checks the run journal, where each entry is one line of double-quoted, C-escaped arguments.
 * encodeJournalEntry and decodeJournalEntry form a pair, and appendJournal and readJournal must
 * round-trip any argument bytes. Lines not in that exact shape are rejected.
 */
#include "dfusim/journal.hpp"

#include <gtest/gtest.h>

#include "dfusim/text_codec.hpp"
#include "sim_test_support.hpp"

namespace dfusim {
namespace {

using namespace std::string_literals;

TEST(Journal, OneLineOfQuotedArguments) {
    // Arguments are separated by exactly one space; backslashes and quotes are escaped, and
    // non-ASCII bytes become hex escapes.
    EXPECT_EQ(encodeJournalEntry({"-S", "N4 0001", "a\"b", "C:\\dir\\", "", "\xc3\xa9"}),
              R"("-S" "N4 0001" "a\"b" "C:\\dir\\" "" "\xc3\xa9")");
    EXPECT_EQ(encodeJournalEntry({}), "");
}

// {} is written as an empty line and {""} as a pair of quotes, so the two stay distinct. Escaping
// keeps newlines and NUL bytes from splitting an entry across lines.
TEST(Journal, ReadsBackEveryRunExactly) {
    const std::vector<JournalEntry> runs = {
        {"-l"},
        {},
        {""},
        {"", ""},
        {"-d", "6a3c:7150,6a3c:7151", "-S", "serial with blanks", "-c", "1", "-e"},
        {"-D", "C:\\Program Files\\Vexa\\N4\\Services\\fw \"new\".dfu"},
        {"line\nbreak", "nul\0byte"s, "\xff\xfe", "tab\t", "\\x41"},
    };
    test::TempFolder folder;
    for (const JournalEntry& run : runs) appendJournal(folder.journal(), run);
    EXPECT_EQ(readJournal(folder.journal()), runs);
}

TEST(Journal, MissingJournalHasNoRuns) {
    test::TempFolder folder;
    EXPECT_TRUE(readJournal(folder.journal()).empty());
}

TEST(Journal, RejectsLinesItDidNotWrite) {
    // Covers a missing separator, a doubled separator, an unquoted argument and an unterminated
    // quote.
    const char* cases[] = {R"("-l""-e")", R"("-l"  "-e")", R"(-l)", R"("-l)"};
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        EXPECT_THROW(decodeJournalEntry(line), FormatError);
    }
}

}  // namespace
}  // namespace dfusim
