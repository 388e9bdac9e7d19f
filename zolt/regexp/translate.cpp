#include "zolt/regexp/translate.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>

namespace zolt::regexp {

std::uint64_t regexpFlags::Pack() const {
  const bool bits[8] = {global, ignoreCase, multiline, dotAll,
                        unicode, sticky,    hasIndices, unicodeSets};
  std::uint64_t w = 0;
  for (int i = 0; i < 8; i++) w |= std::uint64_t(bits[i]) << (8 * i);
  return w;
}

regexpFlags regexpFlags::Unpack(std::uint64_t word) {
  auto byte = [&](int i) { return ((word >> (8 * i)) & 0xFF) != 0; };
  return {byte(0), byte(1), byte(2), byte(3), byte(4) || byte(7), byte(5), byte(6), byte(7)};
}

std::string regexpFlags::String() const {
  std::string s;
  if (hasIndices) s += 'd';
  if (global) s += 'g';
  if (ignoreCase) s += 'i';
  if (multiline) s += 'm';
  if (dotAll) s += 's';
  if (unicode && !unicodeSets) s += 'u';
  if (unicodeSets) s += 'v';
  if (sticky) s += 'y';
  return s;
}

std::pair<regexpFlags, bool> parseRegExpFlags(std::string_view text) {
  regexpFlags f;
  bool u = false;
  for (char c : text) {
    bool* flag = nullptr;
    switch (c) {
      case 'd': flag = &f.hasIndices; break;
      case 'g': flag = &f.global; break;
      case 'i': flag = &f.ignoreCase; break;
      case 'm': flag = &f.multiline; break;
      case 's': flag = &f.dotAll; break;
      case 'u': flag = &u; break;
      case 'v': flag = &f.unicodeSets; break;
      case 'y': flag = &f.sticky; break;
      default: return {regexpFlags{}, false};
    }
    if (*flag) return {regexpFlags{}, false};
    *flag = true;
  }
  if (u && f.unicodeSets) return {regexpFlags{}, false};
  f.unicode = u || f.unicodeSets;
  return {f, true};
}

namespace {

// Surrogates of the converted subject live at U+F0000 + (unit - 0xD800).
constexpr std::int32_t kSurrogateShift = 0xF0000 - 0xD800;

class re2Emitter {
 public:
  std::string out;
  bool unicode = false;
  base::Error err;

  void classChar(std::int32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
      out += char(c);
      return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%x}", unsigned(c));
    out += buf;
  }

  void ranges(const Set& s) {
    for (std::size_t i = 0; i < s.Pairs(); i++) {
      classChar(s.Lo(i));
      if (s.Hi(i) != s.Lo(i)) {
        if (s.Hi(i) > s.Lo(i) + 1) out += '-';
        classChar(s.Hi(i));
      }
    }
  }

  void set(const Set& in) {
    static const Set surrogates = Set::Range(0xD800, 0xDFFF);
    static const Set privateRange = Set::Range(0xF0000, 0xF07FF);
    static const Set reserved = surrogates.Union(privateRange);
    // Code points that never occur in a converted subject.
    static const Set neverUnicode = surrogates;
    static const Set neverPlain = Set({0xD800, 0xDFFF, 0x10000, 0xEFFFF, 0xF0800, kMaxRune});
    Set s = in;
    if (!s.Intersect(reserved).Empty()) {
      Set sur = s.Intersect(surrogates);
      for (auto& r : sur.MutableRanges()) r += kSurrogateShift;
      s = s.Subtract(reserved).Union(sur);
    }
    if (s.Empty()) {
      out += "[^\\x00-\\x{10ffff}]";
      return;
    }
    if (auto [c, one] = s.Single(); one) {
      classChar(c);
      return;
    }
    // The matcher's parser turns [Kk] and [Ss] into case-folded literals and, when it merges
    // them with other single characters of an alternation, widens them to U+212A and U+017F.
    if (s.Pairs() == 2 && s.Lo(0) == s.Hi(0) && s.Lo(1) == s.Hi(1) &&
        ((s.Lo(0) == 'K' && s.Lo(1) == 'k') || (s.Lo(0) == 'S' && s.Lo(1) == 's'))) {
      out += "(?:";
      classChar(s.Lo(0));
      out += '|';
      classChar(s.Lo(1));
      out += ')';
      return;
    }
    Set comp = s.Union(unicode ? neverUnicode : neverPlain).Complement();
    if (comp.Empty()) {
      out += "[\\x00-\\x{10ffff}]";
      return;
    }
    out += '[';
    if (comp.Pairs() < s.Pairs()) {
      out += '^';
      ranges(comp);
    } else {
      ranges(s);
    }
    out += ']';
  }

  bool fail(std::string feature) {
    err = base::Error::Typed(regexpUnsupportedError{std::move(feature)});
    return false;
  }

