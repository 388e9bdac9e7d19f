// The generated Unicode tables (unicode_tables_gen.cpp) as base/unicode.cpp reads them. Every
// table is sorted by its first column.
#pragma once

#include <span>

#include "base/unicode.h"

namespace base::unicode::tables {

struct Range {
  char32_t lo, hi;  // inclusive
};
struct CategoryRange {
  char32_t lo, hi;  // inclusive
  Category category;
};
struct Pair {
  char32_t from, to;
};
struct Expansion {
  char32_t from;
  char32_t to[3];  // two or three code points, 0 after the last
};

extern const std::span<const CategoryRange> kCategoryRanges;
extern const std::span<const Range> kIDStartRanges;
extern const std::span<const Range> kIDContinueRanges;
extern const std::span<const Range> kWhiteSpaceRanges;
extern const std::span<const Range> kCasedRanges;
extern const std::span<const Range> kCaseIgnorableRanges;
extern const std::span<const Pair> kToUpperPairs;
extern const std::span<const Pair> kToLowerPairs;
extern const std::span<const Pair> kFoldPairs;
extern const std::span<const Pair> kOrbitPairs;
extern const std::span<const Expansion> kUpperExpansions;

}  // namespace base::unicode::tables
