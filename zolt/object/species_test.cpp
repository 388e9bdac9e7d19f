// Guards over the intrinsics and the species lookups: fast answers while the intrinsics are
// untouched, re-armed guards after a change, and the lookups' messages.
#include "zolt/object/species.h"

#include <gtest/gtest.h>

#include "zolt/object/convert_testing.h"
#include "zolt/object/guards.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/symbol.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

PropertyKey speciesSym() { return SymbolKey(WellKnownSymbol(WellKnown::Species)); }
PropertyKey spreadableSym() { return SymbolKey(WellKnownSymbol(WellKnown::IsConcatSpreadable)); }

// A realm with Array, Array.prototype, RegExp and Function.prototype stand-ins whose species
// getters count their calls.
struct SpeciesRealm : ConvRealm {
  int getterCalls = 0;
  Object* arrayCtor;
  Object* arrayProto;
  Object* regexpCtor;

  SpeciesRealm() {
    IntrinsicGuards& g = realm.guards;
    arrayProto = realm.NewObject();
    keep.push_back(ObjectValue(arrayProto));
    arrayCtor = fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
    regexpCtor = fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
    g.arrayPrototype = arrayProto;
    g.arrayConstructor = arrayCtor;
    g.regexpConstructor = regexpCtor;
    arrayProto->DefineOwnDataFast(realm, key("constructor"), ObjectValue(arrayCtor),
                                  AttrWritable | AttrConfigurable);
    installSpecies(realm, [this](Realm& r, Object* ctor) {
      Object* getter = fn([this](Value self, std::span<const Value>) {
        ++getterCalls;
        return base::Result<Value>(self);
      });
      ctor->DefineOwnAccessorFast(r, speciesSym(), getter, nullptr, AttrConfigurable);
    });
  }
  Object* array() {
    Object* a = realm.NewArray();
    a->SetPrototypeOf(realm, arrayProto);
    keep.push_back(ObjectValue(a));
    return a;
  }
  std::string message(const base::Error& e) { return e.message(); }
};

TEST(Species, ArraySpeciesFollowsTheGuards) {
  SpeciesRealm t;
  Object* a = t.array();
  // Untouched: a plain array, nothing read.
  EXPECT_TRUE(speciesIntact(t.realm));
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(a)), nullptr);
  EXPECT_EQ(t.getterCalls, 0);
  EXPECT_EQ(*arraySpeciesCtor(t.realm, NumberValue(1)), nullptr);

  // An own "constructor" takes the lookup path while the guards hold.
  Object* sub =
      t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
  Object* own = t.array();
  t.set(own, "constructor", ObjectValue(t.arrayCtor));
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(own)), nullptr);  // the getter gives Array
  EXPECT_EQ(t.getterCalls, 1);
  t.set(own, "constructor", ObjectValue(sub));
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(own)), nullptr);  // sub has no species

  // Array.prototype.constructor replaced: guard 4 fails and the lookup runs.
  t.set(t.arrayProto, "constructor", ObjectValue(sub));
  EXPECT_FALSE(speciesIntact(t.realm));
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(a)), nullptr);
  (void)sub->CreateDataProperty(t.realm, speciesSym(), NumberValue(5));
  auto bad = arraySpeciesCtor(t.realm, ObjectValue(a));
  ASSERT_FALSE(bad);
  EXPECT_EQ(t.message(bad.error()),
            "TypeError: object.constructor[Symbol.species] is not a constructor");
  Object* other =
      t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
  (void)sub->CreateDataProperty(t.realm, speciesSym(), ObjectValue(other));
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(a)), other);
  (void)sub->CreateDataProperty(t.realm, speciesSym(), Null());
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(a)), nullptr);

  // Restored: the guard re-arms and holds again.
  t.set(t.arrayProto, "constructor", ObjectValue(t.arrayCtor));
  EXPECT_TRUE(speciesIntact(t.realm));
  const int calls = t.getterCalls;
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(a)), nullptr);
  EXPECT_EQ(t.getterCalls, calls);

  // Array[Symbol.species] redefined as a getter giving undefined: a plain array, by lookup.
  Object* undef =
      t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
  t.arrayCtor->DefineOwnAccessorFast(t.realm, speciesSym(), undef, nullptr, AttrConfigurable);
  EXPECT_FALSE(speciesIntact(t.realm));
  const int before = t.hooks.calls;
  EXPECT_EQ(*arraySpeciesCtor(t.realm, ObjectValue(a)), nullptr);
  EXPECT_EQ(t.hooks.calls, before + 1);
}

