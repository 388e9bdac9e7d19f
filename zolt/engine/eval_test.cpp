// Code compiled while a realm runs: direct and indirect eval, `with`, resolved global stores,
// the run-time source limits and EvalScript, through both dispatch forms.
#include <gtest/gtest.h>

#include <string>

#include "zolt/compiler/compiler.h"
#include "zolt/engine/testrun.h"

namespace zolt::engine {
namespace {

// A script's completion (or error) in a fresh realm with a global `gc`.
std::string evalRun(Dispatch dispatch, const std::string& src,
                    const std::function<void(Realm&)>& setup = {}) {
  testrun::InstallCompiler();
  return testrun::Run(dispatch, src, [&](Realm& realm) {
    testrun::AddCollectGlobal(realm);
    if (setup) setup(realm);
  });
}

struct EvalCase {
  const char* name;
  const char* src;
  const char* want;
};

class EvalTable : public ::testing::TestWithParam<Dispatch> {};

void evalCheck(Dispatch d, std::initializer_list<EvalCase> cases) {
  for (const EvalCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evalRun(d, c.src), c.want) << c.src;
  }
}

TEST_P(EvalTable, DirectAndIndirectEval) {
  evalCheck(GetParam(), {
      {"global var", "var x = 1; eval('x + 1')", "2"},
      {"top-level let", "let lx = 5; eval('lx * 2')", "10"},
      {"block let seen by direct eval", "var r; { let b = 'block'; r = eval('b'); } r", "block"},
      {"indirect eval sees the global", "var v = 'global'; { let v = 'local'; (0, eval)('v'); }",
       "global"},
      {"not a string", "eval(5)", "5"},
      {"no argument", "typeof eval()", "undefined"},
      {"completion value", "eval('1; 2; if (true) { 3; }')", "3"},
      {"function declared by eval", "eval('function h() { return 42; }'); h()", "42"},
      {"eval var is configurable", "eval('var ev = 1'); delete ev + ',' + typeof ev", "true,undefined"},
      {"script var is not", "var sv = 1; delete sv", "false"},
      {"strict eval keeps its vars", "eval('\"use strict\"; var inner = 1'); typeof inner",
       "undefined"},
      {"syntax error", "try { eval('a b'); } catch (e) { e.name + ': ' + e.message }",
       "SyntaxError: Unexpected identifier 'b'"},
      {"same text in a loop", "var s = 0; for (var i = 0; i < 5; i++) s += eval('i * 2'); s", "20"},
      {"lexical conflict", "let taken = 1; try { eval('var taken'); } catch (e) { e.name }",
       "SyntaxError"},
      {"another function named eval",
       "eval = function (s) { return 'other ' + s; }; eval('1 + 1')", "other 1 + 1"},
      {"this of indirect eval", "(0, eval)('this') === this", "true"},
      // A var made by eval in an inner function shadows the outer function's binding, inside the
      // eval text too; a reference resolved before the eval ran keeps its binding.
      {"eval var shadows an outer function's var",
       "function g() { var y = 1; var r = (function () { eval('var y = 2; y++'); return y; })(); return r + ',' + y; } g()",
       "3,1"},
      {"reference resolved before the eval",
       "function g() { var x = 1; var inner = (function () { x ^= (eval('var x = 2'), 4); return x; })(); return inner + ',' + x; } g()",
       "2,5"},
      // The frame goes on in place after an eval that moved the value stack and grew the frame
      // array (deep recursion inside the eval text): registers, environment and coerced this.
      {"frame continues after the eval moved the stack",
       "function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); }"
       "function f(a, b) { var t = this; var x = a + b; var r = eval('var z = x * 2; deep(3000) + x');"
       "  return [t === globalThis, typeof this, x, r, z, a, b].join(); }"
       "f(1, 2) + ';' + f.call(7, 3, 4)",
       "true,object,3,3003,6,1,2;false,object,7,3007,14,3,4"},
  });
}

TEST_P(EvalTable, UnitsAndTheirCachesOutliveCollections) {
  evalCheck(GetParam(), {
      {"distinct texts with property caches",
       "var s = 0; var o = {p: 1};"
       "for (var i = 0; i < 200; i++) { s += eval('(function (q) { return q.p + ' + i + '; })')(o);"
       "  if (i % 50 === 0) gc(); } s",
       "20100"},
      {"closure kept across a collection",
       "var f = eval('(function () { var o = {k: 3}; return function () { return o.k; }; })()');"
       "gc(); for (var i = 0; i < 20; i++) eval('({t' + i + ': i})'); gc(); f() + f()",
       "6"},
  });
}

// Code built at run time may hold lone surrogates: in string, template and regular-expression
// literals and in comments they stay themselves; anywhere else the code is a SyntaxError.
TEST_P(EvalTable, LoneSurrogatesInRunTimeCode) {
  evalCheck(GetParam(), {
      {"string literal", "var s = eval('\"a\\uD800b\"'); s.length + ',' + s.charCodeAt(1).toString(16)",
       "3,d800"},
      {"trail then lead stay apart", "eval(\"'\\uDC00\\uD800'\").split('').map(function (c) {"
       " return c.charCodeAt(0).toString(16); }).join()",
       "dc00,d800"},
      {"joined halves make a pair", "eval(\"'\\uD83D' + '\\uDE00'\").codePointAt(0).toString(16)",
       "1f600"},
      {"template literal", "var t = eval('`\\uDBFF`'); t.length + ',' + t.charCodeAt(0).toString(16)",
       "1,dbff"},
      {"raw template text", "eval('String.raw`x\\uDC01`').charCodeAt(1).toString(16)", "dc01"},
      {"regexp literal source", "var r = eval('/a\\\\\\uD800/'); r.source === 'a\\\\\\uD800' && r.test('a\\uD800')",
       "true"},
      {"comment", "eval('1 /* \\uD800 */ + 1')", "2"},
      {"outside a literal", "try { eval('var a\\uD800 = 1'); 'parsed' } catch (e) { e.name }",
       "SyntaxError"},
      {"group name", "try { eval('/(?<a\\uD801>.)/'); 'parsed' } catch (e) { e.name }",
       "SyntaxError"},
      {"Function body and its source text",
       "var f = Function('return \"\\uDFFF\"'); f().charCodeAt(0).toString(16) + ','"
       " + (f.toString().indexOf('\\uDFFF') > 0)",
       "dfff,true"},
      {"Function parameter default",
       "Function('a = \"\\uD800\"', 'return a')().charCodeAt(0).toString(16)", "d800"},
  });
}

TEST_P(EvalTable, WithAndResolvedGlobals) {
  evalCheck(GetParam(), {
      {"read and write through with",
       "var o = {p: 7}; var r; with (o) { r = p; p = 8; } r + ',' + o.p", "7,8"},
      {"names not on the object reach globals",
       "var g = 1; var o = {}; with (o) { g = 2; } g + ',' + ('g' in o)", "2,false"},
      {"deleted after resolution is re-created",
       "var o = {x: 1}; with (o) { x = (delete o.x, 2); } o.x", "2"},
      {"strict store to an undeclared name",
       "(function () { 'use strict'; try { undeclared = 1; } catch (e) { return e.name + ': ' + e.message; } })()",
       "ReferenceError: undeclared is not defined"},
      {"strict compound store to a name deleted meanwhile",
       "var G = this; eval('var q = 1');"
       "(function () { 'use strict'; try { q += (delete G.q, 1); return 'stored ' + q; }"
       " catch (e) { return e.name + ': ' + e.message; } })()",
       "ReferenceError: q is not defined"},
  });
}

INSTANTIATE_TEST_SUITE_P(Dispatch, EvalTable, ::testing::Values(Dispatch::Threaded, Dispatch::Switch),
                         [](const auto& info) {
                           return info.param == Dispatch::Threaded ? std::string("Threaded")
                                                                   : std::string("Switch");
                         });

TEST(EvalLimits, DisabledAndOversizedSource) {
  const auto disabled = [](Realm& r) { r.SetDynamicCodeDisabled(true); };
  EXPECT_EQ(evalRun(Dispatch::Threaded, "try { eval('1') } catch (e) { e.name + ': ' + e.message }", disabled),
            "EvalError: code generation from strings is disabled for this realm (DisableDynamicCode)");
  EXPECT_EQ(evalRun(Dispatch::Threaded, "eval(7)", disabled), "7");
  const auto ten = [](Realm& r) { r.SetMaxDynamicSource(10); };
  EXPECT_EQ(evalRun(Dispatch::Threaded, "eval('1+1+1+1+1')", ten), "5");
  EXPECT_EQ(evalRun(Dispatch::Threaded, "try { eval('1+1+1+1+1+1') } catch (e) { e.message }", ten),
            "Source text of 11 code units is longer than the 10 bytes this realm compiles at run time "
            "(MaxDynamicSource)");
  EXPECT_EQ(evalRun(Dispatch::Threaded,
                    "try { eval('\\u20ac\\u20ac\\u20ac\\u20ac') } catch (e) { e.message }", ten),
            "Source text of 12 bytes is longer than the 10 this realm compiles at run time "
            "(MaxDynamicSource)");
  const auto none = [](Realm& r) { r.SetMaxDynamicSource(-1); };
  EXPECT_EQ(evalRun(Dispatch::Threaded, "eval('1+1+1+1+1+1+1+1+1+1+1+1')", none), "12");
}

TEST(EvalLimits, RealmSettings) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  ASSERT_TRUE(realm);
  Realm& r = **realm;
  EXPECT_EQ(r.MaxDynamicSource(), 0x100000);
  EXPECT_FALSE(r.DynamicCodeDisabled());
  r.SetMaxDynamicSource(std::int64_t(1) << 40);
  EXPECT_EQ(r.MaxDynamicSource(), 2147483647);
  r.SetDynamicCodeDisabled(true);
  EXPECT_TRUE(r.DynamicCodeDisabled());
}

TEST(EvalScriptEntry, RunsTextAsAScriptOfTheRealm) {
  testrun::InstallCompiler();
  auto th = base::StartThread(base::kLargeStack, [] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    ASSERT_TRUE(realm);
    Realm& r = **realm;
    EXPECT_EQ(testrun::ResultText(r, EvalScript(r, "first", "var a = 2; let b = 3; a * b")), "6");
    EXPECT_EQ(testrun::ResultText(r, EvalScript(r, "second", "a + b")), "5");
    EXPECT_EQ(testrun::ResultText(r, EvalScript(r, "third", "let b = 1;")),
              "throw SyntaxError: Identifier 'b' has already been declared");
    EXPECT_EQ(testrun::ResultText(r, EvalScript(r, "fourth", "a b")),
              "throw SyntaxError: Unexpected identifier 'b'");
  });
  ASSERT_TRUE(th);
  th->Join();
}

}  // namespace
}  // namespace zolt::engine
