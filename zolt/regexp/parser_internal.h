// The parser state shared by the pattern parser (parser.cpp) and the class-set expressions of
// the v flag (classset.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zolt/regexp/syntax.h"

namespace zolt::regexp {

// Nesting of groups and class sets a pattern may reach.
inline constexpr int kMaxDepth = 1000;

// Ends a parse with its message; caught by Parse and Check.
struct parseFailure {
  const char* msg;
};

// A class-set operand or expression of the v flag.
struct classSet {
  regexp::Set chars;
  std::vector<std::vector<std::int32_t>> strs;  // code-point order, unique, never one code point
  bool mayStr = false;

  void unite(const classSet& o);
  void intersect(const classSet& o);
  void subtract(const classSet& o);
};

void sortStrings(std::vector<std::vector<std::int32_t>>& l);

struct reAltPos {
  std::int64_t disj, alt;
};
struct reNamedGroup {
  std::string name;
  std::vector<reAltPos> alts;
};
struct reNamedRef {
  Node* node;  // null in a checking parse
  std::string name;
};

class reParser {
 public:
  std::span<const char16_t> src;
  std::size_t pos = 0;
  bool u = false, v = false, icase = false, multiline = false, dotAll = false;
  std::int64_t ngroups = 0;
  bool hasNamed = false;
  std::vector<std::string> names;
  int depth = 0;
  std::vector<reNamedRef> namedRefs;
  std::vector<reAltPos> alts;
  std::vector<reNamedGroup> namedAlts;
  std::int64_t disjs = 0;
  bool dupNames = false;
  bool check = false;

  void reset(std::span<const char16_t> pattern, const Flags& f, bool checking);
  void prescan();
  // Parses the whole pattern; the root (null when checking).
  NodePtr parsePattern();

  [[noreturn]] static void fail(const char* msg) { throw parseFailure{msg}; }
  bool at(char16_t c) const { return pos < src.size() && src[pos] == c; }
  bool atOffset(std::size_t k, char16_t c) const {
    return pos + k < src.size() && src[pos + k] == c;
  }
  bool end() const { return pos >= src.size(); }
  std::int32_t readPairRune();

  NodePtr node(Op op);
  NodePtr setNode(regexp::Set s);
  NodePtr literal(std::int32_t c);
  regexp::Set caseClosure(const regexp::Set& s) const;

  NodePtr disjunction();
  NodePtr alternative();
  void term(std::vector<NodePtr>& terms);
  bool braceAt(std::size_t p, std::int64_t* min, std::int64_t* max, std::size_t* next) const;
  bool quantifierAt(std::size_t p) const;
  NodePtr quantifier(NodePtr atom, std::int64_t capLo);
  NodePtr atom();
  NodePtr group();
  NodePtr groupBody();
  std::string groupName(const char* err);
  void modifiers(NodePtr* out);
  NodePtr atomEscape();
  std::int32_t characterEscape(bool inClass);
  std::int32_t legacyOctal();
  std::int32_t hexDigits(int n, std::size_t at) const;
  regexp::Set escapeSet(char16_t c) const;
  regexp::Set wordChars() const;
  NodePtr characterClass();
  // A property escape after \p or \P; strings allowed only in class sets.
  regexp::Set unicodeProperty(bool negated, classSet* strings);

  // Class-set expressions of the v flag (classset.cpp).
  classSet classSetClass();
  classSet classSetExpression();
  classSet classSetOperand(bool ranges, bool* wasRange);
  std::int32_t classSetCharacter();
  classSet classStringDisjunction();
  classSet classSetEscape(char16_t c);
  void foldClassSet(classSet& cs) const;
  regexp::Set classComplement(const regexp::Set& s) const;
  NodePtr classSetNode(const classSet& cs);
};

// Static sets of the parser.
const regexp::Set& digitSet();
const regexp::Set& spaceSet();
const regexp::Set& wordSet();
const regexp::Set& wordSetFold();  // with U+017F and U+212A
const regexp::Set& lineTerminators();

}  // namespace zolt::regexp
