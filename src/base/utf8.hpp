#pragma once
// UTF-8 text measured and cut in Unicode scalar values, never in the middle of a character.

#include <cstddef>
#include <string>
#include <string_view>

namespace wimbler {

// True when text is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool utf8_valid(std::string_view text);

// Number of scalar values in text. For malformed input every byte that does not continue a character
// counts as one.
std::size_t utf8_scalar_count(std::string_view text);

// The first max_scalars scalar values of text (all of it when it is shorter).
std::string utf8_cut(std::string_view text, std::size_t max_scalars);

}  // namespace wimbler
