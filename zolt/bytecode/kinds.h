// Package-internal pieces shared by the register verifier and the kind verifier.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"

namespace zolt::bytecode {

// A buffer of N elements kept inline, falling back to the heap for larger sizes, so that small
// functions verify without allocation.
template <typename T, std::size_t N>
class SmallBuf {
 public:
  // Resizes to n elements, all value-initialised.
  void reset(std::size_t n) {
    size_ = n;
    if (n <= N) {
      data_ = fixed_.data();
      std::fill_n(data_, n, T{});
    } else {
      heap_.assign(n, T{});
      data_ = heap_.data();
    }
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::array<T, N> fixed_;
  std::vector<T> heap_;
  T* data_ = fixed_.data();
  std::size_t size_ = 0;
};

// A bit set over the pcs of a function's code.
class PcBits {
 public:
  void reset(std::size_t bits) { w_.reset(bits / 64 + 1); }
  void set(std::size_t i) { w_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  bool test(std::size_t i) const { return w_[i >> 6] >> (i & 63) & 1; }
  void clear(std::size_t i) { w_[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }
  std::size_t words() const { return w_.size(); }
  std::uint64_t word(std::size_t i) const { return w_[i]; }

 private:
  SmallBuf<std::uint64_t, 64> w_;
};

// The 256-bit set of registers the kind check tracks.
struct RegSet {
  std::array<std::uint64_t, 4> w{};
  void set(int r) { w[r >> 6] |= std::uint64_t{1} << (r & 63); }
  bool test(int r) const { return w[r >> 6] >> (r & 63) & 1; }
};

// Proves the kind operands of fn on every path. starts marks the instruction starts; leaders
// holds the jump targets and the successors of jumps and flow ends, and receives the other
// block leaders; tracked holds the registers that some kind operand names.
base::Status verifyKinds(const Function& fn, const PcBits& starts, PcBits& leaders,
                         const RegSet& tracked);

}  // namespace zolt::bytecode
