// Proxy, Proxy.revocable and the Reflect functions, and the interpreter paths that reach proxies
// (new, for-in, object spread, with).
#include "zolt/engine/builtin_reflect.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinProxy, ConstructorAndRevocable) {
  checkScripts({
      {"called without new", "try { Proxy({}, {}); } catch (e) { e.message }",
       "Constructor Proxy requires 'new'"},
      {"length, name, no prototype",
       "Proxy.length + Proxy.name + Object.prototype.hasOwnProperty.call(Proxy, 'prototype')",
       "2Proxyfalse"},
      {"non-object handler", "try { new Proxy({}, null); } catch (e) { e.name + ': ' + e.message }",
       "TypeError: Cannot create proxy with a non-object as target or handler"},
      {"non-object target", "try { new Proxy(1, {}); } catch (e) { e.message }",
       "Cannot create proxy with a non-object as target or handler"},
      {"revocable result",
       "var r = Proxy.revocable({}, {}); var d = Object.getOwnPropertyDescriptor(r, 'revoke');\n"
       "Object.keys(r).join() + ':' + (Object.getPrototypeOf(r) === Object.prototype) + ':' +\n"
       "JSON.stringify([r.revoke.name, r.revoke.length, d.writable, d.enumerable, d.configurable])",
       "proxy,revoke:true:[\"\",0,true,true,true]"},
      {"revoke twice, then every operation throws",
       "var r = Proxy.revocable({a: 1}, {}); var s = String(r.revoke()) + String(r.revoke());\n"
       "try { r.proxy.a; } catch (e) { s += ':' + e.message }\n"
       "try { Object.keys(r.proxy); } catch (e) { s += ':' + e.name } s",
       "undefinedundefined:Cannot perform 'get' on a proxy that has been revoked:TypeError"},
      {"a revoked proxy is a valid target",
       "var r = Proxy.revocable({}, {}); r.revoke(); typeof new Proxy(r.proxy, {})", "object"},
      {"new on a proxy of a constructor, extends and Reflect.construct",
       "function F(x) { this.x = x; } var P = new Proxy(F, {});\n"
       "class C extends P { constructor() { super(7); } }\n"
       "new P(3).x + new C().x + Reflect.construct(P, [1]).x",
       "11"},
      {"construct trap sees new.target",
       "var P = new Proxy(function () {}, {construct: function (t, a, nt) { return {n: a.length, same: nt === P}; }});\n"
       "var o = new P(1, 2); o.n + ':' + o.same",
       "2:true"},
      {"a proxy of a plain object is not a constructor",
       "try { new (new Proxy({}, {}))(); } catch (e) { e.name }", "TypeError"},
  });
}

TEST(BuiltinProxy, InterpreterPathsUseTheTraps) {
  checkScripts({
      {"for-in asks ownKeys and getOwnPropertyDescriptor",
       "var log = []; var p = new Proxy({a: 1, b: 2}, {\n"
       "  ownKeys: function (t) { log.push('keys'); return ['b', 'a']; },\n"
       "  getOwnPropertyDescriptor: function (t, k) { log.push(k);\n"
       "    return k === 'a' ? {value: 1, enumerable: false, configurable: true} : Reflect.getOwnPropertyDescriptor(t, k); }});\n"
       "var seen = []; for (var k in p) seen.push(k); seen.join() + '/' + log.join()",
       "b/keys,b,a"},
      {"for-in through a proxy prototype",
       "var o = Object.create(new Proxy({inherited: 1}, {})); o.own = 1; var s = [];\n"
       "for (var k in o) s.push(k); s.join()",
       "own,inherited"},
      {"object spread reads through the traps",
       "var p = new Proxy({x: 1, y: 2}, {get: function (t, k) { return t[k] * 10; }});\n"
       "var o = {...p}; o.x + o.y",
       "30"},
      {"with consults the has trap",
       "var p = new Proxy({}, {has: function (t, k) { return k === 'q'; }, get: function () { return 5; }});\n"
       "var q = 1; with (p) { q + 1 }",
       "6"},
      {"for-in walks the chain before asking each key's descriptor",
       "var log = []; var h = {}; ['ownKeys', 'getPrototypeOf', 'getOwnPropertyDescriptor'].forEach(function (n) {\n"
       "  h[n] = function (t, k) { log.push(n + (k === undefined ? '' : ' ' + k)); return Reflect[n].apply(null, arguments); }; });\n"
       "var t = {a: 1, b: 2}; var p = new Proxy(t, h); var s = [];\n"
       "for (var k in p) { s.push(k); delete t.b; } s.join() + '/' + log.join()",
       "a/ownKeys,getPrototypeOf,getOwnPropertyDescriptor a,getOwnPropertyDescriptor b,getPrototypeOf"},
      {"bind asks the prototype and the length descriptor first",
       "var log = []; var h = {}; ['getPrototypeOf', 'getOwnPropertyDescriptor', 'get'].forEach(function (n) {\n"
       "  h[n] = function (t, k) { log.push(n + (typeof k === 'string' ? ' ' + k : '')); return Reflect[n].apply(null, arguments); }; });\n"
       "var b = Function.prototype.bind.call(new Proxy(function f(x, y) {}, h), null, 1); b.name + b.length + '/' + log.join()",
       "bound f1/getPrototypeOf,getOwnPropertyDescriptor length,get length,get name"},
      {"a strict write refused by a proxy names its set trap",
       "'use strict'; var p = new Proxy(Object.freeze({a: 1}), {}); var r = [];\n"
       "try { p.a = 2; } catch (e) { r.push(e.message); }\n"
       "try { new Proxy({}, {defineProperty: function () { return false; }}).n = 1; } catch (e) { r.push(e.message); }\n"
       "r.join('/')",
       "'set' on proxy: trap returned falsish for property 'a'/'set' on proxy: trap returned falsish for property 'n'"},
      {"with on a revoked proxy throws",
       "var r = Proxy.revocable({}, {}); r.revoke(); try { with (r.proxy) { x; } } catch (e) { e.name }",
       "TypeError"},
  });
}

