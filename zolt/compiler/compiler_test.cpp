#include <gtest/gtest.h>

#include "zolt/compiler/compiler_testing.h"

using namespace zolt::compiler::testing;

TEST(Compiler, Smoke) {
  const char* src = R"(
var a = 1, b = 2;
function f(x, y) { var s = 0; for (let i = 0; i < x; i++) { s += i * y; } return s; }
let o = {a: 1, b: [1, 2, 3], c: `x${a}y`};
if (a < b && typeof c === "undefined") f(a, b); else o.a = o.b[0];
)";
  auto r = compileSource(src, false);
  ASSERT_TRUE(r) << errorText(r.error());
  std::cout << listing(**r);
  auto st = verifyAll(**r);
  EXPECT_TRUE(st) << st.error().message();
}
