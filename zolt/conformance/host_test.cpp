// The conformance host: output of print, exit codes and error texts of one run.
#include "zolt/conformance/host.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zolt::conformance {
namespace {

struct HostCase {
  const char* name;
  const char* src;
  int code;
  const char* out;
  const char* err;  // a prefix of the error text
};

template <std::size_t N>
void hostCheck(const HostCase (&cases)[N], bool module) {
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_EQ(RunSource("t.js", c.src, module, out, err), c.code) << err.str();
    EXPECT_EQ(out.str(), c.out);
    EXPECT_TRUE(err.str().starts_with(c.err)) << err.str();
  }
}

TEST(Host, ScriptRuns) {
  const HostCase cases[] = {
      {"print", "print(1+2)", kExitOK, "3\n", ""},
      {"print several", "print('a', 1, true, undefined, null)", kExitOK, "a 1 true undefined null\n", ""},
      {"uncaught throw", "print(1); throw new_thing;", kExitException, "1\n",
       "ReferenceError: new_thing is not defined"},
      {"uncaught value", "throw 'boom'", kExitException, "", "boom"},
      {"syntax error", "let let = 1;", kExitSyntaxError, "", "t.js:1:"},
      {"early error", "let a; let a;", kExitSyntaxError, "", "t.js:1:"},
      {"deep recursion", "function r() { r(); } r();", kExitException, "",
       "RangeError: Maximum call stack size exceeded"},
      {"string bomb", "let a = 'x'; while (true) a = a + a;", kExitException, "",
       "RangeError: Invalid string length"},
      // print is a configurable property of the global object: a lexical binding may shadow it.
      {"lexical shadows a host global", "let print = 1;", 0, "", ""},
      {"$262", "print($262.global === this, $262.evalScript('var fromEval = 4; fromEval * 2'), fromEval); $262.gc();",
       0, "true 8 4\n", ""},
      {"$262.evalScript syntax error", "$262.evalScript('var = ;')", kExitSyntaxError, "", "SyntaxError"},
      {"$262.createRealm",
       "var other = $262.createRealm(); var g = other.global; var x = 'outer';"
       "other.evalScript('var x = \\'inner\\'; var only = 1;');"
       "print(g === this, g.eval === eval, g.eval('x'), eval('x'), typeof only, g.only);"
       "print(other.createRealm().global === g);",
       0, "false false inner outer undefined 1\nfalse\n", ""},
      {"eval", "var v = 2; print(eval('v * 3'), (0, eval)('typeof v'));", 0, "6 number\n", ""},
  };
  hostCheck(cases, false);
}

TEST(Host, ModuleRuns) {
  const HostCase cases[] = {
      {"print", "const x = 2; export { x }; print(x * 21);", kExitOK, "42\n", ""},
      {"throw", "export let y = 1; throw 'm';", kExitException, "", "m"},
      {"module syntax", "export default 1; export default 2;", kExitSyntaxError, "", "t.js:1:"},
      {"strict by default", "undeclaredInModule = 1;", kExitException, "",
       "ReferenceError: undeclaredInModule is not defined"},
  };
  hostCheck(cases, true);
}

TEST(Host, MemoryBombEndsTheRun) {
  std::ostringstream out, err;
  EXPECT_EQ(RunSource("t.js", "let c = null; while (true) { let p = c; c = () => p; }", false, out,
                      err, std::int64_t(64) << 20),
            kExitException);
  EXPECT_TRUE(err.str().starts_with("interrupted: memory limit exceeded")) << err.str();
}

TEST(Host, MissingFile) {
  std::ostringstream out, err;
  EXPECT_EQ(RunFile("/nonexistent/zolt/file.js", false, out, err), kExitSyntaxError);
  EXPECT_FALSE(err.str().empty());
}

}  // namespace
}  // namespace zolt::conformance
