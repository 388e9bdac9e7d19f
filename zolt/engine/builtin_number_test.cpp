// The Number built-ins: the exact formatters (ties half up from the exact binary value), the
// radix and argument checks, the predicates and the constructor; and Boolean.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "zolt/engine/builtin_number.h"
#include "zolt/engine/builtin_testing.h"
#include "zolt/object/bigint_mag.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinNumber, ToFixed) {
  checkScripts({
      {"exact value below the tie", "(1.005).toFixed(2)", "1.00"},
      {"half rounds up", "(0.5).toFixed(0)", "1"},
      {"negative half away from zero", "(-1.5).toFixed(0)", "-2"},
      {"negative zero has no sign", "(-0).toFixed(2)", "0.00"},
      {"small value padded", "(0.000001).toFixed(7)", "0.0000010"},
      {"integer above 2^53", "(2 ** 60).toFixed(2)", "1152921504606846976.00"},
      {"1e21 and above as toString", "(1e21).toFixed(2)", "1e+21"},
      {"many digits take the long path", "(0.1).toFixed(25)", "0.1000000000000000055511151"},
      {"100 digits", "(1.5).toFixed(100).length", "102"},
      {"NaN", "NaN.toFixed(2)", "NaN"},
      {"101 digits", "try { (1).toFixed(101) } catch (e) { e.message }",
       "toFixed() digits argument must be between 0 and 100"},
      {"receiver before argument",
       "var s = ''; try { Number.prototype.toFixed.call('1', {valueOf() { s += 'v'; return 1; }}) }"
       " catch (e) { s += e.name } s",
       "TypeError"},
  });
}

TEST(BuiltinNumber, ToExponentialAndToPrecision) {
  checkScripts({
      {"shortest digits", "(123.456).toExponential()", "1.23456e+2"},
      {"zero with digits", "(0).toExponential(2)", "0.00e+0"},
      {"tie rounds up", "(1.25).toExponential(1)", "1.3e+0"},
      {"carry into a new digit", "(9.99).toExponential(1)", "1.0e+1"},
      {"Infinity before the range check", "Infinity.toExponential(1000)", "Infinity"},
      {"range", "try { (1).toExponential(-1) } catch (e) { e.message }",
       "toExponential() argument must be between 0 and 100"},
      {"precision exponential", "(123456).toPrecision(2)", "1.2e+5"},
      {"precision fraction", "(0.00001).toPrecision(1)", "0.00001"},
      {"precision below 1e-6", "(1e-7).toPrecision(3)", "1.00e-7"},
      {"precision integral", "(123).toPrecision(3)", "123"},
      {"precision point inside", "(-123.456).toPrecision(5)", "-123.46"},
      {"precision undefined", "(1.5).toPrecision()", "1.5"},
      {"precision zero", "(0).toPrecision(3)", "0.00"},
      {"precision range", "try { (1).toPrecision(0) } catch (e) { e.message }",
       "toPrecision() argument must be between 1 and 100"},
      {"exact ties round up", "(2.5).toPrecision(1) + (0.125).toPrecision(2) + (2.5).toExponential(0)",
       "30.133e+0"},
      {"below a tie", "(1.45).toPrecision(2) + ' ' + (0.0001255).toPrecision(3)", "1.4 0.000125"},
      {"extreme magnitudes",
       "(5e-324).toPrecision(3) + ' ' + (1.7976931348623157e308).toExponential(3)",
       "4.94e-324 1.798e+308"},
      {"long exact digits", "(123.456).toFixed(20)", "123.45600000000000306954"},
  });
}

