// Helpers shared by the package's tests: UTF-8 patterns to units and a compact tree dump.
#pragma once

#include <string>
#include <string_view>

#include "base/utf16.h"
#include "zolt/regexp/syntax.h"

namespace zolt::regexp::testing {

inline std::u16string U(std::string_view s) { return base::utf16::FromUTF8(s); }

// Flags from letters: i m s u v.
inline Flags F(std::string_view letters) {
  Flags f;
  for (char c : letters) {
    if (c == 'i') f.ignoreCase = true;
    if (c == 'm') f.multiline = true;
    if (c == 's') f.dotAll = true;
    if (c == 'u') f.unicode = true;
    if (c == 'v') f.unicode = f.unicodeSets = true;
  }
  return f;
}

// The parse error's message, or "" on success.
inline std::string ParseError(std::string_view pattern, std::string_view flags) {
  auto r = Parse(U(pattern), F(flags));
  return r ? "" : r.error().message();
}

// A compact text form of a tree: set{61-62} cat(...) alt(...) cap1(...) rep{0,-1,g}(...)
std::string Dump(const Node& n);

}  // namespace zolt::regexp::testing
