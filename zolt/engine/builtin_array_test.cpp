// The Array constructor and statics, the mutating, sorting, search, joining and copying methods
// and the array iterators, on arrays, holey and sparse arrays, frozen arrays and array-likes.
#include "zolt/engine/builtin_array.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <span>
#include <string>

#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(BuiltinArray, ConstructorAndStatics) {
  checkScripts({
      {"one number gives holes", "var a = new Array(3); a.length + ':' + (0 in a)", "3:false"},
      {"minus zero", "Array(-0).length", "0"},
      {"invalid lengths",
       "var r = []; [-1, 1.5, 4294967296, NaN].forEach(function (n) {\n"
       "  try { new Array(n); r.push('no'); } catch (e) { r.push(e.name + ' ' + e.message); }\n"
       "}); r.join('|')",
       "RangeError Invalid array length|RangeError Invalid array length|"
       "RangeError Invalid array length|RangeError Invalid array length"},
      {"one string is an element", "var a = Array('3'); a.length + ':' + a[0]", "1:3"},
      {"call equals construct", "Array(2, 3).join() + '|' + new Array(2, 3).join()", "2,3|2,3"},
      {"subclass prototype",
       "class A extends Array {}\nvar a = new A(2); (a instanceof A) + ':' + a.length", "true:2"},
      {"isArray", "Array.isArray([]) + ':' + Array.isArray({length: 0})", "true:false"},
      {"of", "Array.of(7, 8).join() + ':' + Array.of().length", "7,8:0"},
      {"of on a constructor",
       "function C(n) { this.n = n; }\nvar c = Array.of.call(C, 'x', 'y');\n"
       "(c instanceof C) + ':' + c.n + ':' + c.length + ':' + c[1]",
       "true:2:2:y"},
      {"of on a non-constructor", "Array.isArray(Array.of.call(() => 0, 1))", "true"},
      {"from a string by code points", "Array.from('a\\ud83d\\ude00b').length", "3"},
      {"from holes gives undefined", "var a = Array.from([1, , 3]); (1 in a) + ':' + a.length",
       "true:3"},
      {"from an array-like on a constructor",
       "var seen; function C(n) { seen = n; }\n"
       "var c = Array.from.call(C, {length: 2}); seen + ':' + c.length + ':' + (0 in c)",
       "2:2:true"},
      {"from onto a frozen array",
       "function C() { return Object.freeze([]); }\n"
       "try { Array.from.call(C, [1]); } catch (e) { e.name }",
       "TypeError"},
      {"from with a map function",
       "Array.from({length: 3}, function (v, i) { return i * this.k; }, {k: 2}).join()", "0,2,4"},
      {"from checks the map function first", "try { Array.from(null, 1); } catch (e) { e.message }",
       "1 is not a function"},
      {"from null", "try { Array.from(null); } catch (e) { e.message }",
       "Cannot convert undefined or null to object"},
  });
}

