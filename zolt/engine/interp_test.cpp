// The dispatch loop through both dispatch forms: numbers, locals, control flow, calls, closures,
// exceptions, typeof, the call-depth limit, interrupts and the native stack guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/thread.h"
#include "zolt/bytecode/testasm.h"
#include "zolt/bytecode/verify.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/gc/heap.h"
#include "zolt/object/string.h"

namespace zolt::engine {
namespace {

// The completion value of a script as text, or the text of the error it ended with, run on the
// calling thread.
std::string interpRunHere(Dispatch dispatch, const std::string& src,
                          const std::function<void(Realm&)>& setup = {}) {
  auto compiled = compiler::testing::compileSource(src, false);
  if (!compiled) return "compile: " + compiled.error().message();
  gc::Heap heap;
  auto realm = NewRealmWith(heap, RealmOptions{.dispatch = dispatch});
  if (!realm) return "realm: " + realm.error().message();
  if (setup) setup(**realm);
  auto r = RunScript(**realm, *compiled);
  if (!r) {
    if (const Exception* ex = base::As<Exception>(r.error())) return "throw " + ex->Error();
    return "error " + r.error().message();
  }
  return ValueText(**realm, *r);
}

// interpRunHere on a thread with the engine's large stack, as runtimes have.
std::string interpRun(Dispatch dispatch, const std::string& src,
                      const std::function<void(Realm&)>& setup = {}) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] { out = interpRunHere(dispatch, src, setup); });
  if (!th) return "thread: " + th.error().message();
  th->Join();
  return out;
}

struct InterpCase {
  const char* name;
  const char* src;
  const char* want;
};

class InterpTable : public ::testing::TestWithParam<Dispatch> {};

void interpCheck(Dispatch d, std::initializer_list<InterpCase> cases) {
  for (const InterpCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interpRun(d, c.src), c.want) << c.src;
  }
}

TEST_P(InterpTable, Arithmetic) {
  interpCheck(GetParam(), {
      {"add", "1 + 2", "3"},
      {"string add", "'a' + 1 + true", "a1true"},
      {"number then string", "1 + 2 + 'x'", "3x"},
      {"zero times infinity", "0 * -Infinity", "NaN"},
      {"undefined times one", "undefined * 1", "NaN"},
      {"null times one", "null * 1", "0"},
      {"mod", "5 % 3", "2"},
      {"negative mod", "-5 % 3", "-2"},
      {"negative zero mod", "1 / (-4 % 2)", "-Infinity"},
      {"fraction mod", "5.5 % 2", "1.5"},
      {"mod by zero", "5 % 0", "NaN"},
      {"one to infinity", "1 ** Infinity", "NaN"},
      {"NaN to zero", "NaN ** 0", "1"},
      {"square root", "2 ** 0.5", "1.4142135623730951"},
      {"string power", "'2' ** 2", "4"},
      {"string product", "'3' * '4'", "12"},
      {"boolean sum", "true + 1", "2"},
      {"unsigned shift", "-1 >>> 0", "4294967295"},
      {"shift count masked", "1 << 33", "2"},
      {"bitwise of fractions", "5.7 | 0", "5"},
      {"bitwise of big numbers", "4294967297 & 3", "1"},
      {"bitwise slow", "'12' & 10", "8"},
      {"bit not", "~5", "-6"},
      {"negate", "-'3'", "-3"},
      {"unary plus", "+'0x10'", "16"},
      {"increment of string", "let i = '5'; i++; i", "6"},
      {"post increment value", "let i = 1; let j = i++; j * 10 + i", "12"},
      {"decrement of undefined", "let i; i--; i", "NaN"},
      {"immediates", "let x = 10; (x + 100) - (x - 100)", "200"},
      {"division", "1 / 3", "0.3333333333333333"},
      {"division by zero", "-1 / 0", "-Infinity"},
  });
}

TEST_P(InterpTable, ComparisonAndEquality) {
  interpCheck(GetParam(), {
      {"less", "1 < 2", "true"},
      {"less with NaN", "NaN < 1 || NaN >= 1", "false"},
      {"string order", "'a' < 'b'", "true"},
      {"mixed order", "'10' < 9", "false"},
      {"undefined compare", "undefined <= 0", "false"},
      {"null compare", "null >= 0", "true"},
      {"loose null undefined", "null == undefined", "true"},
      {"loose string number", "'1' == 1", "true"},
      {"loose boolean", "true == 1 && false == ''", "true"},
      {"loose null zero", "null == 0", "false"},
      {"strict NaN", "NaN === NaN", "false"},
      {"strict zeros", "0 === -0", "true"},
      {"strict strings", "'ab' === 'a' + 'b'", "true"},
      {"strict different tags", "'1' === 1", "false"},
      {"not equal", "1 != 2 && '1' !== 1", "true"},
      {"jump on NaN", "let n = NaN; let r = 0; if (!(n < 1)) r = 1; r", "1"},
      {"jump compares immediate", "let s = 0; for (let i = 0; i <= 100000; i++) s += i; s",
       "5000050000"},
      {"loop with string bound", "let s = 0; for (let i = 0; i < '5'; i++) s += i; s", "10"},
  });
}

