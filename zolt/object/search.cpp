// Rope walking without flattening, substring search (a simple scan that hands over to the
// two-way algorithm, so the worst case stays linear), rope substrings and rope host text.
#include <algorithm>
#include <cstring>

#include "base/utf16.h"
#include "zolt/object/string_internal.h"

namespace zolt::object::internal {
namespace {

constexpr int kWalkDepth = 48;

// A cursor over a rope's leaves in order, with a bounded stack of pending right subtrees.
struct RopeWalk {
  String* node = nullptr;
  int depth = 0;
  String* stack[kWalkDepth];

  static bool unflattened(const String* s) { return s->kind == kindRope && s->s == nullptr; }

  // Positions the walk at the leaf holding unit pos; returns that leaf's start, or -1 when more
  // than kWalkDepth levels would have to be descended.
  std::int32_t seek(String* s, std::int32_t pos) {
    std::int32_t start = 0;
    int levels = 0;
    while (unflattened(s)) {
      if (levels == kWalkDepth) return -1;
      levels++;
      String* l = s->Left();
      if (pos - start < l->n) {
        stack[depth++] = s->right;
        s = l;
      } else {
        start += l->n;
        s = s->right;
      }
    }
    node = s;
    return start;
  }

  // The next leaf; ok false when the stack would overflow; leaf null at the end.
  struct Leaf {
    const String* leaf;
    bool ok;
  };
  Leaf next() {
    String* s = node;
    node = nullptr;
    if (s == nullptr) {
      if (depth == 0) return {nullptr, true};
      s = stack[--depth];
    }
    while (unflattened(s)) {
      if (depth == kWalkDepth) return {nullptr, false};
      stack[depth++] = s->right;
      s = s->Left();
    }
    return {s, true};
  }
};

template <typename T, typename P>
bool unitsEqual(const T* a, const P* b, std::int32_t n) {
  if constexpr (std::is_same_v<T, P>) {
    return std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(T)) == 0;
  } else {
    for (std::int32_t i = 0; i < n; i++) {
      if (static_cast<char16_t>(static_cast<unsigned char>(a[i])) !=
          static_cast<char16_t>(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    return true;
  }
}

template <typename T>
inline std::uint32_t unit(T c) {
  if constexpr (std::is_same_v<T, char>) {
    return static_cast<unsigned char>(c);
  } else {
    return c;
  }
}

// The maximal suffix of x under the unit order (reversed: the opposite order).
template <typename P>
std::pair<std::int32_t, std::int32_t> maximalSuffix(const P* x, std::int32_t m, bool reversed) {
  std::int32_t ms = -1, j = 0, k = 1, p = 1;
  while (j + k < m) {
    std::uint32_t a = unit(x[j + k]), b = unit(x[ms + k]);
    if (a == b) {
      if (k == p) {
        j += p;
        k = 1;
      } else {
        k++;
      }
    } else if ((a < b) == reversed) {
      ms = j;
      j++;
      k = 1;
      p = 1;
    } else {
      j += k;
      k = 1;
      p = j - ms;
    }
  }
  return {ms + 1, p};
}

// The two-way string matching of Crochemore and Perrin: the first match, or with all the last.
template <typename T, typename P>
std::int32_t twoWay(const T* text, std::int32_t n, const P* pat, std::int32_t m, bool all) {
  auto [l1, p1] = maximalSuffix(pat, m, false);
  auto [l2, p2] = maximalSuffix(pat, m, true);
  std::int32_t l = l1, p = p1;
  if (l1 < l2) {
    l = l2;
    p = p2;
  }
  std::int32_t memory = 0;
  bool periodic = l + p <= m;
  for (std::int32_t i = 0; periodic && i < l; i++) {
    if (unit(pat[i]) != unit(pat[i + p])) {
      periodic = false;
      break;
    }
  }
  if (!periodic) {
    p = std::max(l, m - l) + 1;
  } else {
    memory = m - p;
  }
  std::int32_t last = -1;
  std::int32_t pos = 0, mem = 0;
  while (pos <= n - m) {
    std::int32_t j = std::max(l, mem);
    while (j < m && unit(pat[j]) == unit(text[pos + j])) j++;
    if (j < m) {
      pos += j - l + 1;
      mem = 0;
      continue;
    }
    j = l - 1;
    while (j >= mem && unit(pat[j]) == unit(text[pos + j])) j--;
    if (j >= mem) {
      pos += p;
      mem = memory;
      continue;
    }
    if (!all) return pos;
    last = pos;
    pos += p;
    mem = memory;
  }
  return last;
}

// The simple scan with its hand-over to the two-way search.
template <typename T, typename P>
std::int32_t scanIndexOf(const T* s, std::int32_t sn, const P* t, std::int32_t tn,
                         std::int32_t from) {
  std::int64_t work = 0;
  const std::uint32_t first = unit(t[0]);
  for (std::int32_t i = from; i <= sn - tn; i++) {
    if constexpr (std::is_same_v<T, char>) {
      const void* hit = std::memchr(s + i, static_cast<int>(first), sn - tn - i + 1);
      if (hit == nullptr) return -1;
      i = static_cast<std::int32_t>(static_cast<const char*>(hit) - s);
    } else {
      if (unit(s[i]) != first) continue;
    }
    std::int32_t k = 1;
    while (k < tn && unit(s[i + k]) == unit(t[k])) k++;
    if (k == tn) return i;
    work += k;
    if (tn > 15 && work > 2 * std::int64_t{i - from} + tn && sn - tn - i > 16) {
      std::int32_t r = twoWay(s + i + 1, sn - i - 1, t, tn, false);
      return r < 0 ? -1 : i + 1 + r;
    }
  }
  return -1;
}

}  // namespace

std::int32_t flatIndexOf(const FlatView& s, const FlatView& t, std::int32_t from) {
  if (s.n - t.n < from) return -1;
  if (s.ascii()) {
    if (!t.ascii()) return -1;
    return scanIndexOf(s.bytes, s.n, t.bytes, t.n, from);
  }
  if (t.ascii()) return scanIndexOf(s.units, s.n, t.bytes, t.n, from);
  return scanIndexOf(s.units, s.n, t.units, t.n, from);
}

std::int32_t searchFlatUnits(const FlatView& s, const FlatView& t, std::int32_t pos, bool last) {
  if (s.ascii() && !t.ascii()) return -1;
  auto run = [&](const auto* text, const auto* pat) -> std::int32_t {
    if (!last) {
      std::int32_t r = twoWay(text + pos, s.n - pos, pat, t.n, false);
      return r < 0 ? -1 : pos + r;
    }
    return twoWay(text, pos + t.n, pat, t.n, true);
  };
  if (s.ascii()) return run(s.bytes, t.bytes);
  if (t.ascii()) return run(s.units, t.bytes);
  return run(s.units, t.units);
}

Settled ropeIndexOf(String* s, String* pattern, std::int32_t from) {
  if (pattern->n > 64) return {0, false};
  FlatView t = pattern->Flat();
  RopeWalk walk;
  std::int32_t d = walk.seek(s, from);
  if (d < 0) return {0, false};
  char16_t window[128];
  std::int32_t e = 0;
  for (int leaves = 0;; leaves++) {
    RopeWalk::Leaf next = walk.next();
    if (!next.ok) return {0, false};
    if (next.leaf == nullptr) return {-1, true};
    if (leaves == 16) return {0, false};
    FlatView leaf = flatOf(next.leaf);
    const std::int32_t f = leaf.n;
    // Matches that start in the carried units and run into this leaf.
    const std::int32_t head = std::min(f, t.n - 1);
    for (std::int32_t i = 0; i < head; i++) window[e + i] = leaf.at(i);
    for (std::int32_t i = 0; i < e; i++) {
      if (i + t.n > e + head) break;
      std::int32_t k = 0;
      while (k < t.n && window[i + k] == t.at(k)) k++;
      if (k == t.n) return {d - e + i, true};
    }
    std::int32_t r = flatIndexOf(leaf, t, std::max(from - d, 0));
    if (r >= 0) return {d + r, true};
    // Carry the last units that could start a match running into the next leaf.
    const std::int32_t h = d + f;
    const std::int32_t l = std::max(h - t.n + 1, from);
    const std::int32_t count = std::max(h - l, 0);
    if (f < count) {
      std::memmove(window, window + (l - (d - e)), static_cast<std::size_t>(count) * 2);
    } else {
      for (std::int32_t i = 0; i < count; i++) window[i] = leaf.at(l - d + i);
    }
    d = h;
    e = count;
  }
}

Settled ropeHasAt(String* s, String* t, std::int32_t pos) {
  RopeWalk walk;
  std::int32_t d = walk.seek(s, pos);
  if (d < 0) return {0, false};
  FlatView tv = t->Flat();
  std::int32_t matched = 0;
  while (matched < tv.n) {
    RopeWalk::Leaf next = walk.next();
    if (!next.ok || next.leaf == nullptr) return {0, false};
    FlatView leaf = flatOf(next.leaf);
    const std::int32_t off = pos + matched - d;
    const std::int32_t count = std::min(leaf.n - off, tv.n - matched);
    for (std::int32_t i = 0; i < count; i++) {
      if (leaf.at(off + i) != tv.at(matched + i)) return {0, true};
    }
    d += leaf.n;
    matched += count;
  }
  return {1, true};
}

std::pair<std::string, bool> ropeHostString(String* s) {
  std::size_t total = 0;
  char16_t pending = 0;
  bool anyUTF16 = false;
  RopeWalk walk;
  walk.node = s;
  for (;;) {
    RopeWalk::Leaf next = walk.next();
    if (!next.ok) return {{}, false};
    if (next.leaf == nullptr) break;
    FlatView v = flatOf(next.leaf);
    if (v.ascii()) {
      total += static_cast<std::size_t>(v.n) + (pending != 0 ? 3 : 0);
      pending = 0;
    } else {
      anyUTF16 = true;
      auto [bytes, open] = utf8Len(v.utf16(), pending);
      total += bytes;
      pending = open;
    }
  }
  if (!anyUTF16) return {{}, false};
  std::string out;
  out.reserve(total + (pending != 0 ? 3 : 0));
  pending = 0;
  walk = RopeWalk();
  walk.node = s;
  for (;;) {
    RopeWalk::Leaf next = walk.next();
    if (next.leaf == nullptr) break;
    FlatView v = flatOf(next.leaf);
    if (v.ascii()) {
      if (pending != 0) out += "\xEF\xBF\xBD";
      pending = 0;
      out.append(v.bytes, static_cast<std::size_t>(v.n));
    } else {
      pending = appendUTF8(out, v.utf16(), pending);
    }
  }
  if (pending != 0) out += "\xEF\xBF\xBD";
  return {std::move(out), true};
}

namespace {

// The cell owning the flat data of a rope, lazy or flat string.
gc::Cell* flatDataOwner(String* s) {
  if (s->kind == kindRope) return s->owner;
  if (s->kind > kindRope) return storageOwner(s->right);
  return storageOwner(s);
}

}  // namespace

String* ropeSubstring(gc::Heap& heap, String* s, std::int32_t start, std::int32_t end) {
  String* cur = s;
  for (int i = 0; i < 4 && cur->kind == kindRope && cur->s == nullptr; i++) {
    const std::int32_t c = cur->Left()->n;
    if (start < c && c < end) break;
    String* child = end <= c ? cur->Left() : cur->right;
    const std::int32_t cs = end <= c ? start : start - c;
    const std::int32_t ce = end <= c ? end : end - c;
    if (cs == 0 && ce == child->n) return child;
    if (child->kind == kindRope) {
      cur = child;
      start = cs;
      end = ce;
      continue;
    }
    if (child->right != nullptr || (child->flags & (flagAppend | flagSlab)) != 0) break;
    return child->Substring(heap, cs, ce);
  }
  FlatView v = cur->Flat();
  String* parent = (cur->flags & flagSlab) != 0 ? nullptr : cur;
  const std::int32_t len = end - start;
  if (!v.ascii()) {
    const char16_t* u = v.units + start;
    if (std::all_of(u, u + len, [](char16_t x) { return x < 0x80; })) {
      return FromUTF16(heap, {u, static_cast<std::size_t>(len)});
    }
  }
  String* sub = newRecord(heap);
  if (v.ascii()) {
    sub->s = v.bytes + start;
    sub->sLen = len;
  } else {
    sub->kind = kindUTF16;
    sub->p = const_cast<char16_t*>(v.units + start);
  }
  sub->n = len;
  sub->owner = flatDataOwner(cur);
  sub->right = parent;
  return sub;
}

}  // namespace zolt::object::internal
