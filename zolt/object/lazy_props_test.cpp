// Lazily installed properties: the generic table, deferred installers and the dispatch.
#include <gtest/gtest.h>

#include "zolt/object/lazy_props.h"
#include "zolt/object/object_testing.h"

namespace zolt::object {
namespace {

int lazyInitRuns = 0;
Object* lazyInitObject = nullptr;

Value lazyFortyTwo(Realm&) {
  ++lazyInitRuns;
  return NumberValue(42);
}
Value lazySeven(Realm&) { return NumberValue(7); }
// Reads its own property while it is being made: it must see it absent, not run again.
Value lazySelfReading(Realm& realm) {
  ++lazyInitRuns;
  return Bool(lazyInitObject->HasOwnProperty(realm, realm.Key("self")));
}
Value lazyBatch(Realm&, std::uint32_t i) { return NumberValue(100 + i); }
void lazyInstaller(Realm& realm, Object* o) {
  o->addNamed(realm, realm.Key("installed"), NumberValue(1), AttrWritable | AttrConfigurable);
}

struct LazyFixture : ::testing::Test {
  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
  std::vector<std::string> keys(Object* o) {
    KeyList list(heap);
    o->OwnPropertyKeys(realm, list);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list[i].HostString());
    return out;
  }
};

TEST_F(LazyFixture, DefinedOnFirstReadWithMethodAttributes) {
  Object* o = realm.NewObject();
  o->addNamed(realm, realm.Key("before"), NumberValue(1), AttrDefault);
  lazyInitRuns = 0;
  DefineLazyProperty(realm, o, realm.Key("x"), &lazyFortyTwo);
  EXPECT_EQ(lazyInitRuns, 0);
  EXPECT_TRUE(lazyPending(realm, o, realm.Key("x")));
  PropertyDescriptor d;
  ASSERT_TRUE(o->GetOwnProperty(realm, realm.Key("x"), d));
  EXPECT_EQ(AsNumber(d.Value), 42);
  EXPECT_TRUE(d.Writable());
  EXPECT_TRUE(d.Configurable());
  EXPECT_FALSE(d.Enumerable());
  EXPECT_EQ(lazyInitRuns, 1);
  // The last pending definition made: the object is ordinary again.
  EXPECT_EQ(o->flags & FlagLazy, 0);
  EXPECT_EQ(o->pkind, 0);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"before", "x"}));
}

TEST_F(LazyFixture, RedefinitionKeepsTheLastInitialiser) {
  Object* o = realm.NewObject();
  DefineLazyProperty(realm, o, realm.Key("x"), &lazyFortyTwo);
  DefineLazyProperty(realm, o, realm.Key("x"), &lazySeven);
  EXPECT_EQ(AsNumber(*o->GetProp(realm, realm.Key("x"))), 7);
}

TEST_F(LazyFixture, InitialiserSeesItsOwnPropertyAbsent) {
  Object* o = realm.NewObject();
  lazyInitObject = o;
  lazyInitRuns = 0;
  DefineLazyProperty(realm, o, realm.Key("self"), &lazySelfReading);
  EXPECT_TRUE(IsFalse(*o->GetProp(realm, realm.Key("self"))));
  EXPECT_EQ(lazyInitRuns, 1);
}

TEST_F(LazyFixture, BatchesAndListingsMaterialiseInOrder) {
  Object* o = realm.NewObject();
  // More than 32 definitions: the table keeps a hash index.
  std::vector<PropertyKey> ks;
  for (int i = 0; i < 40; ++i) ks.push_back(realm.Key("k" + std::to_string(i)));
  DefineLazyProperties(realm, o, ks, &lazyBatch);
  EXPECT_EQ(AsNumber(*o->GetProp(realm, ks[33])), 133);
  EXPECT_NE(o->flags & FlagLazy, 0);
  auto listed = keys(o);
  ASSERT_EQ(listed.size(), 40u);
  EXPECT_EQ(listed[0], "k33");  // made first, listed first
  EXPECT_EQ(listed[1], "k0");
  EXPECT_EQ(o->flags & FlagLazy, 0);
  EXPECT_EQ(AsNumber(*o->GetProp(realm, ks[39])), 139);
}

TEST_F(LazyFixture, DeferredInstallRunsOnFirstTouch) {
  for (int touch = 0; touch < 3; ++touch) {
    SCOPED_TRACE(touch);
    Object* o = realm.NewObject();
    deferInstall(realm, o, &lazyInstaller);
    EXPECT_TRUE(lazyPending(realm, o, realm.Key("anything")));
    switch (touch) {
      case 0:
        EXPECT_EQ(AsNumber(*o->GetProp(realm, realm.Key("installed"))), 1);
        break;
      case 1:
        EXPECT_EQ(keys(o), (std::vector<std::string>{"installed"}));
        break;
      default:
        ASSERT_TRUE(o->Set(realm, realm.Key("other"), NumberValue(2), o->AsValue()).value());
        EXPECT_EQ(keys(o), (std::vector<std::string>{"installed", "other"}));
        break;
    }
    EXPECT_EQ(o->flags & FlagLazy, 0);
  }
}

TEST_F(LazyFixture, WritesAndDeletesMaterialiseFirst) {
  Object* o = realm.NewObject();
  DefineLazyProperty(realm, o, realm.Key("x"), &lazyFortyTwo);
  // A write replaces the made value; the property keeps its place and attributes.
  ASSERT_TRUE(o->Set(realm, realm.Key("x"), NumberValue(1), o->AsValue()).value());
  PropertyDescriptor d;
  ASSERT_TRUE(o->GetOwnProperty(realm, realm.Key("x"), d));
  EXPECT_EQ(AsNumber(d.Value), 1);
  EXPECT_FALSE(d.Enumerable());
  Object* p = realm.NewObject();
  DefineLazyProperty(realm, p, realm.Key("y"), &lazyFortyTwo);
  EXPECT_TRUE(p->Delete(realm, realm.Key("y")));
  EXPECT_FALSE(p->HasOwnProperty(realm, realm.Key("y")));
}

}  // namespace
}  // namespace zolt::object
