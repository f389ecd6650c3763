#pragma once
// Full Unicode lowercasing of UTF-8 text (the default, locale-independent mapping, including the
// one-to-many mappings and the final sigma). Invalid UTF-8 sequences become U+FFFD.

#include <string>
#include <string_view>

namespace wimbler {

std::string to_lower(std::string_view utf8);

}  // namespace wimbler
