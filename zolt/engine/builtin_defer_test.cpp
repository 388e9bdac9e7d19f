// Cold globals, key tables and deferred installs on realms with their own intrinsics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolt/engine/engine.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

int deferTextRuns = 0;

// A late group of two keys standing in for the text built-ins in builds without them.
void deferTestInstallText(RealmState& rs) {
  deferTextRuns++;
  bindGlobal(rs, "TextEncoder", object::ObjectValue(rs.obj->NewObject()));
  bindGlobal(rs, "TextDecoder", object::ObjectValue(rs.obj->NewObject()));
}

// Registered for keys whose real installers have not landed (realms made before see them bound
// by nobody, which changes nothing for them).
bool deferTestRegister() {
  static const bool registered = [] {
    const int enc = lateIndex("TextEncoder"), dec = lateIndex("TextDecoder");
    if (hasLateInstaller(enc) || hasLateInstaller(dec)) return false;
    lateGlobal("TextEncoder", &deferTestInstallText);
    lateGlobal("TextDecoder", &deferTestInstallText);
    return true;
  }();
  return registered;
}

std::vector<std::string> deferKeys(RealmState& rs, object::Object* o) {
  object::KeyList list(rs.heap);
  o->OwnPropertyKeys(*rs.obj, list);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list[i].HostString());
  return out;
}

TEST(ColdGlobals, GroupBoundOnFirstLookup) {
  // The real text installer when it exists, else the stand-in (which counts its runs).
  const bool standIn = deferTestRegister();
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  RealmState& rs = (*realm)->state();
  const int enc = lateIndex("TextEncoder"), dec = lateIndex("TextDecoder");
  EXPECT_NE(rs.coldGlobals & (1u << enc), 0u);
  EXPECT_NE(rs.global()->flags & object::FlagLazy, 0);
  deferTextRuns = 0;
  // A lookup of one key of the group binds the whole group, once.
  EXPECT_TRUE(rs.global()->HasProperty(*rs.obj, builtinKey("TextDecoder")));
  EXPECT_TRUE(rs.global()->HasProperty(*rs.obj, builtinKey("TextEncoder")));
  if (standIn) {
    EXPECT_EQ(deferTextRuns, 1);
  }
  EXPECT_EQ(rs.coldGlobals & ((1u << enc) | (1u << dec)), 0u);
  object::PropertyDescriptor d;
  ASSERT_TRUE(rs.global()->GetOwnProperty(*rs.obj, builtinKey("TextEncoder"), d));
  EXPECT_TRUE(d.Writable());
  EXPECT_TRUE(d.Configurable());
  EXPECT_FALSE(d.Enumerable());
  // A name that is no cold global binds nothing.
  EXPECT_FALSE(rs.global()->HasProperty(*rs.obj, builtinKey("noSuchGlobal")));
  if (standIn) {
    EXPECT_EQ(deferTextRuns, 1);
  }
  if (rs.coldGlobals == 0) {
    EXPECT_EQ(rs.global()->flags & object::FlagLazy, 0);
  }
}

TEST(ColdGlobals, EnumerationBindsEverythingInTableOrder) {
  deferTestRegister();
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  RealmState& rs = (*realm)->state();
  const std::vector<std::string> keys = deferKeys(rs, rs.global());
  EXPECT_EQ(rs.coldGlobals, 0u);
  EXPECT_EQ(rs.global()->flags & object::FlagLazy, 0);
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], "globalThis");
  // The late keys follow the eager bindings, in table order.
  EXPECT_EQ(keys[keys.size() - 3], "TextEncoder");
  EXPECT_EQ(keys[keys.size() - 2], "TextDecoder");
  EXPECT_EQ(keys.back(), "eval");
}

TEST(ColdGlobals, ScriptSeesLateGlobals) {
  deferTestRegister();
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  ASSERT_TRUE((*realm)->SetGlobal("probe", object::Undefined()));
  EXPECT_EQ((*realm)->GetGlobal("TextDecoder").second, true);
}