  bool repeat(const Node& n) {
    if (n.Min > 1000 || n.Max > 1000) return fail("repeat count above 1000");
    const Node& body = *n.Subs[0];
    bool wrap = body.Op != OpSet && body.Op != OpCapture;
    if (wrap) out += "(?:";
    if (!node(body, true)) return false;
    if (wrap) out += ')';
    if (n.Min == 0 && n.Max == -1) {
      out += '*';
    } else if (n.Min == 1 && n.Max == -1) {
      out += '+';
    } else if (n.Min == 0 && n.Max == 1) {
      out += '?';
    } else if (n.Max == n.Min) {
      out += "{" + std::to_string(n.Min) + "}";
    } else if (n.Max == -1) {
      out += "{" + std::to_string(n.Min) + ",}";
    } else {
      out += "{" + std::to_string(n.Min) + "," + std::to_string(n.Max) + "}";
    }
    if (!n.Greedy) out += '?';
    return true;
  }

  bool node(const Node& n, bool standalone) {
    switch (n.Op) {
      case OpEmpty:
        return true;
      case OpSet:
        set(n.Set);
        return true;
      case OpConcat:
        for (const auto& s : n.Subs) {
          if (!node(*s, false)) return false;
        }
        return true;
      case OpAlt:
        if (!standalone) out += "(?:";
        for (std::size_t i = 0; i < n.Subs.size(); i++) {
          if (i) out += '|';
          if (!node(*n.Subs[i], true)) return false;
        }
        if (!standalone) out += ')';
        return true;
      case OpCapture:
        out += '(';
        if (!node(*n.Subs[0], true)) return false;
        out += ')';
        return true;
      case OpRepeat:
        return repeat(n);
      case OpLook:
        return fail(n.Behind ? "lookbehind" : "lookahead");
      case OpBackref:
        return fail(n.Name.empty() ? "backreferences" : "named backreferences");
      case OpLineStart:
        out += n.Multiline ? "(?m:^)" : "\\A";
        return true;
      case OpLineEnd:
        out += n.Multiline ? "(?m:$)" : "\\z";
        return true;
      case OpWordBoundary:
        out += "\\b";
        return true;
      case OpNotWordBoundary:
        out += "\\B";
        return true;
    }
    return true;
  }
};

}  // namespace

base::Result<translatedRegExp> emitRE2(const AST& ast, bool unicode, std::size_t patternUnits) {
  re2Emitter e;
  e.unicode = unicode;
  e.out.reserve(2 * patternUnits + 16);
  if (!e.node(*ast.Root, true)) return std::unexpected(e.err);
  translatedRegExp tr;
  tr.body = std::move(e.out);
  tr.names = ast.Names;
  tr.hasNames = ast.HasNames;
  tr.dupNames = ast.DupNames;
  tr.minLen0 = ast.Root->CanBeEmpty();
  ast.Root->Walk([&](const Node& n) {
    tr.leftContext |=
        n.Op == OpLineStart || n.Op == OpWordBoundary || n.Op == OpNotWordBoundary;
  });
  return tr;
}

std::int64_t re2Prog::ProgramSize() const { return re->ProgramSize(); }

std::optional<re2Prog> compileRE2(const AST& ast, bool unicode, std::size_t patternUnits) {
  auto tr = emitRE2(ast, unicode, patternUnits);
  if (!tr || tr->body.size() > kRE2MaxText) return std::nullopt;
  RE2::Options opt;
  opt.set_log_errors(false);
  opt.set_longest_match(false);
  opt.set_max_mem(kRE2MaxMem);
  auto re = std::make_shared<const RE2>(re2::StringPiece(tr->body), opt);
  if (!re->ok()) return std::nullopt;
  re2Prog p;
  p.unicode = unicode;
  p.ngroups = re->NumberOfCapturingGroups();
  p.re = std::move(re);
  ast.Root->Walk([&](const Node& n) {
    p.btCR |= (n.Op == OpLineStart || n.Op == OpLineEnd) && n.Multiline;
    p.btFoldWord |=
        (n.Op == OpWordBoundary || n.Op == OpNotWordBoundary) && n.Icase && unicode;
    p.btNotWord |= n.Op == OpNotWordBoundary;
  });
  p.tr = std::move(*tr);
  return p;
}

