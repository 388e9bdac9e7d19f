// BigInt values in running code: literals made per realm from the shared metadata and kept by
// the collector, and every operator on BigInts with its errors.
#include <gtest/gtest.h>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/testrun.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(InterpBigInt, Literals) {
  testrun::InstallCompiler();
  const testing::ScriptCase cases[] = {
      {"decimal", "12345678901234567890123n", "12345678901234567890123n"},
      {"hexadecimal", "0xffn + 0b101n + 0o17n", "275n"},
      {"beyond 64 bits", "0x1_0000_0000_0000_0000n.toString()", "18446744073709551616"},
      {"zero", "String([typeof 0n, 0n ? 1 : 2, -0n])", "bigint,2,0"},
      {"in a loop", "var s = 0n; for (var i = 0; i < 100; i++) s += 3n; s", "300n"},
      {"kept across collections",
       "function f() { return 98765432109876543210n; } var first = f(); var ok = true;"
       "for (var i = 0; i < 20; i++) { gc(); ok = ok && f() === 98765432109876543210n; }"
       "ok && first + 0n === f()",
       "true"},
      {"in eval, twice", "eval('7n ** 30n') === eval('7n ** 30n') && (gc(), eval('7n ** 30n'))",
       "22539340290692258087863249n"},
      {"in a dynamic function", "var g = Function('return 5n * 555555555555555555555n'); gc(); g()",
       "2777777777777777777775n"},
      {"as a property key", "({1n: 'a'})[1]", "a"},
  };
  for (const Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    for (const testing::ScriptCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(testrun::Run(d, c.src, testrun::AddCollectGlobal), c.want) << c.src;
    }
  }
}

// One compiled script, run in two realms of two heaps with collections between: each realm
// makes its own value of the literal from the process-wide metadata.
TEST(InterpBigInt, LiteralsPerRealm) {
  auto th = base::StartThread(base::kLargeStack, [] {
    auto compiled = compiler::testing::compileSource(
        "var big = 340282366920938463463374607431768211457n; String(big * 2n)", false);
    ASSERT_TRUE(compiled) << compiled.error().message();
    gc::Heap heapA, heapB;
    auto a = NewRealmWith(heapA);
    auto b = NewRealmWith(heapB);
    ASSERT_TRUE(a && b);
    for (int round = 0; round < 3; round++) {
      for (auto* pair : {&a, &b}) {
        Realm& realm = ***pair;
        auto r = RunScript(realm, *compiled);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(ValueText(realm, *r), "680564733841876926926749214863536422914");
      }
      heapA.Collect();
      heapB.Collect();
    }
  });
  ASSERT_TRUE(th);
  th->Join();
}

TEST(InterpBigInt, Operators) {
  checkScripts({
      {"add sub mul", "String([2n ** 64n + 1n, 5n - 7n, -(2n ** 62n) * 2n, 2n ** 62n * 4n])",
       "18446744073709551617,-2,-9223372036854775808,18446744073709551616"},
      {"div and mod truncate",
       "String([7n / -2n, -7n % 2n, -(2n ** 63n) / -1n, -(2n ** 63n) % -1n])",
       "-3,-1,9223372036854775808,0"},
      {"bitwise", "String([-1n & 2n ** 70n, -1n | 5n, -6n ^ 3n, ~0n, ~(2n ** 64n)])",
       "1180591620717411303424,-1,-7,-1,-18446744073709551617"},
      {"shifts",
       "String([-5n >> 1n, -5n >> 1000n, 5n >> 1000n, 5n << -1n, 5n >> -1n, 0n << 2n ** 100n])",
       "-3,-1,0,2,10,0"},
      {"powers",
       "String([0n ** 0n, (-1n) ** (2n ** 100n + 1n), (2n ** 1048575n).toString(16).length])",
       "1,-1,262144"},
      {"unary minus", "String([-(-(2n ** 63n)), -0n === 0n])", "9223372036854775808,true"},
      {"increment and decrement",
       "var x = 2n ** 64n - 1n, y = x++, z = -(2n ** 63n); z--; String([y, x, ++x, --x, z])",
       "18446744073709551615,18446744073709551616,18446744073709551617,18446744073709551616,"
       "-9223372036854775809"},
      {"compound assignment", "var c = 10n; c *= 3n; c -= 1n; c **= 2n; c %= 100n; c <<= 4n; c",
       "656n"},
      {"comparisons with numbers and strings",
       "String([1n < 1.5, 2n > 1.5, 2n ** 64n > 1e19, 1n == 1, 1n == '1', 10n > '9', '0x10' == 16n,"
       " 1n < NaN, 1n === 1, 2n ** 53n + 1n == 2 ** 53])",
       "true,true,true,true,true,true,true,false,false,false"},
      {"strict equality by value", "String([10n ** 20n === 10n ** 20n, 1n !== 1n])", "true,false"},
      {"concatenation", "'x' + 12n + 'y'", "x12y"},
  });
}

TEST(InterpBigInt, Errors) {
  auto msg = [](const char* expr) {
    return std::string("try { ") + expr + " } catch (e) { e.name + ': ' + e.message }";
  };
  const std::string mix = "TypeError: Cannot mix BigInt and other types, use explicit conversions";
  const std::string size = "RangeError: Maximum BigInt size exceeded";
  struct Case {
    const char* expr;
    std::string want;
  } cases[] = {
      {"1n + 1", mix},
      {"1 * 1n", mix},
      {"var a = 1n; a += 1;", mix},
      {"1n | 1", mix},
      {"1n >>> 0n", "TypeError: BigInts have no unsigned right shift, use >> instead"},
      {"1n >>> 0", mix},
      {"+1n", "TypeError: Cannot convert a BigInt value to a number"},
      {"1n / 0n", "RangeError: Division by zero"},
      {"1n % 0n", "RangeError: Division by zero"},
      {"2n ** -1n", "RangeError: Exponent must be non-negative"},
      {"2n ** 1048576n", size},
      {"1n << 1048576n", size},
      {"var m = (1n << 1048575n) * 2n - 1n; m++;", size},
      {"Math.abs(1n)", "TypeError: Cannot convert a BigInt value to a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(testing::runScriptText(msg(c.expr)), c.want);
  }
}

// An interrupt requested while straight-line code runs reaches the long BigInt operations, which
// poll it as they go instead of running to the end.
TEST(InterpBigInt, LongOperationsSeeTheInterrupt) {
  const auto setup = [](Realm& realm) {
    auto fn = NewNativeFunction(
        realm,
        [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
          r.Interrupt();
          return object::Undefined();
        },
        "interrupt", 0);
    if (fn) (void)realm.SetGlobal("interrupt", *fn);
  };
  for (const char* op : {"x * x", "x ** 2n", "'' + x", "String(x)", "x.toString()", "`${x}`",
                         "x % (x >> 200000n)"}) {
    SCOPED_TRACE(op);
    const std::string src =
        std::string("var x = (1n << 500000n) - 12345n; interrupt(); var y = ") + op + "; 'done'";
    EXPECT_EQ(testrun::Run(Dispatch::Threaded, src, setup), "error interrupted");
  }
}

}  // namespace
}  // namespace zolt::engine
