// Picking values out of recorded event texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace n4::test {

// The text between `prefix` and `suffix` of each text that has both, in order.
inline std::vector<std::u16string> textsBetween(const std::vector<std::u16string>& texts,
                                                std::u16string_view prefix,
                                                std::u16string_view suffix) {
    std::vector<std::u16string> found;
    for (const auto& text : texts) {
        if (text.size() >= prefix.size() + suffix.size() && text.starts_with(prefix) &&
            text.ends_with(suffix)) {
            found.push_back(
                text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
        }
    }
    return found;
}

}  // namespace n4::test
