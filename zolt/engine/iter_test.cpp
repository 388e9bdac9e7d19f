// Iteration, spread, for-in, data-property copying, classes and generators through both
// dispatch forms.
#include <gtest/gtest.h>

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/gc/heap.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {
namespace {

// The globals these scripts need before the built-ins exist: `Symbol` with `iterator`,
// `ArrayProto` (Array.prototype), `ArrayIterProto` and `protoOf` (the prototype of an object).
void iterGlobals(Realm& realm) {
  RealmState& rs = stateOf(realm);
  object::Object* sym = rs.obj->NewObject();
  sym->addNamed(*rs.obj, rs.obj->Key("iterator"),
                object::SymbolValue(object::WellKnownSymbol(object::WellKnown::Iterator)),
                object::AttrDefault);
  ASSERT_TRUE(realm.SetGlobal("Symbol", object::ObjectValue(sym)));
  ASSERT_TRUE(realm.SetGlobal("ArrayProto", rs.intrinsics.ArrayPrototype));
  ASSERT_TRUE(realm.SetGlobal("ArrayIterProto", rs.intrinsics.ArrayIteratorPrototype));
  auto protoOf = NewNativeFunction(
      realm,
      [](Realm&, Value self, std::span<const Value> args) -> base::Result<Value> {
        (void)self;
        object::Object* o = args.empty() ? nullptr : asObject(args[0]);
        object::Object* p = o != nullptr ? o->shape->Proto() : nullptr;
        return p != nullptr ? object::ObjectValue(p) : object::Null();
      },
      "protoOf", 1);
  ASSERT_TRUE(protoOf);
  ASSERT_TRUE(realm.SetGlobal("protoOf", *protoOf));
}

std::string iterRunHere(Dispatch dispatch, const std::string& src) {
  auto compiled = compiler::testing::compileSource(src, false);
  if (!compiled) return "compile: " + compiled.error().message();
  gc::Heap heap;
  auto realm = NewRealmWith(heap, RealmOptions{.dispatch = dispatch});
  if (!realm) return "realm: " + realm.error().message();
  iterGlobals(**realm);
  auto r = RunScript(**realm, *compiled);
  if (!r) {
    if (const Exception* ex = base::As<Exception>(r.error())) return "throw " + ex->Error();
    return "error " + r.error().message();
  }
  return ValueText(**realm, *r);
}

std::string iterRun(Dispatch dispatch, const std::string& src) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] { out = iterRunHere(dispatch, src); });
  if (!th) return "thread: " + th.error().message();
  th->Join();
  return out;
}

struct IterCase {
  const char* name;
  const char* src;
  const char* want;
};

class IterTable : public ::testing::TestWithParam<Dispatch> {};

void iterCheck(Dispatch d, std::initializer_list<IterCase> cases) {
  for (const IterCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(iterRun(d, c.src), c.want) << c.src;
  }
}

// A script-defined iterator over 1, 2, 3 that logs next and return calls into `log`.
constexpr const char* kLogged =
    "var log = ''; var it = { [Symbol.iterator]() { var i = 0; return {"
    " next() { log += 'n'; i++; return { value: i, done: i > 3 }; },"
    " return() { log += 'r'; return {}; } }; } };";

