// Realms on the process-wide shared template: one set of frozen intrinsics for every thread,
// refused writes, cheap realms, and late groups built once per process.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/gc/heap.h"
#include "zolt/gc/shared_space.h"

namespace zolt::engine {
namespace {

// Runs src in a new realm (shared or own) on a large-stack thread; also reports the realm's
// Object.prototype (each realm's own global object is checked by the scripts: globalThis).
struct SharedRun {
  std::string out;
  const void* objectPrototype = nullptr;
};

SharedRun sharedRun(const std::string& src, bool shared) {
  SharedRun res;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource(src, false);
    if (!compiled) {
      res.out = "compile: " + compiled.error().message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.sharedIntrinsics = shared});
    RealmState& rs = (*realm)->state();
    res.objectPrototype = rs.obj->ObjectPrototype;
    auto r = RunScript(**realm, *compiled);
    res.out = r ? ValueText(**realm, *r) : "throw " + r.error().message();
  });
  th->Join();
  return res;
}

TEST(SharedIntrinsics, ScriptsRunAndWritesAreRefused) {
  struct Case {
    const char* name;
    const char* src;
    const char* shared;
    const char* own;
  };
  const Case cases[] = {
      {"objects grow on shared roots", "var o = {}; o.a = 1; o.b = 2; o.a + o.b", "3", "3"},
      {"many properties", "var o = {}; for (var i = 0; i < 100; i++) o['k' + i] = i; o.k99", "99", "99"},
      {"errors from shared prototypes", "try { null.x } catch (e) { e.name }", "TypeError", "TypeError"},
      {"strict write to a shared intrinsic",
       "'use strict'; try { Object.prototype.x = 1; 'done' } catch (e) { e.message }",
       "Cannot modify property 'x' of shared intrinsic [object Object]", "done"},
      {"sloppy write leaves it unchanged", "Object.prototype.y = 1; typeof Object.prototype.y",
       "undefined", "number"},
      {"constructor bindings", "Object = 1; typeof Object", "function", "number"},
      {"read-only globals in both", "undefined = 1; NaN = 2; typeof undefined + NaN", "undefinedNaN",
       "undefinedNaN"},
      {"global declarations", "var g = 5; function f() { return g + 1 } f()", "6", "6"},
      {"inheriting from a shared intrinsic", "var o = {}; o.toString = 3; o.toString", "3", "3"},
      {"shadowing a property that was writable",
       "function F() {} F.prototype = String.prototype; var o = new F(); o.constructor = 5; o.constructor",
       "5", "5"},
      {"no shadowing of a property that never was writable",
       "'use strict'; function F() {} F.prototype = String; var o = new F();"
       "try { o.length = 5; 'set' } catch (e) { e.message }",
       "Cannot assign to read only property 'length' of object",
       "Cannot assign to read only property 'length' of object"},
      {"native constructor", "String(5) + new String('x').constructor.name", "5String", "5String"},
      {"Reflect.defineProperty on a shared intrinsic answers, never throws",
       "Reflect.defineProperty(Object.prototype, 'z', {value: 1}) + ':' + typeof Object.prototype.z + ':' +\n"
       "Reflect.defineProperty(Object.prototype, 'constructor', Object.getOwnPropertyDescriptor(Object.prototype, 'constructor'))",
       "false:undefined:true", "true:number:true"},
      {"late Proxy group", "var r = Proxy.revocable({a: 1}, {}); r.proxy.a + ':' + r.revoke() + ':' + typeof Proxy.revocable",
       "1:undefined:function", "1:undefined:function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sharedRun(c.src, true).out, c.shared) << c.src;
    EXPECT_EQ(sharedRun(c.src, false).out, c.own) << c.src;
  }
}

TEST(SharedIntrinsics, RealmsOnThreadsShareObjectPrototype) {
  constexpr int kThreads = 4;
  std::vector<SharedRun> runs(kThreads);
  std::vector<base::Thread> threads;
  for (int i = 0; i < kThreads; i++) {
    auto th = base::StartThread(base::kLargeStack, [&runs, i] {
      runs[static_cast<std::size_t>(i)] = sharedRun(
          "var o = {}; for (var i = 0; i < 50; i++) o['k' + i] = i;"
          "var s = 0; for (var k = 0; k < 50; k++) s += o['k' + k];"
          "try { null.x } catch (e) { s += e.name.length }"
          "globalThis === this && s === 1234",
          true);
    });
    ASSERT_TRUE(th);
    threads.push_back(std::move(*th));
  }
  for (auto& t : threads) t.Join();
  for (const SharedRun& r : runs) {
    EXPECT_EQ(r.out, "true");
    EXPECT_EQ(r.objectPrototype, runs[0].objectPrototype);
  }
  EXPECT_NE(sharedRun("1", false).objectPrototype, runs[0].objectPrototype);
}

TEST(SharedIntrinsics, SharedBindingsAreReadOnly) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap, RealmOptions{.sharedIntrinsics = true});
  RealmState& rs = (*realm)->state();
  EXPECT_TRUE(rs.sharedIntrinsics);
  object::PropertyDescriptor d;
  ASSERT_TRUE(rs.global()->GetOwnProperty(*rs.obj, builtinKey("Object"), d));
  EXPECT_FALSE(d.Writable());
  EXPECT_FALSE(d.Configurable());
  EXPECT_TRUE(asObject(rs.intrinsics.ObjectCtor)->IsShared());
  EXPECT_TRUE(asObject(rs.intrinsics.TypeErrorPrototype)->IsShared());
  ASSERT_TRUE(rs.global()->GetOwnProperty(*rs.obj, builtinKey("globalThis"), d));
  EXPECT_EQ(d.Value, object::ObjectValue(rs.global()));
  // Defining with the current value and attributes succeeds and changes nothing; any change
  // throws the shared-intrinsic TypeError.
  object::Object* op = rs.obj->ObjectPrototype;
  ASSERT_TRUE(op->GetOwnProperty(*rs.obj, builtinKey("constructor"), d));
  EXPECT_TRUE(op->DefineOwnProperty(*rs.obj, builtinKey("constructor"), d).value());
  auto r = op->DefineOwnProperty(*rs.obj, builtinKey("constructor"),
                                 object::PropertyDescriptor::DataDescriptor(object::NumberValue(1), 0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "TypeError: Cannot modify property 'constructor' of shared intrinsic [object Object]");
}

