#include "pellam/internal/jsonsimd/count.h"

#include <algorithm>
#include <cstring>

#include "pellam/internal/jsonsimd/bits.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"


namespace pellam::jsonsimd {
namespace {

using bits::kOdd;
using bits::prefixXor;

inline int pop(std::uint64_t x) { return __builtin_popcountll(x); }

}  // namespace

void countMasksPortable(const char* p, int count, cmask* masks) {
  for (int b = 0; b < count; ++b) {
    cmask m;
    for (int i = 0; i < 64; ++i) {
      auto c = static_cast<unsigned char>(p[64 * b + i]);
      std::uint64_t bit = 1ull << i;
      if (c == '"') m.quote |= bit;
      if (c == '\\') m.bslash |= bit;
      if ((c | 0x20) == 0x7B) m.open |= bit;
      if ((c | 0x20) == 0x7D) m.close |= bit;
      if (c == ',') m.comma |= bit;
    }
    m.r0 = prefixXor(m.quote);
    masks[b] = m;
  }
}

#if PELLAM_X86

namespace {

PELLAM_AVX2 inline std::uint32_t eq32(__m256i v, char c) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

}  // namespace

PELLAM_AVX2 void countMasksAVX2(const char* p, int count, cmask* masks) {
  for (int b = 0; b < count; ++b) {
    std::uint64_t m[5] = {};
    for (int h = 0; h < 2; ++h) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * b + 32 * h));
      __m256i v20 = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
      int sh = 32 * h;
      m[0] |= static_cast<std::uint64_t>(eq32(v, '"')) << sh;
      m[1] |= static_cast<std::uint64_t>(eq32(v, '\\')) << sh;
      m[2] |= static_cast<std::uint64_t>(eq32(v20, 0x7B)) << sh;
      m[3] |= static_cast<std::uint64_t>(eq32(v20, 0x7D)) << sh;
      m[4] |= static_cast<std::uint64_t>(eq32(v, ',')) << sh;
    }
    cmask& c = masks[b];
    c.quote = m[0];
    c.bslash = m[1];
    c.open = m[2];
    c.close = m[3];
    c.comma = m[4];
    __m128i q = _mm_set_epi64x(0, static_cast<long long>(c.quote));
    c.r0 = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_clmulepi64_si128(q, _mm_set1_epi8(static_cast<char>(0xFF)), 0)));
  }
}

#else

void countMasksAVX2(const char* p, int count, cmask* masks) { countMasksPortable(p, count, masks); }

#endif

namespace {

// The count's body, written once: the vector build inlines it into a function compiled for the
// vector unit, where the population counts become single instructions.
template <bool vec>
__attribute__((always_inline)) inline CountResult countBody(std::string_view text, int depth,
                                                            std::int64_t limit) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::int64_t count = 1;
  std::int64_t d = depth;
  std::uint64_t in_str = 0, esc_next = 0;
  std::size_t off = 0;
  int batch = 1;
  cmask masks[8];
  alignas(64) char tail[64];
  for (;;) {
    if (off >= n) return {-1, static_cast<std::int64_t>(n)};
    std::size_t rem = n - off;
    int blocks;
    const char* base;
    if (rem >= 64) {
      blocks = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(batch), rem / 64));
      base = s + off;
    } else {
      std::memcpy(tail, s + off, rem);
      std::memset(tail + rem, ' ', 64 - rem);
      blocks = 1;
      base = tail;
    }
    if (vec) {
      countMasksAVX2(base, blocks, masks);
    } else {
      countMasksPortable(base, blocks, masks);
    }
    for (int k = 0; k < blocks; ++k) {
      const cmask& m = masks[k];
      std::uint64_t S;
      if ((m.bslash | esc_next) != 0) {
        std::uint64_t potential = m.bslash & ~esc_next;
        std::uint64_t code = (((potential << 1) | kOdd) - potential) ^ kOdd;
        std::uint64_t escaped = code ^ (potential | esc_next);
        esc_next = (code & potential) >> 63;
        S = prefixXor(m.quote & ~escaped) ^ in_str;
      } else {
        S = m.r0 ^ in_str;
      }
      in_str = static_cast<std::uint64_t>(static_cast<std::int64_t>(S) >> 63);
      std::uint64_t opens = m.open & ~S, closes = m.close & ~S;
      if (pop(closes) < d) {
        d += pop(opens) - pop(closes);
      } else {
        std::uint64_t commas = m.comma & ~S;
        std::uint64_t br = opens | closes;
        while (br != 0) {
          int b = __builtin_ctzll(br);
          std::uint64_t bit = 1ull << b, below = bit - 1;
          br &= br - 1;
          if (d == 0) count += pop(commas & below);
          commas &= ~below;
          if (opens & bit) {
            ++d;
          } else if (d == 0) {
            return {count, static_cast<std::int64_t>(off + static_cast<std::size_t>(b))};
          } else {
            --d;
          }
        }
        if (d == 0) count += pop(commas);
      }
      off += 64;
    }
    if (rem < 64) continue;  // the padded tail was the last block
    // A batch that ends inside a long string: skip its body 64 bytes at a time.
    if (in_str != 0 && blocks >= 2 && n - off >= 64 &&
        ((masks[blocks - 1].quote | masks[blocks - 1].bslash | masks[blocks - 2].quote |
          masks[blocks - 2].bslash) == 0)) {
      std::size_t bound = n;
      bool by_limit = false;
      if (limit > 0 && static_cast<std::size_t>(limit) < n - off) {
        bound = off + static_cast<std::size_t>(limit);
        by_limit = true;
      }
      SkipResult r = vec ? strSkipAVX2(text, bound, off) : strSkipPortable(text, bound, off);
      if (by_limit && bound - r.offset < 64) return {-1, static_cast<std::int64_t>(r.offset)};
      off = r.offset;
    }
    batch = std::min(batch * 2, 8);
  }
}

}  // namespace

#if PELLAM_X86
static PELLAM_AVX2 CountResult countAVX2(std::string_view text, int depth, std::int64_t limit) {
  return countBody<true>(text, depth, limit);
}
#endif

CountResult countElementsVia(std::string_view text, int depth, std::int64_t limit, bool vec) {
#if PELLAM_X86
  if (vec) return countAVX2(text, depth, limit);
#endif
  return countBody<false>(text, depth, limit);
}

CountResult CountElements(std::string_view text, int depth, std::int64_t limit) {
  return countElementsVia(text, depth, limit, Kernels().counting);
}

}  // namespace pellam::jsonsimd
