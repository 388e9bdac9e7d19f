// The BigInt built-ins: the conversions of the BigInt function, asIntN and asUintN at their
// limits, and toString in every radix; the upper-case expansion table.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/upper_expansions.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinBigInt, Function) {
  checkScripts({
      {"fraction", "try { BigInt(1.5) } catch (e) { e.name }", "RangeError"},
      {"boolean", "BigInt(true)", "1n"},
      {"undefined", "try { BigInt(undefined) } catch (e) { e.name }", "TypeError"},
      {"new", "try { new BigInt(1) } catch (e) { e.message }", "BigInt is not a constructor"},
      {"string", "BigInt(' 0x1f ')", "31n"},
      {"wrapper", "Object.prototype.toString.call(Object(BigInt(1))) + Object(BigInt(3)).valueOf()",
       "[object BigInt]3"},
  });
}

TEST(BuiltinBigInt, AsIntNAndAsUintN) {
  checkScripts({
      {"asIntN wraps", "BigInt.asIntN(8, BigInt(255))", "-1n"},
      {"asIntN keeps", "BigInt.asIntN(8, BigInt(127))", "127n"},
      {"asIntN zero bits", "BigInt.asIntN(0, BigInt(5))", "0n"},
      {"asIntN 64 of -1", "BigInt.asIntN(64, BigInt(-1))", "-1n"},
      {"asIntN huge bits", "BigInt.asIntN(2 ** 53 - 1, BigInt(5))", "5n"},
      {"asIntN 65 of -2^64", "BigInt.asIntN(65, BigInt('-18446744073709551616'))",
       "-18446744073709551616n"},
      {"asUintN of -1", "BigInt.asUintN(8, BigInt(-1))", "255n"},
      {"asUintN at the limit", "BigInt.asUintN(2 ** 20, BigInt(-1)).toString(16).length", "262144"},
      {"asUintN above the limit",
       "try { BigInt.asUintN(2 ** 20 + 1, BigInt(-1)) } catch (e) { e.message }",
       "Maximum BigInt size exceeded"},
      {"asUintN huge bits", "BigInt.asUintN(2 ** 53 - 1, BigInt(5))", "5n"},
      {"asUintN bad index", "try { BigInt.asUintN(-1, BigInt(5)) } catch (e) { e.name }",
       "RangeError"},
  });
}

TEST(BuiltinBigInt, ToString) {
  checkScripts({
      {"radix 16", "BigInt(255).toString(16)", "ff"},
      {"radix 2 negative", "BigInt(-255).toString(2)", "-11111111"},
      {"radix 36 multiword", "BigInt('1267650600228229401496703205376').toString(36)",
       "3ewfdnca0n6ld1ggvfgg"},
      {"radix 7 negative", "BigInt('-1267650600228229401496703205376').toString(7)",
       "-322653455556104044451560330542514132"},
      {"zero", "BigInt(0).toString(3)", "0"},
      {"radix 37", "try { BigInt(1).toString(37) } catch (e) { e.message }",
       "toString() radix must be between 2 and 36"},
      {"this of another type", "try { BigInt.prototype.toString.call(1) } catch (e) { e.message }",
       "BigInt.prototype.toString requires that 'this' be a BigInt"},
  });
}

TEST(UpperExpansions, Table) {
  EXPECT_EQ(kUpperExpansions.size(), 102u);
  EXPECT_EQ(upperExpansion(0x00DF), "SS");
  EXPECT_EQ(upperExpansion(0xFB03), "FFI");
  EXPECT_EQ(upperExpansion(0x0149), "\u02BCN");
  EXPECT_EQ(upperExpansion(0x1F80), "\u1F08\u0399");
  EXPECT_TRUE(upperExpansion('a').empty());
  EXPECT_TRUE(upperExpansion(0x10FFFF).empty());
}

}  // namespace
}  // namespace zolt::engine