// The shape of a new null-prototype object of the realm after adding key.
object::Shape* sharedShapeAfter(RealmState& rs, PropertyKey key) {
  object::Object* o = rs.obj->NewObjectWithProto(nullptr);
  o->addNamed(*rs.obj, key, object::NumberValue(1), object::AttrDefault);
  return o->shape;
}

TEST(SharedIntrinsics, AdditionsToSharedShapesArePublishedWithinBudgets) {
  gc::Heap heap1, heap2;
  auto r1 = NewRealmWith(heap1, RealmOptions{.sharedIntrinsics = true});
  auto r2 = NewRealmWith(heap2, RealmOptions{.sharedIntrinsics = true});
  RealmState& a = (*r1)->state();
  RealmState& b = (*r2)->state();
  ASSERT_TRUE(a.obj->nullProtoRoot->IsShared());
  // Two realms adding the same key from one shared shape get the identical shared child.
  object::Shape* s1 = sharedShapeAfter(a, builtinKey("inst28SameKey"));
  EXPECT_TRUE(s1->IsShared());
  EXPECT_EQ(sharedShapeAfter(b, builtinKey("inst28SameKey")), s1);
  // Keys longer than 64 bytes are not worth sharing.
  const std::string k64(64, 'q'), k65(65, 'q');
  EXPECT_TRUE(sharedShapeAfter(a, builtinKey(k64))->IsShared());
  object::Shape* local = sharedShapeAfter(a, builtinKey(k65));
  EXPECT_FALSE(local->IsShared());
  EXPECT_EQ(local->Count(), 1u);
  // At most 32 data keys are published from one shape; then objects go realm-local.
  int published = 0;
  for (int i = 0; i < 40; i++) {
    if (!sharedShapeAfter(a, builtinKey("inst28Data" + std::to_string(i)))->IsShared()) break;
    published++;
  }
  EXPECT_LT(published, 32);
  EXPECT_FALSE(sharedShapeAfter(a, builtinKey("inst28DataAfter"))->IsShared());
  // A well-known symbol is a code key: still published.
  object::Shape* sym = sharedShapeAfter(b, symbolKey(object::WellKnown::Iterator));
  EXPECT_TRUE(sym->IsShared());
  EXPECT_EQ(sharedShapeAfter(a, symbolKey(object::WellKnown::Iterator)), sym);
  // Lookups through a published chain.
  object::Object* o = b.obj->NewObjectWithProto(nullptr);
  for (int i = 0; i < 12; i++) {
    o->addNamed(*b.obj, symbolKey(static_cast<object::WellKnown>(i)), object::NumberValue(i),
                object::AttrDefault);
  }
  EXPECT_TRUE(o->shape->IsShared());
  EXPECT_EQ(object::AsNumber(*o->GetProp(*b.obj, symbolKey(object::WellKnown::Species))),
            static_cast<double>(object::WellKnown::Species));
}

