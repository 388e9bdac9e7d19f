// The Math object: its constants and functions, the per-realm random generator and the exact
// summation of Math.sumPrecise.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// Argument i as a number (undefined when missing); a number is taken unchanged.
base::Result<double> toNumberArg(Realm& realm, std::span<const Value> args, std::size_t i);

// base ** exponent as Math.pow computes it (exact powers of ten from the tables).
double NumberExponentiate(double base, double exponent);

// An exact sum of doubles: a two's-complement integer scaled by 2^1074 (every double is an
// integral multiple of 2^-1074) in a fixed number of words, enough for 2^64 additions of the
// largest double.
class ExactSum {
 public:
  void add(double x);
  // The sum rounded once to the nearest double (ties to even); an exact zero gives +0.
  double float64() const;

 private:
  static constexpr std::size_t kWords = 36;
  std::array<std::uint64_t, kWords> w_{};
};

void installMath(RealmState& rs);

}  // namespace zolt::engine