// Every trap and the function calls share one depth counter: a chain of 5000 proxies fails each
// operation with the RangeError, and afterwards the deepest recursion is as deep as before.
TEST(BuiltinProxy, LongChainsEndInTheDepthErrorAndRestoreTheCounter) {
  // Minutes with a collection at every allocation; the object model's chain test runs there.
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP() << "heavy under ZOLT_GC_STRESS";
  checkScripts({
      {"trap-free and forwarding chains",
       "function depth() { try { return 1 + depth(); } catch (e) { return 0; } }\n"
       "var before = depth();\n"
       "function chain(h) { var p = {a: 1}; for (var i = 0; i < 5000; i++) p = new Proxy(p, h()); return p; }\n"
       "var plain = chain(function () { return {}; });\n"
       "var fwd = chain(function () { return {get: function (t, k, r) { return Reflect.get(t, k, r); },\n"
       "  has: function (t, k) { return k in t; }, ownKeys: function (t) { return Reflect.ownKeys(t); }}; });\n"
       "var ops = [function (p) { return p.a; }, function (p) { return 'a' in p; },\n"
       "  function (p) { return Object.keys(p); }, function (p) { return Object.getPrototypeOf(p); },\n"
       "  function (p) { p.a = 2; }, function (p) { return delete p.a; }, function (p) { return JSON.stringify(p); },\n"
       "  function (p) { for (var k in p); }, function (p) { return {...p}; }, function (p) { return Object.isFrozen(p); }];\n"
       "var r = [];\n"
       "[plain, fwd].forEach(function (p) { ops.forEach(function (f) {\n"
       "  try { f(p); r.push('no error'); } catch (e) { r.push(e instanceof RangeError ? 'R' : String(e)); } }); });\n"
       "var short = {a: 7}; for (var i = 0; i < 100; i++) short = new Proxy(short, {});\n"
       "r.join('') + ' ' + Array.isArray(plain) + ' ' + (depth() === before) + ' ' + short.a",
       "RRRRRRRRRRRRRRRRRRRR false true 7"},
  });
}

