// The counted message formatter: the subset of swprintf that event messages
// use (%s %d %u and the hexadecimal forms %08lX %04hX %02hhX, plus %%),
// writing at most kMessageCapacity code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace n4 {

// A message buffer holds 256 wide characters: 255 of text and the terminator.
inline constexpr std::size_t kMessageCapacity = 255;

// One argument of a message: a UTF-16 string for %s, an integer for the rest.
// Integers are kept wide and narrowed by the conversion that consumes them, as
// the C runtime would read them from its argument list on Windows (long is 32
// bits there, h is 16, hh is 8).
class FormatArg {
public:
    FormatArg(std::u16string_view text) : value_(text) {}
    FormatArg(const std::u16string& text) : value_(std::u16string_view(text)) {}
    FormatArg(const char16_t* text) : value_(std::u16string_view(text)) {}
    FormatArg(std::int32_t n) : value_(std::int64_t{n}) {}
    FormatArg(std::uint32_t n) : value_(std::int64_t{n}) {}
    FormatArg(std::uint16_t n) : value_(std::int64_t{n}) {}
    FormatArg(std::uint8_t n) : value_(std::int64_t{n}) {}

    const std::u16string_view* text() const { return std::get_if<std::u16string_view>(&value_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }

private:
    std::variant<std::u16string_view, std::int64_t> value_;
};

// Formats `format` with `args`, keeping the first kMessageCapacity code units
// and doing no work past them, so a huge %s argument costs no more than a
// short one. A conversion whose argument is missing or of the other kind
// inserts nothing; an unknown conversion is copied as it stands.
std::u16string formatMessage(std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace n4
