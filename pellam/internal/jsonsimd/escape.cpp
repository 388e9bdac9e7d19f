#include "pellam/internal/jsonsimd/escape.h"

#include <array>
#include <cstring>

#include "pellam/internal/jsonsimd/bits.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/tables.h"


namespace pellam::jsonsimd {
namespace {

// Escaped form of each byte: the text in the low bytes, its length in the top byte.
constexpr std::array<std::uint64_t, 256> makeEscapeTable() {
  std::array<std::uint64_t, 256> t{};
  constexpr char hex[] = "0123456789abcdef";
  for (int c = 0; c < 256; ++c) {
    std::uint64_t e;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      e = static_cast<std::uint64_t>(c) | (1ull << 56);
    } else if (kShortEscape[static_cast<std::size_t>(c)] != 0) {
      e = '\\' | (static_cast<std::uint64_t>(kShortEscape[static_cast<std::size_t>(c)]) << 8) |
          (2ull << 56);
    } else {
      e = '\\' | (static_cast<std::uint64_t>('u') << 8) | (static_cast<std::uint64_t>('0') << 16) |
          (static_cast<std::uint64_t>('0') << 24) |
          (static_cast<std::uint64_t>(hex[c >> 4]) << 32) |
          (static_cast<std::uint64_t>(hex[c & 15]) << 40) | (6ull << 56);
    }
    t[static_cast<std::size_t>(c)] = e;
  }
  return t;
}

// Row m inserts the byte of lane 8 before every byte of an 8-byte group whose bit is set in m.
constexpr std::array<std::array<std::uint8_t, 16>, 256> makeInsertShuffle() {
  std::array<std::array<std::uint8_t, 16>, 256> t{};
  for (int m = 0; m < 256; ++m) {
    int j = 0;
    for (int k = 0; k < 8; ++k) {
      if (m & (1 << k)) t[static_cast<std::size_t>(m)][static_cast<std::size_t>(j++)] = 8;
      t[static_cast<std::size_t>(m)][static_cast<std::size_t>(j++)] = static_cast<std::uint8_t>(k);
    }
    for (; j < 16; ++j) t[static_cast<std::size_t>(m)][static_cast<std::size_t>(j)] = 0x80;
  }
  return t;
}

// Row m packs together the bytes of an 8-byte group whose bit is clear in m.
constexpr std::array<std::array<std::uint8_t, 16>, 256> makeDropShuffle() {
  std::array<std::array<std::uint8_t, 16>, 256> t{};
  for (int m = 0; m < 256; ++m) {
    int j = 0;
    for (int k = 0; k < 8; ++k) {
      if (!(m & (1 << k))) {
        t[static_cast<std::size_t>(m)][static_cast<std::size_t>(j++)] =
            static_cast<std::uint8_t>(k);
      }
    }
    for (; j < 16; ++j) t[static_cast<std::size_t>(m)][static_cast<std::size_t>(j)] = 0x80;
  }
  return t;
}

constexpr auto kEscapeTable = makeEscapeTable();
alignas(16) constexpr auto kInsertShuffle = makeInsertShuffle();
alignas(16) constexpr auto kDropShuffle = makeDropShuffle();

inline std::size_t escapeLen(std::uint64_t e) { return static_cast<std::size_t>(e >> 56); }

inline bool special(unsigned char c, bool html) {
  return c < 0x20 || c == '"' || c == '\\' || (html && (c == '<' || c == '>' || c == '&'));
}

}  // namespace

#if PELLAM_X86

