#include "pellam/internal/jsonsimd/compact.h"

#include <cstring>
#include <random>

#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/tables.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define PELLAM_X86 1
#endif

namespace pellam::jsonsimd {

void AppendCompact(std::string& buf, std::string_view text) {
  std::size_t mark = 0, i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      std::int64_t e = StringEnd(text, i + 1);
      i = e < 0 ? n : static_cast<std::size_t>(e) + 1;
      continue;
    }
    if (!IsSpace(c)) {
      ++i;
      continue;
    }
    buf.append(text.data() + mark, i - mark);
    while (i < n && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
    mark = i;
  }
  buf.append(text.data() + mark, n - mark);
}

namespace {

// The seeded hash for short inputs and processors without AES: 8-byte words folded with
// multiply-xor mixing.
__extension__ typedef unsigned __int128 U128;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  U128 r = static_cast<U128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

std::uint64_t seededHash(std::string_view s, std::uint64_t seed) {
  constexpr std::uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull;
  std::uint64_t h = seed ^ mix(s.size() ^ k0, k1);
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) h = mix(h ^ Load64(s.data() + i), k1 ^ (i + k0));
  std::uint64_t last = 0;
  std::memcpy(&last, s.data() + i, s.size() - i);
  h = mix(h ^ last ^ k0, k1 ^ s.size());
  return mix(h, k0);
}

}  // namespace

HashKey NewHashKey() {
  HashKey k;
  std::random_device rd;
  std::mt19937_64 rng((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  while (k.seed_ == 0) k.seed_ = rng();
  for (auto& w : k.k_) w = rng();
  return k;
}

#if PELLAM_X86
__attribute__((target("aes,sse4.1"))) std::uint64_t hashBlocks(const HashKey& key,
                                                                std::string_view blocks,
                                                                const unsigned char* tail,
                                                                std::uint64_t total) {
  const std::uint64_t* k = key.k_.data();
  auto K = [k](int i) { return _mm_set_epi64x(static_cast<long long>(k[2 * i + 1]),
                                              static_cast<long long>(k[2 * i])); };
  __m128i L[8];
  for (int j = 0; j < 8; ++j) L[j] = K(j);
  for (std::size_t off = 0; off + 128 <= blocks.size(); off += 128) {
    for (int j = 0; j < 8; ++j) {
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks.data() + off + 16 * j));
      L[j] = _mm_aesenc_si128(L[j], d);
    }
  }
  for (int j = 0; j < 8; ++j) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + 16 * j));
    L[j] = _mm_aesenc_si128(L[j], _mm_xor_si128(K(8), d));
  }
  L[0] = _mm_aesenc_si128(L[0], L[1]);
  L[2] = _mm_aesenc_si128(L[2], L[3]);
  L[4] = _mm_aesenc_si128(L[4], L[5]);
  L[6] = _mm_aesenc_si128(L[6], L[7]);
  L[0] = _mm_aesenc_si128(L[0], L[2]);
  L[4] = _mm_aesenc_si128(L[4], L[6]);
  L[0] = _mm_aesenc_si128(L[0], L[4]);
  L[0] = _mm_xor_si128(L[0], _mm_set_epi64x(0, static_cast<long long>(total)));
  L[0] = _mm_aesenc_si128(L[0], K(9));
  L[0] = _mm_aesenc_si128(L[0], K(10));
  L[0] = _mm_aesenc_si128(L[0], K(9));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(L[0]));
}
#else
std::uint64_t hashBlocks(const HashKey& key, std::string_view blocks, const unsigned char* tail,
                         std::uint64_t total) {
  (void)key, (void)blocks, (void)tail, (void)total;
  return 0;
}
#endif

std::uint64_t HashKey::Sum(std::string_view bytes) const {
  if (HashMode() == 0 || bytes.size() < 128) return seededHash(bytes, seed_);
  std::size_t whole = bytes.size() / 128 * 128;
  alignas(16) unsigned char tail[128] = {};
  std::memcpy(tail, bytes.data() + whole, bytes.size() - whole);
  return hashBlocks(*this, bytes.substr(0, whole), tail, bytes.size());
}

}  // namespace pellam::jsonsimd
