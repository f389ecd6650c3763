#pragma once
// Randomness as a service: the program draws from the system's source, tests from a fixed seed.

#include <cstdint>

#include "base/uuid.hpp"

namespace wimbler {

class Random {
 public:
  virtual ~Random() = default;
  // A fresh version-4 UUID (16 bytes with the version and variant bits set).
  virtual Uuid uuid() = 0;
};

// The system's random source (getrandom).
class SystemRandom final : public Random {
 public:
  Uuid uuid() override { return uuid_v4(); }
};

// A repeatable sequence from a seed (splitmix64), for tests. Not for secrets.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  Uuid uuid() override;

 private:
  std::uint64_t next();
  std::uint64_t state_;
};

// A whole number from 0 to n: a fresh UUID read as a 128-bit number (first byte most significant)
// modulo n + 1.
std::uint64_t random_up_to(Random& random, std::uint64_t n);
// The same reading of given UUID bytes.
std::uint64_t uuid_modulo(const Uuid& uuid, std::uint64_t n);

}  // namespace wimbler
