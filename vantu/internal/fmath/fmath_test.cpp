#include "vantu/internal/fmath/fmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace vantu::fmath {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// A small deterministic generator so every run sweeps the same points.
struct Rng {
  std::uint64_t s = 0x9e3779b97f4a7c15ULL;
  double uniform(double lo, double hi) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return lo + (hi - lo) * double(s >> 11) / 9007199254740992.0;
  }
};

// The error of got in units of the last place of the double nearest to ref.
double ulpError(double got, long double ref) {
  if (std::isnan(got) && std::isnan(ref)) return 0;
  double r = double(ref);
  if (got == r) return 0;
  if (std::isinf(r) || std::isinf(got)) return got == r ? 0 : kInf;
  int e = r == 0 ? -1074 : std::max(std::ilogb(r) - 52, -1074);
  return double(std::fabs((long double)got - ref) / std::ldexp(1.0L, e));
}

struct Sweep {
  const char* name;
  std::function<double(double)> ours;
  std::function<long double(long double)> ref;
  double lo, hi;
  bool logScale;
};

// Every function stays within one unit in the last place of an extended-precision reference.
TEST(Fmath, WithinOneUlpOfExtendedReference) {
  const Sweep sweeps[] = {
      {"Exp", Exp, [](long double x) { return expl(x); }, -745, 709.7, false},
      {"Exp small", Exp, [](long double x) { return expl(x); }, -1, 1, false},
      {"Log", Log, [](long double x) { return logl(x); }, -1000, 1000, true},
      {"Log near 1", Log, [](long double x) { return logl(x); }, 0.5, 2, false},
      {"Cbrt", Cbrt, [](long double x) { return cbrtl(x); }, -1000, 1000, true},
      {"Cbrt -", [](double x) { return Cbrt(-x); }, [](long double x) { return cbrtl(-x); }, -300,
       300, true},
      {"Sin", Sin, [](long double x) { return sinl(x); }, -1e4, 1e4, false},
      {"Sin small", Sin, [](long double x) { return sinl(x); }, -4, 4, false},
      {"Cos", Cos, [](long double x) { return cosl(x); }, -1e4, 1e4, false},
      {"Cos small", Cos, [](long double x) { return cosl(x); }, -4, 4, false},
      {"Pow 2.4", [](double x) { return Pow(x, 2.4); },
       [](long double x) { return powl(x, (long double)2.4); }, 0, 1, false},
      {"Pow 1/2.4", [](double x) { return Pow(x, 1 / 2.4); },
       [](long double x) { return powl(x, (long double)(1 / 2.4)); }, 0, 1, false},
  };
  // Some runtimes reduce extended-precision sine and cosine arguments with a short pi, which makes
  // them useless as a reference near multiples of pi; their results are only checked by the
  // fixed bits below there.
  volatile long double probe = -4621.2827938791288L;
  const bool trigReference = std::fabs(double(sinl(probe)) - 4.4854294605135053e-07) < 1e-21;
  for (const Sweep& s : sweeps) {
    SCOPED_TRACE(s.name);
    if (!trigReference && (std::string_view(s.name).starts_with("Sin") ||
                           std::string_view(s.name).starts_with("Cos"))) {
      continue;
    }
    Rng rng;
    double worst = 0, worstAt = 0;
    for (int i = 0; i < 200000; i++) {
      double x = s.logScale ? std::exp2(rng.uniform(s.lo, s.hi)) : rng.uniform(s.lo, s.hi);
      double e = ulpError(s.ours(x), s.ref(x));
      if (e > worst) worst = e, worstAt = x;
    }
    EXPECT_LT(worst, 1.0) << "at " << worstAt;
  }
}

// Arguments a few units away from 1 keep their full relative accuracy.
TEST(Fmath, LogNearOne) {
  Rng rng;
  double worst = 0;
  for (int i = 0; i < 100000; i++) {
    double d = std::exp2(rng.uniform(-53, -6));
    for (double x : {1 + d, 1 - d}) worst = std::max(worst, ulpError(Log(x), logl(x)));
  }
  EXPECT_LT(worst, 1.0);
}

TEST(Fmath, PowAndAtan2WithinOneUlpOnRandomPairs) {
  Rng rng;
  double worstPow = 0, worstAtan = 0;
  for (int i = 0; i < 200000; i++) {
    double x = std::exp2(rng.uniform(-20, 20));
    double y = rng.uniform(-30, 30);
    worstPow = std::max(worstPow, ulpError(Pow(x, y), powl(x, y)));
    double a = rng.uniform(-1, 1) * std::exp2(rng.uniform(-40, 40));
    double b = rng.uniform(-1, 1) * std::exp2(rng.uniform(-40, 40));
    worstAtan = std::max(worstAtan, ulpError(Atan2(a, b), atan2l(a, b)));
  }
  EXPECT_LT(worstPow, 1.0);
  EXPECT_LT(worstAtan, 1.0);
}

