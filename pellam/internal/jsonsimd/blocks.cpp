#include "pellam/internal/jsonsimd/blocks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pellam/internal/jsonsimd/bits.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/tables.h"


namespace pellam::jsonsimd {
namespace {

using bits::kOdd;
using bits::prefixXor;

inline bool isOp(unsigned char c) {
  return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

}  // namespace

void validMasksPortable(const char* p, int count, vmask* masks, std::uint64_t* his) {
  for (int b = 0; b < count; ++b) {
    vmask m;
    std::uint64_t hi = 0;
    for (int i = 0; i < 64; ++i) {
      auto c = static_cast<unsigned char>(p[64 * b + i]);
      std::uint64_t bit = 1ull << i;
      if (c == '"') m.quote |= bit;
      if (c == '\\') m.bslash |= bit;
      if (IsSpace(c)) m.ws |= bit;
      if (isOp(c)) m.op |= bit;
      if (c < 0x20) m.ctrl |= bit;
      if (c >= 0x80) hi |= bit;
    }
    m.r0 = prefixXor(m.quote);
    masks[b] = m;
    if (his) his[b] = hi;
  }
}

#if PELLAM_X86

namespace {

struct Half {
  std::uint32_t quote, bslash, ws, op, ctrl, hi;
};

PELLAM_AVX2 inline Half classify32(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  // Whitespace: each byte compared with its entry in a table indexed by its low nibble; the
  // shuffle yields 0 for bytes with the top bit set, so they never match.
  const __m256i ws_tab = _mm256_setr_epi8(
      0x20, -1, -1, -1, -1, -1, -1, -1, -1, 0x09, 0x0A, -1, -1, 0x0D, -1, -1,
      0x20, -1, -1, -1, -1, -1, -1, -1, -1, 0x09, 0x0A, -1, -1, 0x0D, -1, -1);
  const __m256i op_tab = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x3A, 0x7B, 0x2C, 0x7D, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x3A, 0x7B, 0x2C, 0x7D, -1, -1);
  const __m256i ctrl = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
  const __m256i ws = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(ws_tab, v), v);
  const __m256i v20 = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  const __m256i op = _mm256_andnot_si256(ctrl, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(op_tab, v20), v20));
  Half h;
  h.quote = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))));
  h.bslash = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
  h.ws = static_cast<std::uint32_t>(_mm256_movemask_epi8(ws));
  h.op = static_cast<std::uint32_t>(_mm256_movemask_epi8(op));
  h.ctrl = static_cast<std::uint32_t>(_mm256_movemask_epi8(ctrl));
  h.hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
  return h;
}

// The empty asm keeps each joined mask in a general register: left alone, gcc packs a block's
// joins into vector registers through a chain of inserts and shuffles that the prefix multiply
// and the walk then wait for.
inline std::uint64_t join(std::uint32_t lo, std::uint32_t hi) {
  std::uint64_t r = lo | (static_cast<std::uint64_t>(hi) << 32);
  __asm__("" : "+r"(r));
  return r;
}

PELLAM_AVX2 inline std::uint64_t clmulPrefix(std::uint64_t quote) {
  __m128i q = _mm_set_epi64x(0, static_cast<long long>(quote));
  __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(q, ones, 0)));
}

}  // namespace

PELLAM_AVX2 void validMasksAVX2(const char* p, int count, vmask* masks, std::uint64_t* his) {
  for (int b = 0; b < count; ++b) {
    Half a = classify32(p + 64 * b), c = classify32(p + 64 * b + 32);
    vmask& m = masks[b];
    m.quote = join(a.quote, c.quote);
    m.bslash = join(a.bslash, c.bslash);
    m.ws = join(a.ws, c.ws);
    m.op = join(a.op, c.op);
    m.ctrl = join(a.ctrl, c.ctrl);
    m.r0 = clmulPrefix(m.quote);
    if (his) his[b] = join(a.hi, c.hi);
  }
}

// The AVX2 classifier's nibble tables, repeated in each 128-bit lane of a 512-bit register.
struct LaneTable {
  alignas(64) std::int8_t b[64];
};

constexpr LaneTable fourLanes(const std::int8_t (&t)[16]) {
  LaneTable r{};
  for (int i = 0; i < 64; ++i) r.b[i] = t[i & 15];
  return r;
}

