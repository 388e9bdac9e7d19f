// The required literal of a pattern: the longest run of plain characters that every match must
// contain, searched for before any matcher runs. A miss proves there is no match; a hit lets the
// matcher start close to it; a pattern that is exactly its literal matches by the search alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zolt/regexp/match.h"
#include "zolt/regexp/syntax.h"

namespace zolt::regexp {

struct re2Subject;

struct reLiteral {
  std::u16string units;
  std::vector<bool> fold;  // the unit is a lower-case ASCII letter standing for both cases
  std::string text;        // the units as bytes when all are ASCII, else empty
  bool anyFold = false;
  std::int32_t key = 0;   // the unit searched for first
  std::int64_t pre = 0;   // the most units in front of the literal, -1 when unbounded
  bool whole = false;     // the pattern is exactly the literal

  std::int32_t len() const { return std::int32_t(units.size()); }

  // The first occurrence lying wholly in [from, to), or -1. Unit indexes.
  std::int32_t index(const btInput& in, std::int32_t from, std::int32_t to) const;
  std::int32_t indexASCII(std::string_view s, std::int32_t from, std::int32_t to) const;
  std::int32_t indexUnits(std::u16string_view u, std::int32_t from, std::int32_t to) const;
  // The occurrence at or after from (only at from when sticky), or -1.
  std::int32_t find(const btInput& in, std::int32_t from, bool sticky) const;
  // Where a matcher should start instead of at, or ok false when no match can exist. Indexes are
  // bytes of conv's text when a converted subject is given, else units.
  std::pair<std::int32_t, bool> start(const btInput& in, std::int32_t at, bool sticky,
                                      const re2Subject* conv = nullptr) const;
  // For a whole literal: the match (start, end), or none.
  std::optional<std::pair<std::int32_t, std::int32_t>> match(
      const btInput& in, std::int32_t at, bool sticky, const re2Subject* conv = nullptr) const;
};

std::optional<reLiteral> requiredLiteral(const AST& ast, bool unicode);

// (code point, folded, ok) of a node that stands for one plain character.
struct literalUnitInfo {
  std::int32_t c = 0;
  bool fold = false;
  bool ok = false;
};
literalUnitInfo literalUnit(const Node& n);

// The most UTF-16 units the node can match, -1 when unbounded or above 16,777,216.
std::int64_t reMaxUnits(const Node& n, bool unicode);

// How rare a unit is in text: 0 (space) to 99 (any non-ASCII unit).
int unitRank(char16_t u);

}  // namespace zolt::regexp