TEST(BuiltinReflect, Functions) {
  checkScripts({
      {"the object", "Object.prototype.toString.call(Reflect) + typeof Reflect", "[object Reflect]object"},
      {"toStringTag attributes",
       "var d = Object.getOwnPropertyDescriptor(Reflect, Symbol.toStringTag);\n"
       "[d.value, d.writable, d.enumerable, d.configurable].join()",
       "Reflect,false,false,true"},
      {"key order and lengths",
       "Object.getOwnPropertyNames(Reflect).map(function (k) { return k + Reflect[k].length; }).join()",
       "apply3,construct2,defineProperty3,deleteProperty2,get2,getOwnPropertyDescriptor2,"
       "getPrototypeOf1,has2,isExtensible1,ownKeys1,preventExtensions1,set3,setPrototypeOf2"},
      {"apply", "Reflect.apply(Math.max, null, [1, 3, 2])", "3"},
      {"apply on a number", "try { Reflect.apply(1, null, []); } catch (e) { e.message }",
       "Reflect.apply target 1 is not a function"},
      {"apply without a list", "try { Reflect.apply(Math.max, null); } catch (e) { e.name }", "TypeError"},
      {"construct with an undefined new target",
       "try { Reflect.construct(Object, [], undefined); } catch (e) { e.message }",
       "Reflect.construct newTarget undefined is not a constructor"},
      {"construct on a non-constructor", "try { Reflect.construct(Math.max, []); } catch (e) { e.message }",
       "Reflect.construct target function max() { [native code] } is not a constructor"},
      {"construct with a new target",
       "function A() {} function B() {} Object.getPrototypeOf(Reflect.construct(A, [], B)) === B.prototype",
       "true"},
      {"get receiver",
       "var o = {get g() { 'use strict'; return this; }}; var r = {};\n"
       "(Reflect.get(o, 'g') === o) + ':' + (Reflect.get(o, 'g', r) === r) + ':' + Reflect.get(o, 'g', undefined)",
       "true:true:undefined"},
      {"set receiver",
       "var target = {}, recv = {}; Reflect.set(target, 'a', 1, recv);\n"
       "Reflect.set(target, 'b', 2) + ':' + target.a + ':' + recv.a + ':' + target.b",
       "true:undefined:1:2"},
      {"set on a read-only property",
       "var o = Object.freeze({a: 1}); Reflect.set(o, 'a', 2) + ':' + o.a", "false:1"},
      {"defineProperty answers false",
       "var o = Object.preventExtensions({}); Reflect.defineProperty(o, 'x', {value: 1}) + ':' +\n"
       "Reflect.defineProperty({}, 'y', {value: 1})",
       "false:true"},
      {"deleteProperty",
       "var o = {a: 1}; Object.defineProperty(o, 'b', {value: 1});\n"
       "Reflect.deleteProperty(o, 'a') + ':' + Reflect.deleteProperty(o, 'b')",
       "true:false"},
      {"getOwnPropertyDescriptor",
       "JSON.stringify(Reflect.getOwnPropertyDescriptor({a: 1}, 'a')) + typeof Reflect.getOwnPropertyDescriptor({}, 'a')",
       "{\"value\":1,\"writable\":true,\"enumerable\":true,\"configurable\":true}undefined"},
      {"getPrototypeOf", "Reflect.getPrototypeOf(Object.create(null))", "null"},
      {"getPrototypeOf on a number", "try { Reflect.getPrototypeOf(1); } catch (e) { e.message }",
       "Reflect.getPrototypeOf called on non-object"},
      {"has checks the target before the key",
       "var touched = false; try { Reflect.has(1, {toString: function () { touched = true; }}); }\n"
       "catch (e) { e.message + ':' + touched }",
       "Reflect.has called on non-object:false"},
      {"has along the chain", "Reflect.has(Object.create({a: 1}), 'a') + ':' + Reflect.has({}, 'b')",
       "true:false"},
      {"isExtensible and preventExtensions",
       "var o = {}; Reflect.isExtensible(o) + ':' + Reflect.preventExtensions(o) + ':' + Reflect.isExtensible(o)",
       "true:true:false"},
      {"ownKeys order and kinds",
       "var s = Symbol('s'); var o = {b: 1}; o[2] = 1; o[s] = 1; o.a = 1; o[0] = 1;\n"
       "Reflect.ownKeys(o).map(function (k) { return typeof k === 'symbol' ? 'sym' : typeof k + ' ' + k; }).join()",
       "string 0,string 2,string b,string a,sym"},
      {"ownKeys of a String wrapper",
       "Reflect.ownKeys(new String('ab')).join()", "0,1,length"},
      {"setPrototypeOf",
       "var p = {}; var o = {}; Reflect.setPrototypeOf(o, p) + ':' + (Object.getPrototypeOf(o) === p) + ':' +\n"
       "Reflect.setPrototypeOf(Object.preventExtensions({}), p)",
       "true:true:false"},
      {"setPrototypeOf with a bad prototype",
       "try { Reflect.setPrototypeOf({}, 1); } catch (e) { e.message }",
       "Object prototype may only be an Object or null: 1"},
      {"traps receive the keys as values",
       "var got = []; var p = new Proxy({}, {get: function (t, k) { got.push(typeof k + ':' + String(k)); }});\n"
       "p[1]; p.x; p[Symbol.iterator]; got.join()",
       "string:1,string:x,symbol:Symbol(Symbol.iterator)"},
  });
}

}  // namespace
}  // namespace zolt::engine
