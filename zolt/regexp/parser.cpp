#include <algorithm>

#include "base/utf16.h"
#include "base/utf8.h"
#include "zolt/regexp/parser_internal.h"
#include "zolt/regexp/unicode.h"

namespace zolt::regexp {

namespace {

constexpr std::int64_t kMaxCount = 2147483647;

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
int hexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool isSyntaxChar(char16_t c) {
  switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|':
      return true;
    default:
      return false;
  }
}
bool isClassEscapeLetter(char16_t c) {
  return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}

}  // namespace

const Set& digitSet() {
  static const Set s{'0', '9'};
  return s;
}
const Set& spaceSet() {
  static const Set s{0x09,   0x0D,   0x20,   0x20,   0xA0,   0xA0,   0x1680,
                     0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x202F,
                     0x205F, 0x205F, 0x3000, 0x3000, 0xFEFF, 0xFEFF};
  return s;
}
const Set& wordSet() {
  static const Set s{'0', '9', 'A', 'Z', '_', '_', 'a', 'z'};
  return s;
}
const Set& wordSetFold() {
  static const Set s{'0', '9', 'A', 'Z', '_', '_', 'a', 'z', 0x17F, 0x17F, 0x212A, 0x212A};
  return s;
}
const Set& lineTerminators() {
  static const Set s{0x0A, 0x0A, 0x0D, 0x0D, 0x2028, 0x2029};
  return s;
}

Node::~Node() {
  // Moves grandchildren up into a work list so that freeing never recurses.
  std::vector<NodePtr> work;
  for (auto& s : Subs) work.push_back(std::move(s));
  while (!work.empty()) {
    NodePtr n = std::move(work.back());
    work.pop_back();
    if (!n) continue;
    for (auto& s : n->Subs) work.push_back(std::move(s));
    n->Subs.clear();
  }
}

bool Node::CanBeEmpty() const {
  switch (Op) {
    case OpSet:
      return false;
    case OpConcat:
      return std::all_of(Subs.begin(), Subs.end(),
                         [](const NodePtr& s) { return s->CanBeEmpty(); });
    case OpAlt:
      return std::any_of(Subs.begin(), Subs.end(),
                         [](const NodePtr& s) { return s->CanBeEmpty(); });
    case OpCapture:
      return Subs[0]->CanBeEmpty();
    case OpRepeat:
      return Min == 0 || Subs[0]->CanBeEmpty();
    default:
      return true;
  }
}

void Node::Walk(const std::function<void(const Node&)>& f) const {
  std::vector<const Node*> stack{this};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    f(*n);
    for (auto it = n->Subs.rbegin(); it != n->Subs.rend(); ++it) stack.push_back(it->get());
  }
}

void reParser::reset(std::span<const char16_t> pattern, const Flags& f, bool checking) {
  src = pattern;
  pos = 0;
  u = f.unicode || f.unicodeSets;
  v = f.unicodeSets;
  icase = f.ignoreCase;
  multiline = f.multiline;
  dotAll = f.dotAll;
  ngroups = 0;
  hasNamed = false;
  names.clear();
  depth = 0;
  namedRefs.clear();
  alts.clear();
  namedAlts.clear();
  disjs = 0;
  dupNames = false;
  check = checking;
}

void reParser::prescan() {
  int classDepth = 0;
  for (std::size_t i = 0; i < src.size(); i++) {
    char16_t c = src[i];
    if (c == '\\') {
      i++;
    } else if (c == '[') {
      if (classDepth == 0 || v) classDepth++;
    } else if (c == ']') {
      if (classDepth > 0) classDepth--;
    } else if (c == '(' && classDepth == 0) {
      if (i + 1 >= src.size() || src[i + 1] != '?') {
        ngroups++;
      } else if (i + 3 < src.size() && src[i + 2] == '<' && src[i + 3] != '=' &&
                 src[i + 3] != '!') {
        ngroups++;
        hasNamed = true;
      }
    }
  }
}