TEST_P(IterTable, ForOf) {
  iterCheck(GetParam(), {
      {"array", "var s = ''; for (var x of [1, 2, 3]) s += x; s", "123"},
      {"holes read the prototype chain",
       "ArrayProto[1] = 'p'; var s = ''; for (var x of [0, , 2]) s += x; delete ArrayProto[1]; s",
       "0p2"},
      {"appending visits new elements",
       "var a = [1, 2]; var s = ''; for (var x of a) { s += x; if (a.length < 4) a[a.length] = x * 10; } s",
       "121020"},
      {"truncating ends early", "var a = [1, 2, 3]; var s = ''; for (var x of a) { s += x; a.length = 1; } s",
       "1"},
      {"string code points", "var n = 0; for (var c of 'a\\uD83D\\uDE00\\uD800') n++; n", "3"},
      {"script iterator", std::string(kLogged).append("var s = ''; for (var x of it) s += x; s + log").c_str(),
       "123nnnn"},
      {"break calls return", std::string(kLogged).append("for (var x of it) break; log").c_str(), "nr"},
      {"throw calls return",
       std::string(kLogged).append("try { for (var x of it) throw 1; } catch (e) {} log").c_str(), "nr"},
      {"return in a function calls return",
       std::string(kLogged).append("(function () { for (var x of it) return; })(); log").c_str(), "nr"},
      {"no close after exhaustion", std::string(kLogged).append("for (var x of it); log").c_str(),
       "nnnn"},
      {"own Symbol.iterator wins",
       "var a = [1, 2]; a[Symbol.iterator] = function () { return { next() { return { done: true }; } }; };"
       " var n = 0; for (var x of a) n++; n",
       "0"},
      {"not iterable", "try { for (var x of { a: 1 }); } catch (e) { e.message }",
       "[object Object] is not iterable"},
      {"undefined not iterable", "try { for (var x of undefined); } catch (e) { e.message }",
       "undefined is not iterable"},
      {"next not callable fails at first step",
       "var o = { [Symbol.iterator]() { return { next: 1 }; } }; var got = 0;"
       " try { for (var x of o) got++; } catch (e) { e.message + got }",
       "iterator.next is not a function0"},
      {"result not an object",
       "var o = { [Symbol.iterator]() { return { next() { return 3; } }; } };"
       " try { for (var x of o); } catch (e) { e.message }",
       "Iterator result 3 is not an object"},
      {"return result not an object on break",
       "var o = { [Symbol.iterator]() { return { next() { return {}; }, return() { return 1; } }; } };"
       " try { for (var x of o) break; } catch (e) { e.message }",
       "Iterator result 1 is not an object"},
      {"return errors dropped while throwing",
       "var o = { [Symbol.iterator]() { return { next() { return {}; }, return() { throw 2; } }; } };"
       " try { for (var x of o) throw 1; } catch (e) { e }",
       "1"},
  });
}

TEST_P(IterTable, GuardsAndFastClose) {
  iterCheck(GetParam(), {
      {"replaced Array.prototype[Symbol.iterator] is called and the guard re-arms",
       "var orig = ArrayProto[Symbol.iterator]; var calls = 0;"
       " ArrayProto[Symbol.iterator] = function () { calls++; var a = this, i = 0;"
       " return { next() { return { value: a[i], done: i++ >= a.length }; } }; };"
       " var s = ''; for (var x of [1, 2]) s += x;"
       " ArrayProto[Symbol.iterator] = orig; for (var x of [3]) s += x; s + calls",
       "1231"},
      {"return added to the array iterator prototype sees the loop's position",
       "var seen = 0; ArrayIterProto.return = function () { seen = this.next().value; return {}; };"
       " for (var x of [1, 2, 3]) if (x == 1) break; delete ArrayIterProto.return; seen",
       "2"},
      {"without such a return nothing is made",
       "var s = ''; for (var x of [1, 2, 3]) { s += x; if (x == 2) break; } s", "12"},
  });
}

