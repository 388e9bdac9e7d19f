// The Math object.
#include "zolt/engine/builtin_math.h"

#include <bit>
#include <cmath>
#include <limits>

#include "base/file.h"
#include "zolt/engine/builtin_number.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/bigint_mag.h"
#include "zolt/object/convert.h"
#include "zolt/object/number_text.h"

namespace zolt::engine {

namespace {

using object::mag::u128;

constexpr double kInf = std::numeric_limits<double>::infinity();

using DoubleFn = double (*)(double);

template <DoubleFn F>
base::Result<Value> mathUnary(Realm& realm, Value, std::span<const Value> args) {
  auto x = toNumberArg(realm, args, 0);
  if (!x) return std::unexpected(x.error());
  return object::NumberValue(F(*x));
}

#define ZOLT_MATH_PLATFORM(name) \
  double platform_##name(double x) { return std::name(x); }
ZOLT_MATH_PLATFORM(fabs)
ZOLT_MATH_PLATFORM(acos)
ZOLT_MATH_PLATFORM(acosh)
ZOLT_MATH_PLATFORM(asin)
ZOLT_MATH_PLATFORM(asinh)
ZOLT_MATH_PLATFORM(atan)
ZOLT_MATH_PLATFORM(atanh)
ZOLT_MATH_PLATFORM(cbrt)
ZOLT_MATH_PLATFORM(ceil)
ZOLT_MATH_PLATFORM(cos)
ZOLT_MATH_PLATFORM(cosh)
ZOLT_MATH_PLATFORM(exp)
ZOLT_MATH_PLATFORM(expm1)
ZOLT_MATH_PLATFORM(floor)
ZOLT_MATH_PLATFORM(log)
ZOLT_MATH_PLATFORM(log1p)
ZOLT_MATH_PLATFORM(log2)
ZOLT_MATH_PLATFORM(sin)
ZOLT_MATH_PLATFORM(sinh)
ZOLT_MATH_PLATFORM(sqrt)
ZOLT_MATH_PLATFORM(tan)
ZOLT_MATH_PLATFORM(tanh)
ZOLT_MATH_PLATFORM(trunc)
#undef ZOLT_MATH_PLATFORM

double mathRoundHalfUp(double x) {
  if (!std::isfinite(x) || std::trunc(x) == x) return x;
  if (x > 0 && x < 0.5) return 0.0;
  if (x < 0 && x >= -0.5) return -0.0;
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1 : f;
}

double mathSign(double x) {
  if (x > 0) return 1;
  if (x < 0) return -1;
  return x;
}

double mathFround(double x) { return static_cast<double>(static_cast<float>(x)); }

double mathF16round(double x) { return object::float16ToFloat64(object::float64ToFloat16(x)); }

double mathLog10(double x) {
  const double r = std::log(x) * 0.4342944819032518;
  const double k = std::round(r);
  if (std::fabs(r - k) < 1e-9 && k >= -323 && k <= 308 && x == Pow10(static_cast<int>(k))) return k;
  return r;
}

base::Result<Value> mathAtan2(Realm& realm, Value, std::span<const Value> args) {
  auto y = toNumberArg(realm, args, 0);
  if (!y) return std::unexpected(y.error());
  auto x = toNumberArg(realm, args, 1);
  if (!x) return std::unexpected(x.error());
  return object::NumberValue(std::atan2(*y, *x));
}

base::Result<Value> mathPow(Realm& realm, Value, std::span<const Value> args) {
  auto b = toNumberArg(realm, args, 0);
  if (!b) return std::unexpected(b.error());
  auto e = toNumberArg(realm, args, 1);
  if (!e) return std::unexpected(e.error());
  return object::NumberValue(NumberExponentiate(*b, *e));
}

template <bool Max>
base::Result<Value> mathMaxMin(Realm& realm, Value, std::span<const Value> args) {
  double cur = Max ? -kInf : kInf;
  bool sawNaN = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    auto v = toNumberArg(realm, args, i);
    if (!v) return std::unexpected(v.error());
    const double x = *v;
    if (std::isnan(x)) {
      sawNaN = true;
      continue;
    }
    const bool better = Max ? x > cur : x < cur;
    const bool zeroPick = x == 0 && cur == 0 && std::signbit(x) != std::signbit(cur) &&
                          (Max ? !std::signbit(x) : std::signbit(x));
    if (better || zeroPick) cur = x;
  }
  return object::NumberValue(sawNaN ? kNaN : cur);
}

base::Result<Value> mathHypot(Realm& realm, Value, std::span<const Value> args) {
  double fixed[4];
  std::vector<double> more;
  std::size_t n = 0;
  bool inf = false;
  bool nan = false;
  double m = 0;
  for (std::size_t i = 0; i < args.size(); i++) {
    auto v = toNumberArg(realm, args, i);
    if (!v) return std::unexpected(v.error());
    const double x = std::fabs(*v);
    if (std::isinf(x)) {
      inf = true;
    } else if (std::isnan(x)) {
      nan = true;
    } else {
      if (n < 4) {
        fixed[n] = x;
      } else {
        more.push_back(x);
      }
      n++;
      if (x > m) m = x;
    }
  }
  if (inf) return object::NumberValue(kInf);
  if (nan) return object::NumberValue(kNaN);
  if (m == 0) return object::NumberValue(0);
  double t = 0;
  double c = 0;
  for (std::size_t i = 0; i < n; i++) {
    const double v = i < 4 ? fixed[i] : more[i - 4];
    const double q = v / m;
    const double y = q * q - c;
    const double u = t + y;
    c = (u - t) - y;
    t = u;
  }
  return object::NumberValue(m * std::sqrt(t));
}

base::Result<Value> mathImul(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto a = object::ToInt32(*rs.obj, object::Arg(args, 0));
  if (!a) return std::unexpected(a.error());
  auto b = object::ToInt32(*rs.obj, object::Arg(args, 1));
  if (!b) return std::unexpected(b.error());
  const std::uint32_t p = static_cast<std::uint32_t>(*a) * static_cast<std::uint32_t>(*b);
  return object::NumberValue(static_cast<std::int32_t>(p));
}

base::Result<Value> mathClz32(Realm& realm, Value, std::span<const Value> args) {
  auto u = object::ToUint32(*realm.state().obj, object::Arg(args, 0));
  if (!u) return std::unexpected(u.error());
  return object::NumberValue(std::countl_zero(*u));
}

// PCG-DXSM: a 128-bit linear congruential state with the double-xorshift-multiply output.
constexpr std::uint64_t kPcgMultiplier = 0xda942042e4dd58b5ULL;

u128 rngWord(const std::array<std::uint64_t, 4>& s, std::size_t i) {
  return (static_cast<u128>(s[i]) << 64) | s[i + 1];
}

void rngStore(std::array<std::uint64_t, 4>& s, std::size_t i, u128 v) {
  s[i] = static_cast<std::uint64_t>(v >> 64);
  s[i + 1] = static_cast<std::uint64_t>(v);
}

void rngStep(std::array<std::uint64_t, 4>& s) {
  rngStore(s, 0, rngWord(s, 0) * kPcgMultiplier + rngWord(s, 2));
}

std::uint64_t rngNext(std::array<std::uint64_t, 4>& s) {
  std::uint64_t hi = s[0];
  const std::uint64_t lo = s[1] | 1;
  rngStep(s);
  hi ^= hi >> 32;
  hi *= kPcgMultiplier;
  hi ^= hi >> 48;
  hi *= lo;
  return hi;
}

void rngSeed(RealmState& rs) {
  std::array<std::uint64_t, 2> seed{};
  auto bytes = std::as_writable_bytes(std::span(seed));
  if (!base::RandomBytes({reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()})) {
    // No operating-system source: the addresses of this realm and of this frame.
    seed[0] = reinterpret_cast<std::uintptr_t>(&rs) ^ 0x9e3779b97f4a7c15ULL;
    seed[1] = reinterpret_cast<std::uintptr_t>(&seed);
  }
  auto& s = rs.mathRng;
  // An odd increment from the second word; the state stepped in around the whole seed.
  const u128 stream = (static_cast<u128>(seed[1]) << 64) | 0x5851f42d4c957f2dULL;
  rngStore(s, 2, (stream << 1) | 1);
  rngStore(s, 0, 0);
  rngStep(s);
  rngStore(s, 0, rngWord(s, 0) + ((static_cast<u128>(seed[0]) << 64) | seed[1]));
  rngStep(s);
  rs.mathRngSeeded = true;
}

base::Result<Value> mathRandom(Realm& realm, Value, std::span<const Value>) {
  RealmState& rs = realm.state();
  if (!rs.mathRngSeeded) rngSeed(rs);
  const std::uint64_t u = rngNext(rs.mathRng);
  return object::NumberValue(static_cast<double>(u & ((std::uint64_t{1} << 53) - 1)) * 0x1p-53);
}

enum class SumState { MinusZero, Finite, PlusInf, MinusInf, NotANumber };

base::Result<Value> mathSumPrecise(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value items = object::Arg(args, 0);
  if (object::IsNullish(items)) {
    return std::unexpected(rs.obj->NewError(object::KindTypeError, "%s is not iterable",
                                            {DisplayString(items)}));
  }
  IterRecord rec;
  if (IsAbrupt(iterInit(rs, items, rec))) return std::unexpected(rs.takeError());
  SumState state = SumState::MinusZero;
  ExactSum sum;
  for (std::uint16_t count = 0;; count++) {
    if ((count & 0xFFF) == 0xFFF && rs.interrupt.load(std::memory_order_relaxed) < 0) {
      rs.interrupted();
      return std::unexpected(rs.takeError());
    }
    bool done = false;
    const Value v = iterStep(rs, rec, done);
    if (IsAbrupt(v)) return std::unexpected(rs.takeError());
    if (done) break;
    if (!object::IsNumber(v)) {
      base::Error err = rs.obj->NewError(object::KindTypeError, "Math.sumPrecise: %s is not a number",
                                         {DisplayString(v)});
      if (IsAbrupt(iterCloseThrow(rs, rec))) return std::unexpected(rs.takeError());
      return std::unexpected(err);
    }
    if (state == SumState::NotANumber) continue;
    const double x = object::AsNumber(v);
    if (std::isnan(x)) {
      state = SumState::NotANumber;
    } else if (x == kInf) {
      state = state == SumState::MinusInf ? SumState::NotANumber : SumState::PlusInf;
    } else if (x == -kInf) {
      state = state == SumState::PlusInf ? SumState::NotANumber : SumState::MinusInf;
    } else if ((state == SumState::MinusZero || state == SumState::Finite) &&
               !(x == 0 && std::signbit(x))) {
      sum.add(x);
      state = SumState::Finite;
    }
  }
  switch (state) {
    case SumState::MinusZero:
      return object::NumberValue(-0.0);
    case SumState::PlusInf:
      return object::NumberValue(kInf);
    case SumState::MinusInf:
      return object::NumberValue(-kInf);
    case SumState::NotANumber:
      return object::NumberValue(kNaN);
    case SumState::Finite:
      break;
  }
  return object::NumberValue(sum.float64());
}

}  // namespace

