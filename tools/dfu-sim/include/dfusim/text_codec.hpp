// Byte-exact text helpers shared by the state file, the journal and the tool:
// C-style quoting that survives any byte, UTF-16 to UTF-8 conversion for the
// Windows entry point, and UTF-8 paths that keep non-ASCII names intact on
// every platform.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dfusim {

// Thrown when a state file or journal line does not follow its format.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Wraps bytes in double quotes. Printable ASCII stays as is except `"` and
// `\`; \n, \r and \t use their short escapes; every other byte (controls,
// NUL, bytes >= 0x7f) becomes \xHH with exactly two lowercase hex digits, so
// the result is pure printable ASCII.
std::string quoteC(std::string_view bytes);

// Reads the quoted string that starts at text[pos] (which must be `"`) and
// leaves pos one past its closing quote. Accepts exactly the escapes quoteC
// writes (\xHH always takes two hex digits). Throws FormatError otherwise.
std::string unquoteC(std::string_view text, std::size_t& pos);

// Converts UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& path);

// The whole file as bytes, or nothing when it cannot be opened.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// Replaces the file's contents; throws std::runtime_error on failure.
void writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dfusim