namespace {

PELLAM_AVX2 inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PELLAM_AVX2 inline void store32(char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
PELLAM_AVX2 inline std::uint32_t bits(__m256i m) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}
PELLAM_AVX2 inline __m256i eq(__m256i v, int c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(c)));
}
PELLAM_AVX2 inline __m256i ctrlOf(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
}
// Bytes that need an escape.
PELLAM_AVX2 inline __m256i specialsOf(__m256i v, bool html) {
  __m256i s = _mm256_or_si256(ctrlOf(v), _mm256_or_si256(eq(v, '"'), eq(v, '\\')));
  if (html) {
    __m256i lt_gt = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)),
                                      _mm256_set1_epi8(0x3E));
    s = _mm256_or_si256(s, _mm256_or_si256(lt_gt, eq(v, '&')));
  }
  return s;
}
// Bytes that are not plain: specials and bytes of 0x80 or above.
PELLAM_AVX2 inline __m256i nonPlainOf(__m256i v, bool html) {
  return _mm256_or_si256(specialsOf(v, html), _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
}
// Bytes that keep a block from being simple (everything but plain, 0x22 and 0x5C).
PELLAM_AVX2 inline __m256i notSimpleOf(__m256i v, bool html) {
  __m256i s = _mm256_or_si256(ctrlOf(v), _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
  if (html) {
    __m256i lt_gt = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)),
                                      _mm256_set1_epi8(0x3E));
    s = _mm256_or_si256(s, _mm256_or_si256(lt_gt, eq(v, '&')));
  }
  return s;
}

PELLAM_AVX2 inline __m128i group(__m256i v, int g) {
  __m128i half = g < 2 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
  return (g & 1) ? _mm_srli_si128(half, 8) : half;
}

// Writes the 8-byte group g of v with a backslash inserted before each flagged byte; returns
// the number of bytes that count.
PELLAM_AVX2 inline std::size_t insertGroup(char* out, __m256i v, int g, unsigned m) {
  __m128i src = _mm_unpacklo_epi64(group(v, g), _mm_set1_epi8('\\'));
  __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(kInsertShuffle[m].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(src, row));
  return 8 + static_cast<std::size_t>(__builtin_popcount(m));
}

PELLAM_AVX2 Positions escapeAVX2(char* out, std::size_t cap, std::string_view text,
                                 std::size_t t, std::size_t o, bool html) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const __m256i letters = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r', 0, 0);
  while (n - t >= 64 && cap - o >= 320) {
    __m256i v = load32(p + t);
    store32(out + o, v);
    __m256i sv = specialsOf(v, html);
    std::uint32_t sp = bits(sv);
    if (sp == 0) {
      t += 32;
      o += 32;
      continue;
    }
    __m256i two = _mm256_or_si256(
        _mm256_or_si256(eq(v, '"'), eq(v, '\\')),
        _mm256_or_si256(_mm256_or_si256(eq(v, 8), eq(v, 9)),
                        _mm256_or_si256(eq(v, 10), _mm256_or_si256(eq(v, 12), eq(v, 13)))));
    if ((sp & ~bits(two)) == 0) {
      // Only two-character forms: control bytes become their letters and a backslash is
      // inserted before each special, one 8-byte group at a time.
      __m256i w = _mm256_blendv_epi8(v, _mm256_shuffle_epi8(letters, v), ctrlOf(v));
      for (int g = 0; g < 4; ++g) o += insertGroup(out + o, w, g, (sp >> (8 * g)) & 0xFF);
      t += 32;
      continue;
    }
    std::size_t growth = 0;
    while (sp != 0) {
      unsigned i = static_cast<unsigned>(__builtin_ctz(sp));
      sp &= sp - 1;
      std::uint64_t e = kEscapeTable[static_cast<unsigned char>(p[t + i])];
      char* at = out + o + i + growth;
      std::memcpy(at, &e, 8);
      std::size_t len = escapeLen(e);
      store32(at + len, load32(p + t + i + 1));
      growth += len - 1;
    }
    t += 32;
    o += 32 + growth;
  }
  while (n - t >= 32 && cap - o >= 40) {
    __m256i v = load32(p + t);
    store32(out + o, v);
    std::uint32_t sp = bits(specialsOf(v, html));
    if (sp == 0) {
      t += 32;
      o += 32;
      continue;
    }
    unsigned k = static_cast<unsigned>(__builtin_ctz(sp));
    t += k;
    o += k;
    std::uint64_t e = kEscapeTable[static_cast<unsigned char>(p[t])];
    std::memcpy(out + o, &e, 8);
    o += escapeLen(e);
    t += 1;
  }
  return {t, o};
}

