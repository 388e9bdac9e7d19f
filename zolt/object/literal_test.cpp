// Object literals through the cached shape: the first build fills the entry, later ones share
// its shape; literals that end in dictionary mode are never cached.
#include "zolt/object/literal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolt/object/convert_testing.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

struct LitCase {
  ConvRealm t;
  std::vector<PropertyKey> keys;
  gc::RootedVector<Value> values{t.heap};

  explicit LitCase(int n, const char* prefix = "k") {
    for (int i = 0; i < n; i++) {
      keys.push_back(t.key(prefix + std::to_string(i)));
      t.keep.push_back(keys.back().Value());
      values.push_back(NumberValue(i + 1));
    }
  }
  Object* eval(ICEntry& entry, double base) {
    for (std::size_t i = 0; i < values.size(); i++) values[i] = NumberValue(base + double(i));
    const std::span<const Value> vs(values.data(), values.size());
    if (Object* o = objectLitFast(t.realm, entry, vs)) return o;
    Value dst = Undefined();
    objectLitSlow(t.realm, entry, keys, vs, dst);
    return AsObjectPtr(dst);
  }
};

TEST(ObjectLiteral, CachedShapeSharedByLaterEvaluations) {
  for (int n : {2, 3, 5, 8, 9, 16}) {
    SCOPED_TRACE(n);
    LitCase lc(n);
    ICEntry entry;
    Object* first = lc.eval(entry, 1);
    lc.t.keep.push_back(ObjectValue(first));
    ASSERT_NE(entry.shape, nullptr);
    EXPECT_EQ(entry.shape, first->shape);
    Object* second = lc.eval(entry, 100);
    EXPECT_EQ(second->shape, first->shape);
    EXPECT_EQ(second->Proto(), lc.t.realm.ObjectPrototype);
    EXPECT_TRUE(second->IsExtensible());
    EXPECT_GE(second->slotCap, static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(AsNumber(*first->GetProp(lc.t.realm, lc.keys[i])), 1 + i);
      EXPECT_EQ(AsNumber(*second->GetProp(lc.t.realm, lc.keys[i])), 100 + i);
    }
    PropertyDescriptor d;
    ASSERT_TRUE(second->GetOwnProperty(lc.t.realm, lc.keys[n - 1], d));
    EXPECT_TRUE(d.Writable() && d.Enumerable() && d.Configurable());
    // A third object added to later keeps its own shape; the cached one is untouched.
    Object* third = lc.eval(entry, 7);
    (void)third->CreateDataProperty(lc.t.realm, lc.t.key("extra"), NumberValue(0));
    EXPECT_EQ(entry.shape, first->shape);
    EXPECT_EQ(entry.shape->count, static_cast<std::uint32_t>(n));
  }
}

TEST(ObjectLiteral, UncacheableResultsStayOnTheSlowPath) {
  // More keys than a tree shape describes: the object ends in dictionary mode.
  LitCase big(70);
  ICEntry entry;
  Object* o = big.eval(entry, 1);
  EXPECT_TRUE(o->IsDictionaryMode());
  EXPECT_EQ(entry.shape, nullptr);
  o = big.eval(entry, 5);
  EXPECT_EQ(entry.shape, nullptr);
  EXPECT_EQ(AsNumber(*o->GetProp(big.t.realm, big.keys[69])), 5 + 69);

  // A repeated key replaces the earlier value and leaves fewer properties than values.
  LitCase rep(3);
  rep.keys[2] = rep.keys[0];
  ICEntry e2;
  Object* r = rep.eval(e2, 1);
  EXPECT_EQ(e2.shape, nullptr);
  EXPECT_EQ(AsNumber(*r->GetProp(rep.t.realm, rep.keys[0])), 3);

  // An entry whose shape has another count is not used.
  LitCase two(2);
  ICEntry e3;
  two.eval(e3, 1);
  LitCase three(3);
  ICEntry mixed = e3;
  EXPECT_EQ(objectLitFast(two.t.realm, mixed, std::span<const Value>(three.values.data(), 3)),
            nullptr);
}

}  // namespace
}  // namespace zolt::object