std::int32_t reParser::readPairRune() {
  char16_t c = src[pos++];
  if (u && base::utf16::IsHighSurrogate(c) && pos < src.size() &&
      base::utf16::IsLowSurrogate(src[pos])) {
    return std::int32_t(base::utf16::CombineSurrogates(c, src[pos++]));
  }
  return c;
}

NodePtr reParser::node(Op op) {
  if (check) return nullptr;
  auto n = std::make_unique<Node>();
  n->Op = op;
  return n;
}

NodePtr reParser::setNode(regexp::Set s) {
  if (check) return nullptr;
  auto n = node(OpSet);
  n->Set = std::move(s);
  return n;
}

NodePtr reParser::literal(std::int32_t c) {
  if (check) return nullptr;
  regexp::Set s{c, c};
  return setNode(icase ? caseClosure(s) : std::move(s));
}

regexp::Set reParser::caseClosure(const regexp::Set& s) const {
  if (s.Empty()) return s;
  if (s.Ranges().back() < 128) {
    regexp::Set add;
    for (std::size_t i = 0; i < s.Pairs(); i++) {
      for (std::int32_t c = s.Lo(i); c <= s.Hi(i); c++) {
        if (c >= 'a' && c <= 'z') add.Add(c - 32, c - 32);
        if (c >= 'A' && c <= 'Z') add.Add(c + 32, c + 32);
        if (u && (c == 's' || c == 'S')) add.Add(0x17F, 0x17F);
        if (u && (c == 'k' || c == 'K')) add.Add(0x212A, 0x212A);
      }
    }
    if (add.Empty()) return s;
    return s.Union(add.Normalize());
  }
  return Canonicalizer(u).Closure(s);
}

NodePtr reParser::parsePattern() {
  prescan();
  names.reserve(std::size_t(ngroups) + 1);
  names.emplace_back();
  NodePtr root = disjunction();
  if (!end()) fail("Unmatched ')'");
  while (std::int64_t(names.size()) < ngroups + 1) names.emplace_back();
  for (auto& ref : namedRefs) {
    bool found = false;
    for (std::size_t n = 1; n < names.size(); n++) {
      if (names[n] != ref.name) continue;
      found = true;
      if (ref.node) ref.node->Refs.push_back(std::int64_t(n));
    }
    if (!found) fail("Invalid named capture referenced");
  }
  return root;
}

NodePtr reParser::disjunction() {
  alts.push_back({disjs++, 0});
  std::vector<NodePtr> list;
  for (;;) {
    NodePtr a = alternative();
    if (!check) list.push_back(std::move(a));
    if (!at('|')) break;
    pos++;
    alts.back().alt++;
  }
  alts.pop_back();
  if (check) return nullptr;
  if (list.size() == 1) return std::move(list[0]);
  auto n = node(OpAlt);
  n->Subs = std::move(list);
  return n;
}

NodePtr reParser::alternative() {
  std::vector<NodePtr> terms;
  while (!end() && !at('|') && !at(')')) term(terms);
  if (check) return nullptr;
  if (terms.empty()) return node(OpEmpty);
  if (terms.size() == 1) return std::move(terms[0]);
  auto n = node(OpConcat);
  n->Subs = std::move(terms);
  return n;
}

bool reParser::braceAt(std::size_t p, std::int64_t* min, std::int64_t* max,
                       std::size_t* next) const {
  auto digits = [&](std::int64_t* out) {
    std::size_t start = p;
    std::int64_t val = 0;
    while (p < src.size() && isDigit(src[p])) {
      val = std::min(kMaxCount, val * 10 + (src[p] - '0'));
      p++;
    }
    *out = val;
    return p > start;
  };
  if (p >= src.size() || src[p] != '{') return false;
  p++;
  std::int64_t lo = 0, hi = 0;
  if (!digits(&lo)) return false;
  if (p < src.size() && src[p] == '}') {
    hi = lo;
  } else if (p < src.size() && src[p] == ',') {
    p++;
    if (p < src.size() && src[p] == '}') {
      hi = -1;
    } else if (!digits(&hi) || p >= src.size() || src[p] != '}') {
      return false;
    }
  } else {
    return false;
  }
  *min = lo;
  *max = hi;
  *next = p + 1;
  return true;
}