TEST_P(InterpTable, TruthinessAndTypeof) {
  interpCheck(GetParam(), {
      {"empty string falsy", "'' ? 1 : 2", "2"},
      {"string zero truthy", "'0' ? 1 : 2", "1"},
      {"NaN falsy", "NaN ? 1 : 2", "2"},
      {"negative zero falsy", "-0 ? 1 : 2", "2"},
      {"function truthy", "(function () {}) ? 1 : 2", "1"},
      {"not", "!'' && !0 && !null && !undefined", "true"},
      {"typeof null", "typeof null", "object"},
      {"typeof undefined", "typeof undefined", "undefined"},
      {"typeof number", "typeof 1.5", "number"},
      {"typeof string", "typeof ''", "string"},
      {"typeof boolean", "typeof false", "boolean"},
      {"typeof function", "typeof function () {}", "function"},
      {"typeof arrow", "typeof (() => 1)", "function"},
      {"typeof undeclared", "typeof notDeclaredAnywhere", "undefined"},
      {"typeof compare", "typeof 1 === 'number' && typeof 'x' !== 'number'", "true"},
      {"nullish", "let u; (u ?? 4) + (0 ?? 5)", "4"},
  });
}

TEST_P(InterpTable, ControlFlow) {
  interpCheck(GetParam(), {
      {"while", "let i = 0; while (i < 10) i += 3; i", "12"},
      {"do while", "let i = 0; do { i++; } while (i < 0); i", "1"},
      {"break and continue",
       "let s = 0; for (let i = 0; i < 10; i++) { if (i % 2) continue; if (i > 6) break; s += i; } s",
       "12"},
      {"labels",
       "let n = 0; outer: for (let i = 0; i < 5; i++) { for (let j = 0; j < 5; j++) { if (j == 2) "
       "continue outer; if (i == 3) break outer; n++; } } n",
       "6"},
      {"switch",
       "function f(x) { switch (x) { case 1: return 'one'; case 'two': return 2; default: return "
       "'other'; } } f(1) + f('two') + f(3)",
       "one2other"},
      {"switch fallthrough",
       "let r = ''; switch (2) { case 1: r += 'a'; case 2: r += 'b'; case 3: r += 'c'; break; "
       "case 4: r += 'd'; } r",
       "bc"},
      {"conditional chain", "let x = 5; x > 3 ? x < 10 ? 'mid' : 'high' : 'low'", "mid"},
      {"logical", "(0 || 'a') + (1 && 'b') + (null && 1)", "abnull"},
      {"comma", "(1, 2, 3)", "3"},
      {"globals", "var a = 1; let b = 2; const c = 3; a + b + c", "6"},
      {"const assignment", "const c = 1; c = 2", "throw TypeError: Assignment to constant variable."},
      {"lexical TDZ", "{ x; let x = 1; }", "throw ReferenceError: Cannot access 'x' before initialization"},
      {"global TDZ", "y; let y = 1;", "throw ReferenceError: Cannot access 'y' before initialization"},
      {"undeclared", "nowhere + 1", "throw ReferenceError: nowhere is not defined"},
      {"redeclared lexical", "let q = 1; { let q = 2; } q", "1"},
  });
}

TEST_P(InterpTable, CallsAndClosures) {
  interpCheck(GetParam(), {
      {"recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(20)",
       "6765"},
      {"missing argument", "function f(a, b) { return b; } f(1)", "undefined"},
      {"extra arguments", "function f(a) { return a; } f(1, 2, 3)", "1"},
      {"default parameter", "function f(a, b = a + 1) { return b; } f(1)", "2"},
      {"hoisted function", "g(); function g() { return 7; } g()", "7"},
      {"counter closure", "function mk() { let c = 0; return () => ++c; } const f = mk(); f(); f(); f()",
       "3"},
      {"two closures share",
       "function mk() { let v = 1; const get = () => v; const set = (x) => { v = x; }; set(5); "
       "return get(); } mk()",
       "5"},
      {"deep capture",
       "function a() { let x = 1; return function b() { let y = 2; return function c() { return x + y; }; }; } a()()()",
       "3"},
      {"fresh loop bindings",
       "let f0, f1; for (let i = 0; i < 2; i++) { if (i == 0) f0 = () => i; else f1 = () => i; } "
       "f0() * 10 + f1()",
       "1"},
      {"shared var binding",
       "var g0, g1; for (var i = 0; i < 2; i++) { if (i == 0) g0 = () => i; else g1 = () => i; } "
       "g0() * 10 + g1()",
       "22"},
      {"arrow keeps this", "'use strict'; function f() { return (() => this)(); } f() === undefined", "true"},
      {"immediately invoked", "(function (x) { return x * 2; })(21)", "42"},
      {"callee by name", "const h = function self(n) { return n ? self(n - 1) + 1 : 0; }; h(10)",
       "10"},
      {"function equals itself", "function f() {} f == f && f != g && f !== 1; function g() {}",
       "true"},
      {"not a function", "let u; u()", "throw TypeError: undefined is not a function"},
      {"number not a function", "(1)()", "throw TypeError: 1 is not a function"},
      {"forwarded arguments",
       "function f() { return arguments.length * 10 + arguments[1]; } f(1, 2) + f(4, 5, 6)",
       "57"},
      {"forwarded argument past the count", "function f() { return arguments[3]; } f(1)",
       "undefined"},
  });
}

