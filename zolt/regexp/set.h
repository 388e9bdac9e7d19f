// Code-point sets: sorted, disjoint, non-adjacent inclusive ranges over 0..0x10FFFF, stored flat
// as lo0, hi0, lo1, hi1, ... Every operation takes and returns normalized sets by value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace zolt::regexp {

inline constexpr std::int32_t kMaxRune = 0x10FFFF;

class Set {
 public:
  Set() = default;
  explicit Set(std::vector<std::int32_t> r) : r_(std::move(r)) {}
  Set(std::initializer_list<std::int32_t> r) : r_(r) {}
  static Set Range(std::int32_t lo, std::int32_t hi) { return Set({lo, hi}); }

  const std::vector<std::int32_t>& Ranges() const { return r_; }
  std::vector<std::int32_t>& MutableRanges() { return r_; }
  std::size_t Pairs() const { return r_.size() / 2; }
  bool Empty() const { return r_.empty(); }
  std::int32_t Lo(std::size_t i) const { return r_[2 * i]; }
  std::int32_t Hi(std::size_t i) const { return r_[2 * i + 1]; }
  void Add(std::int32_t lo, std::int32_t hi) {
    r_.push_back(lo);
    r_.push_back(hi);
  }

  // Sorts and merges overlapping and touching ranges in place.
  Set& Normalize();
  Set Union(const Set& o) const;
  Set Complement() const { return ComplementIn(kMaxRune); }
  // 0..max minus the set.
  Set ComplementIn(std::int32_t max) const;
  Set Intersect(const Set& o) const;
  Set Subtract(const Set& o) const;
  bool Has(std::int32_t c) const;
  // The code point of a one-member set.
  std::pair<std::int32_t, bool> Single() const;

  bool operator==(const Set&) const = default;

 private:
  std::vector<std::int32_t> r_;
};

}  // namespace zolt::regexp
