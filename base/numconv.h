// Checked and saturating number conversions. Converting NaN or an out-of-range double to an
// integer, and overflowing a signed integer, are undefined behaviour in C++; every value that
// comes from outside (scripts, files, definitions, peers) is converted through these.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

namespace base {

namespace internal {
// 2^digits as a double: one above the largest value of I, exactly representable.
template <std::integral I>
constexpr double kIntEnd = double(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
}  // namespace internal

// The integer part of d (rounded toward zero) when it fits I; nullopt for NaN, infinities and
// values out of range.
template <std::integral I>
std::optional<I> CheckedInt(double d) {
  if (std::isnan(d)) return std::nullopt;
  double t = std::trunc(d);
  if (t < double(std::numeric_limits<I>::min()) || t >= internal::kIntEnd<I>) return std::nullopt;
  return static_cast<I>(t);
}

// The integer part of d clamped to I's range; NaN converts to 0.
template <std::integral I>
I SaturatedInt(double d) {
  if (std::isnan(d)) return 0;
  double t = std::trunc(d);
  if (t < double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (t >= internal::kIntEnd<I>) return std::numeric_limits<I>::max();
  return static_cast<I>(t);
}

// v as To when the value is the same; nullopt otherwise.
template <std::integral To, std::integral From>
constexpr std::optional<To> CheckedCast(From v) {
  if (!std::in_range<To>(v)) return std::nullopt;
  return static_cast<To>(v);
}

// v clamped to To's range.
template <std::integral To, std::integral From>
constexpr To SaturatedCast(From v) {
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

// Integer arithmetic with overflow detection.
template <std::integral I>
constexpr std::optional<I> CheckedAdd(I a, I b) {
  I r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
template <std::integral I>
constexpr std::optional<I> CheckedSub(I a, I b) {
  I r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}
template <std::integral I>
constexpr std::optional<I> CheckedMul(I a, I b) {
  I r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// Integer arithmetic clamped to I's range.
template <std::integral I>
constexpr I SaturatedAdd(I a, I b) {
  I r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
}
template <std::integral I>
constexpr I SaturatedSub(I a, I b) {
  I r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<I>::max() : std::numeric_limits<I>::min();
}
template <std::integral I>
constexpr I SaturatedMul(I a, I b) {
  I r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
}

}  // namespace base