TEST_P(InterpTable, Exceptions) {
  interpCheck(GetParam(), {
      {"catch", "let r; try { throw 5; } catch (e) { r = e; } r", "5"},
      {"catch across frames", "function t() { throw 'x'; } let r; try { t(); } catch (e) { r = e + '!'; } r",
       "x!"},
      {"finally runs", "let r = ''; try { r += 'a'; } finally { r += 'b'; } r", "ab"},
      {"finally on return", "let r = ''; function f() { try { return 1; } finally { r = 'f'; } } f() + r",
       "1f"},
      {"finally rethrows", "try { throw 1; } finally { }", "throw 1"},
      {"finally then catch",
       "let r = ''; try { try { throw 2; } finally { r += 'f'; } } catch (e) { r += e; } r", "f2"},
      {"rethrow from catch", "try { try { throw 1; } catch (e) { throw e + 1; } } catch (e) { e }", "2"},
      {"handler restores environments",
       "function f() { let k = 'k'; try { { let x = 1; const g = () => x; { let y = 2; const h = () => y; "
       "throw 7; } } } catch (e) { return k + e; } } f()",
       "k7"},
      {"error from operation caught", "let r; try { null(); } catch (e) { r = typeof e; } r", "object"},
      {"uncaught error text", "undefined()", "throw TypeError: undefined is not a function"},
      {"catch without binding", "let r = 0; try { throw 1; } catch { r = 2; } r", "2"},
      {"throw in loop caught per iteration",
       "let n = 0; for (let i = 0; i < 5; i++) { try { if (i % 2) throw i; } catch (e) { n += e; } } n",
       "4"},
  });
}

// Calls of ordinary functions run in the caller's loop activation: what the caller resumes with
// (this, environments, registers, the handler to unwind to) comes back on every way out of the
// callee, and traces and the depth count see each frame.
TEST_P(InterpTable, CallsRunInPlace) {
  interpCheck(GetParam(), {
      {"caller's this and closure after nested methods",
       "var o = { v: 1, f() { let x = 10; const g = () => x + this.v; return this.h(2) + g(); },"
       " h(k) { return this.v * 100 * k + this.w(); }, w() { return 1000; } }; o.f()",
       "1211"},
      {"receivers of each kind",
       "function sloppy() { return this === globalThis; } function strict() { 'use strict'; return this; }"
       " const o = { m() { return [sloppy(), strict(), (() => this)() === o]; } }; o.m().join()",
       "true,,true"},
      {"fewer arguments beside in-place calls",
       "function f(a, b, c) { return g(a) + (c === undefined ? 'u' : c); } function g(x) { return x + 1; }"
       " f(1) + f(1, 2, 'c')",
       "2u2c"},
      {"throw passes two frames to the outer catch, finally in between",
       "let log = ''; function c() { throw 'x'; }"
       " function b() { try { return c(); } finally { log += 'f'; } } function a() { return b() + 1; }"
       " try { a(); } catch (e) { log += e; } log",
       "fx"},
      {"handler of the caller restores its environments",
       "function t() { throw 3; } function f() { let k = 'k'; { let y = 1; const h = () => y;"
       " try { { let z = 2; const g = () => z; t(); } } catch (e) { return k + e + h(); } } } f() + f()",
       "k31k31"},
      {"native error inside a callee caught in its caller",
       "function p() { return JSON.parse('{'); } function q() { try { p(); } catch (e) { return e.name; } } q()",
       "SyntaxError"},
      {"frames in the stack trace, innermost first",
       "function a() { return b(); } function b() { return c(); } function c() { return new Error('e').stack; }"
       " const s = a(); [s.indexOf('at c'), s.indexOf('at b'), s.indexOf('at a')].every((v, i, l) => v >= 0 &&"
       " (i == 0 || l[i - 1] < v))",
       "true"},
      // The wrapper made for a sloppy method's primitive this and an environment no closure
      // holds are in the caller's saved state while a callee runs.
      {"values survive collections made by callees",
       "function junk() { let a = []; for (let i = 0; i < 400; i++) a.push({ i, s: 'x' + i }); return a.length; }"
       " String.prototype.f = function () { this.tag = 'w'; junk(); return this.tag; };"
       " function e() { let x = 'y' + 1; if (x.length > 9) (() => x)(); junk(); return x; }"
       " let n = ''; for (let i = 0; i < 3; i++) n += 's'.f() + e(); n",
       "wy1wy1wy1"},
  });
}

