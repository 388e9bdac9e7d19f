#include "pellam/internal/jsonsimd/scan.h"

#include <cstring>

#include "pellam/internal/jsonsimd/bits.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/escape.h"
#include "pellam/internal/jsonsimd/tables.h"


namespace pellam::jsonsimd {
namespace {

inline bool isStop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }
inline int lowestByte(std::uint64_t bits) { return __builtin_ctzll(bits) >> 3; }

// The escape at text[i] (a backslash); the offset after it, or -1.
std::int64_t skipEscape(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return -1;
  unsigned char c = static_cast<unsigned char>(text[i + 1]);
  if (c == 'u') {
    if (i + 6 > text.size()) return -1;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      if (kHexDigit[static_cast<unsigned char>(text[k])] & 0x80) return -1;
    }
    return static_cast<std::int64_t>(i + 6);
  }
  if (kUnescapeLetter[c] == 0) return -1;
  return static_cast<std::int64_t>(i + 2);
}

// Shared by ScanString and StringEnd: runs the word loop with a kernel threshold (in words)
// and a kernel choice; returns the closing quote or -1 and ORs passed bytes into acc.
template <bool kExactKernel>
std::int64_t scanLoop(std::string_view text, std::size_t pos, std::uint64_t& acc, int& flags) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const bool kernels = Kernels().string_scan;
  constexpr int kWords = kExactKernel ? 2 : 8;
  constexpr std::size_t kMinLeft = kExactKernel ? 31 : 63;
  for (;;) {
    int words = 0;
    for (;;) {
      if (n - pos >= 8) {
        std::uint64_t w = Load64(p + pos);
        std::uint64_t bits = StopBits(w);
        if (bits != 0) {
          int k = lowestByte(bits);
          if (k > 0) acc |= w & ((1ull << (8 * k)) - 1);
          pos += k;
          break;
        }
        acc |= w;
        pos += 8;
        if (kernels && ++words >= kWords && n - pos > kMinLeft) {
          SkipResult r = kExactKernel ? strEndAVX2(text, n, pos) : strSkipBytes(text, pos);
          if (r.flag) acc |= 0x8080808080808080ull;
          pos = r.offset;
          words = 0;
        }
        continue;
      }
      while (pos < n && !isStop(static_cast<unsigned char>(p[pos]))) {
        acc |= static_cast<unsigned char>(p[pos]);
        ++pos;
      }
      break;
    }
    if (pos >= n) return -1;
    unsigned char c = static_cast<unsigned char>(p[pos]);
    if (c == '"') return static_cast<std::int64_t>(pos);
    if (c != '\\') return -1;
    std::int64_t next = skipEscape(text, pos);
    if (next < 0) return -1;
    flags |= kFlagEscape;
    pos = static_cast<std::size_t>(next);
  }
}

}  // namespace

RunResult PlainRun(std::string_view text, std::size_t pos, std::uint64_t acc) {
  const char* p = text.data();
  const std::size_t n = text.size();
  const bool kernels = Kernels().string_scan;
  int words = 0;
  while (n - pos >= 8) {
    std::uint64_t w = Load64(p + pos);
    std::uint64_t bits = StopBits(w);
    if (bits != 0) {
      int k = lowestByte(bits);
      if (k > 0) acc |= w & ((1ull << (8 * k)) - 1);
      return {pos + k, acc};
    }
    acc |= w;
    pos += 8;
    if (kernels && ++words >= 2 && n - pos > 31) {
      SkipResult r = strEndAVX2(text, n, pos);
      if (r.flag) acc |= 0x8080808080808080ull;
      pos = r.offset;
      words = 0;
    }
  }
  while (pos < n && !isStop(static_cast<unsigned char>(p[pos]))) {
    acc |= static_cast<unsigned char>(p[pos]);
    ++pos;
  }
  return {pos, acc};
}

ScanResult ScanString(std::string_view text, std::size_t pos) {
  std::uint64_t acc = 0;
  int flags = 0;
  std::int64_t end = scanLoop<true>(text, pos, acc, flags);
  if (end < 0) return {-1, 0};
  if (acc & 0x8080808080808080ull) flags |= kFlagHigh;
  return {end, flags};
}

std::int64_t StringEnd(std::string_view text, std::size_t pos) {
  std::uint64_t acc = 0;
  int flags = 0;
  return scanLoop<false>(text, pos, acc, flags);
}