PELLAM_AVX2 std::int64_t escCountImpl(const char* p, std::size_t n, bool html) {
  std::int64_t growth = 0;
  for (std::size_t i = 0; i < n; i += 32) {
    __m256i v = load32(p + i);
    __m256i two = _mm256_or_si256(
        _mm256_or_si256(eq(v, '"'), eq(v, '\\')),
        _mm256_or_si256(_mm256_or_si256(eq(v, 8), eq(v, 9)),
                        _mm256_or_si256(eq(v, 10), _mm256_or_si256(eq(v, 12), eq(v, 13)))));
    std::uint32_t t2 = bits(two);
    std::uint32_t six = bits(specialsOf(v, html)) & ~t2;
    growth += __builtin_popcount(t2) + 5 * __builtin_popcount(six);
  }
  return growth;
}

template <int N>
PELLAM_AVX2 inline __m256i prevBytes(__m256i in, __m256i prev) {
  return _mm256_alignr_epi8(in, _mm256_permute2x128_si256(prev, in, 0x21), 16 - N);
}

PELLAM_AVX2 int utf8Impl(const char* p, std::size_t n) {
  // The lookup-table validation: three nibble lookups whose AND flags every invalid two-byte
  // combination, plus a check that third and fourth bytes are continuations where required.
  constexpr char kTooShort = 1, kTooLong = 2, kOverlong3 = 4, kTooLarge = 8, kSurrogate = 16,
                 kOverlong2 = 32, kTooLarge1000 = 64, kOverlong4 = 64;
  constexpr char kTwoConts = static_cast<char>(128);
  constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
  const __m256i b1h = _mm256_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  constexpr char kL = kCarry | kTooLarge | kTooLarge1000;
  const __m256i b1l = _mm256_setr_epi8(
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, kL, kL, kL, kL, kL, kL, kL, kL, kL | kSurrogate, kL, kL,
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, kL, kL, kL, kL, kL, kL, kL, kL, kL | kSurrogate, kL, kL);
  constexpr char kA = kTooLong | kOverlong2 | kTwoConts;
  const __m256i b2h = _mm256_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kA | kOverlong3 | kTooLarge1000 | kOverlong4, kA | kOverlong3 | kTooLarge,
      kA | kSurrogate | kTooLarge, kA | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kTooShort, kA | kOverlong3 | kTooLarge1000 | kOverlong4, kA | kOverlong3 | kTooLarge,
      kA | kSurrogate | kTooLarge, kA | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
      kTooShort);
  const __m256i nib = _mm256_set1_epi8(0x0F);
  const __m256i max_tail = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF), static_cast<char>(0xDF),
      static_cast<char>(0xBF));
  __m256i prev = _mm256_setzero_si256(), err = prev, prev_inc = prev, seps = prev;
  for (std::size_t i = 0; i < n; i += 32) {
    __m256i in = load32(p + i);
    if (bits(in) == 0) {
      err = _mm256_or_si256(err, prev_inc);
      prev_inc = _mm256_setzero_si256();
      prev = in;
      continue;
    }
    __m256i p1 = prevBytes<1>(in, prev), p2 = prevBytes<2>(in, prev),
            p3 = prevBytes<3>(in, prev);
    __m256i sc = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(b1h, _mm256_and_si256(_mm256_srli_epi16(p1, 4), nib)),
            _mm256_shuffle_epi8(b1l, _mm256_and_si256(p1, nib))),
        _mm256_shuffle_epi8(b2h, _mm256_and_si256(_mm256_srli_epi16(in, 4), nib)));
    __m256i must23 = _mm256_or_si256(_mm256_subs_epu8(p2, _mm256_set1_epi8(0x60)),
                                     _mm256_subs_epu8(p3, _mm256_set1_epi8(0x70)));
    __m256i must23_80 = _mm256_and_si256(must23, _mm256_set1_epi8(static_cast<char>(0x80)));
    err = _mm256_or_si256(err, _mm256_xor_si256(must23_80, sc));
    prev_inc = _mm256_subs_epu8(in, max_tail);
    seps = _mm256_or_si256(
        seps, _mm256_and_si256(
                  _mm256_and_si256(eq(p2, 0xE2), eq(p1, 0x80)),
                  eq(_mm256_and_si256(in, _mm256_set1_epi8(static_cast<char>(0xFE))), 0xA8)));
    prev = in;
  }
  return (_mm256_testz_si256(err, err) ? 0 : 1) | (_mm256_testz_si256(seps, seps) ? 0 : 2);
}

