// Symbols: the well-known set, the Symbol.for registry across threads and its reclamation, and
// the protocols that look symbols up (Symbol.toPrimitive, Symbol.hasInstance, wrappers).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/convert.h"
#include "zolt/object/convert_testing.h"
#include "zolt/object/operators.h"
#include "zolt/object/symbol.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

TEST(Symbols, WellKnownAndWeakHolding) {
  std::set<Symbol*> seen;
  for (int i = 0; i < static_cast<int>(WellKnown::Count); ++i) {
    Symbol* s = WellKnownSymbol(static_cast<WellKnown>(i));
    EXPECT_TRUE(s->wellKnown);
    EXPECT_EQ(WellKnownSymbol(static_cast<WellKnown>(i)), s);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 13u);
  EXPECT_EQ(symbolDescriptiveText(WellKnownSymbol(WellKnown::ToPrimitive)),
            "Symbol(Symbol.toPrimitive)");
  EXPECT_EQ(symbolDescriptiveText(WellKnownSymbol(WellKnown::AsyncIterator)),
            "Symbol(Symbol.asyncIterator)");

  ConvRealm t;
  const Value plain = t.sym("a");
  EXPECT_EQ(ValueString(plain), "Symbol(a)");
  EXPECT_EQ(ValueString(SymbolValue(NewSymbol(t.heap, nullptr))), "Symbol()");
  EXPECT_EQ(ValueString(t.sym("")), "Symbol()");
  EXPECT_EQ(descriptiveJSString(t.heap, AsSymbol(plain))->HostString(), "Symbol(a)");
  struct Case {
    Value v;
    bool weak;
  } cases[] = {
      {plain, true},
      {ObjectValue(t.realm.NewObject()), true},
      {SymbolValue(WellKnownSymbol(WellKnown::Iterator)), true},
      {SymbolValue(registeredSymbol(globalASCIIAtom("obj-model-weak"))), false},
      {t.str("a"), false},
      {NumberValue(1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(CanBeHeldWeakly(c.v), c.weak) << ValueString(c.v);
}

TEST(Symbols, RegistryAcrossThreadsAndReclaimed) {
  String* key = globalASCIIAtom("obj-model-registry-key");
  Symbol* first = registeredSymbol(key);
  EXPECT_TRUE(first->registered);
  EXPECT_EQ(first->description, key);
  EXPECT_EQ(registeredSymbol(key), first);
  EXPECT_NE(registeredSymbol(globalASCIIAtom("obj-model-other")), first);
  // Racing registrations of one new key agree on one symbol.
  for (int round = 0; round < 20; ++round) {
    String* k = globalASCIIAtom("obj-model-race-" + std::to_string(round));
    gc::SharedSpace::Pin(k);
    Symbol* got[4] = {};
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back([&g, k] { g = registeredSymbol(k); });
    for (auto& th : threads) th.join();
    for (Symbol* g : got) EXPECT_EQ(g, got[0]);
    gc::SharedSpace::Unpin(k);
  }
  // With nothing referring to them any more, registered symbols and their entries go.
  const std::size_t before = registeredSymbolCount();
  EXPECT_GE(before, 2u);
  {
    ConvRealm t;
    for (int i = 0; i < 4; ++i) t.heap.Collect();
  }
  EXPECT_LT(registeredSymbolCount(), before);
  // A symbol held by a runtime value survives the same collections.
  ConvRealm t;
  String* kept = globalASCIIAtom("obj-model-kept");
  t.keep.push_back(SymbolValue(registeredSymbol(kept)));
  Symbol* held = AsSymbol(t.keep[0]);
  for (int i = 0; i < 4; ++i) t.heap.Collect();
  EXPECT_EQ(registeredSymbol(globalASCIIAtom("obj-model-kept")), held);
}

TEST(Symbols, ToPrimitiveAndHasInstance) {
  ConvRealm t;
  const PropertyKey toPrim = SymbolKey(WellKnownSymbol(WellKnown::ToPrimitive));
  Object* o = t.realm.NewObject();
  t.keep.push_back(ObjectValue(o));
  std::string hints;
  Value result = NumberValue(7);
  (void)o->CreateDataProperty(
      t.realm, toPrim, ObjectValue(t.fn([&](Value, std::span<const Value> args) {
        hints += AsString(args[0])->HostString() + ",";
        return base::Result<Value>(result);
      })));
  t.method(o, "valueOf", NumberValue(1), nullptr, 0);
  auto n = ToNumber(t.realm, ObjectValue(o));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 7);
  auto s = ToString(t.realm, ObjectValue(o));
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->HostString(), "7");
  ASSERT_TRUE(ToPrimitive(t.realm, ObjectValue(o), HintDefault));
  EXPECT_EQ(hints, "number,string,default,");
  result = ObjectValue(t.realm.NewObject());
  t.keep.push_back(result);
  EXPECT_EQ(ToNumber(t.realm, ObjectValue(o)).error().message(),
            "TypeError: Cannot convert object to primitive value");

  // A constructor's Symbol.hasInstance decides instanceof, its answer converted to a Boolean.
  Object* c = t.fn([](Value, std::span<const Value>) { return base::Result<Value>(Undefined()); });
  (void)c->CreateDataProperty(
      t.realm, SymbolKey(WellKnownSymbol(WellKnown::HasInstance)),
      ObjectValue(t.fn([](Value, std::span<const Value> args) {
        return base::Result<Value>(IsNumber(args[0]) ? NumberValue(1) : NumberValue(0));
      })));
  auto yes = InstanceOf(t.realm, NumberValue(3), ObjectValue(c));
  ASSERT_TRUE(yes);
  EXPECT_TRUE(*yes);
  auto no = InstanceOf(t.realm, t.str("x"), ObjectValue(c));
  ASSERT_TRUE(no);
  EXPECT_FALSE(*no);
}

TEST(Symbols, WrappersOfSymbolsAndBigInts) {
  ConvRealm t;
  const Value sym = t.sym("w"), big = t.big(-42);
  EXPECT_EQ(ToObject(t.realm, sym).error().message(),
            "TypeError: Symbol.prototype is not installed yet");
  t.realm.SymbolPrototype = t.realm.NewObject();
  t.realm.BigIntPrototype = t.realm.NewObject();
  for (Value v : {sym, big}) {
    auto o = ToObject(t.realm, v);
    ASSERT_TRUE(o) << o.error().message();
    t.keep.push_back(ObjectValue(*o));
    EXPECT_EQ((*o)->Proto(), IsSymbol(v) ? t.realm.SymbolPrototype : t.realm.BigIntPrototype);
    t.heap.Collect();
    EXPECT_TRUE(SameValue(PrimitiveValue(*o), v));
  }
  // Symbol keys read through the wrapper prototype.
  const Value tag = t.str("tagged");
  (void)t.realm.SymbolPrototype->CreateDataProperty(
      t.realm, SymbolKey(WellKnownSymbol(WellKnown::ToStringTag)), tag);
  auto got = GetV(t.realm, sym, SymbolKey(WellKnownSymbol(WellKnown::ToStringTag)));
  ASSERT_TRUE(got);
  EXPECT_TRUE(SameValue(*got, tag));
}

}  // namespace
}  // namespace zolt::object
