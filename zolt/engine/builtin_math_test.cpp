// Math: the engine's own rounding, extrema, powers of ten, hypot, the integer functions, random
// and the exact summation.
#include <gtest/gtest.h>

#include <cmath>

#include "zolt/engine/builtin_math.h"
#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinMath, RoundingAndExtrema) {
  checkScripts({
      {"round -0.5", "1 / Math.round(-0.5)", "-Infinity"},
      {"round ties up", "'' + Math.round(2.5) + Math.round(-2.5)", "3-2"},
      {"round below half", "1 / Math.round(0.49999999999999994)", "Infinity"},
      {"max none", "Math.max()", "-Infinity"},
      {"min none", "Math.min()", "Infinity"},
      {"max zeros", "'' + 1 / Math.max(0, -0) + 1 / Math.max(-0, 0)", "InfinityInfinity"},
      {"min zeros", "1 / Math.min(0, -0)", "-Infinity"},
      {"max converts every argument",
       "var n = 0; try { Math.max(1, NaN, {valueOf() { n++; throw 1; }}) } catch (e) {} n", "1"},
      {"sign", "'' + Math.sign(-3) + 1 / Math.sign(-0)", "-1-Infinity"},
      {"fround", "Math.fround(5.05)", "5.050000190734863"},
      {"f16round overflow", "Math.f16round(65520)", "Infinity"},
  });
}

TEST(BuiltinMath, PowersAndHypot) {
  checkScripts({
      {"pow NaN to 0", "Math.pow(NaN, 0)", "1"},
      {"pow 1 to Infinity", "'' + Math.pow(1, Infinity) + Math.pow(-1, -Infinity)", "NaNNaN"},
      {"pow exact power of ten", "Math.pow(10, -5) === 1e-5", "true"},
      {"pow table product", "Math.pow(10, 33)", "1.0000000000000001e+33"},
      {"pow above the table", "Math.pow(10, 309)", "Infinity"},
      {"log10 exact", "'' + Math.log10(1000) + Math.log10(1e-300)", "3-300"},
      {"log10 edges", "'' + Math.log10(0) + Math.log10(-1)", "-InfinityNaN"},
      {"hypot none", "Math.hypot()", "0"},
      {"hypot Infinity wins over NaN", "Math.hypot(NaN, Infinity)", "Infinity"},
      {"hypot 3 4", "Math.hypot(3, 4)", "5"},
      {"hypot scaled", "Math.hypot(1e200, 1e200)", "1.414213562373095e+200"},
      {"hypot many", "Math.hypot(1, 1, 1, 1, 1, 1, 1, 1, 1)", "3"},
      {"imul", "Math.imul(4294967295, 5)", "-5"},
      {"clz32", "'' + Math.clz32(0) + Math.clz32(1)", "3231"},
  });
}

TEST(BuiltinMath, RandomAndSumPrecise) {
  checkScripts({
      {"random range",
       "var ok = true; for (var i = 0; i < 1000; i++) { var r = Math.random(); "
       "ok = ok && r >= 0 && r < 1; } ok && Math.random() !== Math.random()",
       "true"},
      {"empty", "1 / Math.sumPrecise([])", "-Infinity"},
      {"negative zeros", "1 / Math.sumPrecise([-0, -0])", "-Infinity"},
      {"mixed zeros", "1 / Math.sumPrecise([-0, 0])", "Infinity"},
      {"no intermediate overflow", "Math.sumPrecise([1e308, 1e308, -1e308])", "1e+308"},
      {"exact", "Math.sumPrecise([1, 1e100, 1, -1e100])", "2"},
      {"rounded once", "Math.sumPrecise([0.1, 0.2, 0.3])", "0.6"},
      {"infinities", "Math.sumPrecise([Infinity, -Infinity])", "NaN"},
      {"subnormals", "Math.sumPrecise([5e-324, 5e-324, -5e-324])", "5e-324"},
      {"negative result", "Math.sumPrecise([-1.5, 0.25])", "-1.25"},
      {"not a number closes",
       "var closed = false; function* g() { try { yield 1; yield '2'; } finally { closed = true; } }"
       " try { Math.sumPrecise(g()) } catch (e) { e.message + ' ' + closed }",
       "Math.sumPrecise: \"2\" is not a number true"},
      {"undefined", "try { Math.sumPrecise() } catch (e) { e.message }",
       "undefined is not iterable"},
  });
}

TEST(BuiltinMath, ExactSumRounding) {
  ExactSum s;
  s.add(1.0);
  s.add(std::ldexp(1.0, -53));  // exactly half an ulp of 1: ties to even keeps 1
  EXPECT_EQ(s.float64(), 1.0);
  s.add(std::ldexp(1.0, -100));  // now just above the tie
  EXPECT_EQ(s.float64(), 1.0 + std::ldexp(1.0, -52));
  ExactSum big;
  for (int i = 0; i < 4; i++) big.add(1.7976931348623157e308);
  EXPECT_EQ(big.float64(), INFINITY);
  ExactSum zero;
  zero.add(3.5);
  zero.add(-3.5);
  EXPECT_FALSE(std::signbit(zero.float64()));
  EXPECT_EQ(zero.float64(), 0.0);
}

}  // namespace
}  // namespace zolt::engine
