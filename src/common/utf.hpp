// Conversions between the system's UTF-16 text and UTF-8 at the Linux edges.
#pragma once

#include <string>
#include <string_view>

namespace n4 {

// UTF-16 to UTF-8. An unpaired surrogate (a message cut inside a pair leaves
// one) becomes U+FFFD; nothing is dropped.
std::string toUtf8(std::u16string_view text);

// UTF-8 to UTF-16. Every byte that does not start a well-formed sequence
// (overlong forms, surrogates and values beyond U+10FFFF included) becomes one
// U+FFFD.
std::u16string fromUtf8(std::string_view bytes);

// Strict form: false when `bytes` is not well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace n4
