#include "zolt/object/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolt/object/object_testing.h"
#include "zolt/object/realm.h"
#include "zolt/object/symbol.h"

namespace zolt::object {
namespace {

void traceTestEnv(void* cell, gc::Visitor& v) {
  auto* e = static_cast<EnvRecord*>(cell);
  v.VisitCell(e->parent);
  v.Visit(e->slots, e->n);
}
const gc::CellKind kTestEnvKind = {"test environment", traceTestEnv, nullptr, 0,
                                   gc::Category::kObject};

class ArgumentsTest : public ::testing::Test {
 protected:
  // An environment of n cells holding the parameters' values, and the mapped arguments object
  // over it (each parameter j in cell j).
  EnvRecord* newEnv(std::span<const Value> values, std::uint32_t n) {
    auto* e = static_cast<EnvRecord*>(
        allocObjectCell(heap, kTestEnvKind, sizeof(EnvRecord) + sizeof(Value) * n));
    e->parent = nullptr;
    e->n = n;
    for (std::uint32_t i = 0; i < n; ++i) e->slots[i] = i < values.size() ? values[i] : Undefined();
    return e;
  }
  Object* mapped(std::span<const Value> values, std::uint32_t params, bool lazy) {
    env.Set(newEnv(values, params));
    Object* a = NewArguments(realm, values);
    std::vector<std::uint16_t> layout;
    for (std::uint16_t i = 0; i < params; ++i) layout.push_back(i);
    MapArguments(realm, a, layout, params, env, callee, lazy);
    return a;
  }
  Value get(Object* o, std::uint32_t i) { return *o->Get(realm, IndexKey(i), o->AsValue()); }
  bool define(Object* o, std::uint32_t i, const PropertyDescriptor& d) {
    return *o->DefineOwnProperty(realm, IndexKey(i), d);
  }

  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
  gc::Rooted<Object*> callee{heap, realm.NewObject()};
  gc::Rooted<EnvRecord*> env{heap, nullptr};
};

TEST_F(ArgumentsTest, LayoutAndShapes) {
  const Value four[] = {IntValue(1), IntValue(2), IntValue(3), IntValue(4)};
  const Value five[] = {IntValue(1), IntValue(2), IntValue(3), IntValue(4), IntValue(5)};
  Object* a = NewArguments(realm, four);
  Object* b = NewArguments(realm, five);
  EXPECT_EQ(a->elements()->owner, nullptr);  // inline
  EXPECT_NE(b->elements()->owner, nullptr);
  EXPECT_EQ(b->elements()->c, 5u);
  EXPECT_EQ(a->shape, b->shape);
  heap.Collect();
  EXPECT_EQ(AsNumber(get(a, 3)), 4);
  EXPECT_EQ(AsNumber(get(b, 4)), 5);

  PropertyDescriptor d;
  ASSERT_TRUE(a->GetOwnProperty(realm, realm.lengthKey(), d));
  EXPECT_EQ(AsNumber(d.Value), 4);
  EXPECT_EQ(d.attrs, AttrWritable | AttrConfigurable);
  ASSERT_TRUE(a->GetOwnProperty(realm, SymbolKey(WellKnownSymbol(WellKnown::Iterator)), d));
  EXPECT_EQ(d.attrs, AttrWritable | AttrConfigurable);
  ASSERT_TRUE(a->GetOwnProperty(realm, realm.Key("callee"), d));
  EXPECT_TRUE(d.IsAccessorDescriptor());
  EXPECT_EQ(d.attrs & AttrConfigurable, 0);

  Object* m = mapped(four, 2, true);
  ASSERT_TRUE(m->GetOwnProperty(realm, realm.Key("callee"), d));
  EXPECT_EQ(d.Value, callee.Get()->AsValue());
  EXPECT_EQ(d.attrs, AttrWritable | AttrConfigurable);
}

// Each behaviour in both mapping forms.
TEST_F(ArgumentsTest, AliasingTable) {
  const Value args[] = {IntValue(1), IntValue(2)};
  for (const bool lazy : {true, false}) {
    SCOPED_TRACE(lazy ? "lazy" : "explicit");
    {
      SCOPED_TRACE("writes both ways");
      Object* a = mapped(args, 2, lazy);
      ASSERT_TRUE(*a->Set(realm, IndexKey(0), IntValue(7), a->AsValue()));
      EXPECT_EQ(AsNumber(env->slots[0]), 7);
      env->slots[1] = IntValue(9);
      if (!lazy) {
        EXPECT_EQ(AsNumber(get(a, 1)), 9);  // the lazy form assumes no parameter writes
      }
    }
    {
      SCOPED_TRACE("writable false keeps the value, then unmaps");
      Object* a = mapped(args, 2, lazy);
      ASSERT_TRUE(*a->Set(realm, IndexKey(0), IntValue(5), a->AsValue()));
      PropertyDescriptor d;
      d.SetWritable(false);
      ASSERT_TRUE(define(a, 0, d));
      env->slots[0] = IntValue(8);
      EXPECT_EQ(AsNumber(get(a, 0)), 5);
      EXPECT_FALSE(*a->Set(realm, IndexKey(0), IntValue(6), a->AsValue()));
    }
    {
      SCOPED_TRACE("value only keeps the mapping");
      Object* a = mapped(args, 2, lazy);
      PropertyDescriptor d;
      d.SetValue(IntValue(5));
      ASSERT_TRUE(define(a, 0, d));
      EXPECT_EQ(AsNumber(env->slots[0]), 5);
      env->slots[0] = IntValue(6);
      EXPECT_EQ(AsNumber(get(a, 0)), 6);
    }
    {
      SCOPED_TRACE("an accessor unmaps");
      Object* a = mapped(args, 2, lazy);
      ASSERT_TRUE(define(a, 0, PropertyDescriptor::AccessorDescriptor(Undefined(), Undefined(),
                                                                     AttrConfigurable)));
      EXPECT_EQ(AsNumber(env->slots[0]), 1);
      ASSERT_TRUE(*a->Set(realm, IndexKey(1), IntValue(3), a->AsValue()));
      EXPECT_EQ(AsNumber(env->slots[1]), 3);  // the other index still maps
    }
    {
      SCOPED_TRACE("delete unmaps");
      Object* a = mapped(args, 2, lazy);
      EXPECT_TRUE(a->Delete(realm, IndexKey(0)));
      ASSERT_TRUE(*a->Set(realm, IndexKey(0), IntValue(9), a->AsValue()));
      EXPECT_EQ(AsNumber(env->slots[0]), 1);
      EXPECT_EQ(AsNumber(get(a, 0)), 9);
    }
    {
      SCOPED_TRACE("freezing stops the aliasing with the values of that moment");
      Object* a = mapped(args, 2, lazy);
      ASSERT_TRUE(*a->Set(realm, IndexKey(1), IntValue(4), a->AsValue()));
      a->Freeze(realm);
      env->slots[1] = IntValue(10);
      EXPECT_EQ(AsNumber(get(a, 1)), 4);
      EXPECT_TRUE(a->IsFrozen(realm));
      heap.Collect();
      EXPECT_EQ(AsNumber(get(a, 0)), 1);
    }
  }
}

TEST_F(ArgumentsTest, ExplicitMapFollowsTheLayoutAndOnlyPassedArguments) {
  const Value one[] = {IntValue(1)};
  env.Set(newEnv(one, 3));
  Object* a = NewArguments(realm, one);
  // Parameter 0 in cell 2; parameter 1 was not passed.
  const std::uint16_t layout[] = {0xFFFF, 1, 0};
  MapArguments(realm, a, layout, 2, env, callee, false);
  env->slots[2] = IntValue(42);
  EXPECT_EQ(AsNumber(get(a, 0)), 42);
  EXPECT_FALSE(a->HasOwnProperty(realm, IndexKey(1)));
  heap.Collect();
  env->slots[2] = IntValue(43);
  EXPECT_EQ(AsNumber(get(a, 0)), 43);
}

}  // namespace
}  // namespace zolt::object