constexpr LaneTable kWsLanes =
    fourLanes({0x20, -1, -1, -1, -1, -1, -1, -1, -1, 0x09, 0x0A, -1, -1, 0x0D, -1, -1});
constexpr LaneTable kOpLanes =
    fourLanes({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x3A, 0x7B, 0x2C, 0x7D, -1, -1});

// The same classification with 512-bit registers: each test yields its 64-bit mask directly.
PELLAM_AVX512 void validMasksAVX512(const char* p, int count, vmask* masks, std::uint64_t* his) {
  const __m512i ws_tab = _mm512_load_si512(kWsLanes.b);
  const __m512i op_tab = _mm512_load_si512(kOpLanes.b);
  for (int b = 0; b < count; ++b) {
    const __m512i v = _mm512_loadu_si512(p + 64 * b);
    const __mmask64 ctrl = _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8(0x20));
    const __m512i v20 = _mm512_or_si512(v, _mm512_set1_epi8(0x20));
    vmask& m = masks[b];
    m.quote = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
    m.bslash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
    m.ws = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(ws_tab, v), v);
    m.op = _mm512_mask_cmpeq_epi8_mask(~ctrl, _mm512_shuffle_epi8(op_tab, v20), v20);
    m.ctrl = ctrl;
    m.r0 = clmulPrefix(m.quote);
    if (his) his[b] = _mm512_movepi8_mask(v);
  }
}

#else

void validMasksAVX2(const char* p, int count, vmask* masks, std::uint64_t* his) {
  validMasksPortable(p, count, masks, his);
}

void validMasksAVX512(const char* p, int count, vmask* masks, std::uint64_t* his) {
  validMasksPortable(p, count, masks, his);
}

#endif

namespace {

// Bit 7 of each byte of w that is not an ASCII digit: subtracting 0x30 or adding 0x46 sets it.
// Carries and borrows only reach bytes above a non-digit, so the lowest flagged byte is right.
inline std::uint64_t nonDigits(std::uint64_t w) {
  return ((w - 0x3030303030303030ull) | (w + 0x4646464646464646ull)) & 0x8080808080808080ull;
}

// Digits 8 at a time.
[[gnu::always_inline]] inline std::size_t skipDigits(const char* s, std::size_t n,
                                                     std::size_t i) {
  while (n - i >= 8) {
    std::uint64_t m = nonDigits(Load64(s + i));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m) >> 3);
    i += 8;
  }
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  return i;
}

