/*
 * Implements the C-runtime-style text helpers. Search and comparison map onto std::u16string_view,
 * and trimming applies isCrtSpace at both ends. readWtoi skips isCrtSpace characters, reads one
 * sign, then converts digits through decimalDigitValue, which finds a digit's block by binary
 * search over the sorted table of block starts.
 */
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace n4 {

std::size_t findText(std::u16string_view text, std::u16string_view needle) {
    return text.find(needle);
}

bool containsText(std::u16string_view text, std::u16string_view needle) {
    return findText(text, needle) != std::u16string_view::npos;
}

int compareOrdinal(std::u16string_view a, std::u16string_view b) {
    // char16_t is unsigned, so char_traits<char16_t> already compares as wcscmp does.
    const int r = a.compare(b);
    // compare may return any sign-carrying int; this folds it to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool isCrtSpace(char16_t c) {
    switch (c) {
        case u'\t':
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case u' ':
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // The range U+2000..U+200A holds the remaining space separators, so they need no case
            // of their own.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::u16string trimCrtSpace(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isCrtSpace(text[begin])) ++begin;
    while (end > begin && isCrtSpace(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

namespace {

// First code unit of every block of ten decimal digits (Unicode category Nd)
// in the Basic Multilingual Plane.
constexpr std::array<char16_t, 37> kDigitZeros = {
    0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6,
    0x0C66, 0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0,
    0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620,
    0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10,
};

}  // namespace

int decimalDigitValue(char16_t c) {
    // upper_bound finds the first block start above c, so the entry before it is the start at or
    // below c; the table must stay sorted ascending. Example: U+0665 gives block 0x0660 and value
    // 5, while U+0670 lies 16 past that start and gives -1.
    auto it = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
    if (it == kDigitZeros.begin()) return -1;
    const char16_t zero = *(it - 1);
    return c - zero < 10 ? c - zero : -1;
}

std::int32_t readWtoi(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isCrtSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate the magnitude, stopping growth once it passes the limit so a
    // long run of digits cannot overflow.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = decimalDigitValue(text[i]);
        if (digit < 0) break;
        value = std::min(value * 10 + digit, limit);
    }
    // Negating 2^31 gives -2^31, which fits the 32-bit result exactly.
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace n4
