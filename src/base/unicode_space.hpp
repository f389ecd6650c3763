#pragma once
// Trimming Unicode white space (the White_Space property) from both ends of UTF-8 text.

#include <string_view>

namespace wimbler {

std::string_view trim_unicode_space(std::string_view text);

}  // namespace wimbler