TEST_P(IterTable, SpreadAndDestructuring) {
  iterCheck(GetParam(), {
      {"spread call", "function f(a, b, c) { return a + b + c; } f(...[1, 2], 3)", "6"},
      {"spread call with holes", "function f(a, b) { return b; } f(...[1, , 3])", "undefined"},
      {"spread new", "function P(a, b) { this.v = a * b; } new P(...[6, 7]).v", "42"},
      {"array spread", "var a = [0, ...'ab', ...[1, 2]]; a.length + a[1] + a[4]", "5a2"},
      {"rest parameter", "function f(a, ...r) { return r.length + ':' + r[1]; } f(1, 2, 3)", "2:3"},
      {"empty rest", "function f(a, ...r) { return r.length; } f()", "0"},
      {"array pattern", "var [a, , b = 5, ...c] = [1, 2, undefined, 4, 5]; a + b + c.length", "8"},
      {"nested patterns", "var { x: [y, { z }] } = { x: [1, { z: 2 }] }; y + z", "3"},
      {"object rest excludes named keys",
       "var { a, 1: one, ...r } = { a: 1, 1: 'x', b: 2, c: 3 }; var s = ''; for (var k in r) s += k; s + one",
       "bcx"},
      {"object spread copies getter results",
       "var n = 0; var src = { get g() { n++; return 7; } }; var o = { ...src, ...null, ...5 }; o.g + ',' + n",
       "7,1"},
      {"array pattern closes the iterator",
       std::string(kLogged).append("var [p] = it; p + log").c_str(), "1nr"},
  });
}

TEST_P(IterTable, ForIn) {
  iterCheck(GetParam(), {
      {"null runs zero times", "var n = 0; for (var k in null) n++; for (var k in undefined) n++; n", "0"},
      {"indices first, then insertion order",
       "var o = { b: 1, 2: 1, a: 1, 1: 1 }; var s = ''; for (var k in o) s += k; s", "12ba"},
      {"inherited keys after own", "function P() {} P.prototype.z = 1; var o = new P(); o.a = 1;"
                                   " var s = ''; for (var k in o) s += k; s",
       "az"},
      {"a non-enumerable property shadows an enumerable one further up",
       "function P() {} P.prototype.a = 1; P.prototype.b = 2; class C extends P { a() {} }"
       " var s = ''; for (var k in new C()) s += k; s",
       "b"},
      {"deleted key not yet visited is skipped",
       "var o = { a: 1, b: 2, c: 3 }; var s = ''; for (var k in o) { s += k; delete o.b; } s", "ac"},
      {"added keys are not listed",
       "var o = { a: 1 }; var s = ''; for (var k in o) { s += k; o.z = 1; } s", "a"},
      {"symbols never listed", "var o = { [Symbol.iterator]: 1, a: 2 }; var s = ''; for (var k in o) s += k; s",
       "a"},
      {"cache gives the same keys",
       "var s = ''; for (var i = 0; i < 300; i++) { var o = { p: i, q: 2 }; var t = '';"
       " for (var k in o) t += k; if (i > 295) s += t; } s",
       "pqpqpqpq"},
  });
}