TEST_P(InterpTable, PropertiesAndElements) {
  interpCheck(GetParam(), {
      {"literal and read", "const o = {a: 1, b: 'x'}; o.a + o.b", "1x"},
      {"store and add", "const o = {}; o.p = 2; o.q = o.p * 3; o.q", "6"},
      {"absent read", "const o = {}; o.missing", "undefined"},
      {"computed keys", "const o = {}; o['k' + 1] = 5; o[1] = 7; o.k1 + o['1']", "12"},
      {"array literal", "const a = [1, 2, 3]; a.length * 10 + a[2]", "33"},
      {"array holes", "const a = [1, , 3]; a.length + (a[1] === undefined ? 100 : 0)", "103"},
      {"array growth", "const a = []; for (let i = 0; i < 100; i++) a[i] = i; a.length + a[99]", "199"},
      {"string elements", "const s = 'abc'; s[1] + s.length + s[5] + s[-0]", "b3undefineda"},
      {"delete", "const o = {x: 1, y: 2}; delete o.x; ('x' in o) + ',' + ('y' in o)", "false,true"},
      {"delete element", "const a = [1, 2]; delete a[0]; (0 in a) + ',' + a.length", "false,2"},
      {"in on array", "const a = [5]; (0 in a) && !(1 in a)", "true"},
      {"many properties",
       "const o = {}; for (let i = 0; i < 100; i++) o['p' + i] = i; let s = 0; for (let i = 0; i < 100; i++) s += o['p' + i]; s",
       "4950"},
      {"nested", "const o = {a: {b: {c: [0, {d: 'deep'}]}}}; o.a.b.c[1].d", "deep"},
      {"literal evaluated again",
       "function f(x) { return {a: x, b: 2, c: x + 1}; } const p = f(1), q = f(5); q.z = 0; "
       "const r = f(9); '' + p.a + p.c + q.a + q.c + r.a + r.b + r.c + ('z' in r) + ('z' in q)",
       "12569210falsetrue"},
      {"literal of twelve",
       "function f(v) { return {a: v, b: 1, c: 2, d: 3, e: 4, f: 5, g: 6, h: 7, i: 8, j: 9, k: 10, l: v}; } "
       "let s = 0; for (let n = 0; n < 3; n++) { const o = f(n); s += o.a + o.l + o.k; } s",
       "36"},
      {"read of null", "let n = null; n.x",
       "throw TypeError: Cannot read properties of null (reading 'x')"},
      {"element of undefined", "let u; u[0]",
       "throw TypeError: Cannot read properties of undefined (reading '0')"},
      {"strict set on undefined", "'use strict'; let u; u.x = 1",
       "throw TypeError: Cannot set properties of undefined (setting 'x')"},
      {"sloppy set on undefined", "let u; u.x = 1",
       "throw TypeError: Cannot set property 'x' of undefined"},
      {"in on a primitive", "'a' in 'abc'",
       "throw TypeError: Cannot use 'in' operator to search for 'a' in \"abc\""},
      {"delete of null", "let n = null; delete n.x",
       "throw TypeError: Cannot convert undefined or null to object"},
      // Compound assignment to o[k] converts an object key once, before the right side runs;
      // o[++i] increments the index first.
      {"compound element key converted once",
       "var n = 0; var k = { toString() { n++; return 'p'; } }; var o = { p: 1 }; o[k] += 2; o[k] *= 3; o.p + ',' + n",
       "9,2"},
      {"compound element key error before the right side",
       "var k = { toString() { throw 'key'; } }; try { ({})[k] ^= (() => { throw 'rhs'; })(); } catch (e) { e }",
       "key"},
      {"compound element of null", "var o = null; try { o[{}] += 1; } catch (e) { e.name }", "TypeError"},
      {"logical assignment to an element", "var a = [0, 5]; var i = 0; a[i] ||= 7; a[1] &&= 8; a[2] ?\?= 9; a.join()",
       "7,8,9"},
      {"update of an element with an object key",
       "var n = 0; var k = { toString() { n++; return 'c'; } }; var o = { c: 1 }; o[k]++; ++o[k]; o.c + ',' + n",
       "3,2"},
      {"pre-incremented index", "var a = [10, 20, 30]; var i = 0; var s = a[++i] + a[++i]; s + ',' + i", "50,2"},
      {"pre-incremented string index", "var i = '0'; 'abc'[++i] + typeof i", "bnumber"},
  });
}

