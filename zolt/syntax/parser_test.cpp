#include "zolt/syntax/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "base/thread.h"
#include "zolt/syntax/parse_testing.h"
#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax {
namespace {

using namespace testing;

TEST(Parser, DirectivesAndStrictMode) {
  const Case cases[] = {
      {"'use strict'; with (a) b", "1:15: Strict mode code may not include a with statement"},
      {"\"use strict\"; 010", "1:15: Octal literals are not allowed in strict mode."},
      {"'use\\x20strict'; with (a) b", kOk,
       "1:18: Strict mode code may not include a with statement"},
      {"'use strict'.length; with (a) b", kOk,
       "1:22: Strict mode code may not include a with statement"},
      {"\"\\01\"; \"use strict\";", "1:2: Octal escape sequences are not allowed in strict mode."},
      {"function f(a = 1) { 'use strict' }",
       "1:21: Illegal 'use strict' directive in function with non-simple parameter list"},
      {"function f(a, a) { 'use strict' }",
       "1:15: Duplicate parameter name not allowed in this context"},
      {"function eval() { 'use strict' }", "1:10: Unexpected eval or arguments in strict mode"},
      {"function f() { 'use strict' } 010", kOk,
       "1:31: Octal literals are not allowed in strict mode."},
      {"class A {} 010", kOk, "1:12: Octal literals are not allowed in strict mode."},
  };
  checkAll(cases);
}

TEST(Parser, Statements) {
  const Case cases[] = {
      {"let = 1", kOk, "1:5: Unexpected token '='"},
      {"let\nx = 1", kOk},
      {"if (a) let\nx = 1", kOk,
       "1:8: Lexical declaration cannot appear in a single-statement context"},
      {"if (a) let [x] = y",
       "1:8: Lexical declaration cannot appear in a single-statement context"},
      {"for (let in o);", kOk, "1:10: Unexpected token 'in'"},
      {"for (let.x of o);", "1:6: The left-hand side of a for-of loop may not be 'let'.",
       "1:9: Unexpected token '.'"},
      {"for (var x = 1 in o);", kOk,
       "1:6: for-in loop variable declaration may not have an initializer."},
      {"for (let a, b of o);",
       "1:6: Invalid left-hand side in for-of loop: Must have a single binding."},
      {"for (const x;;);", "1:12: Missing initializer in const declaration"},
      {"async function f() { for await (x in o); }", "1:22: for await is only valid with of"},
      {"async function f() { for await (;;); }", "1:22: for await is only valid with of"},
      {"async function f() { for await (async of o); }", kOk},
      {"do x; while (a) y", kOk},
      {"a: b: while (1) { continue a; }", kOk},
      {"a: { continue a; }",
       "1:15: Illegal continue statement: 'a' does not denote an iteration "
       "statement"},
      {"a: a: ;", "1:4: Label 'a' has already been declared"},
      {"a: { function f() { break a; } }", "1:27: Undefined label 'a'"},
      {"while (1) { break\nfoo }", kOk},
      {"break", "1:1: Illegal break statement"},
      {"continue", "1:1: Illegal continue statement: no surrounding iteration statement"},
      {"if (a) function f() {}", kOk,
       "1:8: In strict mode code, functions can only be declared at top level or inside a block."},
      {"while (a) function f() {}",
       "1:11: In non-strict mode code, functions can only be declared at top level, inside a "
       "block, or as the body of an if statement.",
       "1:11: In strict mode code, functions can only be declared at top level or inside a "
       "block."},
      {"if (a) L: function f() {}",
       "1:11: In non-strict mode code, functions can only be declared at top level, inside a "
       "block, or as the body of an if statement.",
       "1:11: In strict mode code, functions can only be declared at top level or inside a block."},
      {"if (a) function* g() {}",
       "1:8: Generators can only be declared at the top level or inside a block.",
       "1:8: In strict mode code, functions can only be declared at top level or inside a block."},
      {"if (a) async function f() {}",
       "1:8: Async functions can only be declared at the top level or inside a block."},
      {"return", "1:1: Illegal return statement"},
      {"throw\nx", "2:1: Illegal newline after throw"},
      {"try {}", "1:7: Missing catch or finally after try"},
      {"try {} x", "1:8: Missing catch or finally after try"},
      {"try {} catch {} finally {}", kOk},
      {"switch (a) { default: default: }",
       "1:23: More than one default clause in switch statement"},
      {"switch (a) { case 1: break; case 2: }", kOk},
      {"const x;", "1:7: Missing initializer in const declaration"},
      {"var [a];", "1:5: Missing initializer in destructuring declaration"},
      {"if (a) const x = 1;",
       "1:8: Lexical declaration cannot appear in a single-statement context"},
      {"if (a) class C {}", "1:8: Unexpected token 'class'"},
      {"{ export {} }", "1:3: 'import' and 'export' may only appear at the top level"},
      {"{ import x from 'm' }", "1:3: 'import' and 'export' may only appear at the top level"},
      {"export {}", "1:1: Unexpected token 'export'", kOk},
      {"import x from 'm'", "1:1: Cannot use import statement outside a module", kOk},
      {"let let = 1", "1:5: let is disallowed as a lexically bound name"},
      {"a\n++b", kOk},
      {"x = 1 y = 2", "1:7: Unexpected identifier 'y'"},
  };
  checkAll(cases);
}

TEST(Parser, NestingLimit) {
  std::string limit = std::string(10000, '{') + std::string(10000, '}');
  EXPECT_EQ(outcome(limit, false), kOk);
  std::string deep = std::string(10001, '{') + std::string(10001, '}');
  EXPECT_EQ(outcome(deep, false), "1:10001: Nesting too deep (the parser allows 10000 levels)");
  std::string power = "2";
  for (int i = 0; i < 200000; i++) power += "**2";
  EXPECT_NE(outcome(power, false).find("Nesting too deep"), std::string::npos);
}

// Every nesting shape either parses and resolves or fails with the nesting error; none may
// run the thread out of stack, whatever the size of the frames of the build.
TEST(Parser, DeepShapesFailCleanly) {
  struct Shape {
    const char* open;
    const char* close;
  };
  const Shape shapes[] = {
      {"[", "]"},      {"x = {a: ", "}"},         {"f(", ")"},      {"(", ")"},
      {"`${", "}`"},   {"function f(){", "}"},    {"a ? b : ", ""}, {"- ", "1"},
      {"() => ", "0"}, {"class C { m() {", "}}"}, {"if (a) ", ";"}, {"new ", "x"},
  };
  for (const Shape& shape : shapes) {
    for (int levels : {500, 10001}) {
      std::string text;
      for (int i = 0; i < levels; i++) text += shape.open;
      text += "0";
      for (int i = 0; i < levels; i++) text += shape.close;
      SCOPED_TRACE(std::string(shape.open) + " x " + std::to_string(levels));
      std::string got = outcome(text, false);
      if (levels == 500) {
        EXPECT_EQ(got.find("Nesting too deep"), std::string::npos) << got;
      } else {
        EXPECT_NE(got.find("Nesting too deep"), std::string::npos) << got;
      }
    }
  }
}

// Deeply nested labels are looked up by name, not by a scan of every enclosing label.
TEST(Parser, DeepLabelNests) {
  std::string chain;
  for (int i = 0; i < 5000; i++) chain += "a" + std::to_string(i) + ": ";
  EXPECT_EQ(outcome(chain + "{ break a0; }", false), kOk);
  EXPECT_NE(outcome(chain + "a2: ;", false).find("Label 'a2' has already been declared"),
            std::string::npos);
  // Inside a function the outer labels are out of reach, and their names free again.
  EXPECT_EQ(outcome(chain + "(function () { a0: for (;;) continue a0; });", false), kOk);
  EXPECT_NE(outcome(chain + "(function () { break a1; });", false).find("Undefined label 'a1'"),
            std::string::npos);
  // A label that ends frees its name for a sibling.
  EXPECT_EQ(outcome("a: ; a: b: { break a; }", false), kOk);
}

// Runs fn on a new thread with a 1 MiB stack, as a host thread of a small-stack caller.
void OnSmallStack(const std::function<void()>& fn) {
  auto thread = base::StartThread(std::size_t(1) << 20, [&] { fn(); });
  ASSERT_TRUE(thread.has_value());
  thread->Join();
}

// A small-stack caller gets the parse run where the nesting limit fits; the parser's own floor
// stops a parse that does run on a small stack with an error, never a crash.
TEST(Parser, SmallStackCallersNeverCrash) {
  for (int levels : {100, 4000, 20000}) {
    SCOPED_TRACE(levels);
    const std::string text = std::string(levels, '[') + std::string(levels, ']');
    std::string got;
    OnSmallStack([&] { got = outcome(text, false); });
    if (levels == 100) {
      EXPECT_EQ(got, kOk);
    } else if (levels == 20000) {
      EXPECT_NE(got.find("Nesting too deep"), std::string::npos) << got;
    }
    std::string inline_;
    OnSmallStack([&] {
      File file("t.js", std::make_shared<const std::string>(text));
      Arena arena;
      StopFunc none;
      Parser p(&file, &arena, &none, false);
      try {
        p.parseProgram(arena.New<Script>());
        inline_ = kOk;
      } catch (const Bailout&) {
        inline_ = p.context().err->Error();
      }
    });
    // Sanitizer frames are large enough that even modest nesting reaches the floor inline.
    if (inline_ != kOk) {
      EXPECT_NE(inline_.find("Nesting too deep (the parser's stack is exhausted)"),
                std::string::npos)
          << inline_;
    }
    if (levels == 20000) {
      EXPECT_NE(inline_, kOk);
    }
  }
}

TEST(Parser, ParsesInlineWhenTheThreadHasTheStack) {
  // Parses on a thread with the stack a parse needs run on that thread.
  std::thread::id ranOn;
  auto thread = base::StartThread(kParserStackBytes + (std::size_t(2) << 20), [&] {
    EXPECT_TRUE(HasStack(kParserStackBytes));
    auto r = RunWithStack(kParserStackBytes, [&] { ranOn = std::this_thread::get_id(); });
    EXPECT_TRUE(r.has_value());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(outcome("x = [[1]]", false), kOk);
  });
  ASSERT_TRUE(thread.has_value());
  thread->Join();
}

TEST(Parser, StopFunction) {
  base::Error stopErr = base::New("deadline exceeded");
  int calls = 0;
  auto r =
      ParseScript("t.js", std::make_shared<const std::string>("x; y;"), false, false, false, [&] {
        calls++;
        return stopErr;
      });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().same(stopErr));
  EXPECT_EQ(calls, 1);
  // A stop function that never fires is polled once per 1024 statements of a list, by the
  // parser and again by the scope resolver.
  std::string many;
  for (int i = 0; i < 3000; i++) many += "x;";
  calls = 0;
  auto ok =
      ParseScript("t.js", std::make_shared<const std::string>(many), false, false, false, [&] {
        calls++;
        return base::Error();
      });
  ASSERT_TRUE(ok);
  EXPECT_EQ(calls, 6);
}

TEST(Parser, ErrorValue) {
  auto r = ParseScript("widget.js", "x;\ny;\nz = 'abc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "widget.js:3:5: SyntaxError: Unterminated string constant");
  const SyntaxError* se = base::As<SyntaxError>(r.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Pos, 10);
  EXPECT_EQ(se->Name, "widget.js");
}

}  // namespace
}  // namespace zolt::syntax
