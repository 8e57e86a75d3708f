/*
 * Keeps a journal of argument lists, one list per line. encodeJournalEntry writes each argument as
 * a C-quoted string and joins them with single blanks, and decodeJournalEntry reverses that
 * exactly. appendJournal adds one encoded line to the file, and readJournal splits the file at
 * line feeds and decodes each line.
 */
#include "dfusim/journal.hpp"

#include <fstream>

#include "dfusim/text_codec.hpp"

namespace dfusim {

std::string encodeJournalEntry(const JournalEntry& args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i != 0) line += ' ';
        line += quoteC(args[i]);
    }
    return line;
}

// Accepts only what encodeJournalEntry writes. An empty line gives an empty list, and a second
// blank between two arguments fails, because unquoteC then finds no opening quote.
JournalEntry decodeJournalEntry(std::string_view line) {
    JournalEntry args;
    std::size_t pos = 0;
    while (pos < line.size()) {
        if (!args.empty()) {
            if (line[pos] != ' ') throw FormatError("arguments must be separated by one blank");
            ++pos;
        }
        args.push_back(unquoteC(line, pos));
    }
    return args;
}

void appendJournal(const std::filesystem::path& path, const JournalEntry& args) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string line = encodeJournalEntry(args) + "\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    // Closing before the stream check means a failed final flush also raises the error.
    out.close();
    if (!out) throw std::runtime_error("cannot append to " + pathToUtf8(path));
}

std::vector<JournalEntry> readJournal(const std::filesystem::path& path) {
    std::vector<JournalEntry> runs;
    const std::optional<std::string> bytes = readFileBytes(path);
    // A journal that cannot be opened reads as no runs. A trailing line feed ends the loop instead
    // of adding an empty entry, while an empty line in the middle still gives an empty entry.
    if (!bytes) return runs;
    std::string_view rest = *bytes;
    int lineNo = 0;
    while (!rest.empty()) {
        ++lineNo;
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        try {
            runs.push_back(decodeJournalEntry(line));
        } catch (const FormatError& e) {
            throw FormatError("journal line " + std::to_string(lineNo) + ": " + e.what());
        }
    }
    return runs;
}

}  // namespace dfusim
