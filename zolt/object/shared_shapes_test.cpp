// Shared shapes: published children found by key text through the name table (JSON's path to a
// transition without interning), identical children from racing threads, and the process-wide
// table of host-record shapes (shared shapes only, one entry per key list, a fixed budget).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zolt/gc/shared_space.h"
#include "zolt/object/convert_testing.h"
#include "zolt/object/realm.h"
#include "zolt/object/shape.h"
#include "zolt/object/string.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

// A root shape in the shared space, as the shared template's roots are.
Shape* sharedRoot() {
  auto mem = gc::SharedSpace::Process().Allocate(Shape::kKind, sizeof(Shape));
  EXPECT_TRUE(mem.has_value());
  auto* s = ::new (*mem) Shape;
  gc::CellAccess::SetKind(s, &Shape::kKind);
  s->shared = true;
  return s;
}

TEST(SharedShapes, ChildrenByTextBeforeAndAfterTheMap) {
  ConvRealm t;
  Shape* root = sharedRoot();
  std::vector<Shape*> children;
  // 32 data keys: the listed eight, the ninth that makes the map and its name table, and enough
  // more to outgrow the first table.
  for (int i = 0; i < 32; i++) {
    const std::string text = "field" + std::to_string(i);
    const PropertyKey k = t.realm.Key(text);
    Shape* c = root->addProperty(t.realm, k, AttrDefault);
    ASSERT_TRUE(c->shared) << text;
    EXPECT_EQ(c->parent, root);
    EXPECT_EQ(root->addProperty(t.realm, k, AttrDefault), c);
    children.push_back(c);
    // Every child so far, by text and by key.
    for (int j = 0; j <= i; j++) {
      const std::string tj = "field" + std::to_string(j);
      ASSERT_EQ(root->childNamed(tj), children[static_cast<std::size_t>(j)]) << i << " " << tj;
      ASSERT_EQ(root->child(t.realm.Key(tj), AttrDefault), children[static_cast<std::size_t>(j)]);
    }
  }
  const struct {
    const char* text;
    const char* why;
  } misses[] = {{"field32", "never added"}, {"field", "a prefix"}, {"field10x", "longer"},
                {"", "empty"}};
  for (const auto& m : misses) EXPECT_EQ(root->childNamed(m.text), nullptr) << m.why;
  t.heap.Collect();
  EXPECT_EQ(root->childNamed("field31"), children.back());
}

TEST(SharedShapes, ChildrenByTextOnlyForPlainAsciiKeys) {
  ConvRealm t;
  Shape* root = sharedRoot();
  // A read-only child and a non-ASCII key are published but never found by text.
  Shape* readOnly = root->addProperty(t.realm, t.realm.Key("ro"), AttrEnumerable);
  Shape* utf16 = root->addProperty(t.realm, t.realm.Key("caf\xC3\xA9"), AttrDefault);
  ASSERT_TRUE(readOnly->shared && utf16->shared);
  EXPECT_EQ(root->childNamed("ro"), nullptr);
  EXPECT_EQ(root->childNamed("caf\xC3\xA9"), nullptr);
  // The same once the map exists.
  for (int i = 0; i < 9; i++) root->addProperty(t.realm, t.realm.Key("m" + std::to_string(i)), AttrDefault);
  EXPECT_EQ(root->childNamed("ro"), nullptr);
  EXPECT_EQ(root->childNamed("caf\xC3\xA9"), nullptr);
  EXPECT_NE(root->childNamed("m8"), nullptr);
  // A realm-local shape: its listed transitions only.
  Object* o = t.realm.NewObject();
  t.keep.push_back(ObjectValue(o));
  Shape* local = t.realm.plainRoot;
  if (!local->shared) {
    Shape* c = local->addProperty(t.realm, t.realm.Key("localKey"), AttrDefault);
    EXPECT_EQ(local->childNamed("localKey"), c);
  }
}