PELLAM_AVX2 QuoteCount quoteCountAVX2(std::string_view text, std::size_t pos, bool html) {
  const char* p = text.data();
  std::size_t count = 0;
  while (text.size() - pos >= 64) {
    __m256i a = load32(p + pos), b = load32(p + pos + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(notSimpleOf(a, html), notSimpleOf(b, html)),
                            _mm256_set1_epi8(-1))) {
      break;
    }
    count += static_cast<std::size_t>(
        __builtin_popcount(bits(_mm256_or_si256(eq(a, '"'), eq(a, '\\')))) +
        __builtin_popcount(bits(_mm256_or_si256(eq(b, '"'), eq(b, '\\')))));
    pos += 64;
  }
  return {pos, count};
}

PELLAM_AVX2 Positions quoteAVX2(char* out, std::size_t cap, std::string_view text, std::size_t t,
                                std::size_t o, bool html) {
  const char* p = text.data();
  while (text.size() - t >= 64 && cap - o >= 136) {
    __m256i a = load32(p + t), b = load32(p + t + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(notSimpleOf(a, html), notSimpleOf(b, html)),
                            _mm256_set1_epi8(-1))) {
      break;
    }
    std::uint32_t qa = bits(_mm256_or_si256(eq(a, '"'), eq(a, '\\')));
    std::uint32_t qb = bits(_mm256_or_si256(eq(b, '"'), eq(b, '\\')));
    if ((qa | qb) == 0) {
      store32(out + o, a);
      store32(out + o + 32, b);
      o += 64;
    } else {
      for (int g = 0; g < 4; ++g) o += insertGroup(out + o, a, g, (qa >> (8 * g)) & 0xFF);
      for (int g = 0; g < 4; ++g) o += insertGroup(out + o, b, g, (qb >> (8 * g)) & 0xFF);
    }
    t += 64;
  }
  return {t, o};
}

PELLAM_AVX2 std::size_t copyPlainAVX2(char* out, std::string_view text, bool html) {
  const char* p = text.data();
  std::size_t done = 0;
  while (text.size() - done >= 64) {
    __m256i a = load32(p + done), b = load32(p + done + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(nonPlainOf(a, html), nonPlainOf(b, html)),
                            _mm256_set1_epi8(-1))) {
      break;
    }
    store32(out + done, a);
    store32(out + done + 32, b);
    done += 64;
  }
  return done;
}

// Bytes that are not plain; with high set, bytes of 0x80 and above pass.
PELLAM_AVX2 inline unsigned nonPlain16(__m128i v, bool html, bool high = false) {
  __m128i s = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  if (!high) s = _mm_or_si128(s, _mm_cmplt_epi8(v, _mm_setzero_si128()));
  s = _mm_or_si128(s, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  if (html) {
    s = _mm_or_si128(s, _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)),
                                                    _mm_set1_epi8(0x3E)),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(s));
}