// A string's own indices stop at its length: past it, and for every key that is not an own index,
// each way of reading goes on to String.prototype and Object.prototype.
TEST_P(InterpTable, StringIndicesPastTheLengthReadThePrototypes) {
  const std::string pre = "Object.prototype[1] = 'x'; String.prototype[2] = 'y'; ";
  const struct {
    const char* name;
    const char* src;
    const char* want;
  } cases[] = {
      {"constant index", "'q'[1] + 'q'[2] + 'q'[0] + 'q'[3]", "xyqundefined"},
      {"index in a register, warmed", "function f(s, k) { return s[k]; } var r = ''; "
       "for (var i = 0; i < 30; i++) r = f('q', 1) + f('q', 2) + f('q', 0); r", "xyq"},
      {"index key as text", "var k = '1'; 'q'[k] + 'q'['2']", "xy"},
      {"compound read", "var s = 'q'; var k = 1; var o = {}; o.v = s[k]; o.v += s[k]; o.v", "xx"},
      {"wrapper object", "var w = Object('q'); w[1] + w[2] + w[0]", "xyq"},
      {"Reflect.get", "Reflect.get(Object('q'), 1) + Reflect.get(String.prototype, 2, 'q')", "xy"},
      {"in", "(1 in Object('q')) + ',' + (2 in Object('q')) + ',' + (3 in Object('q'))", "true,true,false"},
      {"own property", "Object('q').hasOwnProperty(1) + ',' + Object('q').hasOwnProperty(0)", "false,true"},
      {"for-in", "var ks = []; for (var k in 'q') ks.push(k); ks.join()", "0,2,1"},
      {"object pattern", "var {0: a, 1: b, 2: c} = 'q'; a + b + c", "qxy"},
      {"array pattern iterates", "var [a, b] = 'q'; a + b", "qundefined"},
      {"past the largest index", "Object.prototype[4294967295] = 'n'; 'q'[4294967295]", "n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(interpRun(GetParam(), pre + c.src), c.want) << c.src;
  }
}

TEST_P(InterpTable, GlobalBindings) {
  interpCheck(GetParam(), {
      {"var on the global object", "var v = 3; this.v", "3"},
      {"function on the global object", "function f() { return 1; } typeof this.f", "function"},
      {"sloppy implicit global", "function s() { implicit = 4; } s(); this.implicit + implicit", "8"},
      {"strict undeclared store", "'use strict'; undeclared = 1",
       "throw ReferenceError: undeclared is not defined"},
      {"typeof undeclared", "typeof nothingHere", "undefined"},
      {"lexical not on the global object", "let l = 1; this.l", "undefined"},
      {"lexical shadows property", "this.sh = 1; let sh = 2; sh", "2"},
      {"global property read", "this.gp = 9; gp", "9"},
      {"delete var is refused", "var dv = 1; delete this.dv", "false"},
      {"delete implicit global", "ig = 1; delete ig; typeof ig", "undefined"},
      {"delete lexical name", "let dl = 1; delete dl", "false"},
  });
}

// Each read or write below runs several times through one site, so later runs take the cached
// path; the answers must follow every change that the cached entry could miss.
TEST_P(InterpTable, InlineCaches) {
  interpCheck(GetParam(), {
      {"own read hit", "const o = {a: 1, b: 2}; let s = 0; for (let i = 0; i < 5; i++) s += o.b; s", "10"},
      {"prototype change invalidates",
       "const p = {x: 1}; const o = {__proto__: p}; function r() { return o.x; } "
       "let s = r() + r(); p.x = 5; s + r()",
       "7"},
      {"own add shadows cached prototype read",
       "const p = {x: 1}; const o = {__proto__: p}; function r() { return o.x; } r(); r(); "
       "o.x = 10; r()",
       "10"},
      {"delete after cached read",
       "const o = {a: 1, b: 2}; function r() { return o.a; } r(); r(); delete o.a; r()", "undefined"},
      {"absent then present",
       "const p = {}; const o = {__proto__: p}; function r() { return o.y; } r(); r(); p.y = 3; r()",
       "3"},
      {"accessor on the prototype",
       "let n = 0; const p = {get v() { return ++n; }}; const o = {__proto__: p}; "
       "for (let i = 0; i < 4; i++) o.v; n",
       "4"},
      {"setter on the prototype",
       "let seen = 0; const p = {set z(v) { seen += v; }}; const o = {__proto__: p}; "
       "function w(v) { o.z = v; } w(1); w(2); w(3); seen + ':' + ('z' in o)",
       "6:true"},
      {"store hit", "const o = {a: 0}; for (let i = 0; i < 10; i++) o.a = i; o.a", "9"},
      {"rotating shapes",
       "const objs = [{k: 1}, {a: 0, k: 2}, {b: 0, k: 3}, {c: 0, k: 4}, {d: 0, k: 5}, {e: 0, k: 6}]; "
       "let s = 0; for (let i = 0; i < 60; i++) s += objs[i % 6].k; s",
       "210"},
      {"global read after delete",
       "g = 1; function r() { return g; } r(); r(); delete g; let out; "
       "try { r(); } catch (e) { out = e.message; } out",
       "g is not defined"},
      {"global store hit", "var c = 0; function inc() { c = c + 1; } for (let i = 0; i < 7; i++) inc(); c", "7"},
  });
}

TEST_P(InterpTable, Construction) {
  interpCheck(GetParam(), {
      {"fields", "function P(x, y) { this.x = x; this.y = y; } const p = new P(1, 2); p.x * 10 + p.y", "12"},
      {"prototype methods",
       "function C(v) { this.v = v; } C.prototype.get = function () { return this.v; }; "
       "let s = 0; for (let i = 0; i < 5; i++) s += new C(i).get(); s",
       "10"},
      {"constructor link", "function K() {} new K().constructor === K", "true"},
      {"object result replaces this", "function R() { this.a = 1; return {b: 2}; } const r = new R(); r.a + ',' + r.b", "undefined,2"},
      {"primitive result ignored", "function Q() { this.a = 1; return 5; } new Q().a", "1"},
      {"arrow is not a constructor", "const f = () => 1; new f()", "throw TypeError: function f() { [native code] } is not a constructor"},
      {"non-object prototype", "function N() {} N.prototype = 3; typeof new N()", "object"},
  });
}

TEST_P(InterpTable, TaggedTemplates) {
  interpCheck(GetParam(), {
      {"one object per site",
       "function tag(s) { return s; } function site(x) { return tag`a${x}b`; } "
       "const p = site(1), q = site(2); let same = true; "
       "for (let i = 0; i < 3; i++) same = same && tag`c${i}` === tag`c${i}`; "
       "(p === q) + ',' + same + ',' + p.length + p[0] + p[1] + p.raw[1]",
       "true,false,2abb"},
      {"invalid escape", "function tag(s) { return s; } const t = tag`x\\unicode`; t[0] + ',' + t.raw[0]",
       "undefined,x\\unicode"},
      {"frozen site and raw",
       "'use strict'; function tag(s) { return s; } const t = tag`a`; let r = ''; "
       "try { t[0] = 'z'; } catch (e) { r += 'a'; } try { t.raw[0] = 'z'; } catch (e) { r += 'b'; } "
       "try { t.raw = 1; } catch (e) { r += 'c'; } try { delete t.raw; } catch (e) { r += 'd'; } "
       "r + t[0] + t.raw[0]",
       "abcdaa"},
      {"escape kept in raw text", "function tag(s) { return s; } tag`\\ud800${1}`.raw[0].length", "6"},
  });
}

TEST_P(InterpTable, CallDepthLimit) {
  // The script body counts one level: 4095 nested calls fit, the next one fails.
  interpCheck(GetParam(), {
      {"depth reached",
       "let max = 0; function r(n) { max = n; r(n + 1); } try { r(1); } catch (e) { } max", "4095"},
      {"depth error", "function r() { r(); } r()",
       "throw RangeError: Maximum call stack size exceeded"},
      {"catchable", "function r() { r(); } let m; try { r(); } catch (e) { m = 'caught'; } m",
       "caught"},
      {"works after unwinding",
       "function r() { r(); } try { r(); } catch (e) { } function d(n) { return n ? d(n - 1) + 1 : 0; } d(4000)",
       "4000"},
  });
}

TEST_P(InterpTable, NativeFunctions) {
  const Dispatch d = GetParam();
  auto setup = [](Realm& realm) {
    auto twice = NewNativeFunction(
        realm,
        [](Realm&, Value, std::span<const Value> args) -> base::Result<Value> {
          return object::NumberValue(2 * object::AsNumber(object::Arg(args, 0)));
        },
        "twice", 1);
    ASSERT_TRUE(twice.has_value());
    ASSERT_TRUE(realm.SetGlobal("twice", *twice).has_value());
    auto fail = NewNativeFunction(
        realm,
        [](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
          return std::unexpected(base::New("disk full"));
        },
        "fail", 0);
    ASSERT_TRUE(fail.has_value());
    ASSERT_TRUE(realm.SetGlobal("fail", *fail).has_value());
    auto thrower = NewNativeFunction(
        realm,
        [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
          return std::unexpected(RangeError(r, "bad"));
        },
        "thrower", 0);
    ASSERT_TRUE(thrower.has_value());
    ASSERT_TRUE(realm.SetGlobal("thrower", *thrower).has_value());
  };
  EXPECT_EQ(interpRun(d, "twice(21)", setup), "42");
  EXPECT_EQ(interpRun(d, "typeof twice", setup), "function");
  // A host error reaches script as an Error whose message is the host error's text.
  EXPECT_EQ(interpRun(d, "let r; try { fail(); } catch (e) { r = e; } r", setup),
            "Error: disk full");
  // Uncaught, the host sees its own error again.
  EXPECT_EQ(interpRun(d, "fail()", setup), "error disk full");
  EXPECT_EQ(interpRun(d, "let r; try { thrower(); } catch (e) { r = e; } r", setup),
            "RangeError: bad");
}

INSTANTIATE_TEST_SUITE_P(Dispatch, InterpTable,
                         ::testing::Values(Dispatch::Threaded, Dispatch::Switch),
                         [](const auto& info) {
                           return info.param == Dispatch::Threaded ? "Threaded" : "Switch";
                         });

TEST(InterpEntry, EntryChecks) {
  auto mod = compiler::testing::compileSource("export let x = 1;", true);
  ASSERT_TRUE(mod.has_value());
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  ASSERT_TRUE(realm.has_value());
  auto r = RunScript(**realm, *mod);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "engine: RunScript requires a script template");
  // A pending interrupt ends a call at frame entry; once cleared, the realm runs again.
  auto script = compiler::testing::compileSource("function f() { return 1; } f()", false);
  ASSERT_TRUE(script.has_value());
  (*realm)->Interrupt();
  auto stopped = RunScript(**realm, *script);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_NE(base::As<InterruptedError>(stopped.error()), nullptr) << stopped.error().message();
  (*realm)->ClearInterrupt();
  auto again = RunScript(**realm, *script);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(ValueText(**realm, *again), "1");
}