TEST_P(IterTable, Classes) {
  iterCheck(GetParam(), {
      {"methods, accessors, statics",
       "class A { constructor(x) { this.x = x; } get y() { return this.x + 1; } m() { return 'A' + this.x; }"
       " static s() { return 's'; } } var a = new A(1); a.x + a.y + a.m() + A.s()",
       "3A1s"},
      {"derived with super calls and super properties",
       "class A { constructor(x) { this.x = x; } m() { return 'A' + this.x; } }"
       " class B extends A { constructor() { super(10); } m() { return 'B' + super.m(); } } new B().m()",
       "BA10"},
      {"default derived constructor passes arguments",
       "class A { constructor(a, b) { this.v = a + b; } } class B extends A {} new B(2, 3).v", "5"},
      {"static inheritance", "class A { static s() { return this.name0 || 'A'; } } class B extends A {} B.s()",
       "A"},
      {"without new", "class A {} try { A(); } catch (e) { e.message }",
       "Class constructor A cannot be invoked without 'new'"},
      {"extends null", "class A extends null { constructor() { super(); } } try { new A(); } catch (e) { e.message }",
       "Super constructor null is not a constructor"},
      {"extends null prototype", "class A extends null {} protoOf(A.prototype) === null", "true"},
      {"extends a non-constructor", "try { class A extends 5 {} } catch (e) { e.message }",
       "Class extends value 5 is not a constructor or null"},
      {"extends with a number prototype",
       "function F() {} F.prototype = 3; try { class A extends F {} } catch (e) { e.message }",
       "Class extends value does not have valid prototype property 3"},
      {"derived returns a number",
       "class A {} class B extends A { constructor() { super(); return 1; } } try { new B(); } catch (e) { e.message }",
       "Derived constructors may only return object or undefined"},
      {"derived returns without super",
       "class A {} class B extends A { constructor() { } } try { new B(); } catch (e) { e.message }",
       "Must call super constructor in derived class before accessing 'this' or returning from derived constructor"},
      {"derived returns an object without super",
       "class A {} class B extends A { constructor() { return { k: 4 }; } } new B().k", "4"},
      {"super twice", "var n = 0; class A { constructor() { n++; } } class B extends A {"
                      " constructor() { super(); try { super(); } catch (e) { this.m = e.message + n; } } } new B().m",
       "Super constructor may only be called once2"},
      {"super setter runs with this",
       "class A { set v(x) { this.got = x; } } class B extends A { f() { super.v = 5; return this.got; } } new B().f()",
       "5"},
      {"new.target", "var seen; function F() { seen = new.target === F; } new F(); var a = seen; F();"
                     " a + ':' + seen",
       "true:false"},
      {"computed method names",
       "var k = 'dyn'; class A { [k + 1]() { return 1; } } new A().dyn1()", "1"},
      {"instanceof through the class chain",
       "class A {} class B extends A {} var b = new B(); (b instanceof A) + ':' + (b instanceof B) + ':' +"
       " ({} instanceof A)",
       "true:true:false"},
      {"methods are not enumerable", "class A { m() {} } var s = ''; for (var k in A.prototype) s += k; s", ""},
  });
}

TEST_P(IterTable, Generators) {
  iterCheck(GetParam(), {
      {"states and values",
       "function* g(n) { var r = yield n; yield r * 2; return 9; } var it = g(1);"
       " var a = it.next(), b = it.next(5), c = it.next(), d = it.next();"
       " a.value + ',' + b.value + ',' + c.value + c.done + ',' + d.value + d.done",
       "1,10,9true,undefinedtrue"},
      {"return before start runs nothing",
       "var ran = 0; function* g() { try { ran++; yield 1; } finally { ran++; } } var it = g();"
       " var r = it.return(5); r.value + ',' + r.done + ',' + ran + ',' + it.next().done",
       "5,true,0,true"},
      {"throw before start", "function* g() { yield 1; } var it = g(); var m;"
                             " try { it.throw(7); } catch (e) { m = e; } m + ',' + it.next().done",
       "7,true"},
      {"return runs finally", "var f = 0; function* g() { try { yield 1; yield 2; } finally { f++; } }"
                              " var it = g(); it.next(); var r = it.return(3); r.value + ',' + r.done + ',' + f",
       "3,true,1"},
      {"throw is catchable inside", "function* g() { try { yield 1; } catch (e) { yield e + 1; } }"
                                    " var it = g(); it.next(); it.throw(41).value",
       "42"},
      {"already running",
       "var it; function* g() { try { it.next(); } catch (e) { yield e.message; } } it = g(); it.next().value",
       "Generator is already running"},
      {"parameter errors at the call",
       "function* g(a = (() => { throw 'p'; })()) { yield 1; } try { g(); 'no' } catch (e) { e }", "p"},
      {"new on a generator", "function* g() {} try { new g(); } catch (e) { e.message.length > 0 }", "true"},
      {"yield* passes result objects unchanged",
       "var r0 = { value: 1, done: false, extra: 'x' }; var inner = { [Symbol.iterator]() { return this; },"
       " next() { return r0; } }; function* g() { yield* inner; } g().next() === r0",
       "true"},
      {"yield* over arrays and generators",
       "function* a() { yield 2; return 'ret'; } function* g() { yield* [1]; var r = yield* a(); yield r; }"
       " var s = ''; for (var v of g()) s += v; s",
       "12ret"},
      {"yield* return without inner return", "var inner = { [Symbol.iterator]() { return this; },"
       " next() { return { value: 1, done: false }; } }; function* g() { yield* inner; }"
       " var it = g(); it.next(); var r = it.return(6); r.value + ',' + r.done",
       "6,true"},
      {"yield* throw without inner throw",
       "var closed = 0; var inner = { [Symbol.iterator]() { return this; },"
       " next() { return { value: 1, done: false }; }, return() { closed++; return {}; } };"
       " function* g() { yield* inner; } var it = g(); it.next();"
       " try { it.throw(1); } catch (e) { e.message + closed }",
       "The iterator does not provide a 'throw' method1"},
      {"incompatible receiver",
       "function* g() {} var o = { n: g().next }; try { o.n(); } catch (e) { e.message }",
       "Generator.prototype.next called on incompatible receiver [object Object]"},
      {"generator methods in classes and objects",
       "class A { *m() { yield this.v; } } var a = new A(); a.v = 3; var o = { *g() { yield 4; } };"
       " a.m().next().value + o.g().next().value",
       "7"},
      {"spread of a generator", "function* g() { yield 1; yield 2; } [...g()].length", "2"},
      // A return at a yield inside an array pattern closes the pattern's iterator.
      {"return inside an assignment pattern's default",
       std::string(kLogged).append("function* g() { var x; [x = yield] = it; } var i = g(); i.next();"
                                   " var r = i.return(5); log + r.value + r.done").c_str(),
       "nr5true"},
      {"return inside a binding pattern's default",
       std::string(kLogged).append("function* g() { var [, x = yield] = it; } var i = g(); i.next(); i.return(); log")
           .c_str(),
       "nnr"},
      {"return inside a pattern's target, before the first step",
       std::string(kLogged).append("function* g() { var o = {}; [o[yield]] = it; } var i = g(); i.next(); i.return(); log")
           .c_str(),
       "r"},
  });
}

