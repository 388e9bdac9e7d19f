#include "zolt/regexp/simple.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zolt::regexp {

void unitSet::addRange(char16_t lo, char16_t hi) {
  for (char16_t u = lo; u <= hi && u < 128; u++) ascii[u >> 6] |= std::uint64_t(1) << (u & 63);
  if (hi >= 128) ranges.push_back({std::max<char16_t>(lo, 128), hi});
}

bool unitSet::addEscape(char16_t letter) {
  switch (letter) {
    case 'd':
      addRange('0', '9');
      return true;
    case 'w':
      addRange('0', '9');
      addRange('A', 'Z');
      addRange('a', 'z');
      addUnit('_');
      return true;
    case 's':
      addRange(0x09, 0x0D);
      for (char16_t u : {0x20, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF}) {
        addUnit(u);
      }
      addRange(0x2000, 0x200A);
      return true;
    default:
      return false;
  }
}

void unitSet::finish() {
  std::sort(ranges.begin(), ranges.end(),
            [](const unitRange& a, const unitRange& b) { return a.lo < b.lo; });
  std::vector<unitRange> merged;
  for (const unitRange& r : ranges) {
    if (!merged.empty() && r.lo <= merged.back().hi + 1) {
      merged.back().hi = std::max(merged.back().hi, r.hi);
    } else {
      merged.push_back(r);
    }
  }
  ranges = std::move(merged);
}

bool unitSet::has(char16_t u) const {
  bool in;
  if (u < 128) {
    in = (ascii[u >> 6] >> (u & 63)) & 1;
  } else {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), u,
                               [](char16_t v, const unitRange& r) { return v < r.lo; });
    in = it != ranges.begin() && u <= (it - 1)->hi;
  }
  return in != negate;
}

namespace {

bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

class simpleParser {
 public:
  std::span<const char16_t> p;
  std::size_t pos = 0;
  bool unicode = false;
  std::int32_t one = -1;

  std::optional<char16_t> peek() const {
    if (pos >= p.size()) return std::nullopt;
    return p[pos];
  }

  // A literal character: its unit, or none (position unchanged).
  std::optional<char16_t> literal() {
    auto c = peek();
    if (!c) return std::nullopt;
    if (*c == '\\') {
      if (pos + 1 < p.size() && std::u16string_view(u"$()*+./?[\\]^{|}").find(p[pos + 1]) !=
                                    std::u16string_view::npos) {
        pos += 2;
        return p[pos - 1];
      }
      return std::nullopt;
    }
    if (std::u16string_view(u"$()*+.?[]^{|}").find(*c) != std::u16string_view::npos) {
      return std::nullopt;
    }
    if (unicode && isSurrogate(*c)) return std::nullopt;
    pos++;
    return c;
  }

  bool hex(int digits, char16_t& out) {
    if (p.size() - pos < std::size_t(digits)) return false;
    std::uint32_t v = 0;
    for (int i = 0; i < digits; i++) {
      char16_t c = p[pos + std::size_t(i)];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + std::uint32_t(d);
    }
    pos += std::size_t(digits);
    out = char16_t(v);
    return true;
  }

  // One atom inside brackets: a single unit, or the letter of a class escape.
  struct atom {
    char16_t unit = 0;
    char16_t escape = 0;
  };
  std::optional<atom> classAtom() {
    auto c = peek();
    if (!c) return std::nullopt;
    if (unicode && isSurrogate(*c)) return std::nullopt;
    pos++;
    if (*c != '\\') return atom{*c, 0};
    auto e = peek();
    if (!e) return std::nullopt;
    pos++;
    if (std::u16string_view(u"$()*+-./?[\\]^{|}").find(*e) != std::u16string_view::npos) {
      return atom{*e, 0};
    }
    char16_t u = 0;
    switch (*e) {
      case '0':
        if (peek() && *peek() >= '0' && *peek() <= '9') return std::nullopt;
        return atom{0, 0};
      case 'b': return atom{0x08, 0};
      case 'f': return atom{0x0C, 0};
      case 'n': return atom{0x0A, 0};
      case 'r': return atom{0x0D, 0};
      case 't': return atom{0x09, 0};
      case 'v': return atom{0x0B, 0};
      case 'd':
      case 's':
      case 'w':
        return atom{0, *e};
      case 'u':
        if (!hex(4, u) || (unicode && isSurrogate(u))) return std::nullopt;
        return atom{u, 0};
      case 'x':
        if (!hex(2, u)) return std::nullopt;
        return atom{u, 0};
      default:
        return std::nullopt;
    }
  }

  bool add(unitSet& set, const atom& a) {
    if (a.escape) return set.addEscape(a.escape);
    set.addUnit(a.unit);
    return true;
  }

