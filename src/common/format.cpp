/*
 * Formats event messages with a printf-like subset, bounded to kMessageCapacity code units.
 * formatMessage walks the format once, parsing each % directive (0 flag, width, h, hh or l length,
 * then the conversion) and taking the next argument for a known conversion. Integers are rendered
 * by toDigits into a stack buffer, and everything goes through BoundedOutput, which drops what
 * does not fit. The loop stops as soon as the output is full.
 */
#include "common/format.hpp"

#include <algorithm>
#include <array>

namespace n4 {

namespace {

// A fixed-capacity output that silently refuses what does not fit.
class BoundedOutput {
public:
    bool full() const { return text_.size() >= kMessageCapacity; }

    void put(char16_t c) {
        if (!full()) text_.push_back(c);
    }

    // Takes at most the room left; text_ never grows past kMessageCapacity, so the subtraction
    // cannot wrap.
    void put(std::u16string_view s) { text_.append(s.substr(0, kMessageCapacity - text_.size())); }

    void pad(char16_t c, std::size_t count) {
        for (std::size_t i = 0; i < count && !full(); ++i) text_.push_back(c);
    }

    std::u16string take() { return std::move(text_); }

private:
    std::u16string text_;
};

// Digits of `value` in `base` (upper-case letters) into a local buffer.
std::u16string_view toDigits(std::uint64_t value, unsigned base, std::array<char16_t, 24>& buf) {
    // Digits are filled from the end, so they need no reversal. 24 units hold the 20 digits of the
    // largest 64-bit decimal. Example: 255 in base 16 leaves FF.
    std::size_t pos = buf.size();
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        buf[--pos] = static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10);
        value /= base;
    } while (value != 0);
    return std::u16string_view(buf.data() + pos, buf.size() - pos);
}

enum class Length { kDefault, kShort, kChar, kLong };

}  // namespace

std::u16string formatMessage(std::u16string_view format, std::initializer_list<FormatArg> args) {
    BoundedOutput out;
    const FormatArg* next = args.begin();
    std::size_t i = 0;
    while (i < format.size() && !out.full()) {
        const char16_t c = format[i];
        if (c != u'%') {
            out.put(c);
            ++i;
            continue;
        }
        const std::size_t start = i++;
        if (i < format.size() && format[i] == u'%') {
            out.put(u'%');
            ++i;
            continue;
        }
        bool zeroPad = false;
        if (i < format.size() && format[i] == u'0') {
            zeroPad = true;
            ++i;
        }
        std::size_t width = 0;
        while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
            // Capping the width keeps a long run of width digits from overflowing, and padding
            // never asks for more than fits.
            width = std::min<std::size_t>(width * 10 + (format[i] - u'0'), kMessageCapacity);
            ++i;
        }
        Length length = Length::kDefault;
        // hh is tested before h, or %hhX would read as h followed by an unknown conversion h.
        if (i + 1 < format.size() && format[i] == u'h' && format[i + 1] == u'h') {
            length = Length::kChar;
            i += 2;
        } else if (i < format.size() && format[i] == u'h') {
            length = Length::kShort;
            ++i;
        } else if (i < format.size() && format[i] == u'l') {
            length = Length::kLong;
            ++i;
        }
        // When the format ends inside a directive, the directive's text is copied as it stands.
        if (i >= format.size()) {
            out.put(format.substr(start));
            break;
        }
        const char16_t conversion = format[i++];
        if (conversion != u's' && conversion != u'd' && conversion != u'u' && conversion != u'X' &&
            conversion != u'x') {
            // An unknown conversion is copied verbatim and consumes no argument.
            out.put(format.substr(start, i - start));
            continue;
        }
        // The argument is consumed before its kind is checked, so a mismatched one is skipped, not
        // kept for the next conversion.
        const FormatArg* arg = next != args.end() ? next++ : nullptr;
        std::array<char16_t, 24> buf;
        std::u16string_view body;
        bool negative = false;
        if (conversion == u's') {
            if (arg == nullptr || arg->text() == nullptr) continue;
            body = *arg->text();
        } else {
            if (arg == nullptr || arg->integer() == nullptr) continue;
            const std::int64_t raw = *arg->integer();
            if (conversion == u'd') {
                // %d reads the low 32 bits as signed and negates in 64 bits, so -2147483648 prints
                // without overflow.
                const auto v = static_cast<std::int32_t>(raw);
                negative = v < 0;
                body = toDigits(negative ? -static_cast<std::int64_t>(v) : v, 10, buf);
            } else {
                // The %u, %X and %x conversions read 32 bits, and h or hh narrow further. Example:
                // -1 with %04hX becomes 0xFFFF and prints FFFF.
                std::uint64_t v = static_cast<std::uint32_t>(raw);
                if (length == Length::kShort) v = static_cast<std::uint16_t>(raw);
                if (length == Length::kChar) v = static_cast<std::uint8_t>(raw);
                body = toDigits(v, conversion == u'u' ? 10 : 16, buf);
            }
        }
        // Example: -5 with %04d gives shown 2 and padding 2, so the output is -005; with %4d it is
        // two blanks, then -5.
        const std::size_t shown = body.size() + (negative ? 1 : 0);
        const std::size_t padding = width > shown ? width - shown : 0;
        if (!zeroPad) out.pad(u' ', padding);
        if (negative) out.put(u'-');
        if (zeroPad) out.pad(u'0', padding);
        if (conversion == u'x') {
            // For %x, toDigits' upper-case letters are mapped to lower case; digits pass
            // unchanged.
            for (char16_t d : body) out.put(d >= u'A' ? static_cast<char16_t>(d - u'A' + u'a') : d);
        } else {
            out.put(body);
        }
    }
    return out.take();
}

}  // namespace n4
