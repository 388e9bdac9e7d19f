// Patterns that are one character or character class with an optional quantifier (\d+, [a-z]{2,5},
// a comma): the leftmost match is the first long enough run of member units, cut to the
// quantifier's maximum. Recognised from the pattern's units without any matcher program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zolt/regexp/match.h"

namespace zolt::regexp {

struct unitRange {
  char16_t lo = 0, hi = 0;
};

struct unitSet {
  std::uint64_t ascii[2] = {0, 0};
  std::vector<unitRange> ranges;  // members from 128 on
  bool negate = false;

  void addUnit(char16_t u) { addRange(u, u); }
  void addRange(char16_t lo, char16_t hi);
  // d, s or w; false for any other letter.
  bool addEscape(char16_t letter);
  void finish();
  bool has(char16_t u) const;
};

struct simpleClass {
  unitSet set;
  std::int32_t min = 1;
  std::int32_t max = 1;   // -1: unbounded
  std::int32_t one = -1;  // the unit of a single literal character

  struct found {
    std::int32_t start = 0, end = 0;
    bool ok = false;
  };
  // The next match at or after from, in unit indexes.
  found find(const btInput& in, std::int32_t from) const;
};

// The packed flags word of parseRegExp; none unless the pattern is simple.
std::optional<simpleClass> compileSimpleClass(std::span<const char16_t> pattern,
                                              std::uint64_t flags);

}  // namespace zolt::regexp
