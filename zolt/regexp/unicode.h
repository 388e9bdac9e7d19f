// Unicode data of regular expressions: the property sets behind \p{...}, the properties of
// strings of the v flag, identifier characters, and the two case maps (simple case folding for
// the unicode modes, upper-casing otherwise). Tables are packed in the program and decoded on
// first use; decoded sets are cached for the life of the process and never changed.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "zolt/regexp/set.h"

namespace zolt::regexp {

// Decodes a packed range list: (gap, length) varint pairs.
Set DecodeRanges(std::string_view packed);

// Property lookups by exact, case-sensitive name; found is false for unknown names.
std::pair<Set, bool> GeneralCategorySet(std::string_view value);
std::pair<Set, bool> ScriptSet(std::string_view value, bool extensions);
std::pair<Set, bool> BinaryPropertySet(std::string_view name);

// A property of strings: its single code points and its sequences (code-point order, unique).
struct StringProperty {
  Set chars;
  std::vector<std::vector<std::int32_t>> seqs;
};
std::pair<const StringProperty*, bool> StringPropertySet(std::string_view name);

// ID_Start and ID_Continue; false outside 0..0x10FFFF.
bool IsIDStart(std::int32_t c);
bool IsIDContinue(std::int32_t c);

// One canonicalization rule.
struct CaseMap {
  bool asciiToLower = false;
  std::vector<std::int32_t> from, to;  // code points whose canonical form is another one
  std::vector<std::int32_t> members, memberClass;
  std::vector<std::vector<std::int32_t>> classes;  // equivalence classes of two or more
  Set changed;                                     // from, as a set (simple folding only)

  std::int32_t Canonicalize(std::int32_t c) const;
  // The set widened by every member of every class that meets it.
  Set Closure(const Set& s) const;
  // The canonical forms of the set's members (simple folding only).
  Set SimpleFoldSet(const Set& s) const;
};
const CaseMap& SimpleFolding();
const CaseMap& CanonNonUnicode();
inline const CaseMap& Canonicalizer(bool unicode) {
  return unicode ? SimpleFolding() : CanonNonUnicode();
}

}  // namespace zolt::regexp
