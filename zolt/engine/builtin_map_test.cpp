// Script-level tests of Map, Set and their iterators, Map.groupBy and the set methods.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(MapBuiltin, KeysValuesAndErrors) {
  checkScripts({
      {"zeros and NaN are one key each",
       "var m = new Map([[-0, 'z'], [NaN, 1]]); m.set(0, 'zz').set(NaN, 2);"
       "[m.size, m.get(-0), Object.is(m.keys().next().value, 0), m.get(NaN)].join()",
       "2,zz,true,2"},
      {"strings by content, objects by identity, BigInts by value",
       "var m = new Map(); m.set('ab', 1); m.set('a' + 'b', 2); m.set({}, 3); m.set({}, 4);"
       "m.set(10n ** 20n, 5); m.set(10n ** 20n, 6); [m.size, m.get('ab'), m.get(10n**20n)].join()",
       "4,2,6"},
      {"without new", "try { Map() } catch (e) { e.message }", "Constructor Map requires 'new'"},
      {"wrong receiver", "try { Map.prototype.get.call(new Set, 1) } catch (e) { e.message }",
       "Method Map.prototype.get called on incompatible receiver [object Set]"},
      {"size getter on a Set",
       "try { Object.getOwnPropertyDescriptor(Map.prototype, 'size').get.call(new Set) }"
       " catch (e) { e.message }",
       "Method get Map.prototype.size called on incompatible receiver [object Set]"},
      {"non-callable set replaced",
       "Map.prototype.set = 1; try { new Map([]) } catch (e) { e.message }",
       "'1' returned for property 'set' of object '#<Map>' is not a function"},
      {"entry that is not an object", "try { new Map([1]) } catch (e) { e.message }",
       "Iterator value 1 is not an entry object"},
      {"entries is Symbol.iterator", "Map.prototype.entries === Map.prototype[Symbol.iterator]",
       "true"},
      {"set replaced by a recorder",
       "var calls = []; Map.prototype.set = function(k, v) { calls.push(this instanceof Map, k, v) "
       "};"
       "new Map([[1, 2]]); calls.join()",
       "true,1,2"},
  });
}

TEST(MapBuiltin, LiveIteration) {
  checkScripts({
      {"delete before first next",
       "var m = new Map([[1,1],[2,2]]); var it = m.keys(); m.delete(1);"
       "[...it].join()",
       "2"},
      {"forEach sees additions, skips deletions, continues after clear",
       "var m = new Map([[1,1],[2,2],[3,3]]); var seen = [];"
       "m.forEach((v, k) => { seen.push(k); if (k === 1) { m.delete(2); m.set(4, 4) }"
       " if (k === 3) { m.clear(); m.set(9, 9) } }); seen.join()",
       "1,3,9"},
      {"finished iterator stays finished",
       "var m = new Map(); var it = m.values(); it.next(); m.set(1, 1); JSON.stringify(it.next())",
       "{\"done\":true}"},
      {"shrink during a walk skips nothing",
       "var m = new Map(); for (var i = 0; i < 40; i++) m.set(i, i); var out = [];"
       "for (var [k] of m) { out.push(k); if (k === 5) for (var j = 0; j < 36; j++) if (j !== 5) "
       "m.delete(j); }"
       "out.join()",
       "0,1,2,3,4,5,36,37,38,39"},
      {"value set during a walk",
       "var m = new Map([[1,'a'],[2,'b']]); var out = [];"
       "for (var [k, v] of m) { out.push(v); m.set(2, 'c'); } out.join()",
       "a,c"},
      {"spread through the built-in next and a replaced one",
       "var s = new Set([1, 2]); var a = [...s];"
       "Object.getPrototypeOf(s.values()).next = function() { return {done: true} }; a.join() + "
       "'|' + [...s].length",
       "1,2|0"},
      {"iterator next on wrong receiver",
       "try { new Map().keys().next.call(new Set().values()) } catch (e) { e.message }",
       "next method called on incompatible receiver [object Set Iterator]"},
  });
}