TEST(Fmath, SpecialValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double got, want;
  } cases[] = {
      {"Exp(0)", Exp(0), 1},
      {"Exp(-inf)", Exp(-kInf), 0},
      {"Exp(inf)", Exp(kInf), kInf},
      {"Exp(710)", Exp(710), kInf},
      {"Exp(-800)", Exp(-800), 0},
      {"Log(1)", Log(1), 0},
      {"Log(0)", Log(0), -kInf},
      {"Log(-1)", Log(-1), nan},
      {"Log(inf)", Log(kInf), kInf},
      {"Pow(nan, 0)", Pow(nan, 0), 1},
      {"Pow(1, nan)", Pow(1, nan), 1},
      {"Pow(-1, inf)", Pow(-1, kInf), 1},
      {"Pow(0.5, inf)", Pow(0.5, kInf), 0},
      {"Pow(2, -inf)", Pow(2, -kInf), 0},
      {"Pow(-0, -3)", Pow(-0.0, -3), -kInf},
      {"Pow(-0, -2)", Pow(-0.0, -2), kInf},
      {"Pow(-0, 3)", Pow(-0.0, 3), -0.0},
      {"Pow(-inf, 3)", Pow(-kInf, 3), -kInf},
      {"Pow(-inf, -3)", Pow(-kInf, -3), -0.0},
      {"Pow(-2, 3)", Pow(-2, 3), -8},
      {"Pow(-2, 0.5)", Pow(-2, 0.5), nan},
      {"Pow(2, 10)", Pow(2, 10), 1024},
      {"Pow(10, 400)", Pow(10, 400), kInf},
      {"Pow(2, -1074)", Pow(2, -1074), 4.9406564584124654e-324},
      {"Cbrt(27)", Cbrt(27), 3},
      {"Cbrt(-8)", Cbrt(-8), -2},
      {"Cbrt(-0)", Cbrt(-0.0), -0.0},
      {"Cbrt(1e-320)", Cbrt(1e-320), double(cbrtl((long double)1e-320))},
      {"Atan2(+0, -0)", Atan2(0.0, -0.0), 3.1415926535897931},
      {"Atan2(-0, +0)", Atan2(-0.0, 0.0), -0.0},
      {"Atan2(-0, -1)", Atan2(-0.0, -1), -3.1415926535897931},
      {"Atan2(1, 0)", Atan2(1, 0), 1.5707963267948966},
      {"Atan2(inf, -inf)", Atan2(kInf, -kInf), 2.3561944901923448},
      {"Atan2(-1, inf)", Atan2(-1, kInf), -0.0},
      {"Atan2(1, -inf)", Atan2(1, -kInf), 3.1415926535897931},
      {"Atan2(1, 1)", Atan2(1, 1), 0.78539816339744828},
      {"Sin(0)", Sin(-0.0), -0.0},
      {"Cos(0)", Cos(0), 1},
      {"Sin(inf)", Sin(kInf), nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(c.got));
    } else {
      EXPECT_EQ(bits(c.got), bits(c.want)) << c.got << " vs " << c.want;
    }
  }
}

// The same inputs give the same bits on every build: these were recorded once and are checked by
// the native and the Windows test runs alike.
TEST(Fmath, FixedBits) {
  struct Case {
    const char* what;
    double got;
    std::uint64_t want;
  } cases[] = {
      {"Exp(0.3)", Exp(0.3), 0x3ff599058c8c1a96},
      {"Exp(-7.25)", Exp(-7.25), 0x3f47455fe323fafe},
      {"Log(0.04045)", Log(0.04045), 0xc009a958a8c904bd},
      {"Pow(0.5, 2.4)", Pow(0.5, 2.4), 0x3fc8406003b2ae5d},
      {"Pow(0.21404114, 2.4)", Pow(0.21404114, 2.4), 0x3f99525ce1b0b4f7},
      {"Cbrt(0.7)", Cbrt(0.7), 0x3fec69b5a72f1a99},
      {"Atan2(-3, 7)", Atan2(-3, 7), 0xbfd9e9bf3d20dc71},
      {"Atan2(0.1, -0.9)", Atan2(0.1, -0.9), 0x40083f5b13741c77},
      {"Sin(1e-3)", Sin(1e-3), 0x3f50624da5218a62},
      {"Sin(2.5)", Sin(2.5), 0x3fe326af0dcfcab0},
      {"Cos(100)", Cos(100), 0x3feb981dbf665fdf},
      {"Cos(1e7)", Cos(1e7), 0xbfed085be7bf7ca3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(c.got), c.want) << c.what << std::hex << " = 0x" << bits(c.got);
  }
}

}  // namespace
}  // namespace vantu::fmath
