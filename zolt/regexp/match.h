// What the matchers share: the outcome of a match call, the interruption poll, prepared sets and
// the subject's two forms (one byte per unit for ASCII text, or UTF-16 code units).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "zolt/regexp/set.h"

namespace zolt::regexp {

enum class Status : std::uint8_t {
  kMatch,
  kNone,
  kStackOverflow,  // the backtracking stack passed its limit (a RangeError for scripts)
  kInterrupted,    // the interruption poll answered true
};

// Polled every 4096 steps of a match; true ends the match as interrupted.
using Interrupt = std::function<bool()>;

inline constexpr int kPollSteps = 4096;

struct MatchResult {
  Status status = Status::kNone;
  // On a match: start and end of the match, then of each group; -1 for groups that did not
  // take part.
  std::vector<std::int32_t> slots;
};

// A code-point set prepared for matching: a bitmap for ASCII, bisection above.
struct btSet {
  std::uint64_t ascii[2] = {0, 0};
  bool high = false;
  regexp::Set ranges;

  // Inline everywhere: the matchers' inner loops test one character at a time.
  [[gnu::always_inline]] bool has(std::int32_t c) const {
    if (c < 128) [[likely]] return c >= 0 && ((ascii[c >> 6] >> (c & 63)) & 1);
    return high && ranges.Has(c);
  }
};
btSet newBTSet(const regexp::Set& s);

// The subject: its one-byte text when it is ASCII, else its UTF-16 units.
struct btInput {
  std::string_view s;
  std::u16string_view u;
  bool wide = false;
  std::int32_t n = 0;
  bool unicode = false;
};
inline btInput newBTInput(std::u16string_view units, bool unicode) {
  bool ascii = true;
  for (char16_t c : units) ascii &= c < 0x80;
  btInput in;
  in.u = units;
  in.wide = !ascii;
  in.n = std::int32_t(units.size());
  in.unicode = unicode;
  return in;
}
inline btInput newBTInput(std::string_view asciiText, bool unicode) {
  btInput in;
  in.s = asciiText;
  in.n = std::int32_t(asciiText.size());
  in.unicode = unicode;
  return in;
}

// Reads code points of a unit array; pairs are joined only in the unicode mode.
template <typename Unit>
struct unitReader {
  const Unit* p;
  std::int32_t n;
  bool unicode;

  std::int32_t unit(std::int32_t i) const { return std::int32_t(p[i]); }
  // (code point, width) at i < n.
  std::pair<std::int32_t, std::int32_t> next(std::int32_t i) const {
    std::int32_t c = p[i];
    if constexpr (sizeof(Unit) == 2) {
      if (unicode && c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 &&
          p[i + 1] <= 0xDFFF) {
        return {0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00), 2};
      }
    }
    return {c, 1};
  }
  // (code point, width) ending at i > 0.
  std::pair<std::int32_t, std::int32_t> prev(std::int32_t i) const {
    std::int32_t c = p[i - 1];
    if constexpr (sizeof(Unit) == 2) {
      if (unicode && c >= 0xDC00 && c <= 0xDFFF && i > 1 && p[i - 2] >= 0xD800 &&
          p[i - 2] <= 0xDBFF) {
        return {0x10000 + ((p[i - 2] - 0xD800) << 10) + (c - 0xDC00), 2};
      }
    }
    return {c, 1};
  }
  bool isLineTerminator(std::int32_t i) const {
    std::int32_t c = p[i];
    return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
  }
  // Word character test of the unit at i; positions outside the subject are not word characters.
  bool isWord(std::int32_t i, bool fold) const {
    if (i < 0 || i >= n) return false;
    std::int32_t c = p[i];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (fold && (c == 0x17F || c == 0x212A));
  }
};

}  // namespace zolt::regexp