TEST(BuiltinArray, Mutating) {
  checkScripts({
      {"push returns the length", "var a = [1, 2, 3]; a.push() + ':' + a.push(4, 5) + ':' + a",
       "3:5:1,2,3,4,5"},
      {"push on a frozen array",
       "var a = Object.freeze([1]); try { a.push(2); } catch (e) { e.name + ':' + a.length }",
       "TypeError:1"},
      {"pop on an empty frozen array", "try { Object.freeze([]).pop(); } catch (e) { e.message }",
       "Cannot assign to read only property 'length' of object"},
      {"push on an array-like", "var o = {length: 1}; [].push.call(o, 'x'); o.length + o[1]", "2x"},
      {"push past 2^53-1",
       "var o = {length: 2 ** 53 - 1}; try { [].push.call(o, 1); } catch (e) { e.message }",
       "Pushing 1 elements on an array-like of length 9007199254740991 is disallowed, as the "
       "total surpasses 2**53-1"},
      {"shift over holes",
       "var a = [, 1, , 2]; var r = a.shift(); r + ':' + a.length + ':' + (0 in a) + (1 in a)",
       "undefined:3:truefalse"},
      {"shift with an inherited element",
       "Array.prototype[1] = 'p'; var a = [0, , 2]; a.shift();\n"
       "var r = a[0] + ':' + a.hasOwnProperty(0); delete Array.prototype[1]; r",
       "p:true"},
      {"unshift", "var a = [3]; a.unshift(1, 2) + ':' + a", "3:1,2,3"},
      {"splice start only", "var a = [1, 2, 3, 4]; a.splice(1) + '|' + a", "2,3,4|1"},
      {"splice negative start and insert",
       "var a = [1, 2, 3, 4]; a.splice(-2, 1, 'x', 'y') + '|' + a", "3|1,2,x,y,4"},
      {"splice keeps holes in the removed array",
       "var a = [1, , 3]; var r = a.splice(0, 3); r.length + ':' + (1 in r)", "3:false"},
      {"splice species",
       "class A extends Array {}\nvar r = new A(1, 2, 3).splice(0, 2); (r instanceof A) + ':' + r",
       "true:1,2"},
      {"reverse keeps holes mirrored",
       "var a = [1, , 3, 4]; a.reverse(); a.join() + ':' + (2 in a)", "4,3,,1:false"},
      {"reverse of an array-like",
       "var o = {length: 3, 0: 'a', 2: 'c'}; [].reverse.call(o); o[0] + o[2]", "ca"},
      {"fill ranges", "[0, 0, 0, 0].fill(1, 1, -1).join()", "0,1,1,0"},
      {"fill beyond the store", "var a = []; a.length = 10; a.fill(7); a.join('')", "7777777777"},
      {"length truncation on a sealed array",
       "var a = Object.seal([1, 2, 3]);\n"
       "try { a.length = 1; } catch (e) {} a.length",
       "3"},
      {"length conversion", "var a = [1, 2, 3]; a.length = '1'; a.join()", "1"},
  });
}

TEST(BuiltinArray, Sort) {
  checkScripts({
      {"default order by strings", "[10, 9, 1].sort().join() + '|' + ['B', 'a', 'C'].sort()",
       "1,10,9|B,C,a"},
      {"undefined last, holes removed",
       "var a = [3, undefined, 1, , 2]; a.sort();\n"
       "a.length + ':' + a.slice(0, 4).join() + ':' + (3 in a) + (4 in a)",
       "5:1,2,3,:truefalse"},
      {"stable with repeated keys",
       "var a = []; for (var i = 0; i < 100; i++) a.push({k: i % 3, i: i});\n"
       "a.sort(function (x, y) { return x.k - y.k; });\n"
       "var ok = true; for (var j = 1; j < 100; j++) {\n"
       "  if (a[j - 1].k === a[j].k && a[j - 1].i > a[j].i) ok = false; }\n"
       "ok + ':' + a[0].i + ':' + a[99].i",
       "true:0:98"},
      {"inconsistent comparator keeps every value",
       "var a = []; for (var i = 0; i < 50; i++) a.push(i);\n"
       "var seed = 7; a.sort(function () { seed = (seed * 48271) % 2147483647;\n"
       "  return seed % 2 ? -1 : 1; });\n"
       "a.slice().sort(function (x, y) { return x - y; }).join() === Array.from({length: 50},"
       " function (v, i) { return i; }).join()",
       "true"},
      {"comparator results converted",
       "[3, 1, 2].sort(function (a, b) { return '' + (a - b); }).join()", "1,2,3"},
      {"throwing comparator leaves the array",
       "var a = [3, 1, 2]; try { a.sort(function () { throw 1; }); } catch (e) {} a.join()",
       "3,1,2"},
      {"comparator never sees undefined",
       "var seen = false; [undefined, 2, 1].sort(function (a, b) {\n"
       "  if (a === undefined || b === undefined) seen = true; return a - b; }); seen",
       "false"},
      {"comparator that pushes",
       "var a = [3, 1, 2]; var n = 0;\n"
       "a.sort(function (x, y) { if (n++ === 0) a.push(9); return x - y; }); a.join()",
       "1,2,3,9"},
      {"bad comparator", "try { [].sort(1); } catch (e) { e.message }",
       "The comparison function must be either a function or undefined"},
      {"array-like",
       "var o = {length: 3, 0: 'b', 2: 'a'}; [].sort.call(o);\n"
       "o[0] + o[1] + ':' + (2 in o)",
       "ab:false"},
      {"toSorted leaves the receiver", "var a = [2, 1]; a.toSorted() + ':' + a", "1,2:2,1"},
  });
}