// Everything reachable from the template through a shared realm's global bindings lies in the
// shared space (objects, their shapes and every value and accessor they hold), and no shared
// function keeps a realm: each runs in its caller's.
TEST(SharedIntrinsics, TemplateReachesNothingInARuntimeHeap) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap, RealmOptions{.sharedIntrinsics = true});
  RealmState& rs = (*realm)->state();
  const gc::SharedSpace& space = gc::SharedSpace::Process();
  object::Object* global = rs.global();
  std::vector<object::Object*> work;
  std::unordered_set<object::Object*> seen;
  int objects = 0, functions = 0;
  // The global object is the realm's own: what it holds is checked only when it is shared.
  bool fromShared = false;
  auto visit = [&](Value v) {
    if (v.ptr == nullptr || object::IsNumber(v)) return;
    object::Object* o = asObject(v);
    if (fromShared) {
      EXPECT_TRUE(space.Contains(v.ptr)) << object::ValueString(v);
    } else if (o == nullptr || !o->IsShared()) {
      return;
    }
    if (o != nullptr && o != global && seen.insert(o).second) work.push_back(o);
  };
  auto held = [&](object::Object* o) {
    object::KeyList keys(heap);
    o->OwnPropertyKeys(*rs.obj, keys);
    for (std::size_t i = 0; i < keys.size(); i++) {
      const object::OwnCell c = o->getOwnCell(*rs.obj, keys[i]);
      if ((c.attrs & object::AttrAccessor) != 0) {
        EXPECT_TRUE(!fromShared || space.Contains(c.value.ptr));
        auto* a = static_cast<object::Accessor*>(c.value.ptr);
        if (a->Get != nullptr) visit(object::ObjectValue(a->Get));
        if (a->Set != nullptr) visit(object::ObjectValue(a->Set));
      } else {
        visit(c.value);
      }
    }
  };
  held(global);
  fromShared = true;
  while (!work.empty()) {
    object::Object* o = work.back();
    work.pop_back();
    ASSERT_TRUE(o->IsShared()) << o->debugString();
    ASSERT_TRUE(space.Contains(o));
    objects++;
    ASSERT_TRUE(space.Contains(o->shape));
    ASSERT_TRUE(o->shape->IsShared());
    if (o->Proto() != nullptr) visit(object::ObjectValue(o->Proto()));
    if (FunctionCell* f = asFunction(object::ObjectValue(o)); f != nullptr) {
      functions++;
      EXPECT_EQ(f->data.realm, nullptr);
    }
    held(o);
  }
  EXPECT_GT(objects, 100);
  EXPECT_GT(functions, 100);
}

std::atomic<int> sharedGroupRuns{0};

void sharedTestInstallGroup(RealmState& rs) {
  sharedGroupRuns++;
  bindGlobal(rs, "structuredClone", object::ObjectValue(rs.obj->NewObject()));
}

TEST(SharedIntrinsics, LateGroupBuiltOncePerProcess) {
  const int idx = lateIndex("structuredClone");
  if (hasLateInstaller(idx) && sharedGroupRuns.load() == 0) {
    GTEST_SKIP() << "structuredClone has its own installer now";
  }
  if (!hasLateInstaller(idx)) lateGlobal("structuredClone", &sharedTestInstallGroup);
  constexpr int kThreads = 4;
  std::vector<const void*> seen(kThreads);
  std::vector<std::string> out(kThreads);
  std::vector<base::Thread> threads;
  for (int i = 0; i < kThreads; i++) {
    auto th = base::StartThread(base::kLargeStack, [&, i] {
      gc::Heap heap;
      auto realm = NewRealmWith(heap, RealmOptions{.sharedIntrinsics = true});
      RealmState& rs = (*realm)->state();
      auto v = rs.global()->GetProp(*rs.obj, builtinKey("structuredClone"));
      seen[static_cast<std::size_t>(i)] = v ? v->ptr : nullptr;
      object::PropertyDescriptor d;
      const bool has = rs.global()->GetOwnProperty(*rs.obj, builtinKey("structuredClone"), d);
      out[static_cast<std::size_t>(i)] =
          std::string(has ? "bound" : "unbound") + (d.Writable() ? " writable" : " read-only") +
          (asObject(d.Value) != nullptr && asObject(d.Value)->IsShared() ? " shared" : "");
    });
    ASSERT_TRUE(th);
    threads.push_back(std::move(*th));
  }
  for (auto& t : threads) t.Join();
  EXPECT_EQ(sharedGroupRuns.load(), 1);
  for (int i = 0; i < kThreads; i++) {
    EXPECT_NE(seen[static_cast<std::size_t>(i)], nullptr);
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]);
    EXPECT_EQ(out[static_cast<std::size_t>(i)], "bound read-only shared");
  }
  // A realm with its own intrinsics runs the installer itself.
  gc::Heap heap;
  auto own = NewRealmWith(heap);
  RealmState& rs = (*own)->state();
  EXPECT_TRUE(rs.global()->HasProperty(*rs.obj, builtinKey("structuredClone")));
  EXPECT_EQ(sharedGroupRuns.load(), 2);
}

}  // namespace
}  // namespace zolt::engine
