#include "zolt/regexp/set.h"

#include <algorithm>

namespace zolt::regexp {

Set& Set::Normalize() {
  if (r_.size() <= 2) return *this;
  std::vector<std::pair<std::int32_t, std::int32_t>> tmp;
  tmp.reserve(r_.size() / 2);
  for (std::size_t i = 0; i + 1 < r_.size(); i += 2) tmp.emplace_back(r_[i], r_[i + 1]);
  std::sort(tmp.begin(), tmp.end());
  std::size_t n = 0;
  for (const auto& [lo, hi] : tmp) {
    if (n > 0 && std::int64_t(lo) <= std::int64_t(r_[n - 1]) + 1) {
      r_[n - 1] = std::max(r_[n - 1], hi);
    } else {
      r_[n++] = lo;
      r_[n++] = hi;
    }
  }
  r_.resize(n);
  return *this;
}

Set Set::Union(const Set& o) const {
  if (o.Empty()) return *this;
  if (Empty()) return o;
  std::vector<std::int32_t> v;
  v.reserve(r_.size() + o.r_.size());
  v.insert(v.end(), r_.begin(), r_.end());
  v.insert(v.end(), o.r_.begin(), o.r_.end());
  Set s(std::move(v));
  s.Normalize();
  return s;
}

Set Set::ComplementIn(std::int32_t max) const {
  Set out;
  std::int64_t next = 0;
  for (std::size_t i = 0; i < Pairs(); i++) {
    if (Lo(i) > max) break;
    if (next < Lo(i)) out.Add(std::int32_t(next), Lo(i) - 1);
    next = std::int64_t(Hi(i)) + 1;
  }
  if (next <= max) out.Add(std::int32_t(next), max);
  return out;
}

Set Set::Intersect(const Set& o) const {
  Set out;
  std::size_t i = 0, j = 0;
  while (i < Pairs() && j < o.Pairs()) {
    std::int32_t lo = std::max(Lo(i), o.Lo(j)), hi = std::min(Hi(i), o.Hi(j));
    if (lo <= hi) out.Add(lo, hi);
    if (Hi(i) < o.Hi(j)) {
      i++;
    } else {
      j++;
    }
  }
  return out;
}

Set Set::Subtract(const Set& o) const {
  if (Empty() || o.Empty()) return *this;
  return Intersect(o.Complement());
}

bool Set::Has(std::int32_t c) const {
  std::size_t lo = 0, hi = Pairs();
  while (lo < hi) {
    std::size_t m = (lo + hi) / 2;
    if (c < Lo(m)) {
      hi = m;
    } else if (c > Hi(m)) {
      lo = m + 1;
    } else {
      return true;
    }
  }
  return false;
}

std::pair<std::int32_t, bool> Set::Single() const {
  if (r_.size() == 2 && r_[0] == r_[1]) return {r_[0], true};
  return {0, false};
}

}  // namespace zolt::regexp