// The reference digits: x × 10^s truncated or rounded half up, in big-number arithmetic on
// the exact binary value.
std::string exactScaled(double x, int s, bool round) {
  using object::Magnitude;
  namespace mag = object::mag;
  const auto word = [](std::uint64_t v) { return v == 0 ? Magnitude{} : Magnitude{v}; };
  int exp = 0;
  const double frac = std::frexp(x, &exp);
  Magnitude num = word(static_cast<std::uint64_t>(std::ldexp(frac, 53))), den = word(1);
  if (exp < 53) {
    den = mag::shiftLeft(den, static_cast<std::uint64_t>(53 - exp));
  } else {
    num = mag::shiftLeft(num, static_cast<std::uint64_t>(exp - 53));
  }
  Magnitude p = word(1);
  for (int i = 0; i < std::abs(s); i++) p = mag::mul(p, word(10));
  if (s < 0) {
    den = mag::mul(den, p);
  } else {
    num = mag::mul(num, p);
  }
  Magnitude q, r;
  mag::divmod(num, den, q, r);
  if (round && mag::compare(mag::shiftLeft(r, 1), den) >= 0) q = mag::add(q, word(1));
  return q.empty() ? "0" : mag::toDecimal(q);
}

// p significant digits of x > 0 rounded half up, and the exponent of the first.
std::pair<std::string, int> exactDigits(int p, double x) {
  int k = static_cast<int>(std::floor(std::log10(x)));
  while (exactScaled(x, -k, false) == "0") k--;
  while (exactScaled(x, -k, false).size() > 1) k++;
  std::string d = exactScaled(x, p - k - 1, true);
  if (static_cast<int>(d.size()) > p) return {d.substr(0, static_cast<std::size_t>(p)), k + 1};
  return {d, k};
}

// x with f fraction digits, rounded half up.
std::string exactFixed(double x, int f) {
  std::string m = exactScaled(x, f, true);
  if (f == 0) return m;
  if (static_cast<int>(m.size()) <= f) m.insert(0, static_cast<std::size_t>(f + 1) - m.size(), '0');
  m.insert(m.size() - static_cast<std::size_t>(f), 1, '.');
  return m;
}

// The generators against the reference on random doubles of every magnitude, on doubles with
// short exact decimal expansions (where ties happen), and on every digit count.
TEST(BuiltinNumber, DigitGeneratorsAgreeWithExactArithmetic) {
  std::mt19937_64 rng(33);
  const bool stress = std::getenv("ZOLT_GC_STRESS") != nullptr;
  const int rounds = stress ? 100 : 1000;
  for (int i = 0; i < rounds; i++) {
    double x = 0;
    if (i % 2 == 0) {
      do {
        x = std::bit_cast<double>(rng() & ~(std::uint64_t{1} << 63));
      } while (!std::isfinite(x) || x == 0);
    } else {
      // k / 2^j: exact decimal expansions of a few digits, ties at many digit counts.
      x = std::ldexp(static_cast<double>(rng() % 100000 + 1), -static_cast<int>(rng() % 12));
    }
    const int p = static_cast<int>(rng() % 101) + 1;
    SCOPED_TRACE(::testing::Message() << std::hexfloat << x << " p=" << p);
    const DecimalDigits d = roundedDigits(p, x);
    const auto [digits, exponent] = exactDigits(p, x);
    EXPECT_EQ(d.view(), digits);
    EXPECT_EQ(d.exponent, exponent);
    if (x < 1e21) {
      const int f = static_cast<int>(rng() % 101);
      char buf[kFixedTextMax];
      EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(fixedText(buf, f, x) - buf)),
                exactFixed(x, f))
          << "f=" << f;
    }
  }
  char buf[32];
  ASSERT_NE(appendFixedExact(buf, 2, 1.005), nullptr);
  EXPECT_EQ(std::string_view(buf, 3), "100");
  EXPECT_EQ(appendFixedExact(buf, 20, 1.5), nullptr);
  EXPECT_EQ(appendFixedExact(buf, 2, 9007199254740992.0), nullptr);
  EXPECT_EQ(shortestDigits(1e21).view(), "1");
  EXPECT_EQ(shortestDigits(1e21).exponent, 21);
  EXPECT_EQ(Pow10(-5), 1e-5);
  EXPECT_EQ(Pow10(22), 1e22);
  EXPECT_EQ(Pow10(33), 1e32 * 10);
}

