// Shared by the vector kernels: the target attributes of the AVX2 and AVX-512 functions (each compiled for
// that processor while the rest of the build stays generic) and the bit arithmetic of the
// 64-byte block classifiers.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define PELLAM_X86 1
#define PELLAM_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,pclmul")))
#define PELLAM_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2,popcnt,pclmul")))
#endif

namespace pellam::jsonsimd::bits {

// Bits at odd positions.
inline constexpr std::uint64_t kOdd = 0xAAAAAAAAAAAAAAAAull;

// Each bit becomes the XOR of itself and every lower bit: with quote positions as input, the
// bits inside strings are set.
inline std::uint64_t prefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace pellam::jsonsimd::bits