// Two overlapping loads cover the text exactly, so nothing past its end is read. With high
// set, bytes of 0x80 and above count as plain: -1 when a byte needs escaping, else 1 when the
// copy holds a high byte and 0 when it does not. Without it: 1 for a copy, -1 for none.
template <bool high>
PELLAM_AVX2 int copyShortImpl(char* out, std::string_view text, bool html) {
  const std::size_t n = text.size();
  const char* p = text.data();
  if (n >= 32) {
    __m256i a = load32(p), b = load32(p + n - 32);
    const __m256i bad = high ? _mm256_or_si256(specialsOf(a, html), specialsOf(b, html))
                             : _mm256_or_si256(nonPlainOf(a, html), nonPlainOf(b, html));
    if (!_mm256_testz_si256(bad, _mm256_set1_epi8(-1))) return -1;
    store32(out, a);
    store32(out + n - 32, b);
    return high ? _mm256_movemask_epi8(_mm256_or_si256(a, b)) != 0 : 1;
  }
  if (n >= 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    if ((nonPlain16(a, html, high) | nonPlain16(b, html, high)) != 0) return -1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), b);
    return high ? _mm_movemask_epi8(_mm_or_si128(a, b)) != 0 : 1;
  }
  if (n >= 8) {
    std::uint64_t a = Load64(p), b = Load64(p + n - 8);
    if (nonPlain16(_mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a)), html,
                   high)) {
      return -1;
    }
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
    return high ? ((a | b) & 0x8080808080808080ull) != 0 : 1;
  }
  const auto& plain = html ? kPlainHTML : kPlain;
  int seen = high ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (high && c >= 0x80) {
      seen = 1;
    } else if (!plain[c]) {
      return -1;
    }
    out[i] = p[i];
  }
  return seen;
}

PELLAM_AVX2 void copyNTAVX2(char* dst, const char* src, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 128) {
    for (int k = 0; k < 4; ++k) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 32 * k), load32(src + i + 32 * k));
    }
  }
  _mm_sfence();
}

PELLAM_AVX2 bool zeroImpl(const void* ptr, std::size_t n) {
  const char* p = static_cast<const char*>(ptr);
  __m256i acc = load32(p + n - 32);
  std::size_t i = 0;
  for (; n - i >= 128; i += 128) {
    acc = _mm256_or_si256(acc, _mm256_or_si256(_mm256_or_si256(load32(p + i), load32(p + i + 32)),
                                               _mm256_or_si256(load32(p + i + 64),
                                                               load32(p + i + 96))));
  }
  for (; n - i >= 32; i += 32) acc = _mm256_or_si256(acc, load32(p + i));
  return _mm256_testz_si256(acc, acc);
}

