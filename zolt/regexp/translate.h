// The eight RegExp flags, and the translation of exact patterns into the pattern syntax of the
// linear-time matcher (RE2), run over a UTF-8 form of the subject that maps every UTF-16 unit,
// or every well-formed pair in the unicode mode, to one code point.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "zolt/regexp/match.h"
#include "zolt/regexp/syntax.h"

namespace re2 {
class RE2;
}

namespace zolt::regexp {

struct regexpFlags {
  bool global = false;
  bool ignoreCase = false;
  bool multiline = false;
  bool dotAll = false;
  bool unicode = false;  // set whenever unicodeSets is
  bool sticky = false;
  bool hasIndices = false;
  bool unicodeSets = false;

  // One byte per flag, global in the lowest byte, unicodeSets in the highest.
  std::uint64_t Pack() const;
  static regexpFlags Unpack(std::uint64_t word);
  // The canonical text: d g i m s u v y, u only without v.
  std::string String() const;
};

// (flags, ok): ok is false for an unknown or repeated letter, or for u together with v.
std::pair<regexpFlags, bool> parseRegExpFlags(std::string_view text);

struct translatedRegExp {
  std::string body;
  std::vector<std::string> names;  // entry 0 is the whole match
  bool hasNames = false;
  bool dupNames = false;
  bool minLen0 = false;
  // The pattern holds ^, \b or \B: a match starting after 0 depends on the character before it.
  bool leftContext = false;
};

// The feature of a pattern that has no counterpart in the linear-time matcher.
struct regexpUnsupportedError {
  std::string feature;
  std::string Error() const {
    return "regular expression feature " + feature + " is not supported yet";
  }
};

// The translation of a parsed pattern; of the flags only the unicode mode matters. The error is a
// typed regexpUnsupportedError.
base::Result<translatedRegExp> emitRE2(const AST& ast, bool unicode, std::size_t patternUnits);

// A translated pattern compiled for the linear-time matcher, with the marks that send subjects the
// translation cannot serve to the backtracker: CR, U+2028 and U+2029 under a multiline ^ or $
// (btCR), U+017F and U+212A under a case-folded word boundary in the unicode mode (btFoldWord),
// and any non-ASCII text under \B (btNotWord): the matcher reads its UTF-8 text byte by byte
// around assertions, so \B would also hold between two bytes of one character.
struct re2Prog {
  translatedRegExp tr;
  bool unicode = false;
  bool btCR = false;
  bool btFoldWord = false;
  bool btNotWord = false;
  std::int32_t ngroups = 0;
  std::shared_ptr<const re2::RE2> re;

  // The size of the matcher's program, for budgeting the work of one search.
  std::int64_t ProgramSize() const;
};

// None when the translation fails, is longer than 900 bytes or does not compile.
std::optional<re2Prog> compileRE2(const AST& ast, bool unicode, std::size_t patternUnits);

inline constexpr std::size_t kRE2MaxText = 900;
inline constexpr std::int64_t kRE2MaxMem = std::int64_t(8) << 20;

// A subject converted for the linear-time matcher. ASCII text is used as it is (both index
// spaces agree); any other subject becomes UTF-8 with surrogates not joined into a pair mapped
// to U+F0000 + (unit - 0xD800), and index maps both ways.
struct re2Subject {
  std::string text;
  bool ascii = false;
  std::vector<std::int32_t> byteToUnit;  // text.size() + 1 entries unless ascii
  std::vector<std::int32_t> unitToByte;  // units + 1 entries unless ascii
  bool crLS = false;      // CR, U+2028 or U+2029
  bool foldWord = false;  // U+017F or U+212A
  bool private_ = false;  // a genuine U+F0000..U+F07FF character

  std::int32_t toUnit(std::int32_t b) const { return ascii ? b : byteToUnit[std::size_t(b)]; }
  std::int32_t toByte(std::int32_t u) const { return ascii ? u : unitToByte[std::size_t(u)]; }
};
re2Subject convertSubject(const btInput& in, bool unicode);

// Whether the translated program cannot serve this subject (the backtracker must).
bool diverts(const re2Prog& prog, const re2Subject& subj);

// One search from the unit index start (only there when sticky); slots in UTF-16 units.
// kMatch or kNone.
MatchResult execRE2(const re2Prog& prog, const re2Subject& subj, std::int32_t start, bool sticky);
// Whether a search from the unit index start finds a match, without positions (the matcher then
// needs no submatch pass).
bool testRE2(const re2Prog& prog, const re2Subject& subj, std::int32_t start);

// Every match from the start of the text as a global search finds them, each continuing at the
// end of the one before: 2 × (ngroups + 1) positions per match in UTF-16 units appended to out.
// False, with out as it was, when a match comes out empty (the caller's own loop then applies
// the rule for empty matches).
bool findAllRE2(const re2Prog& prog, const re2Subject& subj, std::vector<std::int32_t>& out);

// Every such match of an ASCII subject replaced by rewrite, in the matcher's own syntax (\0 to
// \9 for a group, \\ for a backslash); out is the whole new text. count 0 leaves out empty;
// ok false (an empty match, a rewrite the matcher refuses, or a text growing past maxOut bytes)
// leaves the work to the caller.
struct re2Replaced {
  bool ok = false;
  std::size_t count = 0;
  std::int32_t lastStart = -1;  // where the last match began
};
re2Replaced replaceAllRE2(const re2Prog& prog, const re2Subject& subj, std::string_view rewrite,
                          std::size_t maxOut, std::string& out);

}  // namespace zolt::regexp