bool reParser::quantifierAt(std::size_t p) const {
  if (p >= src.size()) return false;
  char16_t c = src[p];
  if (c == '*' || c == '+' || c == '?') return true;
  std::int64_t a, b;
  std::size_t n;
  return braceAt(p, &a, &b, &n);
}

void reParser::term(std::vector<NodePtr>& terms) {
  char16_t c = src[pos];
  auto push = [&](NodePtr n) {
    if (!check) terms.push_back(std::move(n));
  };
  switch (c) {
    case '^':
    case '$': {
      pos++;
      NodePtr n = node(c == '^' ? OpLineStart : OpLineEnd);
      if (n) n->Multiline = multiline;
      push(std::move(n));
      return;
    }
    case '\\':
      if (atOffset(1, 'b') || atOffset(1, 'B')) {
        NodePtr n = node(src[pos + 1] == 'b' ? OpWordBoundary : OpNotWordBoundary);
        if (n) n->Icase = icase;
        pos += 2;
        push(std::move(n));
        return;
      }
      break;
    case '(':
      if (atOffset(1, '?')) {
        bool ahead = atOffset(2, '=') || atOffset(2, '!');
        bool behind = atOffset(2, '<') && (atOffset(3, '=') || atOffset(3, '!'));
        if (ahead || behind) {
          bool negate = src[pos + (ahead ? 2 : 3)] == '!';
          pos += ahead ? 3 : 4;
          auto capLo = std::int64_t(names.size());
          NodePtr body = groupBody();
          NodePtr n = node(OpLook);
          if (n) {
            n->Behind = behind;
            n->Negate = negate;
            n->CapLo = capLo;
            n->CapHi = std::int64_t(names.size());
            n->Subs.push_back(std::move(body));
          }
          if (ahead && !u) {
            push(quantifier(std::move(n), capLo));
          } else {
            push(std::move(n));
          }
          return;
        }
      }
      break;
    case '*':
    case '+':
    case '?':
      fail("Nothing to repeat");
    case '{':
      if (u) fail("Lone quantifier brackets");
      if (quantifierAt(pos)) fail("Nothing to repeat");
      break;
    case '}':
    case ']':
      if (u) fail("Lone quantifier brackets");
      break;
    default:
      break;
  }
  auto capLo = std::int64_t(names.size());
  NodePtr a = atom();
  push(quantifier(std::move(a), capLo));
}

NodePtr reParser::quantifier(NodePtr atom, std::int64_t capLo) {
  if (end()) return atom;
  std::int64_t min = 0, max = 0;
  char16_t c = src[pos];
  if (c == '*') {
    min = 0, max = -1;
    pos++;
  } else if (c == '+') {
    min = 1, max = -1;
    pos++;
  } else if (c == '?') {
    min = 0, max = 1;
    pos++;
  } else if (c == '{') {
    std::size_t next;
    if (!braceAt(pos, &min, &max, &next)) {
      if (u) fail("Incomplete quantifier");
      return atom;
    }
    if (max >= 0 && max < min) fail("numbers out of order in {} quantifier");
    pos = next;
  } else {
    return atom;
  }
  bool greedy = true;
  if (at('?')) {
    greedy = false;
    pos++;
  }
  if (quantifierAt(pos)) fail("Nothing to repeat");
  NodePtr n = node(OpRepeat);
  if (!n) return n;
  n->Min = min;
  n->Max = max;
  n->Greedy = greedy;
  n->CapLo = capLo;
  n->CapHi = std::int64_t(names.size());
  n->Subs.push_back(std::move(atom));
  return n;
}

