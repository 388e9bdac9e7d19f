// The string hashes of the process: the seeded 64-bit byte hash (XXH3 under a per-process random
// seed), strHash64 for ASCII text (a two-multiplication mix for up to 16 bytes), and the 32-bit
// fold stored in a string's hash field. Hash values never leave the process.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolt::object {

// The process hash seed, random, fixed at first use.
std::uint64_t HashSeed();
// The seeded 64-bit hash of bytes under seed.
std::uint64_t seededHash(const void* data, std::size_t len, std::uint64_t seed);
// The 64-bit hash of ASCII text (also of the atom table of ASCII atoms).
std::uint64_t strHash64(std::string_view bytes);
// The 64-bit hash of UTF-16 units, each unit taken as two bytes, low byte first.
std::uint64_t unitsHash64(std::u16string_view units);
// The 32-bit form of a 64-bit hash: low half XOR high half, 0 replaced by 1.
constexpr std::uint32_t fold32(std::uint64_t h) {
  std::uint32_t f = static_cast<std::uint32_t>(h ^ (h >> 32));
  return f == 0 ? 1 : f;
}

}  // namespace zolt::object