TEST(SharedShapes, RacingThreadsGetOneChildPerKey) {
  Shape* root = sharedRoot();
  constexpr int kThreads = 4, kKeys = 24;
  std::vector<std::vector<Shape*>> got(kThreads, std::vector<Shape*>(kKeys));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int th = 0; th < kThreads; th++) {
    threads.emplace_back([&, th] {
      ConvRealm t;  // each thread has its own runtime, as realms do
      while (!go.load()) {
      }
      for (int i = 0; i < kKeys; i++) {
        const int k = th % 2 == 0 ? i : kKeys - 1 - i;  // opposite orders
        Shape* c = root->addProperty(t.realm, t.realm.Key("race" + std::to_string(k)), AttrDefault);
        got[static_cast<std::size_t>(th)][static_cast<std::size_t>(k)] = c;
        (void)root->childNamed("race" + std::to_string((k * 7) % kKeys));
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  for (int k = 0; k < kKeys; k++) {
    ASSERT_TRUE(got[0][static_cast<std::size_t>(k)]->shared);
    for (int th = 1; th < kThreads; th++) {
      EXPECT_EQ(got[static_cast<std::size_t>(th)][static_cast<std::size_t>(k)],
                got[0][static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(root->childNamed("race" + std::to_string(k)), got[0][static_cast<std::size_t>(k)]);
  }
}

TEST(SharedShapes, HostRecordShapes) {
  ConvRealm t;
  Shape* root = sharedRoot();
  const std::string_view ab[] = {"a", "b"}, ba[] = {"b", "a"}, abc[] = {"a", "b", "c"};
  const PropertyKey keys[] = {t.realm.Key("a"), t.realm.Key("b"), t.realm.Key("c")};
  Shape* s2 = root->addChain(t.realm, keys, 2, AttrDefault);
  Shape* s3 = root->addChain(t.realm, keys, 3, AttrDefault);
  ASSERT_TRUE(s2->shared && s3->shared);

  // A realm-local shape is refused: it would outlive its runtime in the process table.
  Shape* local = t.realm.newLocalRoot(nullptr)->addProperty(t.realm, keys[0], AttrDefault);
  ASSERT_FALSE(local->shared);
  const std::string_view a[] = {"a"};
  EXPECT_EQ(publishHostShape(0x51, a, local), nullptr);
  EXPECT_EQ(sharedHostShape(0x51, a), nullptr);

  // One entry per key list; lists under one hash are chained and told apart by their keys.
  const HostShapeEntry* e2 = publishHostShape(0x52, ab, s2);
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(e2->shape, s2);
  EXPECT_EQ(publishHostShape(0x52, ab, s2), e2);
  EXPECT_EQ(sharedHostShape(0x52, ab), e2);
  EXPECT_EQ(sharedHostShape(0x52, ba), nullptr);
  const HostShapeEntry* e3 = publishHostShape(0x52, abc, s3);
  ASSERT_NE(e3, nullptr);
  EXPECT_NE(e3, e2);
  EXPECT_EQ(sharedHostShape(0x52, abc), e3);
  EXPECT_EQ(sharedHostShape(0x52, ab), e2);
  EXPECT_EQ(sharedHostShape(0x53, ab), nullptr);

  // Past 4096 entries new lists are refused and published ones are still answered.
  std::vector<std::string> names;
  int published = 0;
  for (int i = 0; i < 5000; i++) {
    const std::string name = "h" + std::to_string(i);
    const std::string_view one[] = {name};
    if (publishHostShape(0x1000 + static_cast<std::uint64_t>(i), one, s2) == nullptr) break;
    published++;
  }
  EXPECT_LE(published, 4096 - 2);
  const std::string_view fresh[] = {"fresh"};
  EXPECT_EQ(publishHostShape(0x99, fresh, s2), nullptr);
  EXPECT_EQ(publishHostShape(0x52, abc, s3), e3);
  const std::string_view first[] = {"h0"};
  EXPECT_NE(sharedHostShape(0x1000, first), nullptr);
}

}  // namespace
}  // namespace zolt::object