TEST(BuiltinArray, SearchAndCallbacks) {
  checkScripts({
      {"callbacks skip holes", "var n = 0; [1, , 3].forEach(function () { n++; }); n", "2"},
      {"map keeps holes",
       "var m = [1, , 3].map(function (x) { return x * 2; });\n"
       "m.length + ':' + (1 in m) + ':' + m[2]",
       "3:false:6"},
      {"filter, every, some",
       "var a = [1, 2, 3, 4]; a.filter(function (x) { return x % 2; }) + ':' +\n"
       "a.every(function (x) { return x > 0; }) + ':' + a.some(function (x) { return x > 3; })",
       "1,3:true:true"},
      {"find visits holes", "var n = 0; [1, , 3].find(function () { n++; }); n", "3"},
      {"findLast and findLastIndex",
       "var a = [1, 2, 3, 2]; a.findLast(function (x) { return x < 3; }) + ':' +\n"
       "a.findLastIndex(function (x) { return x === 2; })",
       "2:3"},
      {"indexOf, lastIndexOf and includes with NaN",
       "var a = [NaN, 1, 2, 1]; a.indexOf(NaN) + ':' + a.includes(NaN) + ':' +\n"
       "a.indexOf(1, -2) + ':' + a.lastIndexOf(1, -2) + ':' + a.lastIndexOf(1, -Infinity)",
       "-1:true:3:1:-1"},
      {"reduce and reduceRight",
       "[1, 2, 3].reduce(function (a, b) { return a + '' + b; }) + ':' +\n"
       "[1, 2, 3].reduceRight(function (a, b) { return a + '' + b; }, 'x')",
       "123:x321"},
      {"reduce of an empty array", "try { [, ,].reduce(function () {}); } catch (e) { e.message }",
       "Reduce of empty array with no initial value"},
      {"not a function", "try { [1].map(1); } catch (e) { e.message }", "1 is not a function"},
      {"at", "[1, 2, 3].at(-1) + ':' + [1, 2, 3].at(3)", "3:undefined"},
      {"flat and flatMap",
       "[1, [2, [3, [4]]]].flat(Infinity).join() + ':' + [1, [2, [3]]].flat().length + ':' +\n"
       "[1, 2].flatMap(function (x) { return [x, [x]]; }).length",
       "1,2,3,4:3:4"},
      {"flat of a cyclic array passes the stack guard",
       "var a = [1]; a.push(a); try { a.flat(Infinity); 'ok' } catch (e) { e.name }", "RangeError"},
  });
}

TEST(BuiltinArray, JoinAndCopies) {
  checkScripts({
      {"separators and empties", "[1, null, undefined, , 2].join('-')", "1----2"},
      {"nested arrays use commas", "[1, [2, 3]].join(';')", "1;2,3"},
      {"cycles join as empty", "var a = [1]; a.push(a); a.push(2); a.join() + '|' + String(a)",
       "1,,2|1,,2"},
      {"mutual cycles", "var a = [1], b = [2]; a.push(b); b.push(a); a.join() + '|' + b.join()",
       "1,2,|2,1,"},
      {"cycle mark restored after an error",
       "var a = [{toString() { throw 1; }}];\n"
       "try { a.join(); } catch (e) {} a[0] = 'x'; a.join()",
       "x"},
      {"toString falls back without join", "var o = {join: 1}; Array.prototype.toString.call(o)",
       "[object Object]"},
      {"toLocaleString passes locales and options",
       "var e = {toLocaleString(l, o) { return l + '/' + o; }};\n"
       "[e, null, e].toLocaleString('x')",
       "x/undefined,,x/undefined"},
      {"concat spreads arrays only", "[1].concat([2, [3]], 4).length", "4"},
      {"concat keeps holes", "var c = [1, , 3].concat([, 5]); c.length + ':' + (1 in c) + (3 in c)",
       "5:falsefalse"},
      {"slice", "[1, 2, 3, 4].slice(1, -1) + ':' + [1, 2].slice(5).length", "2,3:0"},
      {"copyWithin overlapping", "[1, 2, 3, 4, 5].copyWithin(1, 0, 3).join()", "1,1,2,3,5"},
      {"toReversed, toSpliced and with",
       "var a = [1, , 3]; var r = a.toReversed();\n"
       "(1 in r) + ':' + a.toSpliced(1, 1, 'x').join() + ':' + a.with(-1, 9).join()",
       "true:1,x,3:1,,9"},
      {"with out of range", "try { [1].with(1, 0); } catch (e) { e.name }", "RangeError"},
  });
}