TEST(Species, SpeciesConstructorAndCreate) {
  SpeciesRealm t;
  Object* dflt =
      t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
  Object* made = t.realm.NewObject();
  t.keep.push_back(ObjectValue(made));
  Object* ctor = t.fn([made](Value, std::span<const Value> args) {
    EXPECT_EQ(args.size(), 1u);
    EXPECT_EQ(AsNumber(args[0]), 3);
    return base::Result<Value>(ObjectValue(made));
  });
  Object* prim =
      t.fn([](Value, std::span<const Value>) { return base::Result<Value>(NumberValue(1)); });

  Object* o = t.realm.NewObject();
  t.keep.push_back(ObjectValue(o));
  EXPECT_EQ(*speciesConstructor(t.realm, o, dflt), dflt);  // inherits no constructor
  t.set(o, "constructor", NumberValue(5));
  auto r = speciesConstructor(t.realm, o, dflt);
  ASSERT_FALSE(r);
  EXPECT_EQ(t.message(r.error()), "TypeError: object.constructor is not an object");
  t.set(o, "constructor", ObjectValue(ctor));
  EXPECT_EQ(*speciesConstructor(t.realm, o, dflt), dflt);
  (void)ctor->CreateDataProperty(t.realm, speciesSym(), Null());
  EXPECT_EQ(*speciesConstructor(t.realm, o, dflt), dflt);
  (void)ctor->CreateDataProperty(t.realm, speciesSym(), t.str("x"));
  r = speciesConstructor(t.realm, o, dflt);
  ASSERT_FALSE(r);
  EXPECT_EQ(t.message(r.error()),
            "TypeError: object.constructor[Symbol.species] is not a constructor");
  (void)ctor->CreateDataProperty(t.realm, speciesSym(), ObjectValue(ctor));
  EXPECT_EQ(*speciesConstructor(t.realm, o, dflt), ctor);

  EXPECT_EQ(*speciesCreate(t.realm, ctor, 3), made);
  auto c = speciesCreate(t.realm, prim, 3);
  ASSERT_FALSE(c);
  EXPECT_EQ(t.message(c.error()), "TypeError: species constructor returned a non-object");
}

TEST(Species, ConcatSpreadingAndWellKnownChains) {
  SpeciesRealm t;
  Object* a = t.array();
  EXPECT_TRUE(spreadableProtosClean(t.realm));
  EXPECT_TRUE(lacksSpreadable(t.realm, a, true));
  Object* own = t.array();
  (void)own->CreateDataProperty(t.realm, spreadableSym(), Bool(true));
  EXPECT_FALSE(lacksSpreadable(t.realm, own, true));

  // A chain through an ordinary object: walked, not assumed.
  Object* mid = t.realm.NewObjectWithProto(t.arrayProto);
  t.keep.push_back(ObjectValue(mid));
  Object* b = t.array();
  b->SetPrototypeOf(t.realm, mid);
  EXPECT_TRUE(lacksSpreadable(t.realm, b, true));
  (void)mid->CreateDataProperty(t.realm, spreadableSym(), Bool(true));
  EXPECT_FALSE(lacksSpreadable(t.realm, b, true));

  // Object.prototype gains the key: the prototypes are no longer clean, and chains see it.
  (void)t.realm.ObjectPrototype->CreateDataProperty(t.realm, spreadableSym(), Bool(false));
  EXPECT_FALSE(spreadableProtosClean(t.realm));
  EXPECT_FALSE(lacksSpreadable(t.realm, a, false));
  (void)t.realm.ObjectPrototype->Delete(t.realm, spreadableSym());
  EXPECT_TRUE(spreadableProtosClean(t.realm));

  // Well-known keys along a chain; dictionary objects answer no.
  const PropertyKey tag = SymbolKey(WellKnownSymbol(WellKnown::ToStringTag));
  Object* plain = t.realm.NewObject();
  t.keep.push_back(ObjectValue(plain));
  EXPECT_TRUE(lacksWellKnown(t.realm, plain, tag));
  (void)t.arrayProto->CreateDataProperty(t.realm, tag, t.str("A"));
  EXPECT_FALSE(lacksWellKnown(t.realm, a, tag));
  EXPECT_TRUE(lacksWellKnown(t.realm, plain, tag));
  plain->toDictionary(t.realm, 0);
  EXPECT_FALSE(lacksWellKnown(t.realm, plain, tag));
  t.realm.guards.sharedIntrinsics = true;
  EXPECT_TRUE(speciesIntact(t.realm));
}

TEST(Species, HasInstanceSkipsOrdinaryFunctions) {
  SpeciesRealm t;
  Object* fproto = t.realm.NewObject();
  t.keep.push_back(ObjectValue(fproto));
  t.realm.guards.functionPrototype = fproto;
  int reads = 0;
  Object* builtin =
      t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Bool(false)); });
  t.realm.guards.hasInstanceBuiltin = builtin;
  const PropertyKey hasInstance = SymbolKey(WellKnownSymbol(WellKnown::HasInstance));
  Object* getter = t.fn([&reads, builtin](Value, std::span<const Value>) {
    ++reads;
    return base::Result<Value>(ObjectValue(builtin));
  });
  fproto->DefineOwnAccessorFast(t.realm, hasInstance, getter, nullptr, AttrConfigurable);

  Object* f = t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
  f->SetPrototypeOf(t.realm, fproto);
  EXPECT_TRUE(IsUndefined(*hasInstanceMethod(t.realm, f)));
  EXPECT_EQ(reads, 0);

  // Another prototype: the lookup runs and the realm's own method still counts as none.
  Object* g = t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
  g->SetPrototypeOf(t.realm, t.realm.NewObjectWithProto(fproto));
  EXPECT_TRUE(IsUndefined(*hasInstanceMethod(t.realm, g)));
  EXPECT_EQ(reads, 1);

  Object* mine =
      t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Bool(true)); });
  (void)f->CreateDataProperty(t.realm, hasInstance, ObjectValue(mine));
  EXPECT_EQ(AsObjectPtr(*hasInstanceMethod(t.realm, f)), mine);
}

}  // namespace
}  // namespace zolt::object
