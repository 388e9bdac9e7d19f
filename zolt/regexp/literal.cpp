#include "zolt/regexp/literal.h"

#include <cstring>

#include "zolt/regexp/translate.h"

namespace zolt::regexp {

namespace {

constexpr std::int64_t kMaxUnits = 16777216;

// ASCII units from the most frequent in text to the rarest.
constexpr std::string_view kRankOrder =
    " etaoinsrhldcu\"m=/.,<>pfg-wy:b_\\v0k1'2;()\n\t&%#?x3456789jqzETAOINSRHLDCUMPFGWYBVKXJQZ[]{}+*!@$^`|~\r";

void flatten(const Node& n, std::vector<const Node*>& out) {
  if (n.Op == OpConcat) {
    for (const auto& s : n.Subs) flatten(*s, out);
  } else if (n.Op == OpCapture || (n.Op == OpRepeat && n.Min == 1 && n.Max == 1)) {
    flatten(*n.Subs[0], out);
  } else {
    out.push_back(&n);
  }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

int unitRank(char16_t u) {
  if (u >= 128) return 99;
  std::size_t p = kRankOrder.find(char(u));
  return p == std::string_view::npos ? 98 : int(p);
}

literalUnitInfo literalUnit(const Node& n) {
  if (n.Op != OpSet) return {};
  if (auto [c, one] = n.Set.Single(); one) return {c, false, true};
  const Set& s = n.Set;
  if (s.Pairs() == 2 && s.Lo(0) == s.Hi(0) && s.Lo(1) == s.Hi(1) && s.Lo(0) >= 'A' &&
      s.Lo(0) <= 'Z' && s.Lo(1) == s.Lo(0) + 32) {
    return {s.Lo(1), true, true};
  }
  return {};
}

std::int64_t reMaxUnits(const Node& n, bool unicode) {
  switch (n.Op) {
    case OpSet:
      return unicode && !n.Set.Empty() && n.Set.Ranges().back() > 0xFFFF ? 2 : 1;
    case OpConcat: {
      std::int64_t sum = 0;
      for (const auto& s : n.Subs) {
        std::int64_t m = reMaxUnits(*s, unicode);
        if (m < 0 || sum + m > kMaxUnits) return -1;
        sum += m;
      }
      return sum;
    }
    case OpAlt: {
      std::int64_t most = 0;
      for (const auto& s : n.Subs) {
        std::int64_t m = reMaxUnits(*s, unicode);
        if (m < 0) return -1;
        most = std::max(most, m);
      }
      return most;
    }
    case OpCapture:
      return reMaxUnits(*n.Subs[0], unicode);
    case OpRepeat: {
      if (n.Max == 0) return 0;
      std::int64_t body = reMaxUnits(*n.Subs[0], unicode);
      if (body == 0) return 0;
      if (body > 0 && n.Max > 0 && kMaxUnits / body >= n.Max) return n.Max * body;
      return -1;
    }
    case OpBackref:
      return -1;
    default:
      return 0;
  }
}

std::optional<reLiteral> requiredLiteral(const AST& ast, bool unicode) {
  std::vector<const Node*> items;
  flatten(*ast.Root, items);
  if (items.empty()) return std::nullopt;
  if (items[0]->Op == OpLineStart && !items[0]->Multiline) return std::nullopt;
  std::vector<literalUnitInfo> marks;
  marks.reserve(items.size());
  for (const Node* n : items) marks.push_back(literalUnit(*n));
  std::size_t bestAt = 0, bestLen = 0;
  for (std::size_t i = 0; i < marks.size();) {
    if (!marks[i].ok) {
      i++;
      continue;
    }
    std::size_t j = i;
    while (j < marks.size() && marks[j].ok) j++;
    if (j - i > bestLen) {
      bestAt = i;
      bestLen = j - i;
    }
    i = j;
  }
  if (bestLen == 0) return std::nullopt;
  reLiteral lit;
  bool surrogate = false;
  for (std::size_t i = bestAt; i < bestAt + bestLen; i++) {
    std::int32_t c = marks[i].c;
    if (c < 0x10000) {
      lit.units.push_back(char16_t(c));
      lit.fold.push_back(marks[i].fold);
      surrogate |= unicode && c >= 0xD800 && c <= 0xDFFF;
    } else {
      lit.units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      lit.units.push_back(char16_t(0xDC00 + (c & 0x3FF)));
      lit.fold.push_back(false);
      lit.fold.push_back(false);
    }
  }
  int bestRank = -1;
  for (std::size_t i = 0; i < lit.units.size(); i++) {
    lit.anyFold |= lit.fold[i];
    if (!lit.fold[i] && unitRank(lit.units[i]) > bestRank) {
      bestRank = unitRank(lit.units[i]);
      lit.key = std::int32_t(i);
    }
  }
  bool ascii = true;
  for (char16_t u : lit.units) ascii &= u < 128;
  if (ascii) lit.text.assign(lit.units.begin(), lit.units.end());
  for (std::size_t i = 0; i < bestAt && lit.pre >= 0; i++) {
    std::int64_t m = reMaxUnits(*items[i], unicode);
    lit.pre = m < 0 || lit.pre + m > kMaxUnits ? -1 : lit.pre + m;
  }
  lit.whole = bestLen == items.size() && ast.Names.size() == 1 && !surrogate;
  return lit;
}

std::int32_t reLiteral::index(const btInput& in, std::int32_t from, std::int32_t to) const {
  if (to - from < len()) return -1;
  if (!in.u.empty()) return indexUnits(in.u, from, to);
  if (text.empty()) return -1;
  return indexASCII(in.s, from, to);
}

std::int32_t reLiteral::indexASCII(std::string_view s, std::int32_t from, std::int32_t to) const {
  if (!anyFold) {
    std::size_t p = s.substr(0, std::size_t(to)).find(text, std::size_t(from));
    return p == std::string_view::npos ? -1 : std::int32_t(p);
  }
  std::int32_t last = key + to - len();
  char k = text[std::size_t(key)];
  bool kfold = fold[std::size_t(key)];
  for (std::int32_t p = from + key; p <= last; p++) {
    if (kfold) {
      while (p <= last && (s[std::size_t(p)] | 0x20) != k) p++;
      if (p > last) return -1;
    } else {
      const void* hit = std::memchr(s.data() + p, k, std::size_t(last - p + 1));
      if (!hit) return -1;
      p = std::int32_t(static_cast<const char*>(hit) - s.data());
    }
    std::int32_t cand = p - key;
    bool same = true;
    for (std::int32_t i = 0; i < len() && same; i++) {
      char b = s[std::size_t(cand + i)];
      same = (fold[std::size_t(i)] ? char(b | 0x20) : b) == text[std::size_t(i)];
    }
    if (same) return cand;
  }
  return -1;
}

std::int32_t reLiteral::indexUnits(std::u16string_view u, std::int32_t from,
                                   std::int32_t to) const {
  auto verify = [&](std::int32_t cand) {
    for (std::int32_t i = 0; i < len(); i++) {
      char16_t c = u[std::size_t(cand + i)];
      if (fold[std::size_t(i)] && c < 128) c |= 0x20;
      if (c != units[std::size_t(i)]) return false;
    }
    return true;
  };
  char16_t k = units[std::size_t(key)];
  bool kfold = fold[std::size_t(key)];
  std::int32_t first = from + key, last = to + key - len();
  if (kfold || first > last) {
    for (std::int32_t p = first; p <= last; p++) {
      char16_t c = u[std::size_t(p)];
      if (kfold && c < 128) c |= 0x20;
      if (c == k && verify(p - key)) return p - key;
    }
    return -1;
  }
  // A byte search over the units as little-endian bytes, for the low byte of the key unit when it
  // is not zero (hits at even offsets), else for its high byte (odd offsets).
  const auto* bytes = reinterpret_cast<const unsigned char*>(u.data());
  bool low = (k & 0xFF) != 0;
  unsigned char want = low ? (k & 0xFF) : (k >> 8);
  std::size_t b = 2 * std::size_t(first) + (low ? 0 : 1);
  std::size_t end = 2 * std::size_t(last) + 2;
  while (b < end) {
    const void* hit = std::memchr(bytes + b, want, end - b);
    if (!hit) return -1;
    std::size_t off = std::size_t(static_cast<const unsigned char*>(hit) - bytes);
    b = off + 1;
    if ((off & 1) != (low ? 0u : 1u)) continue;
    auto p = std::int32_t(off / 2);
    if (u[std::size_t(p)] != k) continue;
    if (verify(p - key)) return p - key;
  }
  return -1;
}

std::int32_t reLiteral::find(const btInput& in, std::int32_t from, bool sticky) const {
  if (!sticky) return index(in, from, in.n);
  if (in.n < from + len()) return -1;
  return index(in, from, from + len()) == from ? from : -1;
}

std::pair<std::int32_t, bool> reLiteral::start(const btInput& in, std::int32_t at, bool sticky,
                                               const re2Subject* conv) const {
  if (sticky) return {at, true};
  std::int32_t unitAt = conv ? conv->toUnit(at) : at;
  std::int32_t hit = index(in, unitAt, in.n);
  if (hit < 0) return {0, false};
  if (pre >= 0 && hit - pre > unitAt) {
    auto cand = std::int32_t(hit - pre);
    if (in.unicode && !in.u.empty() && cand > 0 && isLowSurrogate(in.u[std::size_t(cand)]) &&
        isHighSurrogate(in.u[std::size_t(cand - 1)])) {
      cand++;
    }
    return {conv ? conv->toByte(cand) : cand, true};
  }
  return {at, true};
}

std::optional<std::pair<std::int32_t, std::int32_t>> reLiteral::match(
    const btInput& in, std::int32_t at, bool sticky, const re2Subject* conv) const {
  std::int32_t hit = find(in, conv ? conv->toUnit(at) : at, sticky);
  if (hit < 0) return std::nullopt;
  std::int32_t end = hit + len();
  if (conv) return std::pair{conv->toByte(hit), conv->toByte(end)};
  return std::pair{hit, end};
}

}  // namespace zolt::regexp
