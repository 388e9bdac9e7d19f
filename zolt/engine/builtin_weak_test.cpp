// WeakMap, WeakSet and WeakRef: their script surface, and what the collector keeps of their
// keys, values and targets across jobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/jobs.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

TEST(WeakBuiltin, Surface) {
  checkScripts({
      {"registered symbol refused, well-known accepted",
       "var m = new WeakMap; var e; try { m.set(Symbol.for('a'), 1) } catch (x) { e = x.message }"
       "m.set(Symbol.iterator, 7); e + '|' + m.get(Symbol.iterator)",
       "Invalid value used as weak map key: Symbol(a)|7"},
      {"primitives are absent, not errors",
       "var m = new WeakMap; [m.get(1), m.has('a'), m.delete(null), m.has(Symbol.for('x'))].join()",
       ",false,false,false"},
      {"one key in three collections",
       "var k = {}; var a = new WeakMap, b = new WeakMap, s = new WeakSet;"
       "a.set(k, 1); b.set(k, 2); s.add(k); a.set(k, 3); b.delete(k);"
       "[a.get(k), b.has(k), s.has(k)].join()",
       "3,false,true"},
      {"deref on a WeakMap",
       "try { WeakRef.prototype.deref.call(new WeakMap) } catch (e) { e.message }",
       "Method WeakRef.prototype.deref called on incompatible receiver [object WeakMap]"},
      {"WeakMap method on a WeakSet",
       "try { WeakMap.prototype.get.call(new WeakSet, {}) } catch (e) { e.message }",
       "Method WeakMap.prototype.get called on incompatible receiver [object WeakSet]"},
      {"WeakRef targets",
       "var e = []; for (var t of [1, Symbol.for('q')]) try { new WeakRef(t) } catch (x) { "
       "e.push(x.message) }"
       "var s = Symbol('s'); e.join('|') + '|' + (new WeakRef(s).deref() === s)",
       "WeakRef: invalid target 1|WeakRef: invalid target Symbol(q)|true"},
      {"WeakSet from an iterable with a number",
       "try { new WeakSet([{}, 1]) } catch (e) { e.message }", "Invalid value used in weak set: 1"},
      {"WeakMap keeps entries before a failing one",
       "var k = {}; var got; WeakMap.prototype.set = function(a, b) { if (typeof a !== 'object') "
       "throw 1; got = a }; "
       "try { new WeakMap([[k, 1], [2, 2]]) } catch (e) {} got === k",
       "true"},
      {"without new", "try { WeakRef({}) } catch (e) { e.message }",
       "Constructor WeakRef requires 'new'"},
      {"from null reads no adder",
       "Object.defineProperty(WeakSet.prototype, 'add', {get() { throw 1 }}); new WeakSet(null) "
       "instanceof WeakSet",
       "true"},
  });
}

// Runs each script as its own job in one realm, collecting between them; the last script's
// completion text is the result.
std::string runWeakJobs(const std::vector<std::string>& scripts, bool shared = false) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.sharedIntrinsics = shared});
    if (!realm) {
      out = "realm: " + realm.error().message();
      return;
    }
    auto gcFn = NewNativeFunction(
        **realm,
        [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
          r.heap().Collect();
          return object::Undefined();
        },
        "gc", 0);
    if (!gcFn || !(*realm)->SetGlobal("gc", *gcFn)) {
      out = "setup failed";
      return;
    }
    for (const std::string& src : scripts) {
      // Two directives bracket scripts in one host group (HoldJobs ... ReleaseJobs).
      if (src == "<hold>" || src == "<release>") {
        if (src == "<hold>") {
          HoldJobs(**realm);
        } else if (auto err = ReleaseJobs(**realm, base::Error{})) {
          out = "release: " + err.message();
          return;
        }
        continue;
      }
      auto compiled = compiler::testing::compileSource(src, false);
      if (!compiled) {
        out = "compile: " + compiled.error().message();
        return;
      }
      auto r = RunScript(**realm, *compiled);
      if (!r) {
        out = "error " + r.error().message();
        return;
      }
      out = ValueText(**realm, *r);
      heap.Collect();
    }
  });
  if (!th) return "thread: " + th.error().message();
  th->Join();
  return out;
}