NodePtr reParser::atom() {
  char16_t c = src[pos];
  switch (c) {
    case '(':
      return group();
    case '.': {
      pos++;
      if (check) return nullptr;
      regexp::Set s = regexp::Set::Range(0, u ? kMaxRune : 0xFFFF);
      if (!dotAll) s = s.Subtract(lineTerminators());
      return setNode(std::move(s));
    }
    case '[':
      if (v) {
        classSet cs = classSetClass();
        return classSetNode(cs);
      }
      return characterClass();
    case '\\':
      return atomEscape();
    default:
      if (u) return literal(readPairRune());
      pos++;
      return literal(c);
  }
}

NodePtr reParser::groupBody() {
  if (++depth > kMaxDepth) fail("Regular expression too deeply nested");
  NodePtr body = disjunction();
  depth--;
  if (!at(')')) fail("Unterminated group");
  pos++;
  return body;
}

NodePtr reParser::group() {
  pos++;  // (
  std::string name;
  bool capture = true;
  if (at('?')) {
    if (atOffset(1, ':')) {
      pos += 2;
      return groupBody();
    }
    if (atOffset(1, '<')) {
      pos += 2;
      name = groupName("Invalid capture group name");
      for (const auto& g : namedAlts) {
        if (g.name != name) continue;
        for (std::size_t level = 0;; level++) {
          if (level >= g.alts.size() || level >= alts.size() ||
              g.alts[level].disj != alts[level].disj) {
            fail("Duplicate capture group name");
          }
          if (g.alts[level].alt != alts[level].alt) {
            dupNames = true;
            break;
          }
        }
      }
      namedAlts.push_back({name, alts});
    } else {
      pos++;
      NodePtr body;
      modifiers(&body);
      return body;
    }
  }
  (void)capture;
  auto index = std::int64_t(names.size());
  names.push_back(std::move(name));
  NodePtr body = groupBody();
  NodePtr n = node(OpCapture);
  if (!n) return n;
  n->Index = index;
  n->Subs.push_back(std::move(body));
  return n;
}

void reParser::modifiers(NodePtr* out) {
  // After "(?": letters to add, an optional dash and letters to remove, then ':'.
  bool dash = false;
  int seen = 0, add = 0, remove = 0;
  for (;;) {
    if (end()) fail("Invalid group");
    char16_t c = src[pos];
    int bit = c == 'i' ? 1 : c == 'm' ? 2 : c == 's' ? 4 : 0;
    if (bit) {
      if (seen & bit) fail("Repeated flag in flag group");
      seen |= bit;
      (dash ? remove : add) |= bit;
      pos++;
    } else if (c == '-') {
      if (dash) fail("Multiple dashes in flag group");
      dash = true;
      pos++;
    } else if (c == ':') {
      pos++;
      if (dash && add == 0 && remove == 0) fail("Invalid flag group");
      break;
    } else {
      fail("Invalid group");
    }
  }
  bool saved[3] = {icase, multiline, dotAll};
  if (add & 1) icase = true;
  if (add & 2) multiline = true;
  if (add & 4) dotAll = true;
  if (remove & 1) icase = false;
  if (remove & 2) multiline = false;
  if (remove & 4) dotAll = false;
  *out = groupBody();
  icase = saved[0];
  multiline = saved[1];
  dotAll = saved[2];
}

std::int32_t reParser::hexDigits(int n, std::size_t at) const {
  std::int32_t val = 0;
  for (int i = 0; i < n; i++) {
    if (at + std::size_t(i) >= src.size()) return -1;
    int h = hexValue(src[at + std::size_t(i)]);
    if (h < 0) return -1;
    val = val * 16 + h;
  }
  return val;
}

