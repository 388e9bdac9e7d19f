// Class-set expressions of the v flag: nested classes, intersection, subtraction, string
// literals and properties of strings.
#include <algorithm>

#include "base/utf16.h"
#include "zolt/regexp/parser_internal.h"
#include "zolt/regexp/unicode.h"

namespace zolt::regexp {

namespace {

// Keeps the strings of l whose presence in the sorted list other equals keep.
void filterStrings(std::vector<std::vector<std::int32_t>>& l,
                   const std::vector<std::vector<std::int32_t>>& other, bool keep) {
  if (l.empty() || (other.empty() && !keep)) return;
  std::erase_if(l, [&](const std::vector<std::int32_t>& s) {
    return std::binary_search(other.begin(), other.end(), s) != keep;
  });
}

bool isOperatorPair(char16_t a, char16_t b) { return a == b && (a == '&' || a == '-'); }

}  // namespace

void sortStrings(std::vector<std::vector<std::int32_t>>& l) {
  std::sort(l.begin(), l.end());
  l.erase(std::unique(l.begin(), l.end()), l.end());
}

void classSet::unite(const classSet& o) {
  chars = chars.Union(o.chars);
  mayStr = mayStr || o.mayStr;
  if (!o.strs.empty()) {
    strs.insert(strs.end(), o.strs.begin(), o.strs.end());
    sortStrings(strs);
  }
}

void classSet::intersect(const classSet& o) {
  chars = chars.Intersect(o.chars);
  mayStr = mayStr && o.mayStr;
  filterStrings(strs, o.strs, true);
}

void classSet::subtract(const classSet& o) {
  chars = chars.Subtract(o.chars);
  filterStrings(strs, o.strs, false);
}

classSet reParser::classSetClass() {
  if (++depth > kMaxDepth) fail("Regular expression too deeply nested");
  pos++;  // [
  bool negated = false;
  if (at('^')) {
    negated = true;
    pos++;
  }
  classSet cs = classSetExpression();
  if (negated) {
    if (cs.mayStr) fail("Negated character class may contain strings");
    classSet out;
    out.chars = classComplement(cs.chars);
    cs = std::move(out);
  }
  depth--;
  return cs;
}

classSet reParser::classSetExpression() {
  if (at(']')) {
    pos++;
    return {};
  }
  bool wasRange = false;
  classSet result = classSetOperand(true, &wasRange);
  if (!wasRange && pos + 1 < src.size() && isOperatorPair(src[pos], src[pos + 1])) {
    char16_t op = src[pos];
    for (;;) {
      pos += 2;
      if (op == '&' && at('&')) fail("Invalid set operation in character class");
      classSet operand = classSetOperand(false, nullptr);
      if (op == '&') {
        result.intersect(operand);
      } else {
        result.subtract(operand);
      }
      if (end()) fail("Unterminated character class");
      if (at(']')) {
        pos++;
        return result;
      }
      if (!(atOffset(0, op) && atOffset(1, op))) fail("Invalid set operation in character class");
    }
  }
  for (;;) {
    if (end()) fail("Unterminated character class");
    if (at(']')) {
      pos++;
      return result;
    }
    if (pos + 1 < src.size() && isOperatorPair(src[pos], src[pos + 1])) {
      fail("Invalid set operation in character class");
    }
    result.unite(classSetOperand(true, nullptr));
  }
}

classSet reParser::classSetOperand(bool ranges, bool* wasRange) {
  if (end()) fail("Unterminated character class");
  if (at('[')) return classSetClass();
  if (at('\\') && pos + 1 < src.size()) {
    char16_t c = src[pos + 1];
    if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W' || c == 'p' ||
        c == 'P') {
      pos += 2;
      return classSetEscape(c);
    }
    if (c == 'q' && atOffset(2, '{')) {
      pos += 3;
      return classStringDisjunction();
    }
  }
  std::int32_t lo = classSetCharacter(), hi = lo;
  if (ranges && at('-') && !atOffset(1, '-')) {
    pos++;
    hi = classSetCharacter();
    if (hi < lo) fail("Range out of order in character class");
    if (wasRange) *wasRange = true;
  }
  classSet cs;
  cs.chars = regexp::Set::Range(lo, hi);
  foldClassSet(cs);
  return cs;
}

