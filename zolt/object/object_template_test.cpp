// Object templates: objects made through the template's shape match those built key by key, at
// every allocation size, past the 64-key shape limit, and across collections.
#include "zolt/object/object_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolt/object/convert_testing.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

struct Made {
  std::vector<PropertyKey> keys;
  std::vector<std::uint8_t> attrs;
  gc::RootedVector<Value> values;
  explicit Made(ConvRealm& t, std::size_t n) : values(t.heap) {
    for (std::size_t i = 0; i < n; i++) {
      keys.push_back(t.realm.Key("k" + std::to_string(i)));
      t.keep.push_back(keys.back().Value());
      // Every attribute combination, some with the accessor bit, which the template clears.
      attrs.push_back(static_cast<std::uint8_t>((i % 8) | (i % 5 == 0 ? AttrAccessor : 0)));
      values.push_back(NumberValue(static_cast<double>(i)));
    }
  }
  std::span<const Value> vs() { return {values.data(), values.size()}; }
};

// The own properties of o, in order, with their attributes, as the key-by-key build has them.
void expectLike(ConvRealm& t, Object* o, Made& m, Object* proto) {
  EXPECT_EQ(o->Proto(), proto);
  KeyList keys(t.heap);
  o->OwnPropertyKeys(t.realm, keys);
  ASSERT_EQ(keys.size(), m.keys.size());
  for (std::size_t i = 0; i < keys.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i], m.keys[i]);
    PropertyDescriptor d;
    ASSERT_TRUE(o->GetOwnProperty(t.realm, m.keys[i], d));
    EXPECT_EQ(ValueString(d.Value), ValueString(m.values[i]));
    EXPECT_EQ(d.Writable(), (m.attrs[i] & AttrWritable) != 0);
    EXPECT_EQ(d.Enumerable(), (m.attrs[i] & AttrEnumerable) != 0);
    EXPECT_EQ(d.Configurable(), (m.attrs[i] & AttrConfigurable) != 0);
  }
  EXPECT_TRUE(o->IsExtensible());
}

TEST(ObjectTemplate, ObjectsMatchTheKeyByKeyBuild) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{9},
                              std::size_t{10}, std::size_t{16}, std::size_t{17}, std::size_t{64},
                              std::size_t{65}}) {
    SCOPED_TRACE(n);
    ConvRealm t;
    Object* proto = t.realm.NewObject();
    t.keep.push_back(ObjectValue(proto));
    Made m(t, n);
    ObjectTemplate* tmpl = NewObjectTemplate(t.realm, proto, m.keys, m.attrs);
    EXPECT_EQ(tmpl->Len(), n);
    EXPECT_EQ(tmpl->shape == nullptr, n > kMaxTemplateShapeKeys);
    t.heap.Collect();  // the template keeps its keys, prototype and shape
    Object* a = NewObjectFrom(t.realm, *tmpl, m.vs());
    t.keep.push_back(ObjectValue(a));
    Object* b = NewObjectFrom(t.realm, *tmpl, m.vs());
    t.keep.push_back(ObjectValue(b));
    EXPECT_TRUE(proto->IsPrototypeObject());
    expectLike(t, a, m, proto);
    EXPECT_EQ(a->shape, b->shape);
    // Objects from a template grow like any other.
    ASSERT_TRUE(a->CreateDataProperty(t.realm, t.realm.Key("extra"), NumberValue(1)));
    EXPECT_TRUE(a->HasOwnProperty(t.realm, t.realm.Key("extra")));
    expectLike(t, b, m, proto);
  }
}

TEST(ObjectTemplate, NullPrototypeAndSlotSizes) {
  ConvRealm t;
  Made m(t, 3);
  ObjectTemplate* tmpl = NewObjectTemplate(t.realm, nullptr, m.keys, m.attrs);
  Object* o = NewObjectFrom(t.realm, *tmpl, m.vs());
  t.keep.push_back(ObjectValue(o));
  expectLike(t, o, m, nullptr);

  // Inline room of exactly n up to 8, then 12 and 16, and a separate list past 16; the slot list
  // always has capacity n.
  const struct {
    std::uint32_t n, room;
  } sizes[] = {{0, 0}, {1, 1}, {8, 8}, {9, 12}, {10, 12}, {12, 12}, {13, 16}, {16, 16}, {17, 0}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.n);
    const Slotted a = allocSlotted(t.realm, s.n);
    EXPECT_EQ(a.object->inlineSlots, s.room);
    EXPECT_EQ(a.object->slotCap, s.n);
    EXPECT_EQ(a.object->slotCell != nullptr, s.n > 16);
    if (s.n <= 16) {
      EXPECT_EQ(a.bytes, sizeof(Object) + sizeof(Value) * s.room);
    }
  }
}

}  // namespace
}  // namespace zolt::object
