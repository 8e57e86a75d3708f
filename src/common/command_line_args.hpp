// Windows command lines: building one argument so that the Microsoft C
// runtime reads it back unchanged, and reading a command line into arguments
// the way that runtime does. The engine hands the tool one command line on
// every platform; the Linux platform layer splits it with these same rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace n4 {

// `text` enclosed in double quotes, escaped so that splitCommandLine (and the
// C runtime of any Windows program) reads exactly `text` back as one argument,
// whatever blanks, quotes or backslashes it holds: a run of backslashes is
// doubled where a quote follows it (the closing quote included), and a quote
// inside becomes \". Text without quotes or trailing backslashes just gains
// the two quotes. `text` must not hold U+0000, which ends a command line.
std::u16string quoteArgument(std::u16string_view text);

// The arguments of `commandLine` as the Microsoft C runtime (UCRT) builds argv:
// - the first, the program name, ends at the first blank or tab outside
//   double quotes; quotes only toggle, and backslashes are plain characters;
// - the others are separated by runs of blanks and tabs; 2n backslashes before
//   a quote give n backslashes and the quote toggles quoting, 2n+1 give n
//   backslashes and a literal quote; backslashes before anything else stay as
//   they are; inside quotes, "" gives one literal quote and quoting goes on.
// The command line ends at its first U+0000, as a zero-terminated one would.
std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine);

}  // namespace n4
