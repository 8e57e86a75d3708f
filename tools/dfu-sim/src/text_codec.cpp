/*
 * Converts text for the simulator's files and platform boundaries. quoteC and unquoteC are a
 * matching pair of C-style quoting routines used for journal arguments and state-file strings.
 * utf16ToUtf8 turns wide command-line text into UTF-8, and the path helpers move between UTF-8
 * strings and std::filesystem::path. The file helpers read and write raw bytes in binary mode.
 */
#include "dfusim/text_codec.hpp"

#include <fstream>
#include <iterator>

namespace dfusim {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks the encoding length from the code point's range. For example, U+00E9 falls below 0x800 and
// becomes the two bytes 0xc3 0xa9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

}  // namespace

std::string quoteC(std::string_view bytes) {
    std::string out;
    // Reserves room for the two quotes; escapes may still grow the string past this.
    out.reserve(bytes.size() + 2);
    out += '"';
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Any other byte outside printable ASCII becomes \x with two lowercase hex digits.
                // For example, 0xe9 becomes "\xe9", with 0xe9 >> 4 = 14 giving 'e' and 0xe9 & 0x0f
                // = 9 giving '9'.
                if (b >= 0x20 && b < 0x7f) {
                    out += ch;
                } else {
                    out += "\\x";
                    out += kHexDigits[b >> 4];
                    out += kHexDigits[b & 0x0f];
                }
        }
    }
    out += '"';
    return out;
}

// pos must point at the opening quote. On success it is moved one past the closing quote, so a
// caller can go on parsing; when an error is thrown it is left unchanged.
std::string unquoteC(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '"') {
        throw FormatError("expected a double-quoted string");
    }
    std::string out;
    std::size_t i = pos + 1;
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == '"') {
            pos = i + 1;
            return out;
        }
        if (ch != '\\') {
            out += ch;
            ++i;
            continue;
        }
        // A backslash as the last character leaves the loop and is reported as an unterminated
        // string.
        if (i + 1 >= text.size()) break;
        const char esc = text[i + 1];
        switch (esc) {
            case '"':
                out += '"';
                i += 2;
                break;
            case '\\':
                out += '\\';
                i += 2;
                break;
            case 'n':
                out += '\n';
                i += 2;
                break;
            case 'r':
                out += '\r';
                i += 2;
                break;
            case 't':
                out += '\t';
                i += 2;
                break;
            case 'x': {
                // Accepts exactly two hex digits in either case, so "\x4A" and "\x4a" both give
                // 0x4a. A third hex digit after them is kept as an ordinary character.
                const int hi = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
                const int lo = i + 3 < text.size() ? hexValue(text[i + 3]) : -1;
                if (hi < 0 || lo < 0) {
                    throw FormatError("\\x must be followed by two hex digits");
                }
                out += static_cast<char>(hi * 16 + lo);
                i += 4;
                break;
            }
            default:
                throw FormatError(std::string("unknown escape \\") + esc);
        }
    }
    throw FormatError("unterminated double-quoted string");
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] <= 0xdfff) {
            // A high surrogate followed by a low one combines into one code point. For example,
            // 0xd83d 0xde00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xd800) << 10) +
                                (static_cast<char32_t>(text[i + 1]) - 0xdc00);
            appendUtf8(out, cp);
            ++i;
        } else if (unit >= 0xd800 && unit <= 0xdfff) {
            // A surrogate without its partner becomes U+FFFD instead of being encoded on its own.
            appendUtf8(out, 0xfffd);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    // Going through std::u8string makes the path read the bytes as UTF-8 rather than in the narrow
    // locale encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // An empty file gives an empty string, not nullopt; nullopt only means the open or the read
    // failed.
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    // The file is truncated, and the stream is closed before the check so that a failed flush
    // raises the error.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + pathToUtf8(path));
    }
}

}  // namespace dfusim