TEST_P(IterTable, ComputedKeysNameFunctions) {
  iterCheck(GetParam(), {
      {"object method, arrow and accessor",
       "var s = Symbol.iterator; var o = { [s]() {}, ['a' + 1]: () => 0, get ['g']() {}, set ['g'](v) {} };"
       " var d = Object.getOwnPropertyDescriptor; o[s].name + ',' + o.a1.name + ',' + d(o, 'g').get.name + ',' + d(o, 'g').set.name",
       "[Symbol.iterator],a1,get g,set g"},
      {"class methods and accessors",
       "var s = Symbol.iterator; class C { [s]() {} static get [s]() {} *['x']() {} }"
       " C.prototype[s].name + ',' + Object.getOwnPropertyDescriptor(C, s).get.name + ',' + C.prototype.x.name",
       "[Symbol.iterator],get [Symbol.iterator],x"},
      {"a named function keeps its name", "var o = { ['k']: function f() {} }; o.k.name", "f"},
      {"the name property is read-only but follows", "var o = { [1]() {} }; var d = Object.getOwnPropertyDescriptor(o[1], 'name');"
       " d.value + d.writable + d.configurable",
       "1falsetrue"},
  });
}

TEST_P(IterTable, ConstantSwitch) {
  iterCheck(GetParam(), {
      {"strings by contents, null, undefined and the default",
       "function f(x) { switch (x) { case 'a': return 1; case 'ab': return 2; case null: return 3;"
       " case undefined: return 4; case 'e': return 5; default: return 9; } }"
       " '' + f('a') + f('a' + 'b') + f(null) + f(undefined) + f('e') + f('z') + f(0)",
       "1234599"},
  });
}

INSTANTIATE_TEST_SUITE_P(Dispatch, IterTable, ::testing::Values(Dispatch::Threaded, Dispatch::Switch),
                         [](const auto& info) {
                           return info.param == Dispatch::Threaded ? "Threaded" : "Switch";
                         });

}  // namespace
}  // namespace zolt::engine
