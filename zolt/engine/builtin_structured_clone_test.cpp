// structuredClone of plain objects, arrays, errors, wrappers, Maps, Sets, buffers and views, with
// shared references, cycles, deep nesting, transfer and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(StructuredClone, GraphsAndKinds) {
  checkScripts({
      {"cycles and shared references",
       "var a = {x: 1}; a.self = a; a.p = a.q = {n: 2}; var c = structuredClone(a);"
       "[c !== a, c.self === c, c.p === c.q, c.p !== a.p, c.p.n].join()",
       "true,true,true,true,2"},
      {"class instance becomes a plain object; getters run once",
       "var n = 0; class P { get g() { return 1 } }; var p = new P; p.a = 1;"
       "Object.defineProperty(p, 'acc', {get() { n++; return 5 }, enumerable: true});"
       "Object.defineProperty(p, 'hidden', {value: 1});"
       "var c = structuredClone(p); [Object.getPrototypeOf(c) === Object.prototype, Object.keys(c),"
       " n, Object.getOwnPropertyDescriptor(c, 'acc').value, 'g' in c].join('|')",
       "true|a,acc|1|5|false"},
      {"arrays keep holes and length",
       "var c = structuredClone([1, , 3]); [c.length, 1 in c, Array.isArray(c)].join()",
       "3,false,true"},
      {"map key that is also a value",
       "var k = {}; var m = new Map([[k, k], ['s', new Set([k])]]); var c = structuredClone(m);"
       "var [ck, cv] = [...c][0]; [ck === cv, ck !== k, c.get('s').has(ck), c instanceof "
       "Map].join()",
       "true,true,true,true"},
      {"errors by name, accessor message ignored",
       "var e = new RangeError('r'); e.extra = 1; var f = new Error('x'); f.name = 'TypeError';"
       "var g = new Error(); Object.defineProperty(g, 'message', {get() { return 'no' }});"
       "var c = structuredClone([e, f, g]); [c[0] instanceof RangeError, c[0].message, c[0].extra,"
       " c[1] instanceof TypeError, c[1].message, 'message' in c[2] && "
       "c[2].hasOwnProperty('message')].join()",
       "true,r,,true,x,false"},
      {"wrappers and primitives",
       "var c = structuredClone([new Number(3), new String('s'), Object(true), undefined, 5n]);"
       "[typeof c[0], c[0] + 0, c[1] + '', c[2].valueOf(), c[3], typeof c[4]].join()",
       "object,3,s,true,,bigint"},
      {"explicit undefined and null options", "structuredClone(undefined, null)", "undefined"},
      {"regexp: source and flags, lastIndex reset, own properties dropped, shared once",
       "var r = /a(b+)/giu; r.lastIndex = 4; r.x = 1; var c = structuredClone([r, r]);"
       "[c[0] !== r, c[0] === c[1], c[0] instanceof RegExp, c[0].source, c[0].flags, c[0].lastIndex,"
       " c[0].x, c[0].exec('zabb')[1]].join()",
       "true,true,true,a(b+),giu,0,,bb"},
  });
}

// Far deeper than native recursion could go (minutes with a collection at every allocation).
TEST(StructuredClone, DeepNestingNeedsNoNativeStack) {
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP();
  EXPECT_EQ(testing::runScriptText(
                "var o = {}; var cur = o; for (var i = 0; i < 200000; i++) { cur.n = [{}]; cur = "
                "cur.n[0] }"
                "var c = structuredClone(o); var d = 0; for (var x = c; x.n; x = x.n[0]) d++; d"),
            "200000");
}

TEST(StructuredClone, Refusals) {
  checkScripts({
      {"no argument", "try { structuredClone() } catch (e) { e.message }",
       "structuredClone requires 1 argument"},
      {"symbol",
       "try { structuredClone(Symbol('s')) } catch (e) { e.constructor.name + e.message }",
       "TypeErrorDataCloneError: Symbol(s) could not be cloned"},
      {"function property",
       "try { structuredClone({f() {}}) } catch (e) { e.message.startsWith('DataCloneError: ') }",
       "true"},
      {"weak collections", "try { structuredClone(new WeakMap) } catch (e) { e.message }",
       "DataCloneError: [object WeakMap] could not be cloned"},
      {"options not an object", "try { structuredClone(1, 2) } catch (e) { e.message }",
       "structuredClone: options must be an object"},
      {"transfer null", "try { structuredClone(1, {transfer: null}) } catch (e) { e.message }",
       "structuredClone: transfer must be a sequence"},
      {"transfer item not an object",
       "try { structuredClone(1, {transfer: [1]}) } catch (e) { e.message }",
       "structuredClone: transfer list elements must be objects"},
      {"transfer of a non-buffer",
       "try { structuredClone(1, {transfer: [{}]}) } catch (e) { e.message }",
       "DataCloneError: [object Object] could not be transferred"},
  });
}