  bool rangeDash() const { return pos + 1 < p.size() && p[pos] == '-' && p[pos + 1] != ']'; }

  bool bracket(unitSet& set) {
    if (peek() == u'^') {
      set.negate = true;
      pos++;
    }
    for (;;) {
      auto c = peek();
      if (!c) return false;
      if (*c == ']') {
        pos++;
        return true;
      }
      auto a = classAtom();
      if (!a) return false;
      if (a->escape) {
        if (!add(set, *a)) return false;
        if (rangeDash()) {
          pos++;
          set.addUnit('-');
          auto b = classAtom();
          if (!b || !add(set, *b)) return false;
        }
        continue;
      }
      if (rangeDash()) {
        pos++;
        auto b = classAtom();
        if (!b || b->escape || b->unit < a->unit) return false;
        set.addRange(a->unit, b->unit);
        continue;
      }
      set.addUnit(a->unit);
    }
  }

  bool atomClass(unitSet& set) {
    if (auto u = literal()) {
      set.addUnit(*u);
      one = *u;
      return true;
    }
    auto c = peek();
    if (!c) return false;
    if (*c == '\\' && pos + 1 < p.size()) {
      char16_t e = p[pos + 1];
      pos += 2;
      if (e == 'D' || e == 'S' || e == 'W') {
        set.negate = true;
        e = char16_t(e + ('a' - 'A'));
      }
      return set.addEscape(e);
    }
    if (*c == '[') {
      pos++;
      return bracket(set);
    }
    return false;
  }

  std::optional<std::int32_t> decimal() {
    std::int32_t v = 0;
    std::size_t start = pos;
    while (peek() && *peek() >= '0' && *peek() <= '9') {
      v = v * 10 + (*peek() - '0');
      pos++;
      if (v > 1000) return std::nullopt;
    }
    if (pos == start) return std::nullopt;
    return v;
  }

  bool quantifier(simpleClass& sc) {
    auto c = peek();
    if (c == u'+') {
      pos++;
      sc.min = 1;
      sc.max = -1;
    } else if (c == u'{') {
      pos++;
      auto n = decimal();
      if (!n) return false;
      sc.min = sc.max = *n;
      if (peek() == u',') {
        pos++;
        sc.max = -1;
        if (peek() != u'}') {
          auto m = decimal();
          if (!m || *m < *n) return false;
          sc.max = *m;
        }
      }
      if (peek() != u'}') return false;
      pos++;
    } else {
      return false;
    }
    return peek() != u'?';
  }
};

}  // namespace

std::optional<simpleClass> compileSimpleClass(std::span<const char16_t> pattern,
                                              std::uint64_t flags) {
  auto byte = [&](int i) { return ((flags >> (8 * i)) & 0xFF) != 0; };
  if (pattern.empty() || byte(1) || byte(7)) return std::nullopt;
  simpleParser ps;
  ps.p = pattern;
  ps.unicode = byte(4);
  simpleClass sc;
  if (!ps.atomClass(sc.set)) return std::nullopt;
  sc.one = ps.one;
  if (ps.pos < pattern.size() && !ps.quantifier(sc)) return std::nullopt;
  if (ps.pos < pattern.size() || sc.min <= 0) return std::nullopt;
  sc.set.finish();
  if (ps.unicode) {
    if (sc.set.negate) return std::nullopt;
    for (const unitRange& r : sc.set.ranges) {
      if (r.hi >= 0xD800 && r.lo <= 0xDFFF) return std::nullopt;
    }
  }
  return sc;
}

simpleClass::found simpleClass::find(const btInput& in, std::int32_t from) const {
  const std::int32_t n = in.n;
  const bool bytes = in.u.empty();
  auto member = [&](std::int32_t i) {
    if (bytes) {
      auto b = static_cast<unsigned char>(in.s[std::size_t(i)]);
      return (((set.ascii[b >> 6] >> (b & 63)) & 1) != 0) != set.negate;
    }
    return set.has(in.u[std::size_t(i)]);
  };
  while (from < n) {
    std::int32_t r = from;
    if (bytes && one >= 0) {
      if (one >= 128) return {};
      const void* hit = std::memchr(in.s.data() + from, one, std::size_t(n - from));
      if (!hit) return {};
      r = std::int32_t(static_cast<const char*>(hit) - in.s.data());
    } else {
      while (r < n && !member(r)) r++;
      if (r == n) return {};
    }
    std::int32_t limit = max < 0 || max >= n - r ? n : r + max;
    std::int32_t e = r + 1;
    while (e < limit && member(e)) e++;
    if (e - r >= min) return {r, e, true};
    from = e;
  }
  return {};
}

}  // namespace zolt::regexp