TEST(InterpEntry, EvaluateModule) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  ASSERT_TRUE(realm.has_value());
  auto script = compiler::testing::compileSource("1", false);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(EvaluateModule(**realm, *script).err.message(),
            "engine: EvaluateModule requires a module template");
  auto linked = compiler::testing::compileSource("import { a } from './a.js';", true);
  ASSERT_TRUE(linked.has_value());
  EXPECT_TRUE(EvaluateModule(**realm, *linked).err.message().starts_with(
      "engine: a module that requests other modules"));
  // A body that throws gives its environment together with the exception.
  auto throws = compiler::testing::compileSource("export let z = 3; throw z;", true);
  ASSERT_TRUE(throws.has_value());
  ModuleResult r = EvaluateModule(**realm, *throws);
  const Exception* ex = base::As<Exception>(r.err);
  ASSERT_NE(ex, nullptr) << r.err.message();
  EXPECT_EQ(ValueText(**realm, ex->Thrown()), "3");
  ASSERT_NE(r.env.env, nullptr);
  ASSERT_NE(r.env.module, nullptr);
  EXPECT_EQ(r.env.module->Export("z"), std::optional<std::int64_t>(0));
}

// Runs run() while another thread asks r to stop, first after `first` and then every 5 ms, until
// run returns; gives run's result.
template <typename Run>
auto runInterrupted(Realm& r, std::chrono::milliseconds first, Run&& run) {
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(first);
    while (!done.load()) {
      r.Interrupt();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  auto result = run();
  done = true;
  stopper.join();
  return result;
}

TEST(InterpEntry, InterruptEndsEndlessLoop) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    auto compiled = compiler::testing::compileSource(
        "let n = 0; try { while (true) { n++; } } catch (e) { n = -1; } n", false);
    ASSERT_TRUE(compiled.has_value());
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.dispatch = d});
    ASSERT_TRUE(realm.has_value());
    Realm* rp = realm->get();
    auto r = runInterrupted(*rp, std::chrono::milliseconds(20),
                            [&] { return RunScript(**realm, *compiled); });
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(base::As<InterruptedError>(r.error()), nullptr) << r.error().message();
    EXPECT_EQ(r.error().message(), "interrupted");
    EXPECT_EQ(rp->CallDepth(), 0);
  }
}

