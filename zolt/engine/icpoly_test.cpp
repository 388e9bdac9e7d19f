// Inline-cache misses: polymorphic ways (five shapes in rotation hit, six go megamorphic), odd
// entries for getters, setters and absent properties, add transitions, define-field entries and
// the length cache, each through both dispatch forms and read back from the realm's tables.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "zolt/engine/realm_lazy.h"
#include "zolt/engine/testrun.h"

namespace zolt::engine {
namespace {

std::string icRun(Dispatch d, const std::string& src, const std::function<void(RealmState&)>& inspect = {}) {
  return testrun::Run(d, src, {}, inspect);
}

struct ICCase {
  const char* name;
  const char* src;
  const char* want;
};

// Runs each case in a realm of its own and compares its result text.
void icCheck(Dispatch d, std::span<const ICCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(icRun(d, c.src), c.want);
  }
}

class ICPoly : public ::testing::TestWithParam<Dispatch> {};

// Rotates n shapes through one read site long enough to warm the realm and settle the ways.
std::string icRotation(int n) {
  std::string src = "function get(o) { return o.p; } var shapes = [";
  for (int i = 0; i < n; i++) src += std::string(i ? ", " : "") + "{k" + std::to_string(i) + ": 0, p: " + std::to_string(i + 1) + "}";
  src += "]; var s = 0; for (var i = 0; i < " + std::to_string(n * 400) + "; i++) s += get(shapes[i % " +
         std::to_string(n) + "]); s";
  return src;
}

TEST_P(ICPoly, FiveShapesHitSixGoMegamorphic) {
  std::uint32_t hits = 0, evicts = 0;
  bool mega = true;
  EXPECT_EQ(icRun(GetParam(), icRotation(5),
                  [&](RealmState& rs) {
                    ASSERT_TRUE(rs.poly);
                    ASSERT_EQ(rs.poly->ways.size(), 1u);
                    hits = rs.poly->ways[0].hits;
                    evicts = rs.poly->ways[0].evicts;
                    mega = rs.poly->ways[0].mega;
                  }),
            "6000");
  EXPECT_FALSE(mega);
  EXPECT_EQ(evicts, 0u);  // four shapes in the ways, one in the entry: nothing falls off
  EXPECT_GT(hits, 1900u);
  EXPECT_EQ(icRun(GetParam(), icRotation(6),
                  [&](RealmState& rs) {
                    ASSERT_TRUE(rs.poly);
                    ASSERT_EQ(rs.poly->ways.size(), 1u);
                    mega = rs.poly->ways[0].mega;
                    evicts = rs.poly->ways[0].evicts;
                  }),
            "8400");
  EXPECT_TRUE(mega);
  EXPECT_EQ(evicts, 16u);  // megamorphic after sixteen evictions, then no more
}

// Sites in eval and Function code get no ways: a store that meets a second shape there falls
// back to the generic store instead of retrying on the same entry.
TEST_P(ICPoly, StoresInDynamicCodeWithManyShapes) {
  testrun::InstallCompiler();
  EXPECT_EQ(icRun(GetParam(),
                  "var set = eval('(function (o, v) { o.v = v; })');"
                  "var mk = Function('return class { set #m(v) { this.w = v } put(v) { this.#m = v } }');"
                  "var shapes = [{a: 0, v: 0}, {b: 0, v: 0}, {c: 0, v: 0}, new (mk()), new (mk())];"
                  "for (var i = 0; i < 200; i++) { set(shapes[i % 3], i); shapes[3 + i % 2].put(i); }"
                  "shapes.map(function (s) { return s.v === undefined ? s.w : s.v }).join()"),
            "198,199,197,198,199");
}

TEST_P(ICPoly, OddEntries) {
  const Dispatch d = GetParam();
  // A getter on a prototype is cached as an odd entry and called with the read's receiver.
  std::uint64_t epoch = 0;
  object::ICEntry getterEntry;
  EXPECT_EQ(icRun(d,
                  "var proto = {get g() { return this.x * 2; }};"
                  "function rg(o) { return o.g; } var t = 0;"
                  "for (var i = 0; i < 10; i++) t += rg({x: i, __proto__: proto}); t",
                  [&](RealmState& rs) {
                    epoch = rs.obj->protoEpoch;
                    for (const object::ICEntry& e : rs.obj->ic) {
                      if (e.shape != nullptr && (e.epoch & 1) != 0) getterEntry = e;
                    }
                  }),
            "90");
  EXPECT_EQ(getterEntry.epoch, epoch | 1);
  EXPECT_EQ(getterEntry.HolderDepth(), 1u);
  const ICCase cases[] = {
      {"absent, then defined on the prototype",
       "var p = {}; function rm(o) { return o.m; } var o = {__proto__: p}; var a = rm(o) + ',' + rm(o);"
       "p.m = 5; a + ',' + rm(o)",
       "undefined,undefined,5"},
      {"absent, then defined on the receiver",
       "function rm(o) { return o.m; } var o = {}; var a = rm(o); rm(o); o.m = 1; a + ',' + rm(o)", "undefined,1"},
      {"setter on a prototype",
       "var p = {set h(v) { this.seen = v * 10; }}; function sh(o, v) { o.h = v; } var t = 0;"
       "for (var i = 0; i < 5; i++) { var o = {__proto__: p}; sh(o, i); t += o.seen; } t",
       "100"},
      {"getter without setter: silent in sloppy code, TypeError in strict code",
       "var p = {get v() { return 1; }}; function sv(o) { o.v = 2; return o.v; }"
       "var r = sv({__proto__: p}) + sv({__proto__: p});"
       "r + (function () { 'use strict'; try { ({__proto__: p}).v = 2; return 'stored'; } catch (e) { return e.name; } })()",
       "2TypeError"},
      {"plain, getter and absent entries in rotation, then a prototype change",
       "var p = {get p() { return 100; }}; function get(o) { return o.p; }"
       "var shapes = [{a: 0, p: 1}, {b: 0, p: 2}, {__proto__: p}, {c: 0}]; var s = 0;"
       "for (var i = 0; i < 800; i++) { if (i == 400) Object.prototype.p = 1000; s += get(shapes[i % 4]) | 0; } s",
       "120600"},
  };
  icCheck(d, cases);
}

TEST_P(ICPoly, AddTransitionsDefineFieldsAndLength) {
  const Dispatch d = GetParam();
  // The first store adds and records the transition; later objects of the same shape replay it.
  bool addEntry = false;
  EXPECT_EQ(icRun(d,
                  "function add(o, v) { o.q = v; } var s = 0;"
                  "for (var i = 0; i < 10; i++) { var o = {x: i}; add(o, i); s += o.q + o.x; } s",
                  [&](RealmState& rs) {
                    for (const object::ICEntry& e : rs.obj->ic) {
                      if (e.shape != nullptr && e.loc != object::ICEntry::kAbsent && (e.loc >> 24) == 0xFF) addEntry = true;
                    }
                  }),
            "90");
  EXPECT_TRUE(addEntry);
  const ICCase cases[] = {
      {"add entry of a receiver already past the transition",
       "function add(o, v) { o.q = v; } var a = {}; add(a, 1); var b = {}; add(b, 2); add(b, 3); a.q + b.q", "4"},
      {"adds to shapes in rotation",
       "function add(o, v) { o.q = v; } var s = 0;"
       "for (var i = 0; i < 300; i++) { var o = i % 3 == 0 ? {} : i % 3 == 1 ? {a: 1} : {b: 1}; add(o, i); s += o.q; } s",
       "44850"},
      {"length of plain objects", "function len(o) { return o.length; } var s = 0;"
       "for (var i = 0; i < 10; i++) s += len({length: i}); s + len('abc') + (len({}) === undefined ? 100 : 0)",
       "148"},
      {"fields after a computed key",
       "function mk(k, i) { return {[k]: i, a: 1, b: 2}; } var s = 0;"
       "for (var i = 0; i < 10; i++) { var o = mk(i % 2 ? 'y' : 'z', i); s += o.a + o.b + (o.y || 0) + (o.z || 0); } s",
       "75"},
  };
  icCheck(d, cases);
}

// Property reads on string primitives go through entries keyed by String.prototype's shape.
TEST_P(ICPoly, StringReceivers) {
  const Dispatch d = GetParam();
  bool stringEntry = false;
  EXPECT_EQ(icRun(d,
                  "function cc(s, i) { return s.charCodeAt(i); } var t = 0;"
                  "for (var i = 0; i < 30; i++) t += cc('abc', i % 3); t",
                  [&](RealmState& rs) {
                    for (const object::ICEntry& e : rs.obj->ic) {
                      if (e.shape != nullptr && e.shape == rs.obj->StringPrototype->shape &&
                          e.epoch == rs.obj->protoEpoch) {
                        stringEntry = true;
                      }
                    }
                  }),
            "2940");
  EXPECT_TRUE(stringEntry);
  const ICCase cases[] = {
      {"a getter on String.prototype sees the primitive (strict) or its wrapper",
       "Object.defineProperty(String.prototype, 'me', {get() { 'use strict'; return typeof this + this; }});"
       "Object.defineProperty(String.prototype, 'box', {get() { return typeof this; }});"
       "function me(s) { return s.me; } function box(s) { return s.box; } var r = '';"
       "for (var i = 0; i < 3; i++) r += me('s' + i) + box('x') + ','; r",
       "strings0object,strings1object,strings2object,"},
      {"absent, then added to String.prototype",
       "function rf(s) { return s.foo; } var a = rf('x') + ',' + rf('y'); String.prototype.foo = 7; a + ',' + rf('x')",
       "undefined,undefined,7"},
      {"strings and objects at one site",
       "function rl(v) { return v.at; } var r = '';"
       "for (var i = 0; i < 6; i++) r += typeof rl(i % 2 ? 'str' : {at: i}) + ' '; r",
       "number function number function number function "},
      {"length and indexes are the string's own",
       "Object.prototype.length = -1; Object.prototype[1] = 'p'; function rl(s) { return s.length + s[1]; }"
       "rl('ab') + rl('xyz')",
       "2b3y"},
  };
  icCheck(d, cases);
}

// Top-level let and const bindings are cached by slot (an entry no object's shape matches).
TEST_P(ICPoly, GlobalLexicalEntries) {
  const Dispatch d = GetParam();
  bool lexEntry = false;
  EXPECT_EQ(icRun(d,
                  "let counter = 0; const step = 2; function bump() { counter += step; return counter; }"
                  "for (let i = 0; i < 10; i++) bump(); counter",
                  [&](RealmState& rs) {
                    for (const object::ICEntry& e : rs.obj->ic) {
                      if (e.shape == rs.lexShape && e.epoch == rs.obj->protoEpoch) lexEntry = true;
                    }
                  }),
            "20");
  EXPECT_TRUE(lexEntry);
  const ICCase cases[] = {
      {"a cached const refuses stores",
       "const c = 1; let v = 1; function setv(n) { v = n; } function setc(n) { c = n; }"
       "setv(2); setv(3); setc; var r = '' + v + c; try { setc(5); } catch (e) { r += e.name; } r + c",
       "31TypeError1"},
      {"uninitialised binding read from a warm site",
       "function rx() { return typeof y === 'undefined' ? 'u' : y; } var r = '';"
       "for (var i = 0; i < 3; i++) { try { r += rx(); } catch (e) { r += e.name[0]; } } let y = 5; r + rx() + rx()",
       "RRR55"},
      {"epoch changes refill",
       "let g = 1; function rg() { return g; } var r = rg(); Object.prototype.zz = 1; g = 2; '' + r + rg() + rg()",
       "122"},
  };
  icCheck(d, cases);
}

// Properties of the global object are cached by its shape while it is still lazy (built-ins
// still to be made); making one, redefining, deleting or freezing a binding must miss.
TEST_P(ICPoly, GlobalObjectEntries) {
  const Dispatch d = GetParam();
  bool globalEntry = false;
  EXPECT_EQ(icRun(d, "var g = 3; function rg() { return g; } var s = 0; for (var i = 0; i < 10; i++) s += rg(); s",
                  [&](RealmState& rs) {
                    for (const object::ICEntry& e : rs.obj->ic) {
                      if (e.shape == rs.obj->Global->shape && e.epoch == rs.obj->protoEpoch) globalEntry = true;
                    }
                  }),
            "30");
  EXPECT_TRUE(globalEntry);
  const ICCase cases[] = {
      {"redefined as an accessor",
       "y = 1; function ry() { return y; } var r = '' + ry() + ry();"
       "Object.defineProperty(globalThis, 'y', {get: function () { return 7; }}); r + ry() + ry()",
       "1177"},
      {"deleted", "y = 1; function ry() { return typeof y; } var r = ry() + ry(); delete y; r + ry()",
       "numbernumberundefined"},
      {"made read-only after sloppy stores hit",
       "z = 1; function sz(v) { z = v; } sz(2); sz(3); Object.defineProperty(globalThis, 'z', {writable: false});"
       "sz(4); z",
       "3"},
      {"made read-only after strict stores hit",
       "z = 1; function sz(v) { 'use strict'; z = v; } sz(2); sz(3);"
       "Object.freeze(globalThis); (function () { try { sz(4); } catch (e) { return z + e.name; } return z; })()",
       "3TypeError"},
      {"built-ins made after a warm read",
       "var a = 1; function ra() { return a; } var r = '' + ra() + ra();"
       "r += typeof Map + typeof WeakRef + typeof Proxy + typeof Reflect; r + ra() + ra()",
       "11functionfunctionfunctionobject11"},
      {"a var named like a built-in", "var Map = 5; function rm() { return Map; } '' + rm() + rm() + rm()", "555"},
      {"many globals added behind a warm site",
       "var g0 = 1; function r0() { return g0; } var s = 0;"
       "for (var i = 0; i < 100; i++) { globalThis['n' + i] = i; s += r0(); } s + n99",
       "199"},
  };
  icCheck(d, cases);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, ICPoly, ::testing::Values(Dispatch::Threaded, Dispatch::Switch),
                         [](const auto& info) {
                           return info.param == Dispatch::Threaded ? std::string("Threaded")
                                                                   : std::string("Switch");
                         });

}  // namespace
}  // namespace zolt::engine