int StringFlags(std::string_view body) {
  std::uint64_t acc = 0;
  bool escape = false;
  std::size_t i = 0;
  for (; i + 8 <= body.size(); i += 8) {
    std::uint64_t w = Load64(body.data() + i);
    acc |= w;
    std::uint64_t b = ((w ^ 0x5C5C5C5C5C5C5C5Cull) - 0x0101010101010101ull) &
                      (w ^ 0xA3A3A3A3A3A3A3A3ull) & 0x8080808080808080ull;
    if (b) escape = true;
  }
  for (; i < body.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    acc |= c;
    if (c == '\\') escape = true;
  }
  int flags = escape ? kFlagEscape : 0;
  if (acc & 0x8080808080808080ull) flags |= kFlagHigh;
  return flags;
}

int checkUTF8(std::string_view s) {
  int flags = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      flags |= 1;
      ++i;
      continue;
    }
    bool ok = i + need < n;
    if (ok && (p[i + 1] < lo || p[i + 1] > hi)) ok = false;
    for (std::size_t k = 2; ok && k <= need; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) ok = false;
    }
    if (!ok) {
      flags |= 1;
      ++i;
      continue;
    }
    if (c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) flags |= 2;
    i += need + 1;
  }
  return flags;
}

int CheckUTF8(std::string_view text) {
  const std::size_t n = text.size();
  if (!Kernels().escape || n < 32) return checkUTF8(text);
  const std::size_t lead = n & ~std::size_t{31};
  int flags = utf8AVX2(text.data(), lead);
  // A sequence cut by the end of the kernel's range: the scalar check starts at its lead byte.
  std::size_t start = lead;
  for (std::size_t k = 1; k <= 3; ++k) {
    auto c = static_cast<unsigned char>(text[lead - k]);
    if (c < 0x80) break;
    if (c >= 0xC0) {
      start = lead - k;
      break;
    }
  }
  return flags | checkUTF8(text.substr(start));
}

int CheckShortUTF8(std::string_view text) {
  const std::size_t n = text.size();
  if (n >= 32 || n < 4 || !Kernels().escape) return CheckUTF8(text);
  // One block padded with zero bytes, which are ASCII: a sequence cut by the text's end shows.
  alignas(32) char block[32] = {};
  std::memcpy(block, text.data(), n);
  return utf8AVX2(block, 32);
}

namespace {

bool htmlExact(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == '<' || c == '>' || c == '&') return true;
  return c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
}

bool htmlCandidate(unsigned char c) { return c == '<' || c == '>' || c == '&' || c == 0xE2; }

}  // namespace

bool HasHTMLIn(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t i = from;
  if (Kernels().string_scan) {
    while (to - i >= 64) {
      i = htmlSkipAVX2(text, to, i);
      if (to - i < 64) break;
      for (std::size_t k = i; k < i + 64; ++k) {
        if (htmlExact(text, k)) return true;
      }
      i += 64;
    }
  }
  for (; i < to; ++i) {
    if (htmlCandidate(static_cast<unsigned char>(text[i])) && htmlExact(text, i)) return true;
  }
  return false;
}

std::size_t SkipHTML(HTMLScan& scan, std::string_view text, std::size_t from, bool vec) {
  SkipResult r = vec ? strSkipHTMLAVX2(text, text.size(), from)
                     : strSkipHTMLPortable(text, text.size(), from);
  if (!r.flag && !scan.found) {
    scan.found = HasHTMLIn(text, scan.pos, from);
    scan.pos = r.offset;
  }
  return r.offset;
}

// ---- portable twins ----

SkipResult strSkipPortable(std::string_view text, std::size_t end, std::size_t pos) {
  bool high = false;
  while (end - pos >= 64 && pos < end) {
    bool stop = false, h = false;
    for (std::size_t k = pos; k < pos + 64; ++k) {
      unsigned char c = static_cast<unsigned char>(text[k]);
      stop |= isStop(c);
      h |= c >= 0x80;
    }
    if (stop) break;
    high |= h;
    pos += 64;
  }
  return {pos, high};
}

SkipResult strEndPortable(std::string_view text, std::size_t end, std::size_t pos) {
  bool high = false;
  auto step = [&](std::size_t width) -> bool {
    for (std::size_t k = pos; k < pos + width; ++k) {
      unsigned char c = static_cast<unsigned char>(text[k]);
      if (isStop(c)) {
        pos = k;
        return true;
      }
      high |= c >= 0x80;
    }
    pos += width;
    return false;
  };
  while (end - pos >= 64) {
    if (step(64)) return {pos, high};
  }
  if (end - pos >= 32) step(32);
  return {pos, high};
}

