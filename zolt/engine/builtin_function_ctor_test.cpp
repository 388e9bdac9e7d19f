// The Function constructor: parameters and body from its arguments' strings, compiled at run time
// under the realm's limits, with the prototype taken from new.target.
#include <gtest/gtest.h>

#include <string>

#include "zolt/engine/testrun.h"

namespace zolt::engine {
namespace {

// A script's completion (or error) in a fresh realm with the compiler installed and a global `gc`.
std::string fnctorRun(const std::string& src, const std::function<void(Realm&)>& setup = {}) {
  testrun::InstallCompiler();
  return testrun::Run(Dispatch::Threaded, src, [&](Realm& realm) {
    testrun::AddCollectGlobal(realm);
    if (setup) setup(realm);
  });
}

struct FnctorCase {
  const char* name;
  const char* src;
  const char* want;
};

void fnctorCheck(std::initializer_list<FnctorCase> cases,
                 const std::function<void(Realm&)>& setup = {}) {
  for (const FnctorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fnctorRun(c.src, setup), c.want) << c.src;
  }
}

TEST(FunctionConstructor, BuildsFunctionsFromText) {
  fnctorCheck({
      {"no arguments", "var f = new Function(); typeof f + ',' + f() + ',' + f.length + ',' + f.name",
       "function,undefined,0,anonymous"},
      {"parameters joined by one comma", "Function('a', 'b', 'return a+b').toString()",
       "function anonymous(a,b\n) {\nreturn a+b\n}"},
      {"called and constructed alike", "Function('a', 'b', 'return a+b')(2, 3) + new Function('return 4')()",
       "9"},
      {"several parameters in one string", "Function('a, b = 2', 'return a * b')(3)", "6"},
      {"runs in the global scope",
       "var x = 'global'; function g() { var x = 'local'; return Function('return x')(); } g()",
       "global"},
      {"sloppy this is the global object", "Function('return this')() === this", "true"},
      {"a constructor with its own prototype object",
       "var F = new Function('v', 'this.v = v'); F.prototype.w = 4; var o = new F(3); o.v + ':' + o.w",
       "3:4"},
      {"the same text gives new functions", "var a = Function('return 1'), b = Function('return 1'); (a !== b) + ':' + (a() + b())",
       "true:2"},
      {"the constructor itself",
       "Function.length + ':' + Function.name + ':' + (Function.prototype.constructor === Function)",
       "1:Function:true"},
  });
}

TEST(FunctionConstructor, ArgumentsAndErrors) {
  fnctorCheck({
      {"arguments converted in order, the first failure ends it",
       "var log = ''; try { Function({toString() { log += 'a'; return 'p'; }}, {toString() { log += 'b'; throw 1; }}, "
       "{toString() { log += 'c'; return ''; }}); } catch (e) { log + e }",
       "ab1"},
      {"syntax error in the body", "try { Function('return +'); } catch (e) { e.name }", "SyntaxError"},
      {"parameters may not close the list", "try { Function('a) {', '}'); } catch (e) { e.name }",
       "SyntaxError"},
      {"body may not end the function", "try { Function('}; function g() {'); } catch (e) { e.name }",
       "SyntaxError"},
  });
}

TEST(FunctionConstructor, PrototypeFromNewTarget) {
  // construct(C, text, newTarget) constructs C with the one argument and that new.target.
  const auto withConstruct = [](Realm& realm) {
    auto fn = NewNativeFunction(
        realm,
        [](Realm& r, Value, std::span<const Value> args) {
          const Value arg[] = {object::Arg(args, 1)};
          return Construct(r, object::Arg(args, 0), arg, object::Arg(args, 2));
        },
        "construct", 3);
    if (fn) (void)realm.SetGlobal("construct", *fn);
  };
  fnctorCheck({
      {"new.target's prototype",
       "function N() {} N.prototype.mark = 'N'; var f = construct(Function, 'return 7', N); f.mark + ':' + typeof f.call + ':' + f()",
       "N:undefined:7"},
      {"a new.target whose prototype is not an object",
       "function N() {} N.prototype = 1; var f = construct(Function, 'return 1', N); f.call === Function.prototype.call",
       "true"},
  }, withConstruct);
}

TEST(FunctionConstructor, GeneratorFunctionBuildsGenerators) {
  fnctorCheck({
      {"called", "var GF = Object.getPrototypeOf(function* () {}).constructor;"
                 " var g = GF('a', 'yield a; yield a + 1;'); [...g(1)].join() + ',' + g.name + ',' + g.length",
       "1,2,anonymous,1"},
      {"constructed, with its own prototype chain",
       "var GF = Object.getPrototypeOf(function* () {}).constructor; var g = new GF('yield 3');"
       " (Object.getPrototypeOf(g) === GF.prototype) + ',' + (Object.getPrototypeOf(g.prototype) === GF.prototype.prototype) + ',' + g().next().value",
       "true,true,3"},
      {"subclassed", "var GF = Object.getPrototypeOf(function* () {}).constructor; class My extends GF {}"
                     " var g = new My('yield 4'); (g instanceof My) + ',' + g().next().value",
       "true,4"},
      {"a syntax error in the body", "var GF = Object.getPrototypeOf(function* () {}).constructor;"
                                     " try { GF('yield ='); } catch (e) { e.name }",
       "SyntaxError"},
  });
}

TEST(FunctionConstructor, LimitsAndCollection) {
  const auto ten = [](Realm& r) { r.SetMaxDynamicSource(10); };
  fnctorCheck({
      {"the joining comma counts", "try { Function('aaaaa', 'bbbbb', ''); } catch (e) { e.message }",
       "Source text of 11 code units is longer than the 10 bytes this realm compiles at run time "
       "(MaxDynamicSource)"},
      {"at the limit", "Function('aaaa', 'bbbbb', '').length", "2"},
      {"bytes after code units", "try { Function('\\u20ac\\u20ac\\u20ac\\u20ac'); } catch (e) { e.message }",
       "Source text of 12 bytes is longer than the 10 this realm compiles at run time "
       "(MaxDynamicSource)"},
  }, ten);
  fnctorCheck({
      {"disabled run-time code", "try { Function('return 1'); } catch (e) { e.name + ': ' + e.message }",
       "EvalError: code generation from strings is disabled for this realm (DisableDynamicCode)"},
  }, [](Realm& r) { r.SetDynamicCodeDisabled(true); });
  fnctorCheck({
      {"cached units across collections",
       "var a = Function('n', 'return n + 1'); gc(); var r = a(1); a = null; gc(); "
       "var b = Function('n', 'return n + 1'); gc(); r + b(2)",
       "5"},
  });
}

}  // namespace
}  // namespace zolt::engine