TEST(BuiltinArray, Iterators) {
  checkScripts({
      {"keys, values, entries",
       "var a = ['x', , 'z']; [...a.keys()].join() + '|' + [...a.values()].join() + '|' +\n"
       "[...a.entries()].join(';')",
       "0,1,2|x,,z|0,x;1,;2,z"},
      {"iterator sees growth",
       "var a = [1]; var n = 0; for (var x of a) { if (n++ < 3) a.push(x); } n", "4"},
  });
}

// Element reads and writes that the dispatch loop finishes itself must behave as the full
// operations: holes and inherited elements, frozen, sealed and non-extensible arrays, appends
// past the end that an inherited setter or read-only element intercepts, keys that are not
// indices, and the receivers whose indices are their own (arguments objects, String wrappers).
TEST(BuiltinArray, InlineElementAccess) {
  checkScripts({
      {"hole reads through the prototype",
       "var a = [1, , 3]; var r = [a[1]]; Array.prototype[1] = 'p'; r.push(a[1]); delete Array.prototype[1]; r.push(a[1]); r.join()",
       ",p,"},
      {"frozen and sealed writes",
       "'use strict'; var f = Object.freeze([1, 2]), s = Object.seal([1, 2]), r = []; try { f[0] = 5; } catch (e) { r.push(e.name); } s[1] = 7; try { s[2] = 1; } catch (e) { r.push(e.name); } r.push(f.join(), s.join()); r.join(':')",
       "TypeError:TypeError:1,2:1,7"},
      {"sloppy frozen write is ignored",
       "var f = Object.freeze([1, 2]); for (var i = 0; i < 3; i++) f[i] = 9; f.join() + ':' + f.length",
       "1,2:2"},
      {"appends in a loop",
       "var a = []; for (var i = 0; i < 2000; i++) a[i] = i * 2; var s = 0; for (var i = 0; i < a.length; i++) s += a[i]; s + ':' + a.length",
       "3998000:2000"},
      {"append meets an inherited setter",
       "var log = []; Object.defineProperty(Array.prototype, '3', {set(v) { log.push(v); }, configurable: true}); var a = [0, 1, 2]; a[3] = 9; var r = [a.length, log.join(), a.hasOwnProperty(3)]; delete Array.prototype[3]; a[3] = 8; r.push(a.length, a[3]); r.join()",
       "3,9,false,4,8"},
      {"append meets an inherited read-only element",
       "Object.defineProperty(Object.prototype, '0', {value: 1, writable: false, configurable: true}); var a = []; a[0] = 5; var r = [a.length, a[0]]; delete Object.prototype[0]; r.join()",
       "0,1"},
      {"append to a read-only length or non-extensible array",
       "var a = [1]; Object.defineProperty(a, 'length', {writable: false}); a[1] = 2; var b = Object.preventExtensions([1]); b[1] = 2; var r = [a.length, b.length]; try { (function () { 'use strict'; a[1] = 2; })(); } catch (e) { r.push(e.name); } r.join()",
       "1,1,TypeError"},
      {"keys that are not indices",
       "var a = [1, 2]; a[-0] = 5; a[1.5] = 3; a[4294967295] = 4; a['1'] = 6; [a.length, a[0], a[1], a[1.5], a[4294967295], Object.keys(a).join('|')].join()",
       "2,5,6,3,4,0|1|1.5|4294967295"},
      {"ordinary objects, arguments and strings",
       "var o = {}; o[0] = 1; o[0] += 2; function f(x) { arguments[0] = 5; return x + arguments[0]; } var s = new String('ab'); s[0] = 'z'; [o[0], f(1), s[0], 'cd'[1], Object.freeze({0: 1})[0]].join()",
       "3,10,a,d,1"},
      {"accessor elements",
       "var a = [1, 2]; Object.defineProperty(a, 0, {get() { return 7; }, set(v) { this.w = v; }}); a[0] = 3; a[0] + ':' + a.w + ':' + a[1]",
       "7:3:2"},
      {"array literals",
       "var x = 5; var a = [1, x, , 'k', [x]]; var r = [a.length, 2 in a, a[4][0]]; a[2] = 0; r.push(a.join('/')); r.join()",
       "5,false,5,1/5/0/k/5"},
      {"compound and pre-increment",
       "var a = [1, 2, 3], i = -1, s = 0; a[1] += 10; a[2] *= a[2]; while (i < 2) s += a[++i]; a[3] = (a[3] || 0) + 1; s + ':' + a.join()",
       "22:1,12,9,1"},
      {"elements of Array.prototype",
       "Array.prototype[0] = 'x'; var a = []; a.length = 1; var b = [, 1]; var r = [a[0], b[0], [][0]]; delete Array.prototype[0]; r.push(b[0]); r.join()",
       "x,x,x,"},
      {"length follows writes and truncation",
       "var a = [1, 2, 3]; a[3] = 4; var r = [a.length]; a.length = 1; r.push(a.length, a[1]); a[5] = 1; r.push(a.length); r.join()",
       "4,1,,6"},
  });
}

