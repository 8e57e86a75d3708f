// The journal records how dfu-sim was called: one line per run, appended
// before the run acts, holding argv[1..] exactly as the tool received them
// (after the C runtime split the command line). Each argument is written as
// quoteC does (double quotes, C escapes, \xHH for every byte outside
// printable ASCII) and arguments are separated by one blank, so blanks,
// quotes, backslashes, empty arguments and non-ASCII bytes stay unambiguous.
// A run without arguments is an empty line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dfusim {

using JournalEntry = std::vector<std::string>;

std::string encodeJournalEntry(const JournalEntry& args);  // without the line end
JournalEntry decodeJournalEntry(std::string_view line);    // throws FormatError

// Appends one line; throws std::runtime_error when the file cannot be written.
void appendJournal(const std::filesystem::path& path, const JournalEntry& args);

// Every run in the order recorded; a missing journal has no runs.
std::vector<JournalEntry> readJournal(const std::filesystem::path& path);

}  // namespace dfusim
