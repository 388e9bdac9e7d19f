// Rest parameters, arguments objects (mapped and unmapped), kept arguments and class private
// elements run from script.
#include <gtest/gtest.h>

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/interp_args.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

std::string argsRun(const std::string& src) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource(src, false);
    if (!compiled) {
      out = "compile: " + compiled.error().message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{});
    if (!realm) {
      out = "realm: " + realm.error().message();
      return;
    }
    auto r = RunScript(**realm, *compiled);
    if (!r) {
      const Exception* ex = base::As<Exception>(r.error());
      out = ex != nullptr ? "throw " + ex->Error() : "error " + r.error().message();
      return;
    }
    out = ValueText(**realm, *r);
  });
  if (!th) return "thread: " + th.error().message();
  th->Join();
  return out;
}

struct ArgsCase {
  const char* name;
  const char* src;
  const char* want;
};

TEST(InterpArguments, Table) {
  const ArgsCase cases[] = {
      // Mapped (sloppy, simple parameters): lazy when no parameter is assigned.
      {"write through arguments", "function f(a) { arguments[0] = 2; return a; } f(1)", "2"},
      {"unpassed index not mapped", "function f(a) { arguments[0] = 2; return a; } f()",
       "undefined"},
      {"parameter write shows", "function f(a) { a = 3; return arguments[0]; } f(1)", "3"},
      {"explicit map both ways",
       "function f(a, b) { b = 5; arguments[0] = 7; return a + ':' + arguments[1]; } f(1, 2)",
       "7:5"},
      {"delete unmaps",
       "function f(a) { delete arguments[0]; arguments[0] = 9; var r = a; a = 7; "
       "return r + ',' + arguments[0]; } f(1)",
       "1,9"},
      {"delete unmaps (explicit)",
       "function f(a) { a = 2; delete arguments[0]; a = 4; return arguments[0]; } f(1)",
       "undefined"},
      {"callee is the function", "function f(a) { return arguments.callee === f; } f()", "true"},
      {"length", "function f(a) { var x = arguments; return x.length; } f(1, 2, 3)", "3"},
      {"extra arguments are unmapped",
       "function f(a) { var x = arguments; x[1] = 4; return x[1] + a; } f(1, 2)", "5"},
      // Unmapped (strict or non-simple parameters).
      {"strict does not alias",
       "function f(a) { 'use strict'; arguments[0] = 5; return a + ',' + arguments.length; } f(1, 2)",
       "1,2"},
      {"non-simple does not alias",
       "function f(a, b = 1) { arguments[0] = 5; return a; } f(1)", "1"},
      {"strict callee throws",
       "function f() { 'use strict'; try { arguments.callee; } catch (e) { return e.message; } } f()",
       "'caller', 'callee', and 'arguments' properties may not be accessed on strict mode "
       "functions or the arguments objects for calls to them"},
      {"five arguments", "function f() { var x = arguments; return x.length + ':' + x[4]; } f(1,2,3,4,5)",
       "5:5"},
      // Kept arguments: read without an object, materialised for other keys.
      {"kept length", "function f() { return arguments.length; } f(1, 2, 3)", "3"},
      {"kept past the count", "function f() { return arguments[10]; } f(1, 2, 3)", "undefined"},
      {"kept string key", "function f() { return arguments['1']; } f(1, 2, 3)", "2"},
      {"kept then materialised",
       "function f() { var l = arguments.length; return l + arguments[-1] + arguments[0]; } f(4)",
       "NaN"},
      {"generic apply path",
       "function g() { return this + ':' + arguments.length; } g.apply = function (t, a) { "
       "return 'replaced ' + (this === g) + ' ' + t + ' ' + a.length + ' ' + a[1]; }; "
       "function f() { return g.apply(7, arguments); } f(1, 2)",
       "replaced true 7 2 2"},
      // Rest parameters.
      {"rest", "function f(a, ...r) { return r.length + ':' + r[1]; } f(1, 2, 3)", "2:3"},
      {"empty rest", "function f(a, b, ...r) { return r.length; } f(1)", "0"},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(argsRun(c.src), c.want) << c.src;
  }
}

TEST(InterpPrivateNames, Table) {
  const char* const cls =
      "class C { #x = 1; static #s() { return 's'; } #m() { return 'm'; } get #a() { return 'a'; } "
      "set #b(v) { this.y = v; } static has(o) { return #x in o; } static s(o) { return o.#s(); } "
      "test() { var r = [this.#x, this.#m(), this.#a]; this.#b = 5; this.#x = 9; "
      "return r[0] + r[1] + r[2] + this.y + this.#x; } "
      "readB() { return this.#b; } writeA() { this.#a = 1; } writeM() { this.#m = 1; } "
      "static readX(o) { return o.#x; } static writeX(o) { o.#x = 1; } } "
      "function err(f) { try { f(); return 'no error'; } catch (e) { return e.message; } } ";
  const ArgsCase cases[] = {
      {"fields, methods, accessors", "new C().test()", "1ma59"},
      {"in", "C.has(new C()) + ',' + C.has({})", "true,false"},
      {"in a primitive", "err(() => C.has(1))", "Cannot use 'in' operator to search for '#x' in 1"},
      {"setter only", "err(() => new C().readB())", "'#b' was defined without a getter"},
      {"getter only", "err(() => new C().writeA())", "'#a' was defined without a setter"},
      {"method write", "err(() => new C().writeM())", "Private method '#m' is not writable"},
      {"foreign read", "err(() => C.readX({}))",
       "Cannot read private member #x from an object whose class did not declare it"},
      {"foreign write", "err(() => C.writeX({}))",
       "Cannot write private member #x to an object whose class did not declare it"},
      {"static on the class only", "C.s(C) + ',' + err(() => C.s(new C()))",
       "s,Cannot read private member #s from an object whose class did not declare it"},
      {"field twice",
       "class B { constructor(o) { return o; } } class D extends B { #f = 1; constructor(o) { super(o); } } "
       "var o = {}; new D(o); err(() => new D(o))",
       "Cannot initialize #f twice on the same object"},
      {"brand twice",
       "class E { constructor(o) { return o; } } class F extends E { #h() {} constructor(o) { super(o); } } "
       "var o = {}; new F(o); err(() => new F(o))",
       "Cannot initialize private methods of class F twice on the same object"},
      {"two shapes alternate",
       "class G { #v; constructor(v, extra) { if (extra) this.e = 1; this.#v = v; } get() { return this.#v; } } "
       "var a = new G(1, false), b = new G(2, true), s = 0; for (var i = 0; i < 6; i++) s += (i % 2 ? a : b).get(); s",
       "9"},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(argsRun(std::string(cls) + c.src), c.want) << c.src;
  }
}

TEST(InterpArguments, EnvironmentLayoutMatchesTheObjectModel) {
  Env e;
  object::EnvRecord* r = envRecord(&e);
  EXPECT_EQ(static_cast<void*>(&r->parent), static_cast<void*>(&e.parent));
  EXPECT_EQ(static_cast<void*>(&r->n), static_cast<void*>(&e.n));
  EXPECT_EQ(static_cast<void*>(&r->slots[0]), static_cast<void*>(&e.slots[0]));
}

}  // namespace
}  // namespace zolt::engine