// The host's array functions, seen from a script through three natives.
base::Status installHostArrays(Realm& realm) {
  const Value two[] = {object::NumberValue(1), object::NumberValue(2)};
  auto made = NewArray(realm, two);
  if (!made) return std::unexpected(made.error());
  const std::pair<const char*, Value> globals[] = {
      {"made", *made}, {"holes", NewArrayLen(realm, 3)}, {"room", NewArrayCap(realm, 0)}};
  for (const auto& [name, v] : globals) {
    if (auto st = realm.SetGlobal(name, v); !st) return st;
  }
  const std::pair<const char*, NativeFunc> natives[] = {
      {"inspect",
       [](Realm& r, Value, std::span<const Value> args) -> base::Result<Value> {
         const Value v = object::Arg(args, 0);
         const std::string t = std::to_string(ArrayLength(v)) + "/" + (IsDenseArray(v) ? "1" : "0") + "/" +
                               std::to_string(Elements(v).size());
         auto s = object::FromHostUTF8(r.heap(), t);
         if (!s) return std::unexpected(s.error());
         return object::StringValue(*s);
       }},
      {"push",
       [](Realm& r, Value, std::span<const Value> args) -> base::Result<Value> {
         return object::Bool(Push(r, object::Arg(args, 0), args.empty() ? args : args.subspan(1)));
       }},
      {"setLen",
       [](Realm& r, Value, std::span<const Value> args) -> base::Result<Value> {
         auto ok = SetLength(r, object::Arg(args, 0), static_cast<std::uint32_t>(object::AsNumber(object::Arg(args, 1))));
         if (!ok) return std::unexpected(ok.error());
         return object::Bool(*ok);
       }},
  };
  for (const auto& [name, fn] : natives) {
    auto f = NewNativeFunction(realm, fn, name, 1);
    if (!f) return std::unexpected(f.error());
    if (auto st = realm.SetGlobal(name, *f); !st) return st;
  }
  return {};
}

TEST(BuiltinArray, HostFunctions) {
  EXPECT_EQ(testing::runScriptText(
                "var ro = [1, 2, 3]; Object.defineProperty(ro, 'length', {writable: false}); var s = Object.seal([1, 2]);"
                "[inspect(made), inspect(holes), inspect([1, , 3]), inspect([1, 2, 3]), inspect({0: 1}),"
                " push(made, 3, 4), made.join(), push(Object.freeze([1]), 2), push(ro, 1), ro.length,"
                " setLen(made, 1), made.join(), setLen(s, 0), s.length, inspect(room), push(room, 'x'), room[0]].join(' ')",
                &installHostArrays),
            "2/1/2 3/0/3 3/0/3 3/1/3 0/0/1 true 1,2,3,4 false false 3 true 1 false 2 0/1/0 true x");
}

