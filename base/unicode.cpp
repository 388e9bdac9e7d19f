#include "base/unicode.h"

#include <algorithm>

#include "base/unicode_tables.h"

namespace base::unicode {

namespace {

using tables::Pair;
using tables::Range;

template <typename Row>
const Row* findRange(std::span<const Row> rows, char32_t r) {
  auto it = std::upper_bound(rows.begin(), rows.end(), r,
                             [](char32_t v, const Row& row) { return v < row.lo; });
  if (it == rows.begin()) return nullptr;
  --it;
  return r <= it->hi ? &*it : nullptr;
}

bool inRanges(std::span<const Range> rows, char32_t r) { return findRange(rows, r) != nullptr; }

char32_t mapPair(std::span<const Pair> rows, char32_t r) {
  auto it = std::lower_bound(rows.begin(), rows.end(), r,
                             [](const Pair& p, char32_t v) { return p.from < v; });
  return it != rows.end() && it->from == r ? it->to : r;
}

bool between(Category c, Category lo, Category hi) { return c >= lo && c <= hi; }

}  // namespace

Category GeneralCategory(char32_t r) {
  const auto* row = findRange(tables::kCategoryRanges, r);
  return row ? row->category : Category::kCn;
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  return between(GeneralCategory(r), Category::kLu, Category::kSo);
}

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return between(GeneralCategory(r), Category::kLu, Category::kLo);
}

bool IsMark(char32_t r) { return between(GeneralCategory(r), Category::kMn, Category::kMe); }

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return GeneralCategory(r) == Category::kNd;
}

bool IsNumber(char32_t r) { return between(GeneralCategory(r), Category::kNd, Category::kNo); }
bool IsPunct(char32_t r) { return between(GeneralCategory(r), Category::kPc, Category::kPo); }
bool IsSymbol(char32_t r) { return between(GeneralCategory(r), Category::kSm, Category::kSo); }
bool IsSeparator(char32_t r) { return between(GeneralCategory(r), Category::kZs, Category::kZp); }
bool IsUpper(char32_t r) { return GeneralCategory(r) == Category::kLu; }
bool IsLower(char32_t r) { return GeneralCategory(r) == Category::kLl; }
bool IsTitle(char32_t r) { return GeneralCategory(r) == Category::kLt; }
bool IsControl(char32_t r) { return GeneralCategory(r) == Category::kCc; }

bool IsSpace(char32_t r) {
  if (r < 0x80) return r == ' ' || (r >= 0x09 && r <= 0x0D);
  return inRanges(tables::kWhiteSpaceRanges, r);
}

bool IsCased(char32_t r) { return inRanges(tables::kCasedRanges, r); }
bool IsCaseIgnorable(char32_t r) { return inRanges(tables::kCaseIgnorableRanges, r); }

bool IsIDStart(char32_t r) {
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return inRanges(tables::kIDStartRanges, r);
}

bool IsIDContinue(char32_t r) {
  if (r < 0x80)
    return ((r | 0x20) >= 'a' && (r | 0x20) <= 'z') || (r >= '0' && r <= '9') || r == '_';
  return inRanges(tables::kIDContinueRanges, r);
}

char32_t ToUpper(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - 0x20 : r;
  return mapPair(tables::kToUpperPairs, r);
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 0x20 : r;
  return mapPair(tables::kToLowerPairs, r);
}

char32_t FoldCase(char32_t r) { return mapPair(tables::kFoldPairs, r); }

char32_t SimpleFold(char32_t r) { return mapPair(tables::kOrbitPairs, r); }

std::span<const char32_t> UpperExpansion(char32_t r) {
  const auto& t = tables::kUpperExpansions;
  if (r < t.front().from || r > t.back().from) return {};
  const auto it = std::lower_bound(
      t.begin(), t.end(), r, [](const tables::Expansion& e, char32_t c) { return e.from < c; });
  if (it == t.end() || it->from != r) return {};
  return {it->to, it->to[2] != 0 ? 3u : 2u};
}

}  // namespace base::unicode