std::size_t htmlSkipPortable(std::string_view text, std::size_t end, std::size_t pos) {
  while (end - pos >= 64) {
    for (std::size_t k = pos; k < pos + 64; ++k) {
      if (htmlCandidate(static_cast<unsigned char>(text[k]))) return pos;
    }
    pos += 64;
  }
  return pos;
}

SkipResult strSkipHTMLPortable(std::string_view text, std::size_t end, std::size_t pos) {
  bool html = false;
  while (end - pos >= 64) {
    bool stop = false, h = false;
    for (std::size_t k = pos; k < pos + 64; ++k) {
      auto c = static_cast<unsigned char>(text[k]);
      stop |= isStop(c);
      h |= htmlCandidate(c);
    }
    if (stop) break;
    html |= h;
    pos += 64;
  }
  return {pos, html};
}

namespace {

// The high bit of each byte of x that is zero, exactly (no borrow between bytes).
inline std::uint64_t zeroBytes(std::uint64_t x) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace

std::size_t spaceEndPortable(std::string_view text, std::size_t pos) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const char* p = text.data();
  const std::size_t n = text.size();
  while (pos + 8 <= n) {
    const std::uint64_t w = Load64(p + pos);
    const std::uint64_t ws = zeroBytes(w ^ (kOnes * ' ')) | zeroBytes(w ^ (kOnes * '\n')) |
                             zeroBytes(w ^ (kOnes * '\t')) | zeroBytes(w ^ (kOnes * '\r'));
    const std::uint64_t other = ~ws & (kOnes * 0x80);
    if (other != 0) return pos + static_cast<std::size_t>(__builtin_ctzll(other)) / 8;
    pos += 8;
  }
  while (pos < n) {
    const char c = p[pos];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return pos;
    ++pos;
  }
  return pos;
}

std::size_t SpaceEnd(std::string_view text, std::size_t pos) {
  // Runs shorter than a vector are the common case between tokens; the words handle them.
  if (Kernels().string_scan && text.size() - pos >= 32) return spaceEndAVX2(text, pos);
  return spaceEndPortable(text, pos);
}

SkipResult strSkipBytes(std::string_view text, std::size_t pos) {
  std::size_t end = std::min(pos + 64, text.size());
  SkipResult first = strSkipAVX2(text, end, pos);
  if (first.offset == pos) return first;
  auto addr = reinterpret_cast<std::uintptr_t>(text.data()) + pos;
  std::size_t aligned = pos - (addr % 64) + 64;
  SkipResult second = strSkipAVX2(text, text.size(), aligned);
  return {second.offset, first.flag || second.flag};
}

// ---- AVX2 kernels ----
#if PELLAM_X86

namespace {

// Bit i set for a stop byte (quote, backslash, below 0x20) among the 32 bytes at p.
PELLAM_AVX2 inline std::uint32_t stopMask32(const char* p) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i x = _mm256_xor_si256(v, _mm256_set1_epi8(2));
  // Unsigned x <= 32 flags bytes below 0x20 and the quotation mark.
  __m256i le = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(32)), x);
  __m256i bs = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(le, bs)));
}

PELLAM_AVX2 inline std::uint32_t highMask32(const char* p) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
}

PELLAM_AVX2 inline std::uint64_t stopMask64(const char* p) {
  return stopMask32(p) | (static_cast<std::uint64_t>(stopMask32(p + 32)) << 32);
}

PELLAM_AVX2 inline std::uint64_t highMask64(const char* p) {
  return highMask32(p) | (static_cast<std::uint64_t>(highMask32(p + 32)) << 32);
}

// The 128-byte pre-test: any stop byte, and while no high byte has been seen, any high byte.
PELLAM_AVX2 inline bool stops128(const char* p, bool seen_high) {
  __m256i acc = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    __m256i x = _mm256_xor_si256(v, _mm256_set1_epi8(2));
    __m256i t = seen_high ? _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(32)), x)
                          : _mm256_cmpgt_epi8(_mm256_set1_epi8(33), x);
    acc = _mm256_or_si256(acc, _mm256_or_si256(t, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
  }
  return !_mm256_testz_si256(acc, acc);
}

}  // namespace

PELLAM_AVX2 SkipResult strSkipAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  const char* p = text.data();
  bool high = false;
  for (;;) {
    while (end - pos >= 128 && !stops128(p + pos, high)) pos += 128;
    if (end - pos < 64) return {pos, high};
    if (stopMask64(p + pos) != 0) return {pos, high};
    high |= highMask64(p + pos) != 0;
    pos += 64;
  }
}