TEST(StructuredClone, BuffersAndViews) {
  checkScripts({
      {"bytes copied, not shared",
       "var b = new ArrayBuffer(4); new Uint8Array(b).set([1, 2, 3, 4]); var c = structuredClone(b);"
       "new Uint8Array(b)[0] = 9; [c !== b, c instanceof ArrayBuffer, [...new Uint8Array(c)]].join('|')",
       "true|true|1,2,3,4"},
      {"resizable buffer keeps its maximum",
       "var c = structuredClone(new ArrayBuffer(2, {maxByteLength: 16})); c.resize(10);"
       "[c.resizable, c.maxByteLength, c.byteLength].join()",
       "true,16,10"},
      {"SharedArrayBuffer shares its memory",
       "var s = new SharedArrayBuffer(4, {maxByteLength: 8}); var c = structuredClone(s);"
       "new Uint8Array(c)[1] = 7; s.grow(8);"
       "[c !== s, c instanceof SharedArrayBuffer, new Uint8Array(s)[1], c.byteLength].join()",
       "true,true,7,8"},
      {"views keep offset, length and type; one buffer copied once",
       "var b = new ArrayBuffer(16); var t = new Int16Array(b, 2, 3); t[0] = -5;"
       "var d = new DataView(b, 4, 8); var c = structuredClone({t, d, b});"
       "[c.t instanceof Int16Array, c.t.byteOffset, c.t.length, c.t[0], c.d instanceof DataView,"
       " c.d.byteOffset, c.d.byteLength, c.t.buffer === c.b, c.d.buffer === c.b, c.b !== b].join()",
       "true,2,3,-5,true,4,8,true,true,true"},
      {"length-tracking view keeps tracking",
       "var b = new ArrayBuffer(8, {maxByteLength: 32}); var c = structuredClone(new Uint32Array(b, "
       "4)); c.buffer.resize(20); [c.length, c.buffer.maxByteLength].join()",
       "4,32"},
      {"a view over a SharedArrayBuffer shares memory",
       "var s = new SharedArrayBuffer(8); var c = structuredClone([new BigInt64Array(s), "
       "new Uint8Array(s)]);"
       "c[0][0] = -1n; [new Uint8Array(s)[7], c[0].buffer === c[1].buffer].join()",
       "255,true"},
      {"detached buffer",
       "var b = new ArrayBuffer(4); b.transfer(); try { structuredClone(b) } catch (e) { e.message }",
       "DataCloneError: a detached ArrayBuffer could not be cloned"},
      {"out-of-bounds views",
       "var b = new ArrayBuffer(8, {maxByteLength: 8}); var t = new Float64Array(b, 0, 1);"
       "var d = new DataView(b, 6); b.resize(4); var r = [];"
       "for (var v of [t, d]) try { structuredClone(v) } catch (e) { r.push(e.message) } r.join('|')",
       "DataCloneError: an out-of-bounds Float64Array could not be cloned|"
       "DataCloneError: an out-of-bounds DataView could not be cloned"},
  });
}

TEST(StructuredClone, Transfer) {
  checkScripts({
      {"storage moves, source detached, views follow",
       "var b = new ArrayBuffer(8, {maxByteLength: 12}); var u = new Uint8Array(b); u[3] = 42;"
       "var c = structuredClone({b, u, again: b}, {transfer: [b]});"
       "[b.detached, b.byteLength, u.length, c.b.byteLength, c.b.maxByteLength, c.u[3],"
       " c.u.buffer === c.b, c.again === c.b].join()",
       "true,0,0,8,12,42,true,true"},
      {"a listed buffer not in the value is still detached",
       "var b = new ArrayBuffer(2); structuredClone(1, {transfer: [b]}); b.detached", "true"},
      {"transfer list from any iterable",
       "var b = new ArrayBuffer(2); var c = structuredClone(b, {transfer: new Set([b])});"
       "[b.detached, c.byteLength].join()",
       "true,2"},
      {"listed twice",
       "var b = new ArrayBuffer(2); try { structuredClone(b, {transfer: [b, b]}) } catch (e) {"
       " [e.message, b.detached].join() }",
       "DataCloneError: an ArrayBuffer is listed twice in the transfer list,false"},
      {"SharedArrayBuffer and views are not transferable",
       "var r = []; for (var x of [new SharedArrayBuffer(1), new Uint8Array(1)])"
       " try { structuredClone(1, {transfer: [x]}) } catch (e) { r.push(e.message) } r.join('|')",
       "DataCloneError: [object SharedArrayBuffer] could not be transferred|"
       "DataCloneError: [object TypedArray] could not be transferred"},
      {"already detached",
       "var b = new ArrayBuffer(2); b.transfer(); try { structuredClone(1, {transfer: [b]}) }"
       " catch (e) { e.message }",
       "DataCloneError: a detached ArrayBuffer could not be transferred"},
      {"nothing detached when the copy fails",
       "var b = new ArrayBuffer(2); try { structuredClone([b, Symbol()], {transfer: [b]}) }"
       " catch (e) { [e.message, b.detached, b.byteLength].join() }",
       "DataCloneError: Symbol() could not be cloned,false,2"},
      {"a getter detaching a listed buffer",
       "var b = new ArrayBuffer(2); var a = new ArrayBuffer(1);"
       "var o = {get g() { b.transfer(); return 1 }};"
       "try { structuredClone(o, {transfer: [a, b]}) } catch (e) { [e.message, a.detached].join() }",
       "DataCloneError: a detached ArrayBuffer could not be transferred,true"},
  });
}

}  // namespace
}  // namespace zolt::engine