// The first k bytes of a word as a little-endian integer.
constexpr std::uint64_t wordOf(const char* t, int k) {
  std::uint64_t w = 0;
  for (int i = k - 1; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(t[i]);
  return w;
}

// Whether the k-byte literal lit is at pos; one word compare away from the end of the text.
inline bool literalAt(const char* s, std::size_t n, std::size_t pos, const char* lit, int k) {
  const auto len = static_cast<std::size_t>(k);
  if (n - pos >= 8) {
    return (Load64(s + pos) & ((1ull << (8 * k)) - 1)) == wordOf(lit, k);
  }
  return n - pos >= len && std::memcmp(s + pos, lit, len) == 0;
}

// A number or literal at pos followed by the end of the text or a token terminator. Inline in
// the walker: it runs for every scalar value.
[[gnu::always_inline]] inline bool tokenOK(const char* s, std::size_t n, std::size_t pos) {
  std::size_t end;
  switch (s[pos]) {
    case 't':
      if (!literalAt(s, n, pos, "true", 4)) return false;
      end = pos + 4;
      break;
    case 'n':
      if (!literalAt(s, n, pos, "null", 4)) return false;
      end = pos + 4;
      break;
    case 'f':
      if (!literalAt(s, n, pos, "false", 5)) return false;
      end = pos + 5;
      break;
    default: {
      std::size_t i = pos + (s[pos] == '-');
      if (i >= n) return false;
      // A leading zero followed by more digits fails below.
      std::size_t j = skipDigits(s, n, i);
      if (j == i || (s[i] == '0' && j > i + 1)) return false;
      i = j;
      if (i < n && s[i] == '.') {
        j = skipDigits(s, n, i + 1);
        if (j == i + 1) return false;
        i = j;
      }
      if (i < n && (s[i] | 0x20) == 'e') {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        j = skipDigits(s, n, i);
        if (j == i) return false;
        i = j;
      }
      end = i;
    }
  }
  return end == n || kTerminator[static_cast<unsigned char>(s[end])];
}

enum Mode { kPlainMode, kRecordMode, kLeanMode };

// Walk states.
enum : int { sAfter = 0, sValue = 1, sArrayOpen = 2, sObjectOpen = 3, sName = 4, sColon = 5 };

// A walk's configuration.
struct WalkSetup {
  int hard_limit = 4096;  // opening a container at this depth hands back
  int soft_limit = 0;     // opening at this depth (when >= 1) is invalid
  Tables* tables = nullptr;
  bool spaced = false;
  bool value = false;
  int mark = -1;
  LeanInfo* info = nullptr;
  HTMLScan* html = nullptr;  // spaced mode with HTML detection: long strings skip through it
  const LeanRest* rest = nullptr;
};

// K is a template argument so that each vector copy of a walk knows its classifier and skip
// kernels at compile time.
template <int M, Kernel K>
class Walker : WalkSetup {
 public:
  Walker(std::string_view text, const WalkSetup& setup)
      : WalkSetup(setup), s_(text.data()), n_(text.size()) {
    if (rest != nullptr) setRest(*rest);
  }

  void setRest(const LeanRest& r) {
    depth_ = r.n;
    for (int j = 0; j < r.n; ++j) {
      bool object = (r.kinds[static_cast<std::size_t>(j) >> 6] >> (j & 63)) & 1;
      setKind(j, object);
    }
    if (r.ends) mark = r.n;
  }

  // Value mode: the offset just past the value's closing bracket once run() gave kValueEnd.
  std::int64_t valueEnd() const { return value_end_; }

  [[gnu::always_inline]] int run() {
    if constexpr (M == kRecordMode) limit_ = n_ / 4 + 64;
    if (value) grow_ = 1;
    vmask masks[8];
    std::uint64_t his[8];
    alignas(64) char tail[64];
    std::size_t next = 0;
    bool clean_end = false;  // the last batch had >= 2 blocks and its last two no quote/backslash
    for (;;) {
      if (inStr_ != 0 && next < n_ && n_ - next >= 64) {
        bool skip = M == kRecordMode ? escNext_ == 0 : clean_end;
        if (skip && html != nullptr) {
          std::size_t e = SkipHTML(*html, std::string_view(s_, n_), next, vec_);
          skipped_ += static_cast<std::int64_t>(e - next);
          next = e;
        } else if (skip) {
          SkipResult r = vec_ ? strSkipAVX2(std::string_view(s_, n_), n_, next)
                              : strSkipPortable(std::string_view(s_, n_), n_, next);
          skipped_ += static_cast<std::int64_t>(r.offset - next);
          if (r.flag) strFlags_ |= kFlagHigh;
          next = r.offset;
        }
      }
      if (next >= n_) break;
      std::size_t rem = n_ - next;
      int count;
      const char* base;
      if (rem >= 64) {
        count = static_cast<int>(std::min<std::size_t>(8, rem / 64));
        if (grow_ != 0) {
          count = std::min(count, grow_);
          grow_ = grow_ * 2 >= 8 ? 0 : grow_ * 2;
        }
        base = s_ + next;
      } else {
        std::memcpy(tail, s_ + next, rem);
        std::memset(tail + rem, ' ', 64 - rem);
        count = 1;
        base = tail;
      }
      std::uint64_t* hi_out = M == kRecordMode ? his : nullptr;
      if constexpr (K == Kernel::kAVX512) {
        validMasksAVX512(base, count, masks, hi_out);
      } else if constexpr (K == Kernel::kAVX2) {
        validMasksAVX2(base, count, masks, hi_out);
      } else {
        validMasksPortable(base, count, masks, hi_out);
      }
      for (int k = 0; k < count; ++k) {
        std::size_t off = next + 64 * static_cast<std::size_t>(k);
        int r = block(masks[k], M == kRecordMode ? his[k] : 0, off);
        if (r >= 0) return r;
      }
      clean_end = count >= 2 && ((masks[count - 1].quote | masks[count - 1].bslash |
                                  masks[count - 2].quote | masks[count - 2].bslash) == 0);
      next += rem >= 64 ? 64 * static_cast<std::size_t>(count) : rem;
    }
    if (info) info->skipped = skipped_;
    if (state_ != sAfter || depth_ != 0 || inStr_ != 0) return kInvalid;
    if (value) return kHandBack;  // a top-level scalar value: not ours to judge
    return spaced && ws_seen_ ? kValidSpaced : kValid;
  }

 private:
  bool isObject(int level) const { return (kinds_[level >> 6] >> (level & 63)) & 1; }
  void setKind(int level, bool object) {
    std::uint64_t bit = 1ull << (level & 63);
    if (object) {
      kinds_[level >> 6] |= bit;
    } else {
      kinds_[level >> 6] &= ~bit;
    }
  }

  // The first escaped byte in E (inside strings) that does not form a valid escape; 64 if none.
  int badEscape(std::uint64_t e, std::size_t off) const {
    while (e != 0) {
      int i = __builtin_ctzll(e);
      e &= e - 1;
      std::size_t at = off + static_cast<std::size_t>(i);
      if (at >= n_) return i;
      auto c = static_cast<unsigned char>(s_[at]);
      if (kUnescapeLetter[c] != 0) continue;
      if (c != 'u' || n_ - at < 5) return i;
      for (std::size_t k = at + 1; k < at + 5; ++k) {
        if (kHexDigit[static_cast<unsigned char>(s_[k])] & 0x80) return i;
      }
    }
    return 64;
  }

  void trackSpans(std::uint64_t began, std::uint64_t quotes, std::uint64_t S, std::uint64_t bslash,
                  std::uint64_t hi, std::size_t off) {
    if (began != 0) {
      std::uint64_t closes = quotes & ~S;
      if (closes != 0) {
        int f = __builtin_ctzll(closes);
        std::uint64_t below = (1ull << f) - 1;
        std::size_t end = off + static_cast<std::size_t>(f);
        if (end - strStart_ > 256) {
          std::uint32_t flags = strFlags_ | ((bslash & below) ? kFlagEscape : 0) |
                                ((hi & below) ? kFlagHigh : 0);
          tables->Spans.push_back(Span{static_cast<std::uint32_t>(strStart_),
                                       static_cast<std::uint32_t>(end), flags});
        }
      } else {
        strFlags_ |= (bslash ? kFlagEscape : 0) | (hi ? kFlagHigh : 0);
      }
    }
    if (S >> 63) {
      std::uint64_t opens = quotes & S;
      if (opens != 0) {
        int g = 63 - __builtin_clzll(opens);
        std::uint64_t above = ~0ull << g;
        strStart_ = off + static_cast<std::size_t>(g);
        strFlags_ = ((bslash & above) ? kFlagEscape : 0) | ((hi & above) ? kFlagHigh : 0);
      }
    }
  }

  // One block: the block step, then the walk over its structural positions. Returns a final
  // walker result, or -1 to go on.
  [[gnu::always_inline]] int block(const vmask& m, std::uint64_t hi, std::size_t off) {
    std::uint64_t quotes, S;
    int bad_at = 64;
    const std::uint64_t began = inStr_;
    if ((m.bslash | escNext_) != 0) {
      std::uint64_t potential = m.bslash & ~escNext_;
      std::uint64_t code = (((potential << 1) | kOdd) - potential) ^ kOdd;
      std::uint64_t escaped = code ^ (potential | escNext_);
      escNext_ = (code & potential) >> 63;
      quotes = m.quote & ~escaped;
#if PELLAM_X86
      S = (vec_ ? clmulPrefix(quotes) : prefixXor(quotes)) ^ inStr_;
#else
      S = prefixXor(quotes) ^ inStr_;
#endif
      bad_at = badEscape(escaped & S, off);
    } else {
      quotes = m.quote;
      S = m.r0 ^ inStr_;
    }
    inStr_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(S) >> 63);
    if (std::uint64_t c = m.ctrl & S; c != 0) bad_at = std::min(bad_at, __builtin_ctzll(c));
    if constexpr (M == kRecordMode) {
      if (tables != nullptr) trackSpans(began, quotes, S, m.bslash, hi, off);
    }
    std::uint64_t ws_out = 0;  // whitespace outside strings: only the lean walks report it
    if constexpr (M == kLeanMode) {
      ws_out = m.ws & ~S & ~quotes;
      if (n_ - off < 64) ws_out &= (1ull << (n_ - off)) - 1;
      cur_ws_ = ws_out;
      cur_off_ = off;
    }
    std::uint64_t other = ~(quotes | S | m.ws | m.op);
    std::uint64_t starts = other & ~((other << 1) | otherLast_);
    otherLast_ = other >> 63;
    std::uint64_t st = (m.op & ~quotes & ~S) | (quotes & S) | starts;
    if (bad_at < 64) st &= (1ull << bad_at) - 1;
    while (st != 0) {
      std::size_t p = off + static_cast<std::size_t>(__builtin_ctzll(st));
      st &= st - 1;
      int r = step(p);
      if (r >= 0) return r;
    }
    if (bad_at < 64) return kInvalid;
    ws_seen_ |= ws_out != 0;
    return -1;
  }

  [[gnu::always_inline]] int open(std::size_t p, bool object) {
    if (soft_limit >= 1 && depth_ == soft_limit) return kInvalid;
    if (depth_ == hard_limit) return kHandBack;
    setKind(depth_, object);
    if constexpr (M == kRecordMode) {
      if (tables != nullptr) {
        if (depth_ <= 64) {
          tables->frames[static_cast<std::size_t>(depth_)] = {static_cast<std::int32_t>(cur_),
                                                              static_cast<std::uint32_t>(count_)};
        }
        if (depth_ <= 63 && tables->Containers.size() < limit_) {
          tables->Containers.push_back(Container{static_cast<std::uint32_t>(p), 0, 0, 0});
          cur_ = static_cast<std::int64_t>(tables->Containers.size() - 1);
        } else {
          cur_ = -1;
        }
        count_ = 0;
      }
    }
    ++depth_;
    state_ = object ? sObjectOpen : sArrayOpen;
    return -1;
  }

  [[gnu::always_inline]] int close(std::size_t p) {
    if constexpr (M == kRecordMode) {
      if (tables != nullptr && cur_ >= 0) {
        Container& c = tables->Containers[static_cast<std::size_t>(cur_)];
        c.End = static_cast<std::uint32_t>(p);
        c.N = static_cast<std::uint32_t>(count_ + 1);
        c.Next = static_cast<std::uint32_t>(tables->Containers.size());
      }
    }
    if constexpr (M == kLeanMode) {
      if (depth_ == mark + 1) {
        if (value) {
          if (info) {
            std::uint64_t upto = p - cur_off_ == 63 ? ~0ull : (2ull << (p - cur_off_)) - 1;
            info->spaced = ws_seen_ || (cur_ws_ & upto) != 0;
            info->skipped = skipped_;
          }
          value_end_ = static_cast<std::int64_t>(p + 1);
          return kValueEnd;
        }
        if (tables != nullptr && tables->nends < 16) {
          tables->ends[static_cast<std::size_t>(tables->nends++)] =
              static_cast<std::int32_t>(p + 1);
        }
      }
    }
    --depth_;
    if constexpr (M == kRecordMode) {
      if (tables != nullptr) {
        if (depth_ <= 64) {
          cur_ = tables->frames[static_cast<std::size_t>(depth_)].entry;
          count_ = static_cast<std::int64_t>(tables->frames[static_cast<std::size_t>(depth_)].n);
        } else {
          cur_ = -1;
        }
      }
    }
    state_ = sAfter;
    return -1;
  }

  [[gnu::always_inline]] int step(std::size_t p) {
    const auto c = static_cast<unsigned char>(s_[p]);
    switch (state_) {
      case sArrayOpen:
        if (c == ']') {
          count_ = -1;
          return close(p);
        }
        [[fallthrough]];
      case sValue:
        switch (c) {
          case '"':
            if (M == kLeanMode && value && depth_ == 0) return kHandBack;
            state_ = sAfter;
            return -1;
          case '[':
          case '{':
            return open(p, c == '{');
          case ',':
          case ':':
          case ']':
          case '}':
            return kInvalid;
          default:
            if (M == kLeanMode && value && depth_ == 0) return kHandBack;
            if (!tokenOK(s_, n_, p)) return kInvalid;
            state_ = sAfter;
            return -1;
        }
      case sObjectOpen:
        if (c == '}') {
          count_ = -1;
          return close(p);
        }
        [[fallthrough]];
      case sName:
        if (c != '"') return kInvalid;
        state_ = sColon;
        return -1;
      case sColon:
        if (c != ':') return kInvalid;
        state_ = sValue;
        return -1;
      default:  // sAfter
        if (depth_ == 0) return kInvalid;
        if (c == ',') {
          ++count_;
          state_ = isObject(depth_ - 1) ? sName : sValue;
          return -1;
        }
        if (c == (isObject(depth_ - 1) ? '}' : ']')) return close(p);
        return kInvalid;
    }
  }

  static constexpr bool vec_ = K != Kernel::kPortable;  // the AVX2 skip kernels
  const char* s_;
  std::size_t n_;
  std::uint64_t inStr_ = 0, escNext_ = 0, otherLast_ = 0;
  int state_ = sValue;
  int depth_ = 0;
  int grow_ = 0;
  std::array<std::uint64_t, 160> kinds_;  // 10240 levels; a level is written when it opens
  bool ws_seen_ = false;
  std::uint64_t cur_ws_ = 0;
  std::size_t cur_off_ = 0;
  std::int64_t skipped_ = 0;
  std::int64_t value_end_ = -1;
  // Recording.
  std::size_t limit_ = 0;
  std::int64_t cur_ = -1;
  std::int64_t count_ = 0;
  std::size_t strStart_ = 0;
  std::uint32_t strFlags_ = 0;
};