PELLAM_AVX2 Unescaped unescapeAVX2(char* out, std::size_t cap, std::string_view raw, std::size_t c,
                                   std::size_t o) {
  const char* p = raw.data();
  const std::size_t n = raw.size();
  bool high = false;
  auto marksOf = [](__m256i v) PELLAM_AVX2 {
    return bits(_mm256_or_si256(ctrlOf(v), _mm256_or_si256(eq(v, '"'), eq(v, '\\'))));
  };
  while (n - c >= 65 && cap - o >= 128) {
    __m256i v = load32(p + c);
    store32(out + o, v);
    high |= bits(v) != 0;
    std::uint32_t marks = marksOf(v);
    if (marks == 0) {
      c += 32;
      o += 32;
      continue;
    }
    // Escaping backslashes start odd runs; the byte after each is escaped.
    std::uint32_t bs = bits(eq(v, '\\'));
    std::uint32_t code = (((bs << 1) | 0xAAAAAAAAu) - bs) ^ 0xAAAAAAAAu;
    std::uint32_t escaped = code ^ bs;
    std::uint32_t escapers = bs & ~escaped;
    std::size_t len = (escapers >> 31) ? 31 : 32;  // a final backslash goes with the next block
    std::uint32_t lim = len == 32 ? ~0u : 0x7FFFFFFFu;
    __m256i shortv = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(eq(v, '"'), eq(v, '\\')),
                        _mm256_or_si256(eq(v, '/'), eq(v, 'b'))),
        _mm256_or_si256(_mm256_or_si256(eq(v, 'f'), eq(v, 'n')),
                        _mm256_or_si256(eq(v, 'r'), eq(v, 't'))));
    std::uint32_t esc_chars = escaped & lim;
    if ((marks & lim & ~(escapers | escaped)) == 0 && (esc_chars & ~bits(shortv)) == 0) {
      // Expand the escaped-letter mask to bytes and turn b f n r t into their control bytes.
      __m256i m = _mm256_set1_epi32(static_cast<int>(esc_chars));
      m = _mm256_shuffle_epi8(m, _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                  2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
      const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
      m = _mm256_cmpeq_epi8(_mm256_and_si256(m, bit), bit);
      __m256i w = v;
      const int from[] = {'b', 'f', 'n', 'r', 't'};
      const int to[] = {8, 12, 10, 13, 9};
      for (int k = 0; k < 5; ++k) {
        w = _mm256_blendv_epi8(w, _mm256_set1_epi8(static_cast<char>(to[k])),
                               _mm256_and_si256(m, eq(v, from[k])));
      }
      for (int g = 0; g < 4; ++g) {
        unsigned dm = (escapers >> (8 * g)) & 0xFF;
        __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(kDropShuffle[dm].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(group(w, g), row));
        o += 8 - static_cast<std::size_t>(__builtin_popcount(dm));
      }
      c += len;
      continue;
    }
    // One mark at a time.
    unsigned k = static_cast<unsigned>(__builtin_ctz(marks));
    c += k;
    o += k;
    if (p[c] != '\\') return {c, o, high};
    auto l = static_cast<unsigned char>(p[c + 1]);
    if (kUnescapeLetter[l] != 0) {
      out[o++] = static_cast<char>(kUnescapeLetter[l]);
      c += 2;
      continue;
    }
    if (l != 'u' || n - c < 38) return {c, o, high};
    std::uint32_t cp = 0;
    for (int d = 2; d < 6; ++d) {
      std::uint8_t h = kHexDigit[static_cast<unsigned char>(p[c + static_cast<std::size_t>(d)])];
      if (h & 0x80) return {c, o, high};
      cp = (cp << 4) | h;
    }
    if (cp >= 0xD800 && cp < 0xE000) return {c, o, high};
    if (cp < 0x80) {
      out[o++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
      out[o++] = static_cast<char>(0xC0 | (cp >> 6));
      out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out[o++] = static_cast<char>(0xE0 | (cp >> 12));
      out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    c += 6;
  }
  while (n - c >= 34 && cap - o >= 32) {
    __m256i v = load32(p + c);
    store32(out + o, v);
    high |= bits(v) != 0;
    std::uint32_t marks = marksOf(v);
    if (marks == 0) {
      c += 32;
      o += 32;
      continue;
    }
    unsigned k = static_cast<unsigned>(__builtin_ctz(marks));
    c += k;
    o += k;
    auto l = static_cast<unsigned char>(p[c + 1]);
    if (p[c] != '\\' || kUnescapeLetter[l] == 0) break;
    out[o++] = static_cast<char>(kUnescapeLetter[l]);
    c += 2;
  }
  return {c, o, high};
}

}  // namespace

int utf8AVX2(const char* p, std::size_t n) { return utf8Impl(p, n); }
bool zeroAVX2(const void* p, std::size_t n) { return zeroImpl(p, n); }
std::int64_t escCountAVX2(const char* p, std::size_t n, bool html) {
  return escCountImpl(p, n, html);
}

#else

int utf8AVX2(const char* p, std::size_t n) { return checkUTF8(std::string_view(p, n)); }
bool zeroAVX2(const void* p, std::size_t n) { return IsZero(p, n); }
std::int64_t escCountAVX2(const char* p, std::size_t n, bool html) {
  std::int64_t g = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (special(c, html)) g += static_cast<std::int64_t>(escapeLen(kEscapeTable[c])) - 1;
  }
  return g;
}

#endif  // PELLAM_X86

QuoteCount QuoteCountBlocks(std::string_view text, std::size_t pos, bool html) {
#if PELLAM_X86
  if (Kernels().quote) return quoteCountAVX2(text, pos, html);
#endif
  (void)html;
  return {pos, 0};
}

Positions QuoteBlocks(char* out, std::size_t cap, std::string_view text, std::size_t tpos,
                      std::size_t opos, bool html) {
#if PELLAM_X86
  if (Kernels().quote && text.size() - tpos >= 64) {
    return quoteAVX2(out, cap, text, tpos, opos, html);
  }
#endif
  (void)out, (void)cap, (void)text, (void)html;
  return {tpos, opos};
}

