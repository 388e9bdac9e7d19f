// The intrinsic objects, constructors and global bindings a realm starts with, native
// constructors and the install helpers.
#include <gtest/gtest.h>

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/atoms_binary.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

// A native constructor that records new.target's name in the object it makes.
base::Result<Value> instCtorProbe(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  const Value o = ordinaryCreateFromConstructor(rs, newTarget, &RealmState::Intrinsics::ObjectPrototype,
                                                object::ClassObject);
  if (IsAbrupt(o)) return std::unexpected(rs.takeError());
  asObject(o)->addNamed(*rs.obj, builtinKey("argc"), object::NumberValue(static_cast<double>(args.size())),
                        kAttrMethod);
  return o;
}

std::string instRun(const std::string& src) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource(src, false);
    if (!compiled) {
      out = "compile: " + compiled.error().message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    auto probe = NewNativeConstructor(**realm, "Probe", 0, nullptr, &instCtorProbe);
    (void)(*realm)->SetGlobal("Probe", *probe);
    auto r = RunScript(**realm, *compiled);
    if (!r) {
      out = "throw " + r.error().message();
      return;
    }
    out = ValueText(**realm, *r);
  });
  th->Join();
  return out;
}

struct InstCase {
  const char* name;
  const char* src;
  const char* want;
};

TEST(Intrinsics, ScriptVisible) {
  const InstCase cases[] = {
      {"constructors are functions", "typeof Object + typeof Function + typeof Date", "functionfunctionfunction"},
      {"constructor names and lengths",
       "String.name + String.length + TypeError.length + RegExp.length + Date.length",
       "String1127"},
      {"prototype and constructor", "String.prototype.constructor === String", "true"},
      {"error prototype chain", "TypeError.prototype.name + Error.prototype.name", "TypeErrorError"},
      {"Function.prototype returns undefined", "Function.prototype(1, 2)", "undefined"},
      {"String called", "String(12) + String() + String(true)", "12true"},
      {"new String", "typeof new String('ab')", "object"},
      {"placeholder", "try { Date() } catch (e) { e.message }", "Date is not available yet"},
      {"globalThis", "globalThis === this", "true"},
      {"read-only globals", "NaN = 1; undefined = 2; Infinity = 3; NaN + ',' + undefined + ',' + Infinity",
       "NaN,undefined,Infinity"},
      {"writable ctor binding", "Object = 1; Object", "1"},
      {"native constructor", "var o = new Probe(1, 2); o.argc", "2"},
      {"new.target prototype", "function F() {} F.prototype = {tag: 'f'}; typeof Probe", "function"},
      {"requires new", "try { Probe() } catch (e) { e.message }", "Constructor Probe requires 'new'"},
      {"not a constructor", "try { new Function.prototype() } catch (e) { e.message }",
       "function () { [native code] } is not a constructor"},
  };
  for (const InstCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(instRun(c.src), c.want) << c.src;
  }
}

TEST(Intrinsics, InstallHelpers) {
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  RealmState& rs = (*realm)->state();
  object::Object* o = rs.obj->NewObject();
  o->addNamed(*rs.obj, builtinKey("a"), object::NumberValue(1), object::AttrDefault);
  o->addNamed(*rs.obj, builtinKey("b"), object::NumberValue(2), object::AttrDefault);
  // installOrReplace keeps the key's position and changes value and attributes.
  installOrReplace(rs, o, builtinKey("a"), object::NumberValue(3), kAttrNone);
  object::KeyList keys(heap);
  o->OwnPropertyKeys(*rs.obj, keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].HostString(), "a");
  object::PropertyDescriptor d;
  ASSERT_TRUE(o->GetOwnProperty(*rs.obj, builtinKey("a"), d));
  EXPECT_EQ(object::AsNumber(d.Value), 3);
  EXPECT_FALSE(d.Writable());
  // Species getter: accessor, configurable only, named "get [Symbol.species]".
  object::Object* getter = installSpeciesGetter(rs, o);
  ASSERT_TRUE(o->GetOwnProperty(*rs.obj, symbolKey(object::WellKnown::Species), d));
  EXPECT_TRUE(d.Configurable());
  EXPECT_FALSE(d.Enumerable());
  EXPECT_EQ(DisplayString(object::ObjectValue(getter)), "function get [Symbol.species]() { [native code] }");
  installToStringTag(rs, o, "Tag");
  ASSERT_TRUE(o->GetOwnProperty(*rs.obj, symbolKey(object::WellKnown::ToStringTag), d));
  EXPECT_EQ(object::AsString(d.Value)->HostString(), "Tag");
  EXPECT_FALSE(d.Writable());
  EXPECT_TRUE(d.Configurable());
  // The global bindings' attributes on a realm with its own intrinsics.
  struct Want {
    const char* name;
    bool writable;
  };
  for (const Want& w : {Want{"Object", true}, Want{"globalThis", true}, Want{"undefined", false},
                        Want{"NaN", false}, Want{"Infinity", false}}) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(rs.global()->GetOwnProperty(*rs.obj, builtinKey(w.name), d));
    EXPECT_EQ(d.Writable(), w.writable);
    EXPECT_EQ(d.Configurable(), w.writable);
    EXPECT_FALSE(d.Enumerable());
  }
}

TEST(Intrinsics, AtomTablesAreProcessWide) {
  const BinaryAtoms* fromThread = nullptr;
  auto th = base::StartThread(base::kLargeStack, [&] { fromThread = &binaryAtoms(); });
  th->Join();
  EXPECT_EQ(fromThread, &binaryAtoms());
  EXPECT_EQ(binaryAtoms().get[0]->HostString(), "getInt8");
  EXPECT_EQ(binaryAtoms().get[10]->HostString(), "getBigUint64");
  EXPECT_EQ(binaryAtoms().set[6]->HostString(), "setFloat16");
  EXPECT_EQ(binaryAtoms().bytesPerElement, builtinAtom("BYTES_PER_ELEMENT"));
  EXPECT_EQ(textAtoms().utf8->HostString(), "utf-8");
}

}  // namespace
}  // namespace zolt::engine
