#include "base/type_desc.h"

#include <gtest/gtest.h>

#include "base/dynamic.h"

namespace base {
namespace {

struct Inner {
  int x = 0;
};
BASE_DESCRIBE(Inner, BASE_FIELD(x))

struct Node {
  std::string name;
  std::unique_ptr<Node> next;
  Inner inner;
  std::vector<std::uint8_t> bytes;
  std::map<std::string, double> m;
};
BASE_DESCRIBE(Node, BASE_FIELD(name, "n,omitempty"), BASE_FIELD(next),
              BASE_FIELD(inner, nullptr, kFieldEmbedded), BASE_FIELD(bytes, "-"),
              BASE_FIELD(m, nullptr, kFieldUnexported))

struct Hooked {
  int v = 0;
  Result<std::string> MarshalJSON() const { return std::string("1"); }
  Result<std::string> MarshalText() { return std::string("t"); }
  bool IsZero() const { return v == 0; }
  Status UnmarshalText(std::string_view) { return {}; }
};
BASE_DESCRIBE(Hooked, BASE_FIELD(v))

TEST(TypeDesc, KindsAndNames) {
  struct Case {
    const TypeDesc* t;
    Kind kind;
    std::string name;
  };
  const Case cases[] = {
      {TypeOf<bool>(), Kind::kBool, "bool"},
      {TypeOf<std::int8_t>(), Kind::kInt8, "int8_t"},
      {TypeOf<int>(), Kind::kInt32, "int"},
      {TypeOf<std::int64_t>(), Kind::kInt64, "int64_t"},
      {TypeOf<std::uint64_t>(), Kind::kUint64, "uint64_t"},
      {TypeOf<float>(), Kind::kFloat32, "float"},
      {TypeOf<std::string>(), Kind::kString, "std::string"},
      {TypeOf<std::vector<int>>(), Kind::kSlice, "std::vector<int>"},
      {TypeOf<std::array<int, 3>>(), Kind::kArray, "std::array<int, 3>"},
      {TypeOf<std::map<std::string, int>>(), Kind::kMap, "std::map<std::string, int>"},
      {TypeOf<std::optional<Node>>(), Kind::kPointer, "std::optional<Node>"},
      {TypeOf<Node*>(), Kind::kPointer, "Node*"},
      {TypeOf<Dynamic>(), Kind::kDynamic, "base::Dynamic"},
      {TypeOf<std::complex<double>>(), Kind::kComplex, "std::complex<double>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.t->kind, c.kind);
    EXPECT_EQ(c.t->name, c.name);
  }
  EXPECT_EQ((TypeOf<std::array<int, 3>>()->len), 3u);
  EXPECT_EQ(TypeOf<int>(), TypeOf<const int>());  // identity is the address
}

TEST(TypeDesc, RecordFields) {
  const TypeDesc* t = TypeOf<Node>();
  ASSERT_EQ(t->kind, Kind::kStruct);
  ASSERT_EQ(t->fields.size(), 5u);
  EXPECT_EQ(t->fields[0].name, "name");
  EXPECT_TRUE(t->fields[0].has_tag);
  EXPECT_EQ(t->fields[0].tag, "n,omitempty");
  EXPECT_FALSE(t->fields[1].has_tag);
  EXPECT_EQ(t->fields[1].type()->elem(), t);  // recursive type resolves lazily
  EXPECT_TRUE(t->fields[2].embedded);
  EXPECT_FALSE(t->fields[4].exported);
  Node n;
  n.inner.x = 7;
  const auto* inner = reinterpret_cast<const Inner*>(reinterpret_cast<const char*>(&n) +
                                                     t->fields[2].offset);
  EXPECT_EQ(inner->x, 7);
  EXPECT_EQ(t->fields[3].type()->elem()->kind, Kind::kUint8);
}

TEST(TypeDesc, HooksAndZero) {
  const TypeHooks& h = TypeOf<Hooked>()->hooks;
  EXPECT_NE(h.val_marshal_json, nullptr);
  EXPECT_EQ(h.ptr_marshal_json, nullptr);
  EXPECT_EQ(h.val_marshal_text, nullptr);
  EXPECT_NE(h.ptr_marshal_text, nullptr);
  EXPECT_NE(h.val_is_zero, nullptr);
  EXPECT_NE(h.unmarshal_text, nullptr);
  EXPECT_EQ(h.unmarshal_json, nullptr);
  EXPECT_FALSE(TypeOf<Inner>()->hooks.MarshalJSON());

  Node n;
  EXPECT_TRUE(detail::IsZeroValue(TypeOf<Node>(), &n));
  n.inner.x = 1;
  EXPECT_FALSE(detail::IsZeroValue(TypeOf<Node>(), &n));
}

TEST(Dynamic, HeldTypeAndObjectOrder) {
  Dynamic d = Dynamic::Object{{"b", 1}, {"a", "x"}, {"b", 2}};
  ASSERT_TRUE(d.is_object());
  ASSERT_EQ(d.as_object().size(), 2u);
  EXPECT_EQ(d.as_object().members()[0].first, "b");
  EXPECT_EQ(d.as_object().members()[0].second.as_int(), 2);
  EXPECT_EQ(d.type()->kind, Kind::kMap);
  EXPECT_EQ(Dynamic().type(), nullptr);
  Dynamic boxed = Dynamic::Box(Inner{5});
  EXPECT_EQ(boxed.type(), TypeOf<Inner>());
  EXPECT_EQ(static_cast<const Inner*>(boxed.data())->x, 5);
  EXPECT_EQ(Dynamic(2.5).type(), TypeOf<double>());
}

}  // namespace
}  // namespace base
