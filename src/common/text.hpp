// Ordinal UTF-16 text helpers with the C runtime's semantics: the substring
// test and comparison behave as wcsstr and wcscmp, trimming and number reading
// as iswspace and _wtoi do on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace n4 {

// True when `needle` occurs in `text`, code unit for code unit (wcsstr).
// An empty needle occurs everywhere.
bool containsText(std::u16string_view text, std::u16string_view needle);

// Index of the first occurrence of `needle`, or npos.
std::size_t findText(std::u16string_view text, std::u16string_view needle);

// wcscmp: code units compared as unsigned numbers, the first difference
// deciding, a proper prefix being the smaller. Returns -1, 0 or 1.
int compareOrdinal(std::u16string_view a, std::u16string_view b);

// The white space that the Microsoft C runtime's iswspace accepts: the six
// ASCII characters (tab, line feed, vertical tab, form feed, carriage return,
// space), the C1 control NEL (U+0085) and the Unicode space separators and
// line/paragraph separators (U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000). U+FEFF and U+200B are not white space there.
bool isCrtSpace(char16_t c);

// Removes isCrtSpace characters at both ends.
std::u16string trimCrtSpace(std::u16string_view text);

// _wtoi: skips leading white space, takes one optional sign, then decimal
// digits of any script that Unicode gives a decimal digit value (ASCII,
// Arabic-Indic, Devanagari, full-width and the rest of the BMP's digit
// blocks) up to the first other character. No digits gives 0; a value beyond
// the 32-bit range gives the nearest limit.
std::int32_t readWtoi(std::u16string_view text);

// The decimal value of a digit of any script in the BMP, or -1.
int decimalDigitValue(char16_t c);

}  // namespace n4
