// UTF-16 text at the Win32 boundary: wchar_t is 16 bits on Windows, so the
// system's std::u16string is handed over in place, without a copy.
#pragma once

#include <string>

namespace n4::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide text is UTF-16");

inline const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline wchar_t* wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }

inline std::u16string fromWide(const wchar_t* text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

}  // namespace n4::win