// Every Array.prototype method on a proxy of the holey array [1, , 3]: the traps it runs, in
// order. Holes are found through the has trap, stores go through set (and the target's
// define and descriptor traps on the proxy as receiver), never around the proxy.
TEST(BuiltinArray, MethodsThroughAProxyRunTheTrapsInOrder) {
  const std::string prelude =
      "function traced(log) {\n"
      "  function k(x) { return typeof x === 'symbol' ? x.description : String(x); }\n"
      "  return new Proxy([1, , 3], {\n"
      "    get(t, p, r) { log.push('get:' + k(p)); return Reflect.get(t, p, r); },\n"
      "    set(t, p, v, r) { log.push('set:' + k(p)); return Reflect.set(t, p, v, r); },\n"
      "    has(t, p) { log.push('has:' + k(p)); return Reflect.has(t, p); },\n"
      "    deleteProperty(t, p) { log.push('delete:' + k(p)); return Reflect.deleteProperty(t, p); },\n"
      "    defineProperty(t, p, d) { log.push('define:' + k(p)); return Reflect.defineProperty(t, p, d); },\n"
      "    getOwnPropertyDescriptor(t, p) { log.push('gopd:' + k(p)); return Reflect.getOwnPropertyDescriptor(t, p); },\n"
      "    ownKeys(t) { log.push('ownKeys'); return Reflect.ownKeys(t); },\n"
      "  });\n"
      "}\n"
      "var f = function () { return true; };\n"
      "function traps(name, args) {\n"
      "  var log = [];\n"
      "  try { Array.prototype[name].apply(traced(log), args); } catch (e) { log.push('throw:' + e.name); }\n"
      "  return log.join();\n"
      "}\n";
  struct Case {
    const char* method;
    const char* args;
    const char* traps;
  };
  const Case cases[] = {
      {"at", "[1]", "get:length,get:1"},
      {"concat", "[[9]]", "get:constructor,get:Symbol.isConcatSpreadable,get:length,has:0,get:0,has:1,has:2,get:2"},
      {"copyWithin", "[0, 1]", "get:length,has:1,delete:0,has:2,get:2,set:1,gopd:1,define:1"},
      {"entries", "[]", ""},
      {"every", "[f]", "get:length,has:0,get:0,has:1,has:2,get:2"},
      {"fill", "[0, 1, 2]", "get:length,set:1,gopd:1,define:1"},
      {"filter", "[f]", "get:length,get:constructor,has:0,get:0,has:1,has:2,get:2"},
      {"find", "[function () { return false; }]", "get:length,get:0,get:1,get:2"},
      {"findIndex", "[function () { return false; }]", "get:length,get:0,get:1,get:2"},
      {"findLast", "[function () { return false; }]", "get:length,get:2,get:1,get:0"},
      {"findLastIndex", "[function () { return false; }]", "get:length,get:2,get:1,get:0"},
      {"flat", "[]", "get:length,get:constructor,has:0,get:0,has:1,has:2,get:2"},
      {"flatMap", "[function (x) { return [x]; }]", "get:length,get:constructor,has:0,get:0,has:1,has:2,get:2"},
      {"forEach", "[f]", "get:length,has:0,get:0,has:1,has:2,get:2"},
      {"includes", "[9]", "get:length,get:0,get:1,get:2"},
      {"indexOf", "[9]", "get:length,has:0,get:0,has:1,has:2,get:2"},
      {"join", "[]", "get:length,get:0,get:1,get:2"},
      {"keys", "[]", ""},
      {"lastIndexOf", "[9]", "get:length,has:2,get:2,has:1,has:0,get:0"},
      {"map", "[f]", "get:length,get:constructor,has:0,get:0,has:1,has:2,get:2"},
      {"pop", "[]", "get:length,get:2,delete:2,set:length,gopd:length,define:length"},
      {"push", "[7, 8]", "get:length,set:3,gopd:3,define:3,set:4,gopd:4,define:4,set:length,gopd:length,define:length"},
      {"reduce", "[function (a, b) { return a; }]", "get:length,has:0,get:0,has:1,has:2,get:2"},
      {"reduceRight", "[function (a, b) { return a; }]", "get:length,has:2,get:2,has:1,has:0,get:0"},
      {"reverse", "[]", "get:length,has:0,get:0,has:2,get:2,set:0,gopd:0,define:0,set:2,gopd:2,define:2"},
      {"shift", "[]", "get:length,get:0,has:1,delete:0,has:2,get:2,set:1,gopd:1,define:1,delete:2,set:length,gopd:length,define:length"},
      {"slice", "[1]", "get:length,get:constructor,has:1,has:2,get:2"},
      {"some", "[function () { return false; }]", "get:length,has:0,get:0,has:1,has:2,get:2"},
      {"sort", "[]", "get:length,has:0,get:0,has:1,has:2,get:2,set:0,gopd:0,define:0,set:1,gopd:1,define:1,delete:2"},
      {"splice", "[1, 1, 5, 6]", "get:length,get:constructor,has:1,has:2,get:2,set:3,gopd:3,define:3,set:1,gopd:1,define:1,set:2,gopd:2,define:2,set:length,gopd:length,define:length"},
      {"toLocaleString", "[]", "get:length,get:0,get:1,get:2"},
      {"toReversed", "[]", "get:length,get:2,get:1,get:0"},
      {"toSorted", "[]", "get:length,get:0,get:1,get:2"},
      {"toSpliced", "[1, 1, 5]", "get:length,get:0,get:2"},
      {"toString", "[]", "get:join,get:length,get:0,get:1,get:2"},
      {"unshift", "[0, 1]", "get:length,has:2,get:2,set:4,gopd:4,define:4,has:1,delete:3,has:0,get:0,set:2,gopd:2,define:2,set:0,gopd:0,define:0,set:1,gopd:1,define:1,set:length,gopd:length,define:length"},
      {"values", "[]", ""},
      {"with", "[1, 5]", "get:length,get:0,get:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string src = prelude + "traps('" + c.method + "', " + c.args + ")";
    EXPECT_EQ(testing::runScriptText(src), c.traps);
  }
}

TEST(BuiltinArray, GuardFailsWithInheritedElement) {
  // An element on Object.prototype makes every fast path step aside.
  checkScripts({
      {"reverse",
       "Object.prototype[1] = 'p'; var a = [0, , 2]; a.reverse();\n"
       "var r = a.join(); delete Object.prototype[1]; r",
       "2,p,0"},
      {"fill",
       "Object.prototype[0] = 'p'; var a = [, 1]; a.fill(5, 1);\n"
       "var r = a.join() + ':' + a.hasOwnProperty(0); delete Object.prototype[0]; r",
       "p,5:false"},
      {"sort",
       "Object.prototype[1] = 0; var a = [2, , 1]; a.sort();\n"
       "var r = a.join() + ':' + a.hasOwnProperty(2); delete Object.prototype[1]; r",
       "0,1,2:true"},
  });
}

TEST(BuiltinArray, BlockMovesAndFoldedSearches) {
  // unshift and splice move, slice and concat copy, and indexOf, lastIndexOf and includes search
  // the dense store of a plain Array directly; holes and an element on Object.prototype must give
  // what the generic steps give.
  checkScripts({
      {"unshift keeps holes",
       "var a = [1, , 3]; a.unshift(0); [a.length, 1 in a, 2 in a, a.join()].join()",
       "4,true,false,0,1,,3"},
      {"splice inserting over a hole",
       "var a = [0, 1, , 3, 4]; var d = a.splice(1, 2, 'x', 'y', 'z'); [a.length, a.join(), 3 in a, d.length, 1 in d].join()",
       "6,0,x,y,z,3,4,true,2,false"},
      {"splice removing before a hole",
       "var a = [0, , 2, 3]; a.splice(0, 1); [a.length, 0 in a, a.join()].join()",
       "3,false,,2,3"},
      {"block moves past the first store size",
       "var a = []; for (var i = 0; i < 2000; i++) a.push(i); a.unshift(-1, -2); var d = a.splice(5, 1500, 'm'); [a.length, a[0], a[2001 - 1499], d.length, d[0], a.indexOf(1999)].join()",
       "503,-1,1999,1500,3,502"},
      {"inherited element: unshift and splice step aside",
       "Object.prototype[2] = 'p'; var a = [0, 1, , 3]; a.unshift('u'); var b = [0, 1, , 3]; b.splice(0, 1); var r = [a.join(), a.hasOwnProperty(3), b.join(), b.hasOwnProperty(1)].join(); delete Object.prototype[2]; r",
       "u,0,1,p,3,true,1,p,3,true"},
      {"slice keeps holes",
       "var s = [0, , 2, , 4].slice(1); [s.length, 0 in s, 1 in s, s.join()].join()",
       "4,false,true,,2,,4"},
      {"slice of a long array with a hole",
       "var a = []; for (var i = 0; i < 3000; i++) a[i] = i; delete a[1500]; var s = a.slice(10, -1); [s.length, 1490 in s, s[0], s[2988]].join()",
       "2989,false,10,2998"},
      {"concat keeps holes, spreads only arrays",
       "var a = [1, , 3]; var c = a.concat([4, , 6], 7, [[8]]); [c.length, 1 in c, 4 in c, c.join('|')].join()",
       "8,false,false,1||3|4||6|7|8"},
      {"concat of an array with trailing holes",
       "var a = [1, 2]; a.length = 4; var c = a.concat([5]); [c.length, c.join(), 3 in c].join()",
       "5,1,2,,,5,false"},
      {"concat of frozen arrays",
       "var c = Object.freeze([1, 2]).concat(Object.freeze([3])); [c.length, Object.isFrozen(c), c.join()].join()",
       "3,false,1,2,3"},
      {"inherited element: concat and slice read through the prototype",
       "Object.prototype[1] = 'p'; var c = [0, , 2].concat([, 4]); var s = [0, , 2].slice(0); var r = [c.hasOwnProperty(1), c[1], s.hasOwnProperty(1), c.hasOwnProperty(3)].join(); delete Object.prototype[1]; r",
       "true,p,true,false"},
      {"holes, NaN and -0 in the folded searches",
       "var a = [1, , NaN, -0, '1']; [a.indexOf(undefined), a.includes(undefined), a.includes(NaN), a.indexOf(NaN), a.indexOf(0), a.lastIndexOf(0), a.lastIndexOf(1, -6), a.indexOf('1', 9), a.includes(0, -2)].join()",
       "-1,true,true,-1,3,3,-1,-1,true"},
      {"includes sees holes past the store",
       "var a = [1, 2]; a.length = 5; [a.includes(undefined), a.includes(undefined, 3), a.indexOf(undefined), a.lastIndexOf(undefined)].join()",
       "true,true,-1,-1"},
      {"fromIndex conversion shrinks the array",
       "var a = [1, 2, 3]; [a.indexOf(2, {valueOf: function () { a.length = 1; return 0; }}), a.length].join()",
       "-1,1"},
      {"lastIndexOf and includes after shrinking",
       "var a = [1, 2, 3, 2]; [a.lastIndexOf(2, {valueOf: function () { a.length = 2; return 3; }}), a.includes(3, {valueOf: function () { a.length = 0; return 0; }})].join()",
       "1,false"},
      {"inherited element: searches read through the prototype",
       "Object.prototype[1] = 'p'; var a = [0, , 2]; var r = [a.indexOf('p'), a.includes('p'), a.lastIndexOf('p')].join(); delete Object.prototype[1]; r",
       "1,true,1"},
  });
}

// The long loops poll the interrupt word every 4096 steps. A negative word (an interrupt) ends the
// method; a positive one (a memory measurement asked for) is not an interrupt, and the method runs
// to its end.
base::Status installWordSetters(Realm& realm) {
  const struct {
    const char* name;
    std::int32_t word;
  } setters[] = {{"interruptSelf", 0}, {"requestMeasurement", 2}};
  for (const auto& s : setters) {
    auto f = s.word == 0 ? NewNativeFunction(
                               realm,
                               [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
                                 r.Interrupt();
                                 return object::Undefined();
                               },
                               s.name, 0)
                         : NewNativeFunction(
                               realm,
                               [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
                                 r.state().interrupt.store(2, std::memory_order_relaxed);
                                 return object::Undefined();
                               },
                               s.name, 0);
    if (!f) return std::unexpected(f.error());
    if (auto st = realm.SetGlobal(s.name, *f); !st) return st;
  }
  return {};
}

TEST(BuiltinArray, LongLoopsActOnlyOnARealInterrupt) {
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP();
  constexpr const char* kBig =
      "var a = []; for (var i = 0; i < 9000; i++) a.push(i % 7); var o = { length: 9000 }; "
      "var cmp = function (x, y) { return x - y; }; ";
  const char* const ops[] = {
      "a.slice().sort()",         "a.slice().sort(cmp)",  "a.toSorted(cmp)",
      "Array.prototype.indexOf.call(o, 1)", "Array.prototype.join.call(o)",
      "Array.prototype.reverse.call(o)", "Array.prototype.fill.call(o, 1)", "Array.from(o)",
      "Array.prototype.lastIndexOf.call(o, 1)", "Array.prototype.copyWithin.call(o, 1, 0)",
  };
  for (const char* op : ops) {
    SCOPED_TRACE(op);
    for (const char* setter : {"interruptSelf", "requestMeasurement"}) {
      const std::string src = std::string(kBig) + setter + "(); " + op + "; 'finished'";
      EXPECT_EQ(testing::runScriptText(src, &installWordSetters),
                setter[0] == 'i' ? "error interrupted" : "finished");
    }
  }
}

}  // namespace
}  // namespace zolt::engine
