// Function.prototype apply, call, bind and toString, bound functions and the restricted
// accessor.
#include "zolt/engine/builtin_function.h"

#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinFunction, ApplyAndCall) {
  checkScripts({
      {"apply with a list",
       "function f(a, b) { return this.v + a + b; }\nf.apply({v: 1}, {length: 2, 0: 2, 1: 3})",
       "6"},
      {"apply with null", "function f(a) { return typeof a; }\nf.apply(null, null)", "undefined"},
      {"apply with a number list",
       "function f() {}\ntry { f.apply(null, 1); } catch (e) { e.name }", "TypeError"},
      {"apply on a plain object", "try { parseInt.apply.call({}); } catch (e) { e.message }",
       "Function.prototype.apply was called on [object Object], which is not a function"},
      {"apply on a string", "try { parseInt.apply.call('s'); } catch (e) { e.message }",
       "Function.prototype.apply was called on \"s\", which is not a function"},
      {"call", "function f(a, b) { return this.v * a - b; }\nf.call({v: 3}, 2, 1)", "5"},
      {"call on a non-function", "try { parseInt.call.call(1); } catch (e) { e.message }",
       "Function.prototype.call was called on 1, which is not a function"},
  });
}

TEST(BuiltinFunction, Bind) {
  checkScripts({
      {"bound this and arguments",
       "function f(a, b, c) { return this.v + a + b + c; }\nvar g = f.bind({v: 1}, 2, 3);\ng(4)",
       "10"},
      {"native target's name and length",
       "var g = parseInt.bind(null, '7'); g.name + ':' + g.length + ':' + g(8)",
       "bound parseInt:1:7"},
      {"bind on a non-function", "try { parseInt.bind.call({}); } catch (e) { e.message }",
       "Bind must be called on a function"},
      {"length of an infinite target",
       "var f = parseInt.bind(null); f.length = 1; var g = parseInt.bind(null, 1, 2, 3); g.length",
       "0"},
      {"bound of bound", "var g = parseInt.bind(null).bind(null, '11'); g.name + ':' + g(2)",
       "bound bound parseInt:3"},
      {"construct through a bound function",
       "function P(a, b) { this.s = a + b; }\nvar B = P.bind({ignored: 1}, 'x');\nnew B('y').s",
       "xy"},
      {"bound arrow is not a constructor",
       "var B = (() => 1).bind(null);\ntry { new B(); } catch (e) { e.name }", "TypeError"},
  });
}

TEST(BuiltinFunction, ToString) {
  checkScripts({
      {"script function keeps its text", "function f ( a ) { /* c */ return a; }\nf.toString()",
       "function f ( a ) { /* c */ return a; }"},
      {"native function", "parseInt.toString()", "function parseInt() { [native code] }"},
      {"bound function", "parseInt.bind(null).toString()", "function () { [native code] }"},
      {"a thrown function shows its source to the host", "throw function f( ) {}",
       "throw function f( ) {}"},
      {"non-function this", "try { parseInt.toString.call({}); } catch (e) { e.message }",
       "Function.prototype.toString requires that 'this' be a Function"},
  });
}

TEST(BuiltinFunction, NativeName) {
  struct Case {
    std::u16string in, want;
  };
  const Case cases[] = {
      {u"max", u"max"},
      {u"", u""},
      {u"a-b", u"[\"a-b\"]"},
      {u"get a b", u"get [\"a b\"]"},
      {u"get x", u"get x"},
      {u"[Symbol.iterator]", u"[Symbol.iterator]"},
      {u"q\"\n", u"[\"q\\\"\\n\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(nativeName(c.in), c.want);
}

TEST(BuiltinFunction, RestrictedAccessor) {
  checkScripts({
      {"reading caller", "try { parseInt.caller; } catch (e) { e.name }", "TypeError"},
      {"writing arguments", "try { parseInt.arguments = 1; } catch (e) { e.message }",
       "'caller', 'callee', and 'arguments' properties may not be accessed on strict mode "
       "functions "
       "or the arguments objects for calls to them"},
  });
}

}  // namespace
}  // namespace zolt::engine