namespace {

void appendUTF8(std::string& out, std::int32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

re2Subject convertSubject(const btInput& in, bool unicode) {
  re2Subject out;
  if (!in.wide) {
    if (in.u.empty()) {
      out.text = std::string(in.s);
    } else {
      out.text.assign(in.u.begin(), in.u.end());
    }
    out.ascii = true;
    out.crLS = out.text.find('\r') != std::string::npos;
    return out;
  }
  std::u16string_view u = in.u;
  out.text.reserve(u.size() + u.size() / 2);
  out.unitToByte.reserve(u.size() + 1);
  out.byteToUnit.reserve(u.size() + u.size() / 2 + 1);
  for (std::size_t i = 0; i < u.size();) {
    std::int32_t c = u[i];
    std::size_t w = 1;
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (unicode && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
        w = 2;
        out.private_ |= c >= 0xF0000 && c <= 0xF07FF;
      } else {
        c += kSurrogateShift;
      }
    }
    out.crLS |= c == 0x0D || c == 0x2028 || c == 0x2029;
    out.foldWord |= c == 0x17F || c == 0x212A;
    auto at = std::int32_t(out.text.size());
    // The low half of a pair maps to the pair's start: matches never begin or end inside it.
    for (std::size_t k = 0; k < w; k++) out.unitToByte.push_back(at);
    appendUTF8(out.text, c);
    while (out.byteToUnit.size() < out.text.size()) out.byteToUnit.push_back(std::int32_t(i));
    i += w;
  }
  out.unitToByte.push_back(std::int32_t(out.text.size()));
  out.byteToUnit.push_back(std::int32_t(u.size()));
  return out;
}

bool diverts(const re2Prog& prog, const re2Subject& subj) {
  return subj.private_ || (prog.btCR && subj.crLS) || (prog.btFoldWord && subj.foldWord) ||
         (prog.btNotWord && !subj.ascii);
}

MatchResult execRE2(const re2Prog& prog, const re2Subject& subj, std::int32_t start, bool sticky) {
  MatchResult r;
  std::size_t n = std::size_t(prog.ngroups) + 1;
  std::vector<re2::StringPiece> sub(n);
  re2::StringPiece text(subj.text);
  // The whole text is the matcher's context, so ^ and \b see the character before start.
  if (!prog.re->Match(text, std::size_t(subj.toByte(start)), text.size(),
                      sticky ? RE2::ANCHOR_START : RE2::UNANCHORED, sub.data(), int(n))) {
    return r;
  }
  r.status = Status::kMatch;
  r.slots.assign(2 * n, -1);
  for (std::size_t g = 0; g < n; g++) {
    if (sub[g].data() == nullptr) continue;
    auto b = std::int32_t(sub[g].data() - subj.text.data());
    r.slots[2 * g] = subj.toUnit(b);
    r.slots[2 * g + 1] = subj.toUnit(b + std::int32_t(sub[g].size()));
  }
  return r;
}

bool testRE2(const re2Prog& prog, const re2Subject& subj, std::int32_t start) {
  re2::StringPiece text(subj.text);
  return prog.re->Match(text, std::size_t(subj.toByte(start)), text.size(), RE2::UNANCHORED,
                        nullptr, 0);
}

bool findAllRE2(const re2Prog& prog, const re2Subject& subj, std::vector<std::int32_t>& out) {
  const std::size_t n = std::size_t(prog.ngroups) + 1, before = out.size();
  std::vector<re2::StringPiece> sub(n);
  re2::StringPiece text(subj.text);
  std::size_t pos = 0;
  while (pos <= text.size() &&
         prog.re->Match(text, pos, text.size(), RE2::UNANCHORED, sub.data(), int(n))) {
    if (sub[0].empty()) {
      out.resize(before);
      return false;
    }
    for (std::size_t g = 0; g < n; g++) {
      if (sub[g].data() == nullptr) {
        out.insert(out.end(), {-1, -1});
        continue;
      }
      auto b = std::int32_t(sub[g].data() - subj.text.data());
      out.push_back(subj.toUnit(b));
      out.push_back(subj.toUnit(b + std::int32_t(sub[g].size())));
    }
    pos = std::size_t(sub[0].data() - text.data()) + sub[0].size();
  }
  return true;
}

re2Replaced replaceAllRE2(const re2Prog& prog, const re2Subject& subj, std::string_view rewrite,
                          std::size_t maxOut, std::string& out) {
  re2Replaced r;
  out.clear();
  const re2::StringPiece rw(rewrite.data(), rewrite.size());
  const int nvec = std::max(RE2::MaxSubmatch(rw), 0) + 1;
  if (nvec > prog.ngroups + 1 || !subj.ascii) return r;
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(nvec));
  re2::StringPiece text(subj.text);
  std::size_t pos = 0, copied = 0;
  while (pos <= text.size() &&
         prog.re->Match(text, pos, text.size(), RE2::UNANCHORED, sub.data(), nvec)) {
    const auto start = std::size_t(sub[0].data() - text.data());
    if (sub[0].empty()) {
      out.clear();
      return r;
    }
    out.append(subj.text, copied, start - copied);
    if (!prog.re->Rewrite(&out, rw, sub.data(), nvec) || out.size() > maxOut) {
      out.clear();
      return r;
    }
    r.count++;
    r.lastStart = std::int32_t(start);
    pos = copied = start + sub[0].size();
  }
  r.ok = true;
  if (r.count == 0) return r;
  out.append(subj.text, copied, std::string::npos);
  if (out.size() > maxOut) {
    out.clear();
    r.ok = false;
  }
  return r;
}

}  // namespace zolt::regexp