PELLAM_AVX2 SkipResult strEndAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  const char* p = text.data();
  bool high = false;
  auto exact = [&](std::uint64_t stops, std::uint64_t highs) -> SkipResult {
    int k = __builtin_ctzll(stops);
    std::uint64_t below = (k == 0) ? 0 : (highs & ((~0ull) >> (64 - k)));
    return {pos + k, high || below != 0};
  };
  for (bool first = true;; first = false) {
    if (!first) {
      while (end - pos >= 128 && !stops128(p + pos, high)) pos += 128;
    }
    if (end - pos < 64) break;
    std::uint64_t stops = stopMask64(p + pos);
    std::uint64_t highs = highMask64(p + pos);
    if (stops != 0) return exact(stops, highs);
    high |= highs != 0;
    pos += 64;
  }
  if (end - pos >= 32) {
    std::uint64_t stops = stopMask32(p + pos);
    std::uint64_t highs = highMask32(p + pos);
    if (stops != 0) return exact(stops, highs);
    high |= highs != 0;
    pos += 32;
  }
  return {pos, high};
}

PELLAM_AVX2 std::size_t spaceEndAVX2(std::string_view text, std::size_t pos) {
  const char* p = text.data();
  const std::size_t n = text.size();
  while (n - pos >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos));
    __m256i ws = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                                 _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))));
    const auto other = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(ws));
    if (other != 0) return pos + static_cast<std::size_t>(__builtin_ctz(other));
    pos += 32;
  }
  return spaceEndPortable(text, pos);
}

PELLAM_AVX2 std::size_t htmlSkipAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  const char* p = text.data();
  while (end - pos >= 64) {
    __m256i acc = _mm256_setzero_si256();
    for (int k = 0; k < 2; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos + 32 * k));
      __m256i lt_gt = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)),
                                        _mm256_set1_epi8(0x3E));
      __m256i amp = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&'));
      __m256i e2 = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE2)));
      acc = _mm256_or_si256(acc, _mm256_or_si256(lt_gt, _mm256_or_si256(amp, e2)));
    }
    if (!_mm256_testz_si256(acc, acc)) return pos;
    pos += 64;
  }
  return pos;
}

namespace {

// Candidates for HTML escaping among the 32 bytes at p: <, >, &, and 0xE2 when with_e2.
PELLAM_AVX2 inline __m256i htmlBytes(__m256i v, bool with_e2) {
  __m256i m = _mm256_or_si256(
      _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8(0x3E)),
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
  if (with_e2) m = _mm256_or_si256(m, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE2))));
  return m;
}

}  // namespace

PELLAM_AVX2 SkipResult strSkipHTMLAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  const char* p = text.data();
  bool high = false, html = false;
  for (;;) {
    // The 128-byte pre-test also stops where the record of passed bytes would change: at a
    // candidate or high byte while nothing is recorded, at a candidate once only high bytes are.
    while (end - pos >= 128) {
      __m256i acc = _mm256_setzero_si256();
      for (int k = 0; k < 4; ++k) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos + 32 * k));
        __m256i x = _mm256_xor_si256(v, _mm256_set1_epi8(2));
        __m256i t = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(32)), x);
        t = _mm256_or_si256(t, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')));
        if (!html) {
          t = _mm256_or_si256(t, htmlBytes(v, high));
          if (!high) t = _mm256_or_si256(t, _mm256_cmpgt_epi8(_mm256_setzero_si256(), v));
        }
        acc = _mm256_or_si256(acc, t);
      }
      if (!_mm256_testz_si256(acc, acc)) break;
      pos += 128;
    }
    if (end - pos < 64) return {pos, html};
    if (stopMask64(p + pos) != 0) return {pos, html};
    for (int k = 0; k < 2; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pos + 32 * k));
      html |= !_mm256_testz_si256(htmlBytes(v, true), htmlBytes(v, true));
    }
    high |= highMask64(p + pos) != 0;
    pos += 64;
  }
}

#else

SkipResult strSkipAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  return strSkipPortable(text, end, pos);
}
SkipResult strEndAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  return strEndPortable(text, end, pos);
}
std::size_t spaceEndAVX2(std::string_view text, std::size_t pos) {
  return spaceEndPortable(text, pos);
}
std::size_t htmlSkipAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  return htmlSkipPortable(text, end, pos);
}
SkipResult strSkipHTMLAVX2(std::string_view text, std::size_t end, std::size_t pos) {
  return strSkipHTMLPortable(text, end, pos);
}

#endif

}  // namespace pellam::jsonsimd