// An interrupt that reaches a loop several frames deep in one loop activation drops them all:
// the depth count and the stack are back where the script started, and the realm runs on.
TEST(InterpEntry, InterruptDropsFramesRunInPlace) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    auto spin = compiler::testing::compileSource(
        "function f(n) { if (n > 0) { try { return f(n - 1) + 1; } finally { } } for (;;) {} } f(200)", false);
    auto after = compiler::testing::compileSource(
        "function d(n) { return n ? d(n - 1) + 1 : 0; } d(3000)", false);
    ASSERT_TRUE(spin.has_value() && after.has_value());
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.dispatch = d});
    ASSERT_TRUE(realm.has_value());
    Realm* rp = realm->get();
    auto r = runInterrupted(*rp, std::chrono::milliseconds(20), [&] { return RunScript(*rp, *spin); });
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(base::As<InterruptedError>(r.error()), nullptr) << r.error().message();
    EXPECT_EQ(rp->CallDepth(), 0);
    rp->ClearInterrupt();
    auto again = RunScript(*rp, *after);
    if (!again) {
      const Exception* ex = base::As<Exception>(again.error());
      FAIL() << (ex != nullptr ? ex->Error() : again.error().message());
    }
    EXPECT_EQ(ValueText(*rp, *again), "3000");
    EXPECT_EQ(rp->CallDepth(), 0);
  }
}

// A jump back taken by a cold op (here an iterator step whose done-jump leads to itself, as the
// interpreter fuzzer built it) polls the interrupt like any backward jump.
TEST(InterpEntry, InterruptStopsColdOpsJumpingBack) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    auto fn = std::make_shared<bytecode::Function>();
    fn->Name = "loop";
    fn->Kind = bytecode::Kind::Script;
    fn->NumRegs = 3;
    fn->Code = bytecode::testasm::Assemble("loop:\nIterNext 0 @loop\nRetUndef").code;
    ASSERT_TRUE(bytecode::VerifyRegisters(*fn).has_value());
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.dispatch = d});
    ASSERT_TRUE(realm.has_value());
    auto r = runInterrupted(**realm, std::chrono::milliseconds(0),
                            [&] { return RunScript(**realm, fn); });
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(base::As<InterruptedError>(r.error()), nullptr) << r.error().message();
  }
}

