// structuredClone of plain objects, arrays, errors, wrappers, Maps and Sets, with shared
// references, cycles, deep nesting and the refusals.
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

}  // namespace
}  // namespace zolt::engine