std::int32_t reParser::classSetCharacter() {
  if (end()) fail("Unterminated character class");
  char16_t c = src[pos];
  switch (c) {
    case '(':
    case ')':
    case '-':
    case '/':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
      fail("Invalid character in character class");
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '*':
    case '+':
    case ',':
    case '.':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '^':
    case '`':
    case '~':
      if (atOffset(1, c)) fail("Invalid set operation in character class");
      pos++;
      return c;
    case '\\': {
      pos++;
      if (end()) fail("\\ at end of pattern");
      char16_t e = src[pos];
      switch (e) {
        case '&':
        case '-':
        case '!':
        case '#':
        case '%':
        case ',':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '@':
        case '`':
        case '~':
          pos++;
          return e;
        default:
          return characterEscape(true);
      }
    }
    default:
      return readPairRune();
  }
}

classSet reParser::classStringDisjunction() {
  classSet cs;
  std::vector<std::int32_t> alt;
  auto finish = [&] {
    if (alt.size() == 1) {
      cs.chars = cs.chars.Union(regexp::Set::Range(alt[0], alt[0]));
    } else {
      cs.strs.push_back(alt);
      cs.mayStr = true;
    }
    alt.clear();
  };
  for (;;) {
    if (end()) fail("Invalid escape");
    if (at('}')) {
      pos++;
      finish();
      break;
    }
    if (at('|')) {
      pos++;
      finish();
      continue;
    }
    alt.push_back(classSetCharacter());
  }
  sortStrings(cs.strs);
  foldClassSet(cs);
  return cs;
}

classSet reParser::classSetEscape(char16_t c) {
  classSet cs;
  switch (c) {
    case 'd':
      cs.chars = digitSet();
      break;
    case 'D':
      cs.chars = classComplement(digitSet());
      break;
    case 's':
      cs.chars = spaceSet();
      break;
    case 'S':
      cs.chars = classComplement(spaceSet());
      break;
    case 'w':
    case 'W':
      cs.chars = wordChars();
      foldClassSet(cs);
      if (c == 'W') cs.chars = classComplement(cs.chars);
      break;
    default:
      cs.chars = unicodeProperty(c == 'P', &cs);
      foldClassSet(cs);
      if (c == 'P') cs.chars = classComplement(cs.chars);
      break;
  }
  return cs;
}

void reParser::foldClassSet(classSet& cs) const {
  if (!icase) return;
  const CaseMap& m = SimpleFolding();
  cs.chars = m.SimpleFoldSet(cs.chars);
  if (cs.strs.empty()) return;
  for (auto& s : cs.strs) {
    for (auto& c : s) c = m.Canonicalize(c);
  }
  sortStrings(cs.strs);
}

regexp::Set reParser::classComplement(const regexp::Set& s) const {
  if (icase) return s.Union(SimpleFolding().changed).Complement();
  return s.Complement();
}

NodePtr reParser::classSetNode(const classSet& cs) {
  if (check) return nullptr;
  NodePtr chars = setNode(icase ? caseClosure(cs.chars) : cs.chars);
  if (cs.strs.empty()) return chars;
  std::vector<const std::vector<std::int32_t>*> order;
  bool hasEmpty = false;
  for (const auto& s : cs.strs) {
    if (s.empty()) {
      hasEmpty = true;
    } else {
      order.push_back(&s);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->size() > b->size(); });
  NodePtr alt = node(OpAlt);
  for (const auto* s : order) {
    NodePtr cat = node(OpConcat);
    for (std::int32_t c : *s) cat->Subs.push_back(literal(c));
    alt->Subs.push_back(std::move(cat));
  }
  if (!cs.chars.Empty()) alt->Subs.push_back(std::move(chars));
  if (hasEmpty) alt->Subs.push_back(node(OpEmpty));
  if (alt->Subs.size() == 1) return std::move(alt->Subs[0]);
  return alt;
}

}  // namespace zolt::regexp