std::string reParser::groupName(const char* err) {
  // pos is after '<'.
  std::string out;
  bool first = true;
  for (;;) {
    if (end()) fail(err);
    char16_t unit = src[pos];
    if (unit == '>') {
      pos++;
      break;
    }
    std::int32_t c;
    if (unit == '\\') {
      pos++;
      if (!at('u')) fail(err);
      pos++;
      if (at('{')) {
        std::size_t p = pos + 1;
        std::int64_t val = 0;
        while (p < src.size() && hexValue(src[p]) >= 0) {
          val = std::min<std::int64_t>(val * 16 + hexValue(src[p]), 0x110000);
          p++;
        }
        if (p == pos + 1 || p >= src.size() || src[p] != '}' || val > kMaxRune) fail(err);
        c = std::int32_t(val);
        pos = p + 1;
      } else {
        c = hexDigits(4, pos);
        if (c < 0) fail(err);
        pos += 4;
        if (base::utf16::IsHighSurrogate(char32_t(c)) && atOffset(0, '\\') && atOffset(1, 'u')) {
          std::int32_t t = hexDigits(4, pos + 2);
          if (t >= 0 && base::utf16::IsLowSurrogate(char32_t(t))) {
            c = std::int32_t(base::utf16::CombineSurrogates(char16_t(c), char16_t(t)));
            pos += 6;
          }
        }
      }
    } else {
      pos++;
      c = unit;
      if (base::utf16::IsHighSurrogate(unit) && !end() && base::utf16::IsLowSurrogate(src[pos])) {
        c = std::int32_t(base::utf16::CombineSurrogates(unit, src[pos++]));
      }
    }
    bool ok;
    if (c < 0x80) {
      ok = c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && c >= '0' && c <= '9');
    } else {
      ok = first ? IsIDStart(c) : (IsIDContinue(c) || c == 0x200C || c == 0x200D);
    }
    if (!ok) fail(err);
    base::utf8::AppendRune(out, char32_t(c));
    first = false;
  }
  if (out.empty()) fail(err);
  return out;
}

regexp::Set reParser::wordChars() const { return u && icase ? wordSetFold() : wordSet(); }

regexp::Set reParser::escapeSet(char16_t c) const {
  std::int32_t max = u ? kMaxRune : 0xFFFF;
  switch (c) {
    case 'd':
      return digitSet();
    case 'D':
      return digitSet().ComplementIn(max);
    case 's':
      return spaceSet();
    case 'S':
      return spaceSet().ComplementIn(max);
    case 'w':
      return wordChars();
    default:
      return wordChars().ComplementIn(max);
  }
}

NodePtr reParser::atomEscape() {
  pos++;  // backslash
  if (end()) fail("\\ at end of pattern");
  char16_t c = src[pos];
  if (v && (isClassEscapeLetter(c) || c == 'p' || c == 'P')) {
    pos++;
    classSet cs = classSetEscape(c);
    return classSetNode(cs);
  }
  if (isClassEscapeLetter(c)) {
    pos++;
    if (check) return nullptr;
    regexp::Set s = escapeSet(c);
    return setNode(icase ? caseClosure(s) : s);
  }
  if (c >= '1' && c <= '9') {
    std::size_t p = pos;
    std::int64_t n = 0;
    while (p < src.size() && isDigit(src[p])) {
      n = std::min(kMaxCount, n * 10 + (src[p] - '0'));
      p++;
    }
    if (n <= ngroups) {
      pos = p;
      NodePtr b = node(OpBackref);
      if (b) {
        b->Refs.push_back(n);
        b->Icase = icase;
      }
      return b;
    }
    if (u) fail("Invalid escape");
    if (c >= '8') {
      pos++;
      return literal(c);
    }
    return literal(legacyOctal());
  }
  if (c == 'k') {
    if (u || hasNamed) {
      pos++;
      if (!at('<')) fail("Invalid named reference");
      pos++;
      std::string name = groupName("Invalid named reference");
      NodePtr b = node(OpBackref);
      if (b) {
        b->Name = name;
        b->Icase = icase;
      }
      namedRefs.push_back({b.get(), std::move(name)});
      return b;
    }
    pos++;
    return literal('k');
  }
  if (u && (c == 'p' || c == 'P')) {
    pos++;
    regexp::Set s = unicodeProperty(c == 'P', nullptr);
    if (check) return nullptr;
    return setNode(icase ? caseClosure(s) : std::move(s));
  }
  return literal(characterEscape(false));
}

std::int32_t reParser::legacyOctal() {
  std::int32_t val = src[pos++] - '0';
  for (int i = 0; i < 2 && !end() && src[pos] >= '0' && src[pos] <= '7'; i++) {
    std::int32_t next = val * 8 + (src[pos] - '0');
    if (next >= 256) break;
    val = next;
    pos++;
  }
  return val;
}

