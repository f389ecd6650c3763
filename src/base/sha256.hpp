#pragma once
// SHA-256 (FIPS 180-4) over a byte string, and a comparison of texts whose time does not depend on
// where they differ.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace wimbler {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lowercase hexadecimal digits, most significant nibble first.
std::string sha256_hex(std::string_view bytes);

// Whether two texts are equal. For texts of the same length the time taken is the same whatever
// their contents; only the length is allowed to show.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace wimbler
