// Type conversions.
#include "zolt/object/convert.h"

#include <cmath>

#include "zolt/object/bigint_hooks.h"
#include "zolt/object/string.h"

namespace zolt::object {

bool ToBoolean(Value v) {
  if (v.ptr == nullptr) {
    if (IsNumber(v)) {
      const double d = AsNumber(v);
      return d == d && d != 0;
    }
    return v.bits == Value::kTrueBits;
  }
  switch (v.bits) {
    case Value::kTagString:
      return AsString(v)->n != 0;
    case Value::kTagBigInt:
      return !bigintIsZero(v);
    default:
      return true;
  }
}

namespace {

constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo63 = 9223372036854775808.0;

// The low 32 bits of x truncated, for x outside (-2^63, 2^63): the remainder modulo 2^32 keeps
// the dividend's sign and fits 64 bits. NaN and the infinities give 0.
std::uint32_t lowBitsFar(double x) {
  if (!std::isfinite(x)) return 0;
  const double r = std::fmod(std::trunc(x), kTwo32);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(r));
}

}  // namespace

std::int32_t ToInt32Float(double x) {
  if (x >= -kTwo31 && x <= kTwo31 - 1) return static_cast<std::int32_t>(x);
  if (x > -kTwo63 && x < kTwo63) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(x)));
  }
  return static_cast<std::int32_t>(lowBitsFar(x));
}

std::uint32_t ToUint32Float(double x) {
  if (x > -kTwo63 && x < kTwo63) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
  }
  return lowBitsFar(x);
}

}  // namespace zolt::object