TEST(BuiltinNumber, ToLocaleString) {
  checkScripts({
      {"grouped, three fraction digits", "(1234.5678).toLocaleString()", "1,234.568"},
      {"half away from zero on the shortest digits", "(1.0005).toLocaleString()", "1.001"},
      {"carry into a new group", "(999.9995).toLocaleString()", "1,000"},
      {"small values", "(0.0005).toLocaleString() + ' ' + (0.0004).toLocaleString()", "0.001 0"},
      {"negative zero keeps its sign", "(-0).toLocaleString() + ' ' + (-0.0001).toLocaleString()",
       "-0 -0"},
      {"large values in full", "(1e21).toLocaleString()", "1,000,000,000,000,000,000,000"},
      {"shortest digits padded", "(123456789012345680000).toLocaleString()",
       "123,456,789,012,345,680,000"},
      {"negative", "(-1234567.891).toLocaleString()", "-1,234,567.891"},
      {"not numbers", "NaN.toLocaleString() + ' ' + (-Infinity).toLocaleString()", "NaN -\u221e"},
      {"arguments are not read", "(0.1 + 0.2).toLocaleString('de', {maximumFractionDigits: 9})",
       "0.3"},
      {"wrapper", "new Number(12).toLocaleString()", "12"},
      {"receiver", "try { Number.prototype.toLocaleString.call('1') } catch (e) { e.message }",
       "Number.prototype.toLocaleString requires that 'this' be a Number"},
      {"length", "Number.prototype.toLocaleString.length", "0"},
  });
}

TEST(BuiltinNumber, ToStringAndStatics) {
  checkScripts({
      {"radix 16", "(255).toString(16)", "ff"},
      {"radix 2 fraction", "(-255.5).toString(2)", "-11111111.1"},
      {"radix 36 letters", "(35).toString(36)", "z"},
      {"radix undefined", "(1e21).toString(undefined)", "1e+21"},
      {"radix 1", "try { (1).toString(1) } catch (e) { e.message }",
       "toString() radix must be between 2 and 36"},
      {"this of another type", "try { Number.prototype.valueOf.call('1') } catch (e) { e.message }",
       "Number.prototype.valueOf requires that 'this' be a Number"},
      {"wrapper this", "Number.prototype.toString.call(new Number(7), 2)", "111"},
      {"predicates do not convert",
       "'' + Number.isNaN('x') + Number.isFinite('1') + Number.isInteger(5) + "
       "Number.isSafeInteger(2 ** 53) + Number.isSafeInteger(2 ** 53 - 1)",
       "falsefalsetruefalsetrue"},
      {"parseInt is the global", "Number.parseInt === parseInt && Number.parseFloat === parseFloat",
       "true"},
      {"constants", "Number.EPSILON === 2 ** -52 && Number.MIN_VALUE === 5e-324", "true"},
      {"call converts", "Number('0x10') + Number() + Number(BigInt('5'))", "21"},
      {"construct wraps", "var n = new Number(3); typeof n + n.valueOf()", "object3"},
  });
}

TEST(BuiltinBoolean, ConstructorAndPrototype) {
  checkScripts({
      {"call", "'' + Boolean() + Boolean('x') + Boolean(0)", "falsetruefalse"},
      {"object is truthy", "var b = new Boolean(false); typeof b + !!b + b.valueOf()",
       "objecttruefalse"},
      {"toString", "true.toString() + Boolean.prototype.toString()", "truefalse"},
      {"this of another type",
       "try { Boolean.prototype.toString.call(1) } catch (e) { e.message }",
       "Boolean.prototype.toString requires that 'this' be a Boolean"},
  });
}

}  // namespace
}  // namespace zolt::engine