std::int32_t reParser::characterEscape(bool inClass) {
  // pos is at the unit after the backslash.
  char16_t c = src[pos];
  switch (c) {
    case 'f':
      pos++;
      return 0x0C;
    case 'n':
      pos++;
      return 0x0A;
    case 'r':
      pos++;
      return 0x0D;
    case 't':
      pos++;
      return 0x09;
    case 'v':
      pos++;
      return 0x0B;
    case 'b':
      if (inClass) {
        pos++;
        return 0x08;
      }
      break;
    case '0':
      if (pos + 1 >= src.size() || !isDigit(src[pos + 1])) {
        pos++;
        return 0;
      }
      if (u) fail("Invalid decimal escape");
      return legacyOctal();
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      if (inClass) {
        if (u) fail("Invalid escape");
        return legacyOctal();
      }
      break;
    case 'c':
      if (pos + 1 < src.size()) {
        char16_t l = src[pos + 1];
        if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')) {
          pos += 2;
          return l & 0x1F;
        }
        if (inClass && !u && (isDigit(l) || l == '_')) {
          pos += 2;
          return l & 0x1F;
        }
      }
      if (u) fail("Invalid unicode escape");
      // The backslash stands for itself; the 'c' is read again as the next character.
      return '\\';
    case 'x': {
      std::int32_t h = hexDigits(2, pos + 1);
      if (h >= 0) {
        pos += 3;
        return h;
      }
      if (u) fail("Invalid escape");
      pos++;
      return 'x';
    }
    case 'u': {
      if (u && atOffset(1, '{')) {
        std::size_t p = pos + 2;
        std::int64_t val = 0;
        while (p < src.size() && hexValue(src[p]) >= 0) {
          val = std::min<std::int64_t>(val * 16 + hexValue(src[p]), 0x110000);
          p++;
        }
        if (p == pos + 2 || p >= src.size() || src[p] != '}' || val > kMaxRune) {
          fail("Invalid Unicode escape");
        }
        pos = p + 1;
        return std::int32_t(val);
      }
      std::int32_t h = hexDigits(4, pos + 1);
      if (h < 0) {
        if (u) fail("Invalid Unicode escape");
        pos++;
        return 'u';
      }
      pos += 5;
      if (u && base::utf16::IsHighSurrogate(char32_t(h)) && atOffset(0, '\\') && atOffset(1, 'u')) {
        std::int32_t t = hexDigits(4, pos + 2);
        if (t >= 0 && base::utf16::IsLowSurrogate(char32_t(t))) {
          pos += 6;
          return std::int32_t(base::utf16::CombineSurrogates(char16_t(h), char16_t(t)));
        }
      }
      return h;
    }
    case '-':
      if (!u || inClass) {
        pos++;
        return '-';
      }
      fail("Invalid escape");
    default:
      break;
  }
  if (isSyntaxChar(c) || c == '/') {
    pos++;
    return c;
  }
  if (u) fail("Invalid escape");
  pos++;
  return c;
}

regexp::Set reParser::unicodeProperty(bool negated, classSet* strings) {
  // pos is after \p or \P.
  if (!at('{')) fail("Invalid property name");
  pos++;
  std::string text;
  for (;;) {
    if (end()) fail("Invalid property name");
    char16_t c = src[pos++];
    if (c == '}') break;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '=')) {
      fail("Invalid property name");
    }
    text.push_back(char(c));
  }
  std::pair<regexp::Set, bool> r{{}, false};
  std::size_t eq = text.find('=');
  if (eq != std::string::npos) {
    std::string_view name(text.data(), eq), value(text.data() + eq + 1, text.size() - eq - 1);
    if (name == "General_Category" || name == "gc") {
      r = GeneralCategorySet(value);
    } else if (name == "Script" || name == "sc") {
      r = ScriptSet(value, false);
    } else if (name == "Script_Extensions" || name == "scx") {
      r = ScriptSet(value, true);
    }
  } else {
    r = GeneralCategorySet(text);
    if (!r.second) r = BinaryPropertySet(text);
    if (!r.second && v && strings) {
      auto [sp, ok] = StringPropertySet(text);
      if (ok) {
        if (negated) fail("Invalid property name");
        strings->strs = sp->seqs;
        strings->mayStr = true;
        return sp->chars;
      }
    }
  }
  if (!r.second) fail("Invalid property name");
  return negated && !strings ? r.first.Complement() : r.first;
}

