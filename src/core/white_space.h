#pragma once

#include <string>
#include <string_view>

namespace corvadel {

// Removes Unicode white space (the White_Space property: ASCII blanks and
// controls, NEL, NBSP, the U+2000 range, line and paragraph separators, ...)
// from both ends. Invalid UTF-8 is never white space and stays.
std::string_view trim_white_space(std::string_view text);

inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace corvadel