TEST(WeakBuiltin, CollectorKeepsWhatIsReachable) {
  struct Case {
    const char* name;
    std::vector<std::string> jobs;
    const char* want;
    bool nativeStackClean = false;  // needs no stale copy of the target on the native stack
  } cases[] = {
      {"a key held only by weak collections dies with its entries",
       {"var wm = new WeakMap, ws = new WeakSet; var kr, vr;"
        "(function() { var k = {}; var v = {k: k, wm: wm}; wm.set(k, v); ws.add(k);"
        " kr = new WeakRef(k); vr = new WeakRef(v) })(); 0",
        "[kr.deref(), vr.deref()].join() + '|' + (wm instanceof WeakMap)"},
       ",|true"},
      {"a value referring to its map keeps neither alive",
       {"var k = {}; var mr, vr;"
        "(function() { var wm = new WeakMap; var v = {wm: wm}; wm.set(k, v);"
        " mr = new WeakRef(wm); vr = new WeakRef(v) })(); 0",
        "String(mr.deref()) + String(vr.deref())"},
       "undefinedundefined"},
      {"entries live while key and collection live",
       {"var k = {}; var wm = new WeakMap; var vr; (function() { var v = {}; wm.set(k, v); vr = "
        "new WeakRef(v) })(); 0",
        "vr.deref() === wm.get(k) && wm.get(k) !== undefined"},
       "true"},
      {"a WeakRef target lives until the kept list empties",
       {"var r = new WeakRef({}); gc(); var during = r.deref() !== undefined; during",
        "r.deref() === undefined"},
       "true"},
      // The target is made in a nested call: a stale register of the first job's frame would
      // otherwise lie in the second job's window, which is not cleared on entry.
      {"each promise job empties the kept list when it ends",
       {"var r, res; function mk() { return new WeakRef({}) }"
        " Promise.resolve().then(() => { r = mk() })"
        ".then(() => { gc(); res = r.deref() === undefined }); 0",
        "res"},
       "true", true},
      {"an await that continues at once ends the job's kept list",
       {"var r, res; function mk() { return new WeakRef({}) }"
        " (async function() { await 0; r = mk(); await 0; gc(); res = r.deref() === undefined })();"
        " 0",
        "res"},
       "true", true},
      {"a WeakRef read in a held group is released with the group",
       {"<hold>", "var r = new WeakRef({}); 0", "<release>", "gc(); r.deref() === undefined"},
       "true"},
      {"immortal targets are never lost",
       {"var r = new WeakRef(Symbol.iterator); var o = new WeakRef(Object.prototype); 0",
        "r.deref() === Symbol.iterator && o.deref() === Object.prototype"},
       "true"},
      {"a dead collection's entry is pruned when the key is added elsewhere",
       {"var k = {}; (function() { new WeakMap().set(k, {}) })(); 0",
        "var m = new WeakMap; m.set(k, 1); new WeakSet().add(k); m.get(k)"},
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // The two jobs run inside one native call; the Windows build's frames can leave a copy of
    // the target in a native stack slot the collector scans conservatively, which keeps it (as
    // the language allows).
    if (c.nativeStackClean) continue;
#endif
    EXPECT_EQ(runWeakJobs(c.jobs), c.want);
  }
}

TEST(WeakBuiltin, OnSharedIntrinsics) {
  // Shared intrinsics are immortal keys and targets: they go to the strong table.
  EXPECT_EQ(runWeakJobs({"var m = new Map([[1, 2]]); var s = new Set([1]); var w = new WeakMap;"
                         "var k = {}; w.set(k, 'k'); w.set(Map.prototype, 'p');"
                         "var r = new WeakRef(Map); 0",
                         "[...m].join() + s.has(1) + w.get(k) + w.get(Map.prototype) +"
                         "(r.deref() === Map) + [...m.keys()]"},
                        true),
            "1,2truekptrue1");
}

}  // namespace
}  // namespace zolt::engine