NodePtr reParser::characterClass() {
  pos++;  // [
  bool negate = false;
  if (at('^')) {
    negate = true;
    pos++;
  }
  regexp::Set set;
  struct classAtom {
    bool isSet = false;
    std::int32_t c = 0;
    regexp::Set s;
  };
  auto readAtom = [&]() -> classAtom {
    classAtom a;
    if (!at('\\')) {
      if (u) {
        a.c = readPairRune();
      } else {
        a.c = src[pos++];
      }
      return a;
    }
    pos++;
    if (end()) fail("\\ at end of pattern");
    char16_t c = src[pos];
    if (isClassEscapeLetter(c)) {
      pos++;
      a.isSet = true;
      if (!check) a.s = escapeSet(c);
      return a;
    }
    if (u && (c == 'p' || c == 'P')) {
      pos++;
      a.isSet = true;
      a.s = unicodeProperty(c == 'P', nullptr);
      return a;
    }
    if (!u && c == 'B') {
      pos++;
      a.c = 'B';
      return a;
    }
    if (!u && c == 'k') {
      if (hasNamed) fail("Invalid escape");
      pos++;
      a.c = 'k';
      return a;
    }
    a.c = characterEscape(true);
    return a;
  };
  auto addAtom = [&](const classAtom& a) {
    if (check) return;
    if (a.isSet) {
      for (std::size_t i = 0; i < a.s.Pairs(); i++) set.Add(a.s.Lo(i), a.s.Hi(i));
    } else {
      set.Add(a.c, a.c);
    }
  };
  for (;;) {
    if (end()) fail("Unterminated character class");
    if (at(']')) {
      pos++;
      break;
    }
    classAtom left = readAtom();
    if (at('-') && pos + 1 < src.size() && src[pos + 1] != ']') {
      pos++;
      if (end()) fail("Unterminated character class");
      classAtom right = readAtom();
      if (left.isSet || right.isSet) {
        if (u) fail("Invalid character class");
        addAtom(left);
        addAtom(classAtom{false, '-', {}});
        addAtom(right);
        continue;
      }
      if (right.c < left.c) fail("Range out of order in character class");
      if (!check) set.Add(left.c, right.c);
      continue;
    }
    addAtom(left);
  }
  if (check) return nullptr;
  set.Normalize();
  if (icase) set = caseClosure(set);
  if (negate) set = set.ComplementIn(u ? kMaxRune : 0xFFFF);
  return setNode(std::move(set));
}

namespace {

base::Error errorOf(const parseFailure& f) { return base::New(f.msg); }

}  // namespace

base::Result<AST> Parse(std::span<const char16_t> pattern, const Flags& flags) {
  reParser p;
  p.reset(pattern, flags, false);
  try {
    AST ast;
    ast.Root = p.parsePattern();
    ast.Names = std::move(p.names);
    ast.HasNames = p.hasNamed;
    ast.DupNames = p.dupNames;
    return ast;
  } catch (const parseFailure& f) {
    return std::unexpected(errorOf(f));
  }
}

Checker::Checker() : p(std::make_unique<reParser>()) {}
Checker::~Checker() = default;

base::Status Checker::Check(std::span<const char16_t> pattern, const Flags& flags) {
  p->reset(pattern, flags, true);
  base::Status st;
  try {
    p->parsePattern();
  } catch (const parseFailure& f) {
    st = std::unexpected(errorOf(f));
  }
  p->src = {};
  return st;
}

}  // namespace zolt::regexp
