#include "zolt/object/private_name.h"

#include <gtest/gtest.h>

#include <string>

#include "zolt/object/lazy.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/proxy.h"
#include "zolt/object/realm.h"
#include "zolt/object/realm_ops.h"

namespace zolt::object {
namespace {

class PrivateNameTest : public ::testing::Test {
 protected:
  PrivateName* name(const char* desc, std::uint8_t kind = PrivateField) {
    PrivateName* n = NewPrivateName(realm, *FromHostString(heap, desc));
    n->kind = kind;
    names.push_back(PrivateNameValue(n));
    return n;
  }
  template <typename T>
  std::string text(const T& r) {
    if (r) return "ok";
    const Exception* e = base::As<Exception>(r.error());
    return e != nullptr ? e->text : base::ToString(r.error());
  }
  Object* function(Value result) {
    return hooks.NewFunction(realm, [result](Value, std::span<const Value>) -> base::Result<Value> {
      return result;
    });
  }

  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
  gc::RootedVector<Value> names{heap};
};

TEST_F(PrivateNameTest, FieldsAndErrors) {
  PrivateName* x = name("#x");
  Object* a = realm.NewObject();
  Object* other = realm.NewObject();
  ASSERT_TRUE(PrivateDefine(realm, a, x, IntValue(1)).has_value());
  EXPECT_EQ(AsNumber(*PrivateGet(realm, a->AsValue(), x)), 1);
  ASSERT_TRUE(PrivateSet(realm, a->AsValue(), x, IntValue(2)).has_value());
  EXPECT_EQ(AsNumber(*PrivateGet(realm, a->AsValue(), x)), 2);
  EXPECT_EQ(text(PrivateGet(realm, other->AsValue(), x)),
            "TypeError: Cannot read private member #x from an object whose class did not declare it");
  EXPECT_EQ(text(PrivateSet(realm, other->AsValue(), x, IntValue(1))),
            "TypeError: Cannot write private member #x to an object whose class did not declare it");
  EXPECT_EQ(text(PrivateGet(realm, IntValue(1), x)),
            "TypeError: Cannot read private member #x from an object whose class did not declare it");
  EXPECT_EQ(text(PrivateDefine(realm, a, x, IntValue(3))),
            "TypeError: Cannot initialize #x twice on the same object");
  EXPECT_EQ(text(PrivateIn(realm, IntValue(1), x)),
            "TypeError: Cannot use 'in' operator to search for '#x' in 1");
  EXPECT_TRUE(*PrivateIn(realm, a->AsValue(), x));
  EXPECT_FALSE(*PrivateIn(realm, realm.NewObject()->AsValue(), x));
  // Private keys are never listed, also not through a proxy.
  a->addNamed(realm, realm.Key("pub"), IntValue(0), AttrDefault);
  KeyList keys(heap);
  ASSERT_TRUE(ownPropertyKeys(realm, NewProxy(realm, a, realm.NewObject(), false), keys).has_value());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], realm.Key("pub"));
  // Frozen objects still take private fields.
  Object* frozen = realm.NewObject();
  frozen->Freeze(realm);
  EXPECT_EQ(text(PrivateDefine(realm, frozen, x, IntValue(1))), "ok");
  // A shared intrinsic refuses.
  Object* shared = realm.NewObject();
  shared->flags |= FlagShared;
  EXPECT_EQ(text(PrivateDefine(realm, shared, name("#y"), IntValue(1))),
            "TypeError: Cannot define private member #y on shared intrinsic [object Object]");
}

TEST_F(PrivateNameTest, CacheFollowsShapesAndDictionaries) {
  PrivateName* x = name("#x");
  Object* a = realm.NewObject();
  Object* b = realm.NewObject();
  b->addNamed(realm, realm.Key("other"), IntValue(0), AttrDefault);
  Object* dict = realm.NewObject();
  dict->toDictionary(realm, 0);
  ASSERT_TRUE(PrivateDefine(realm, a, x, IntValue(1)).has_value());
  ASSERT_TRUE(PrivateDefine(realm, b, x, IntValue(2)).has_value());
  ASSERT_TRUE(PrivateDefine(realm, dict, x, IntValue(3)).has_value());
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(AsNumber(*PrivateGet(realm, a->AsValue(), x)), 1);
    EXPECT_EQ(AsNumber(*PrivateGet(realm, b->AsValue(), x)), 2);
    EXPECT_EQ(AsNumber(*PrivateGet(realm, dict->AsValue(), x)), 3);
    heap.Collect();
  }
  EXPECT_EQ(x->shape, b->shape);  // the last shape it was found in
}

TEST_F(PrivateNameTest, MethodsAccessorsAndBrands) {
  PrivateName* brand = name("C");
  PrivateName* m = name("#m", PrivateMethod);
  PrivateName* getterOnly = name("#a", PrivateAccessor);
  PrivateName* setterOnly = name("#b", PrivateAccessor);
  PrivateName* staticM = name("#s", PrivateMethod);
  Object* method = function(IntValue(0));
  m->get = method;
  m->brand = brand;
  getterOnly->get = function(IntValue(7));
  getterOnly->brand = brand;
  setterOnly->set = function(Undefined());
  setterOnly->brand = brand;
  Object* ctor = function(Undefined());
  staticM->get = method;
  staticM->home = ctor;
  gc::Rooted<Object*> keep1(heap, method), keep2(heap, getterOnly->get), keep3(heap, setterOnly->set),
      keep4(heap, ctor);

  Object* inst = realm.NewObject();
  ASSERT_TRUE(PrivateAddBrand(realm, inst, brand).has_value());
  EXPECT_EQ(text(PrivateAddBrand(realm, inst, brand)),
            "TypeError: Cannot initialize private methods of class C twice on the same object");
  EXPECT_EQ(*PrivateGet(realm, inst->AsValue(), m), method->AsValue());
  EXPECT_EQ(text(PrivateSet(realm, inst->AsValue(), m, IntValue(1))),
            "TypeError: Private method '#m' is not writable");
  EXPECT_EQ(AsNumber(*PrivateGet(realm, inst->AsValue(), getterOnly)), 7);
  EXPECT_EQ(text(PrivateSet(realm, inst->AsValue(), getterOnly, IntValue(1))),
            "TypeError: '#a' was defined without a setter");
  EXPECT_EQ(text(PrivateGet(realm, inst->AsValue(), setterOnly)),
            "TypeError: '#b' was defined without a getter");
  EXPECT_EQ(text(PrivateSet(realm, inst->AsValue(), setterOnly, IntValue(1))), "ok");
  EXPECT_EQ(text(PrivateGet(realm, realm.NewObject()->AsValue(), m)),
            "TypeError: Cannot read private member #m from an object whose class did not declare it");
  // Only the class constructor has a static private method.
  EXPECT_TRUE(*PrivateIn(realm, ctor->AsValue(), staticM));
  EXPECT_FALSE(*PrivateIn(realm, inst->AsValue(), staticM));
  // The brand is a hidden property: the instance lists nothing.
  KeyList keys(heap);
  inst->OwnPropertyKeys(realm, keys);
  EXPECT_EQ(keys.size(), 0u);
}

}  // namespace
}  // namespace zolt::object