base::Result<Value> deferKeyFn(Realm&, Value, std::span<const Value>) { return object::NumberValue(1); }

TEST(KeyTables, KeysMadeOnDemandThenAllInTableOrder) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  RealmState& rs = (*realm)->state();
  const ValueDef values[] = {{"PI", object::NumberValue(3.5), kAttrNone}};
  const BuiltinDef fns[] = {{"abs", &deferKeyFn, 1}, {"max", &deferKeyFn, 2}};
  static const KeyTable table = newKeyTable(values, fns, "Probe");
  object::Object* o = rs.obj->NewObject();
  installKeys(rs, o, table);
  // One key at a time: max, then PI.
  auto maxFn = o->GetProp(*rs.obj, builtinKey("max"));
  ASSERT_TRUE(maxFn);
  EXPECT_NE(o->flags & object::FlagLazy, 0);
  EXPECT_EQ(object::AsNumber(*o->GetProp(*rs.obj, builtinKey("PI"))), 3.5);
  // A write recreates every entry in table order; max keeps its identity.
  ASSERT_TRUE(o->SetProp(*rs.obj, builtinKey("extra"), object::NumberValue(0)));
  EXPECT_EQ(deferKeys(rs, o), (std::vector<std::string>{"PI", "abs", "max", "extra", "Symbol(Symbol.toStringTag)"}));
  EXPECT_EQ(*o->GetProp(*rs.obj, builtinKey("max")), *maxFn);
  object::PropertyDescriptor d;
  ASSERT_TRUE(o->GetOwnProperty(*rs.obj, symbolKey(object::WellKnown::ToStringTag), d));
  EXPECT_EQ(object::AsString(d.Value)->HostString(), "Probe");
  EXPECT_FALSE(d.Writable());
  EXPECT_TRUE(d.Configurable());
  ASSERT_TRUE(o->GetOwnProperty(*rs.obj, builtinKey("abs"), d));
  EXPECT_TRUE(d.Writable());
  EXPECT_FALSE(d.Enumerable());
  // A key the table does not have makes everything at once.
  object::Object* p = rs.obj->NewObject();
  installKeys(rs, p, table);
  EXPECT_FALSE(p->HasOwnProperty(*rs.obj, builtinKey("min")));
  EXPECT_EQ(p->flags & object::FlagLazy, 0);
  EXPECT_EQ(deferKeys(rs, p).size(), 4u);
}

TEST(KeyTables, AtMostSixtyThreeEntries) {
  std::vector<std::string> names;
  for (int i = 0; i < 63; i++) names.push_back("k" + std::to_string(i));
  std::vector<ValueDef> defs;
  for (const std::string& n : names) defs.push_back({n.c_str(), object::NumberValue(0), kAttrNone});
  // 62 values plus the tag fit; 63 plus the tag do not.
  EXPECT_EQ(newKeyTable(std::span(defs).first(62), {}, "T").defs.size(), 63u);
  try {
    (void)newKeyTable(defs, {}, "T");
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.text, "engine: a keyTable holds at most 63 properties");
  }
}

int deferInstallRuns = 0;
void deferProbeInstaller(object::Realm& realm, object::Object* o) {
  deferInstallRuns++;
  installBuiltinsAttrs(engineState(realm), o, std::array{BuiltinDef{"m", &deferKeyFn, 0}}, kAttrMethod);
}

TEST(DeferredInstalls, RunAtFirstTouch) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  RealmState& rs = (*realm)->state();
  object::Object* o = rs.obj->NewObject();
  deferInstallRuns = 0;
  installDeferred(rs, o, &deferProbeInstaller);
  EXPECT_EQ(deferInstallRuns, 0);
  EXPECT_TRUE(o->HasOwnProperty(*rs.obj, builtinKey("m")));
  EXPECT_TRUE(o->HasOwnProperty(*rs.obj, builtinKey("m")));
  EXPECT_EQ(deferInstallRuns, 1);
}

}  // namespace
}  // namespace zolt::engine
