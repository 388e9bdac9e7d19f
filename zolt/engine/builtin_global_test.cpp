// parseInt, parseFloat, isNaN and isFinite: the parsers' edge cases and the argument conversions.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinGlobal, ParseInt) {
  checkScripts({
      {"hex prefix radix 0", "parseInt('0xFF', 0)", "255"},
      {"hex prefix radix 16", "parseInt('0xFF', 16)", "255"},
      {"hex prefix radix 10", "parseInt('0xFF', 10)", "0"},
      {"radix 1", "parseInt('1', 1)", "NaN"},
      {"radix 37", "parseInt('1', 37)", "NaN"},
      {"radix wraps at 2^32", "parseInt('11', 4294967306)", "11"},
      {"leading white space", "parseInt('\\uFEFF\\u00A0\\u2028\\n 42')", "42"},
      {"non-ASCII digit", "parseInt('\\u0661')", "NaN"},
      {"negative zero", "1 / parseInt('-0')", "-Infinity"},
      {"sign alone", "parseInt('-')", "NaN"},
      {"prefix alone", "parseInt('0x')", "NaN"},
      {"trailing text", "parseInt('12px')", "12"},
      {"2^53 + 1 rounds", "parseInt('9007199254740993')", "9007199254740992"},
      {"2^53 - 1 exact", "parseInt('9007199254740991')", "9007199254740991"},
      {"radix 36", "parseInt('zz', 36)", "1295"},
      {"undefined radix", "parseInt('10', undefined)", "10"},
      {"conversion order",
       "var s = ''; try { parseInt({toString() { s += 's'; return '1'; }}, "
       "{valueOf() { s += 'r'; throw 1; }}); } catch (e) {} s",
       "sr"},
  });
}

TEST(BuiltinGlobal, ParseIntLongRuns) {
  std::string ones(1025, '1');
  std::string longDecimal = "1" + std::string(400, '0');
  checkScripts({
      {"1025 binary ones", ("parseInt('" + ones + "', 2)").c_str(), "Infinity"},
      {"long decimal", ("parseInt('" + longDecimal + "')").c_str(), "Infinity"},
      {"leading zeros kept exact",
       ("parseInt('" + std::string(30, '0') + "123456789012345678901')").c_str(),
       "123456789012345680000"},
  });
}

TEST(BuiltinGlobal, ParseFloat) {
  checkScripts({
      {"Infinity with trailing text", "parseFloat('Infinityx')", "Infinity"},
      {"plus Infinity", "parseFloat('+Infinity')", "Infinity"},
      {"minus Infinity", "parseFloat('-Infinity')", "-Infinity"},
      {"lower-case infinity", "parseFloat('infinity')", "NaN"},
      {"e without digits", "parseFloat('1e')", "1"},
      {"e and sign without digits", "parseFloat('1e+')", "1"},
      {"leading point", "parseFloat('.5')", "0.5"},
      {"trailing point", "parseFloat('5.')", "5"},
      {"point alone", "parseFloat('.')", "NaN"},
      {"signed exponent", "parseFloat('-.5e-3')", "-0.0005"},
      {"overflow", "parseFloat('1e400')", "Infinity"},
      {"underflow to negative zero", "1 / parseFloat('-1e-400')", "-Infinity"},
      {"white space", "parseFloat('\\u3000\\t 2.5x')", "2.5"},
      {"hex is not read", "parseFloat('0x10')", "0"},
  });
}

TEST(BuiltinGlobal, IsNaNAndIsFinite) {
  checkScripts({
      {"isFinite of 1e308 text", "isFinite('1e308')", "true"},
      {"isFinite of 1e309 text", "isFinite('1e309')", "false"},
      {"isFinite of NaN", "isFinite(NaN)", "false"},
      {"isNaN of undefined", "isNaN()", "true"},
      {"isNaN of null", "isNaN(null)", "false"},
      {"assignment replaces", "parseInt = 5; parseInt", "5"},
      {"lengths", "'' + parseInt.length + parseFloat.length + isNaN.length + isFinite.length",
       "2111"},
  });
}

}  // namespace
}  // namespace zolt::engine
