// The Number built-ins: the exact formatters (ties half up from the exact binary value), the
// radix and argument checks, the predicates and the constructor; and Boolean.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_number.h"
#include "zolt/engine/builtin_testing.h"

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
  });
}

TEST(BuiltinNumber, DigitGenerators) {
  std::string s;
  ASSERT_TRUE(appendFixedExact(s, 2, 1.005));
  EXPECT_EQ(s, "100");
  s.clear();
  EXPECT_FALSE(appendFixedExact(s, 20, 1.5));
  EXPECT_FALSE(appendFixedExact(s, 2, 9007199254740992.0));
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(decimalExponent(1e22), 22);
  EXPECT_EQ(decimalExponent(1e23), 22);  // the double nearest 1e23 lies below it
  EXPECT_EQ(decimalExponent(5e-324), -324);
  const DecimalDigits d = roundedDigits(3, 0.0001255);
  EXPECT_EQ(d.digits, "125");  // 0.0001255 lies below the tie
  EXPECT_EQ(d.exponent, -4);
  EXPECT_EQ(shortestDigits(1e21).digits, "1");
  EXPECT_EQ(shortestDigits(1e21).exponent, 21);
  EXPECT_EQ(Pow10(-5), 1e-5);
  EXPECT_EQ(Pow10(22), 1e22);
  EXPECT_EQ(Pow10(33), 1e32 * 10);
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