base::Result<double> toNumberArg(Realm& realm, std::span<const Value> args, std::size_t i) {
  const Value v = object::Arg(args, i);
  if (object::IsNumber(v)) return object::AsNumber(v);
  return object::ToNumber(*realm.state().obj, v);
}

double NumberExponentiate(double base, double exponent) {
  if (std::isnan(exponent)) return kNaN;
  if (exponent == 0) return 1;
  if (std::fabs(base) == 1 && std::isinf(exponent)) return kNaN;
  if (base == 10 && exponent >= -323 && exponent <= 308 && std::trunc(exponent) == exponent) {
    return Pow10(static_cast<int>(exponent));
  }
  return std::pow(base, exponent);
}

void ExactSum::add(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 0;
  if (e != 0) {
    m |= std::uint64_t{1} << 52;
    shift = e - 1;
  }
  // The magnitude m << shift spans at most two words.
  const std::size_t word = static_cast<std::size_t>(shift) / 64;
  const int bit = shift % 64;
  const std::uint64_t lo = m << bit;
  const std::uint64_t hi = bit == 0 ? 0 : m >> (64 - bit);
  const bool negative = std::signbit(x);
  std::uint64_t carry = 0;
  for (std::size_t i = word; i < kWords; i++) {
    std::uint64_t addend = i == word ? lo : i == word + 1 ? hi : 0;
    if (negative) {
      // Subtract: add the two's complement of the addend across the words (borrow as carry).
      const u128 d = static_cast<u128>(w_[i]) - addend - carry;
      w_[i] = static_cast<std::uint64_t>(d);
      carry = (d >> 64) != 0 ? 1 : 0;
    } else {
      const u128 s = static_cast<u128>(w_[i]) + addend + carry;
      w_[i] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
    if (carry == 0 && i > word + 1) break;
  }
}

double ExactSum::float64() const {
  std::array<std::uint64_t, kWords> a = w_;
  const bool negative = (a[kWords - 1] >> 63) != 0;
  if (negative) {
    // Negate: invert and add one.
    std::uint64_t carry = 1;
    for (auto& v : a) {
      const u128 s = static_cast<u128>(~v) + carry;
      v = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
  }
  std::int64_t len = 0;
  for (std::size_t i = kWords; i-- > 0;) {
    if (a[i] != 0) {
      len = static_cast<std::int64_t>(i) * 64 + 64 - std::countl_zero(a[i]);
      break;
    }
  }
  if (len == 0) return 0.0;
  auto bitAt = [&](std::int64_t k) {
    return (a[static_cast<std::size_t>(k / 64)] >> (k % 64)) & 1;
  };
  double r = 0;
  if (len <= 53) {
    r = std::ldexp(static_cast<double>(a[0]), -1074);
  } else {
    // The top 53 bits, then the guard bit and whether any bit below it is set.
    std::uint64_t top = 0;
    for (std::int64_t k = len - 1; k >= len - 53; k--) top = (top << 1) | bitAt(k);
    const std::int64_t low = len - 53;
    const bool guard = bitAt(low - 1) != 0;
    bool sticky = false;
    for (std::int64_t k = 0; k < low - 1 && !sticky; k++) sticky = bitAt(k) != 0;
    if (guard && (sticky || (top & 1) != 0)) top++;
    r = std::ldexp(static_cast<double>(top), static_cast<int>(low - 1074));
  }
  return negative ? -r : r;
}

void installMath(RealmState& rs) {
  object::Object* math = asObject(rs.intrinsics.Math);
  const ValueDef constants[] = {
      {"E", object::NumberValue(2.718281828459045), kAttrNone},
      {"LN10", object::NumberValue(2.302585092994046), kAttrNone},
      {"LN2", object::NumberValue(0.6931471805599453), kAttrNone},
      {"LOG10E", object::NumberValue(0.4342944819032518), kAttrNone},
      {"LOG2E", object::NumberValue(1.4426950408889634), kAttrNone},
      {"PI", object::NumberValue(3.141592653589793), kAttrNone},
      {"SQRT1_2", object::NumberValue(0.7071067811865476), kAttrNone},
      {"SQRT2", object::NumberValue(1.4142135623730951), kAttrNone},
  };
  installValues(rs, math, constants);
  static constexpr BuiltinDef kFunctions[] = {
      {"abs", &mathUnary<&platform_fabs>, 1},
      {"acos", &mathUnary<&platform_acos>, 1},
      {"acosh", &mathUnary<&platform_acosh>, 1},
      {"asin", &mathUnary<&platform_asin>, 1},
      {"asinh", &mathUnary<&platform_asinh>, 1},
      {"atan", &mathUnary<&platform_atan>, 1},
      {"atanh", &mathUnary<&platform_atanh>, 1},
      {"atan2", &mathAtan2, 2},
      {"cbrt", &mathUnary<&platform_cbrt>, 1},
      {"ceil", &mathUnary<&platform_ceil>, 1},
      {"clz32", &mathClz32, 1},
      {"cos", &mathUnary<&platform_cos>, 1},
      {"cosh", &mathUnary<&platform_cosh>, 1},
      {"exp", &mathUnary<&platform_exp>, 1},
      {"expm1", &mathUnary<&platform_expm1>, 1},
      {"f16round", &mathUnary<&mathF16round>, 1},
      {"floor", &mathUnary<&platform_floor>, 1},
      {"fround", &mathUnary<&mathFround>, 1},
      {"hypot", &mathHypot, 2},
      {"imul", &mathImul, 2},
      {"log", &mathUnary<&platform_log>, 1},
      {"log1p", &mathUnary<&platform_log1p>, 1},
      {"log10", &mathUnary<&mathLog10>, 1},
      {"log2", &mathUnary<&platform_log2>, 1},
      {"max", &mathMaxMin<true>, 2},
      {"min", &mathMaxMin<false>, 2},
      {"pow", &mathPow, 2},
      {"random", &mathRandom, 0},
      {"round", &mathUnary<&mathRoundHalfUp>, 1},
      {"sign", &mathUnary<&mathSign>, 1},
      {"sin", &mathUnary<&platform_sin>, 1},
      {"sinh", &mathUnary<&platform_sinh>, 1},
      {"sqrt", &mathUnary<&platform_sqrt>, 1},
      {"sumPrecise", &mathSumPrecise, 1},
      {"tan", &mathUnary<&platform_tan>, 1},
      {"tanh", &mathUnary<&platform_tanh>, 1},
      {"trunc", &mathUnary<&platform_trunc>, 1},
  };
  installBuiltinsAttrs(rs, math, kFunctions, kAttrMethod);
  installToStringTag(rs, math, "Math");
}

}  // namespace zolt::engine
