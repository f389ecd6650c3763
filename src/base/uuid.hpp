#pragma once
// Version-4 UUIDs from the system's random source.

#include <array>
#include <cstdint>
#include <string>

namespace wimbler {

using Uuid = std::array<std::uint8_t, 16>;

// 16 random bytes with the version (4) and variant (10xx) bits set.
Uuid uuid_v4();

// The 32 lowercase hexadecimal digits of a UUID, without hyphens.
std::string uuid_hex(const Uuid& id);

// The 32 lowercase hexadecimal digits of a fresh version-4 UUID.
std::string uuid_v4_hex();

}  // namespace wimbler