// The object model's long loops poll the interpreter's own interrupt word, and their interruption
// passes every handler and reaches the host with the interrupt's value, like the loop's own.
TEST(InterpEntry, InterruptStopsObjectModelLoops) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    std::string got, after;
    auto th = base::StartThread(base::kLargeStack, [&] {
      gc::Heap heap;
      auto realm = NewRealmWith(heap, RealmOptions{.dispatch = d});
      ASSERT_TRUE(realm.has_value());
      auto stop = NewNativeFunction(
          **realm,
          [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
            r.Interrupt(base::New("stop"));
            return object::Undefined();
          },
          "stop", 0);
      ASSERT_TRUE(stop && (*realm)->SetGlobal("stop", *stop));
      // Building the argument list of apply reads 10000 elements; the first getter asks to stop.
      auto compiled = compiler::testing::compileSource(
          "var like = {length: 10000}; var caught = 'no';"
          "Object.defineProperty(like, 0, {get() { stop(); return 1; }});"
          "try { Math.max.apply(null, like); caught = 'finished'; } catch (e) { caught = 'caught'; }",
          false);
      ASSERT_TRUE(compiled.has_value());
      auto r = RunScript(**realm, *compiled);
      ASSERT_FALSE(r.has_value());
      const InterruptedError* ie = base::As<InterruptedError>(r.error());
      ASSERT_NE(ie, nullptr) << r.error().message();
      got = r.error().message();
      (*realm)->ClearInterrupt();
      auto read = compiler::testing::compileSource("caught", false);
      ASSERT_TRUE(read.has_value());
      auto c = RunScript(**realm, *read);
      ASSERT_TRUE(c.has_value());
      after = ValueText(**realm, *c);
    });
    ASSERT_TRUE(th.has_value());
    th->Join();
    EXPECT_EQ(got, "interrupted: stop");
    EXPECT_EQ(after, "no");
  }
}

TEST(InterpEntry, NativeStackGuardOnSmallThread) {
  // A thread whose stack ends long before 4096 script calls: the guard raises the call-depth
  // RangeError instead of overflowing the stack.
  std::string got;
  auto th = base::StartThread(std::size_t(2) << 20, [&] {
    got = interpRunHere(Dispatch::Threaded,
                    "let m = 0; function r(n) { m = n; r(n + 1); } try { r(0); } catch (e) { m = e; } m");
  });
  ASSERT_TRUE(th.has_value());
  th->Join();
  EXPECT_EQ(got, "RangeError: Maximum call stack size exceeded");
}

TEST(InterpEntry, DisplayStrings) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  ASSERT_TRUE(realm.has_value());
  auto s = object::FromHostUTF8(heap, "a\"b\\\n\x01é");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(DisplayString(object::StringValue(*s)), "\"a\\\"b\\\\\\n\\x01é\"");
  EXPECT_EQ(DisplayString(object::NumberValue(-0.5)), "-0.5");
  EXPECT_EQ(DisplayString(object::Undefined()), "undefined");
  EXPECT_EQ(ValueText(**realm, object::StringValue(*s)), "a\"b\\\n\x01é");
  auto fn = NewNativeFunction(
      **realm, [](Realm&, Value, std::span<const Value>) -> base::Result<Value> { return Value{}; },
      "f", 0);
  ASSERT_TRUE(fn.has_value());
  EXPECT_EQ(DisplayString(*fn), "function f() { [native code] }");
}

// Runs the scripts one after another in one realm; the text of the last result or error.
std::string interpRunScripts(Dispatch dispatch, std::initializer_list<const char*> srcs,
                             const std::function<void(Realm&)>& setup = {}) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap, RealmOptions{.dispatch = dispatch});
  if (!realm) return "realm: " + realm.error().message();
  if (setup) setup(**realm);
  std::string out;
  for (const char* src : srcs) {
    auto compiled = compiler::testing::compileSource(src, false);
    if (!compiled) return "compile: " + compiled.error().message();
    auto r = RunScript(**realm, *compiled);
    if (!r) {
      const Exception* ex = base::As<Exception>(r.error());
      out = ex != nullptr ? "throw " + ex->Error() : "error " + r.error().message();
    } else {
      out = ValueText(**realm, *r);
    }
  }
  return out;
}

TEST(InterpGlobals, LexicalBindingOfALaterScriptShadowsCachedGlobal) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    EXPECT_EQ(interpRunScripts(d, {"this.x = 1; function rx() { return x; } rx(); rx();",
                                   "let x = 2; rx()"}),
              "2");
    // Declaration conflicts across scripts; a failed script declares nothing.
    EXPECT_EQ(interpRunScripts(d, {"let y = 1;", "var y;"}),
              "throw SyntaxError: Identifier 'y' has already been declared");
    EXPECT_EQ(interpRunScripts(d, {"let z = 1;", "let w = 1; let z = 2;", "typeof w"}),
              "undefined");
    EXPECT_EQ(interpRunScripts(d, {"var v = 1;", "let v = 2;"}),
              "throw SyntaxError: Identifier 'v' has already been declared");
  }
}

TEST(InterpGlobals, EpochNearTwoToThe32NeverGivesAStaleHit) {
  // A 32-bit epoch would wrap here, and an entry filled before the wrap would validate again.
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    auto setup = [](Realm& realm) { realm.state().obj->protoEpoch = (std::uint64_t{1} << 32) - 6; };
    EXPECT_EQ(interpRunScripts(d,
                               {"const p = {x: 0}; const o = {__proto__: p}; let s = '';"
                                "function r() { return o.x; }"
                                "for (let i = 0; i < 8; i++) { p.x = i; s += r(); } s"},
                               setup),
              "01234567");
  }
}

}  // namespace
}  // namespace zolt::engine
