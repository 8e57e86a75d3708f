/*
 * Builds and splits Windows-style command lines. quoteArgument wraps text in quotes and escapes it
 * so that splitCommandLine returns it as one argument. splitCommandLine reads the program name,
 * where quotes only toggle, then each further argument with the backslash and quote rules. The
 * quote state carries from one character to the next, so a blank ends an argument only outside
 * quotes.
 */
#include "common/command_line_args.hpp"

namespace n4 {

namespace {

bool isArgumentSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::u16string quoteArgument(std::u16string_view text) {
    std::u16string quoted(1, u'"');
    std::size_t backslashes = 0;
    for (const char16_t c : text) {
        // Backslashes are only counted here: how many to write depends on whether a quote follows
        // them.
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // For text a\" the output holds a, then three backslashes and the quote: the one
            // backslash doubled, plus one to escape the quote.
            quoted.append(2 * backslashes + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        quoted.push_back(c);
        backslashes = 0;
    }
    // The closing quote follows: backslashes before it must not escape it.
    quoted.append(2 * backslashes, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine) {
    // Everything after the first U+0000 is dropped, so an embedded terminator ends the line.
    if (const std::size_t end = commandLine.find(u'\0'); end != std::u16string_view::npos) {
        commandLine = commandLine.substr(0, end);
    }
    const std::size_t size = commandLine.size();
    std::size_t p = 0;
    std::vector<std::u16string> args;

    // The program name: quotes toggle, nothing escapes.
    std::u16string program;
    bool inQuotes = false;
    while (p < size && (inQuotes || !isArgumentSeparator(commandLine[p]))) {
        if (commandLine[p] == u'"') {
            inQuotes = !inQuotes;
        } else {
            program.push_back(commandLine[p]);
        }
        ++p;
    }
    // The program name is pushed even when empty, so the result always has at least one element,
    // even for an empty command line.
    args.push_back(std::move(program));

    inQuotes = false;
    for (;;) {
        while (p < size && isArgumentSeparator(commandLine[p])) ++p;
        if (p == size) break;

        std::u16string arg;
        for (;;) {
            std::size_t backslashes = 0;
            while (p < size && commandLine[p] == u'\\') {
                ++p;
                ++backslashes;
            }
            bool copy = true;
            if (p < size && commandLine[p] == u'"') {
                // Worked cases: two backslashes and a quote give one backslash and toggle quoting;
                // three backslashes and a quote give one backslash and a literal quote, since copy
                // stays true.
                if (backslashes % 2 == 0) {
                    if (inQuotes && p + 1 < size && commandLine[p + 1] == u'"') {
                        ++p;  // "" inside quotes: one literal quote, quoting goes on
                    } else {
                        copy = false;
                        inQuotes = !inQuotes;
                    }
                }
                // Halving happens only before a quote; backslashes before anything else are
                // appended as counted.
                backslashes /= 2;
            }
            arg.append(backslashes, u'\\');
            // The backslashes are appended before this check, so a trailing run at the end of the
            // line is kept whole.
            if (p == size || (!inQuotes && isArgumentSeparator(commandLine[p]))) break;
            if (copy) arg.push_back(commandLine[p]);
            ++p;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace n4
