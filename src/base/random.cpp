#include "base/random.hpp"

namespace wimbler {
namespace {
__extension__ typedef unsigned __int128 u128;
}  // namespace

std::uint64_t SeededRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Uuid SeededRandom::uuid() {
  Uuid id{};
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t v = next();
    for (std::size_t i = 0; i < 8; ++i) {
      id[half * 8 + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
    }
  }
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

std::uint64_t uuid_modulo(const Uuid& uuid, std::uint64_t n) {
  const u128 m = static_cast<u128>(n) + 1;
  u128 r = 0;
  for (std::uint8_t byte : uuid) r = ((r << 8) | byte) % m;
  return static_cast<std::uint64_t>(r);
}

std::uint64_t random_up_to(Random& random, std::uint64_t n) { return uuid_modulo(random.uuid(), n); }

}  // namespace wimbler