TEST(MapBuiltin, GroupBy) {
  checkScripts({
      {"order and zeros",
       "var g = Map.groupBy([1, 2, 3, -0, 0], (v, i) => v === 0 ? -0 : v % 2);"
       "[...g].map(([k, v]) => (Object.is(k, 0) ? '+0' : k) + ':' + v.join(' ')).join()",
       "1:1 3,+0:2 0 0"},
      {"index argument", "var idx = []; Map.groupBy('abc', (v, i) => idx.push(i)); idx.join()",
       "0,1,2"},
      {"null items", "try { Map.groupBy(null, x => x) } catch (e) { e.message }",
       "groupBy called on null"},
      {"non-callable", "try { Map.groupBy([], 1) } catch (e) { e.message }", "1 is not a function"},
  });
}

TEST(SetBuiltin, MethodsAndSetLikes) {
  checkScripts({
      {"one values function",
       "var p = Set.prototype; p.keys === p.values && p[Symbol.iterator] === p.values", "true"},
      {"values on a Map", "try { Set.prototype.values.call(new Map) } catch (e) { e.message }",
       "Method Set.prototype.values called on incompatible receiver [object Map]"},
      {"algebra",
       "var a = new Set([1, 2, 3]), b = new Set([2, 3, 4]);"
       "[[...a.union(b)], [...a.intersection(b)], [...a.difference(b)],"
       " [...a.symmetricDifference(b)], a.isSubsetOf(b), new Set([2]).isSubsetOf(a),"
       " a.isSupersetOf(new Set([1])), a.isDisjointFrom(new Set([7]))].join('|')",
       "1,2,3,4|2,3|1|1,4|false|true|true|true"},
      {"size undefined", "try { new Set().union([]) } catch (e) { e.message }",
       "The 'size' property of a set-like object must be a number"},
      {"size negative",
       "try { new Set().union({size: -1, has() {}, keys() {}}) } catch (e) { e.constructor.name + "
       "e.message }",
       "RangeErrorThe 'size' property of a set-like object must not be negative"},
      {"has not callable, keys unread",
       "var read = false; try { new Set().union({size: 0, has: 1, get keys() { read = true }}) }"
       " catch (e) { e.message + read }",
       "The 'has' property of a set-like object must be a function"
       "false"},
      {"union with -0 key",
       "var r = new Set([1]).union({size: 1, has() {}, keys() { return [-0].values() }});"
       "Object.is([...r][1], 0)",
       "true"},
      {"intersection order follows the smaller side",
       "var a = new Set([1, 2, 3]); var calls = 0;"
       "var other = {size: 2, has(v) { calls++; return true }, keys() { return [3, 1].values() }};"
       "var r1 = [...a.intersection(other)]; other.size = 3; var r2 = [...a.intersection(other)];"
       "r1.join() + '|' + r2.join() + '|' + calls",
       "3,1|1,2,3|3"},
      {"difference walks the copy though has deletes",
       "var a = new Set([1, 2, 3]); var seen = [];"
       "var r = a.difference({size: 9, has(v) { seen.push(v); a.clear(); return v === 2 }, keys() "
       "{}});"
       "seen.join() + '|' + [...r].join()",
       "1,2,3|1,3"},
      {"isSupersetOf closes the keys iterator",
       "var closed = 0; var it = {next() { return {value: 9, done: false} }, return() { closed++; "
       "return {} }};"
       "new Set([1]).isSupersetOf({size: 1, has() {}, keys() { return it }}) + ',' + closed",
       "false,1"},
      {"isSubsetOf with a smaller argument calls nothing",
       "var calls = 0; new Set([1, 2]).isSubsetOf({size: 1, has() { calls++ }, keys() {}}) + ',' + "
       "calls",
       "false,0"},
      {"constructor fast and slow adder",
       "var s = new Set('abca'); var n = 0; Set.prototype.add = function(v) { n++ }; new Set([1, "
       "2]);"
       "s.size + ',' + n",
       "3,2"},
  });
}

}  // namespace
}  // namespace zolt::engine
