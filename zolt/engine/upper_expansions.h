// The upper-case expansions that String.prototype.toUpperCase reads: the code points whose full
// upper case is longer than one code point (such as U+00DF, whose upper case is "SS"), sorted by
// code point, each with its upper case as UTF-8. The table is generated (upper_expansions_gen.cpp,
// by tools/unicode/gen.mjs) and only read.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace zolt::engine {

struct UpperExpansion {
  char32_t cp;
  const char* utf8;
};

extern const std::span<const UpperExpansion> kUpperExpansions;

// The UTF-8 upper case of cp when it expands, else an empty view.
inline std::string_view upperExpansion(char32_t cp) {
  auto it = std::lower_bound(kUpperExpansions.begin(), kUpperExpansions.end(), cp,
                             [](const UpperExpansion& e, char32_t c) { return e.cp < c; });
  if (it == kUpperExpansions.end() || it->cp != cp) return {};
  return it->utf8;
}

}  // namespace zolt::engine
