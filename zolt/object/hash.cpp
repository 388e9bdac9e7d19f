// Seeded string hashing.
#include "zolt/object/hash.h"

#include <bit>
#include <cstring>
#include <random>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace zolt::object {
namespace {

__extension__ typedef unsigned __int128 U128;

// The 128-bit product of a and b folded to 64 bits (high XOR low).
inline std::uint64_t mulFold(std::uint64_t a, std::uint64_t b) {
  U128 r = static_cast<U128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

struct Keys {
  std::uint64_t seed, k1, k2, k3;
};

const Keys& keys() {
  static const Keys k = [] {
    std::random_device rd;
    std::uint64_t s = 0;
    while (s == 0) s = std::uint64_t{rd()} << 32 | rd();
    return Keys{s, XXH3_64bits_withSeed("0", 1, s), XXH3_64bits_withSeed("1", 1, s),
                XXH3_64bits_withSeed("2", 1, s)};
  }();
  return k;
}

}  // namespace

std::uint64_t HashSeed() { return keys().seed; }

std::uint64_t seededHash(const void* data, std::size_t len, std::uint64_t seed) {
  return XXH3_64bits_withSeed(data, len, seed);
}

std::uint64_t strHash64(std::string_view bytes) {
  const Keys& k = keys();
  const std::size_t len = bytes.size();
  const char* b = bytes.data();
  std::uint64_t a = 0, c = 0;
  if (len == 0) {
  } else if (len < 4) {
    c = std::uint64_t{static_cast<unsigned char>(b[0])} |
        std::uint64_t{static_cast<unsigned char>(b[len / 2])} << 8 |
        std::uint64_t{static_cast<unsigned char>(b[len - 1])} << 16;
  } else if (len <= 8) {
    c = load32(b);
    a = load32(b + len - 4);
  } else if (len <= 16) {
    c = load64(b);
    a = load64(b + len - 8);
  } else {
    return XXH3_64bits_withSeed(b, len, k.seed);
  }
  return mulFold(len ^ k.k3, mulFold(a ^ k.k1, c ^ k.k2));
}

std::uint64_t unitsHash64(std::u16string_view units) {
  if constexpr (std::endian::native == std::endian::little) {
    return XXH3_64bits_withSeed(units.data(), units.size() * 2, keys().seed);
  } else {
    XXH3_state_t st;
    XXH3_64bits_reset_withSeed(&st, keys().seed);
    for (char16_t u : units) {
      unsigned char two[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
      XXH3_64bits_update(&st, two, 2);
    }
    return XXH3_64bits_digest(&st);
  }
}

}  // namespace zolt::object