// Runs a walk. The vector copies compile the whole walk for their processor (its steps are
// always inlined), so that its bit steps use the BMI instructions (tzcnt, blsr, andn, shifts by
// a register); the lean walk returns kValueEnd + the offset past the value's closer.
template <int M, Kernel K>
[[gnu::always_inline]] inline std::int64_t walk(std::string_view text, const WalkSetup& setup) {
  // The plain walk takes the defaults as constants: its copies drop the other modes' checks.
  Walker<M, K> w(text, M == kPlainMode ? WalkSetup{} : setup);
  int r = w.run();
  if (M == kLeanMode && r == kValueEnd) return kValueEnd + w.valueEnd();
  return r;
}

#if PELLAM_X86
template <int M>
PELLAM_AVX512 std::int64_t walkAVX512(std::string_view text, const WalkSetup& setup) {
  return walk<M, Kernel::kAVX512>(text, setup);
}

template <int M>
PELLAM_AVX2 std::int64_t walkAVX2(std::string_view text, const WalkSetup& setup) {
  return walk<M, Kernel::kAVX2>(text, setup);
}
#endif

template <int M>
std::int64_t walkWith(Kernel vec, std::string_view text, const WalkSetup& setup) {
#if PELLAM_X86
  if (vec == Kernel::kAVX512) return walkAVX512<M>(text, setup);
  if (vec == Kernel::kAVX2) return walkAVX2<M>(text, setup);
#else
  (void)vec;
#endif
  return walk<M, Kernel::kPortable>(text, setup);
}

}  // namespace

int validateBlocks(std::string_view text, int maxDepth, Tables& tables, Kernel vec) {
  WalkSetup setup;
  setup.tables = &tables;
  setup.hard_limit = 10240;
  if (maxDepth >= 1 && maxDepth <= 10240) setup.soft_limit = maxDepth;
  return static_cast<int>(walkWith<kRecordMode>(vec, text, setup));
}

int validatePlain(std::string_view text, Kernel vec) {
  return static_cast<int>(walkWith<kPlainMode>(vec, text, WalkSetup{}));
}

std::int64_t leanLoopIn(Tables* tables, std::string_view text, bool spaced, bool value,
                        const LeanRest* rest, LeanInfo* info, HTMLScan* html, Kernel vec) {
  WalkSetup setup;
  setup.html = html;
  setup.tables = tables;
  setup.spaced = spaced || info != nullptr;
  setup.value = value;
  if (value) setup.mark = 0;
  setup.info = info;
  if (rest) {
    if (tables) tables->nends = 0;
    setup.rest = rest;
  }
  return walkWith<kLeanMode>(vec, text, setup);
}

}  // namespace pellam::jsonsimd