Positions EscapeBlocks(char* out, std::size_t cap, std::string_view text, std::size_t tpos,
                       std::size_t opos, bool html) {
#if PELLAM_X86
  if (Kernels().escape && text.size() - tpos >= 32 && cap - opos >= 40) {
    const std::size_t start = tpos;
    Positions r = escapeAVX2(out, cap, text, tpos, opos, html);
    // Bytes of 0x80 and above were copied as they are: resume the caller at a character start.
    while (r.text > start && r.text < text.size() &&
           (static_cast<unsigned char>(text[r.text]) & 0xC0) == 0x80) {
      --r.text;
      --r.out;
    }
    return r;
  }
#endif
  (void)out, (void)cap, (void)text, (void)html;
  return {tpos, opos};
}

std::int64_t EscapedLen(std::string_view text, bool html) {
  if (!Kernels().escape || CheckUTF8(text) != 0) return -1;
  const std::size_t n = text.size(), lead = n & ~std::size_t{31};
  std::int64_t len = static_cast<std::int64_t>(n);
#if PELLAM_X86
  len += escCountImpl(text.data(), lead, html);
#endif
  for (std::size_t i = lead; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && special(c, html)) len += static_cast<std::int64_t>(escapeLen(kEscapeTable[c])) - 1;
  }
  return len;
}

Unescaped UnescapeBlocks(char* out, std::size_t cap, std::string_view raw, std::size_t cpos,
                         std::size_t opos) {
#if PELLAM_X86
  if (Kernels().escape && raw.size() - cpos >= 34 && cap - opos >= 32) {
    return unescapeAVX2(out, cap, raw, cpos, opos);
  }
#endif
  (void)out, (void)cap, (void)raw;
  return {cpos, opos, false};
}

std::size_t CopyPlainBlocks(char* out, std::string_view text, bool html) {
#if PELLAM_X86
  if (Kernels().quote && text.size() >= 64) return copyPlainAVX2(out, text, html);
#endif
  (void)out, (void)text, (void)html;
  return 0;
}

bool CopyShortAVX2(char* out, std::string_view text, bool html) {
  if (text.size() >= 64) return false;
#if PELLAM_X86
  static const bool avx2 = CPUHasAVX2();
  if (avx2) return copyShortImpl<false>(out, text, html) > 0;
#endif
  const auto& plain = html ? kPlainHTML : kPlain;
  for (char c : text) {
    if (!plain[static_cast<unsigned char>(c)]) return false;
  }
  std::memcpy(out, text.data(), text.size());
  return true;
}

int CopyShortTextAVX2(char* out, std::string_view text, bool html) {
  if (text.size() >= 64) return -1;
#if PELLAM_X86
  static const bool avx2 = CPUHasAVX2();
  if (avx2) return copyShortImpl<true>(out, text, html);
#endif
  const auto& plain = html ? kPlainHTML : kPlain;
  int seen = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      seen = 1;
    } else if (!plain[b]) {
      return -1;
    }
  }
  std::memcpy(out, text.data(), text.size());
  return seen;
}

void CopyLong(char* out, std::string_view src) {
  std::size_t n = src.size();
#if PELLAM_X86
  if (Kernels().copy && n > 4095) {
    std::size_t head = (32 - reinterpret_cast<std::uintptr_t>(out) % 32) % 32;
    std::memcpy(out, src.data(), head);
    std::size_t i = head;
    while (n - i >= 128) {
      std::size_t chunk = std::min<std::size_t>((n - i) & ~std::size_t{127}, 128 * 1024);
      copyNTAVX2(out + i, src.data() + i, chunk);
      i += chunk;
    }
    std::memcpy(out + i, src.data() + i, n - i);
    return;
  }
#endif
  if (n != 0) std::memcpy(out, src.data(), n);
}

bool IsZero(const void* p, std::size_t n) {
#if PELLAM_X86
  if (Kernels().zero_test && n >= 32) return zeroImpl(p, n);
#endif
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

}  // namespace pellam::jsonsimd
