#include "zolt/object/shape.h"

#include <gtest/gtest.h>

#include "zolt/object/object_internal.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

class ShapeTest : public ::testing::Test {
 protected:
  PropertyKey key(int i) { return realm.Key("k" + std::to_string(i)); }
  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
};

TEST_F(ShapeTest, LookupWalksUpToEightAndBuildsATableForMore) {
  Shape* root = realm.plainRoot;
  EXPECT_FALSE(root->Lookup(realm, key(0)).found);
  EXPECT_FALSE(realm.dictShapeAt(root)->Lookup(realm, key(0)).found);
  Shape* s = root;
  for (int i = 0; i < 8; ++i) s = s->addProperty(realm, key(i), AttrDefault);
  for (int i = 0; i < 8; ++i) {
    const Shape::Found f = s->Lookup(realm, key(i));
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.slot, static_cast<std::uint32_t>(i));
  }
  EXPECT_FALSE(s->Lookup(realm, key(99)).found);
  EXPECT_EQ(s->tableCell(), nullptr);
  Shape* nine = s->addProperty(realm, key(8), AttrWritable);
  const Shape::Found f = nine->Lookup(realm, key(8));
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.attrs, AttrWritable);
  EXPECT_EQ(nine->tableSize(), 32u);
  EXPECT_FALSE(nine->Lookup(realm, key(9)).found);
  EXPECT_EQ(nine->Lookup(realm, key(3)).slot, 3u);
}

TEST_F(ShapeTest, TransitionsAreSharedPerKeyAndAttributes) {
  Shape* root = realm.plainRoot;
  Shape* a = root->addProperty(realm, key(1), AttrDefault);
  EXPECT_EQ(root->addProperty(realm, key(1), AttrDefault), a);
  Shape* b = root->addProperty(realm, key(1), AttrWritable);
  EXPECT_NE(a, b);
  EXPECT_EQ(root->strongTransitions(), 2u);
  // Up to four in the list, the fifth turns it into a map holding all five, up to eight there.
  for (int i = 2; i <= 3; ++i) root->addProperty(realm, key(i), AttrDefault);
  EXPECT_EQ(root->transMap, nullptr);
  root->addProperty(realm, key(4), AttrDefault);
  ASSERT_NE(root->transMap, nullptr);
  EXPECT_EQ(root->strongTransitions(), 5u);
  EXPECT_EQ(root->child(key(1), AttrWritable), b);
  root->addProperty(realm, key(5), AttrDefault);
  root->addProperty(realm, key(6), AttrDefault);
  root->addProperty(realm, key(7), AttrDefault);
  EXPECT_EQ(root->strongTransitions(), 8u);
  // The next new key becomes a weak child, found again while alive.
  Shape* w = root->addProperty(realm, key(8), AttrDefault);
  EXPECT_EQ(root->strongTransitions(), 8u);
  EXPECT_EQ(root->weakTransition(key(8), AttrDefault), w);
  EXPECT_EQ(root->addProperty(realm, key(8), AttrDefault), w);
  EXPECT_EQ(root->child(key(8), AttrDefault), w);
}

// Weak children made in a frame of their own, so that no stack word of the test keeps them.
[[gnu::noinline]] void shapeTestMakeWeakChildren(Realm& realm, Shape* root, int from, int to) {
  for (int i = from; i < to; ++i) {
    root->addProperty(realm, realm.Key("w" + std::to_string(i)), AttrDefault);
  }
}

TEST_F(ShapeTest, ReclaimedWeakChildrenAreMadeAgain) {
  Shape* root = realm.plainRoot->addProperty(realm, key(0), AttrDefault);
  for (int i = 1; i <= 8; ++i) root->addProperty(realm, key(i), AttrDefault);
  shapeTestMakeWeakChildren(realm, root, 0, 40);
  heap.Collect();
  int reclaimed = 0;
  for (int i = 0; i < 40; ++i) {
    PropertyKey k = realm.Key("w" + std::to_string(i));
    if (root->weakTransition(k, AttrDefault) == nullptr) {
      ++reclaimed;
      Shape* again = root->addProperty(realm, k, AttrDefault);
      EXPECT_EQ(again->count, root->count + 1);
      EXPECT_EQ(root->weakTransition(k, AttrDefault), again);
    }
  }
  // The conservative stack scan may keep a few; most must be gone.
  EXPECT_GT(reclaimed, 30);
}

TEST_F(ShapeTest, AddChainReusesExistingTransitions) {
  Shape* root = realm.plainRoot;
  Shape* one = root->addProperty(realm, key(1), AttrDefault);
  PropertyKey k1[] = {key(1)};
  EXPECT_EQ(root->addChain(realm, k1, 1, AttrDefault), one);
  PropertyKey ks[] = {key(1), key(2), key(3)};
  Shape* three = root->addChain(realm, ks, 3, AttrDefault);
  EXPECT_EQ(three->count, 3u);
  EXPECT_EQ(three->parent->parent, one);
  EXPECT_EQ(one->addProperty(realm, key(2), AttrDefault)->addProperty(realm, key(3), AttrDefault),
            three);
}

TEST_F(ShapeTest, RoomAndDictionaryShapes) {
  Shape* s = realm.plainRoot;
  for (int i = 0; i < 70 && s->count < 64; ++i) s = s->addProperty(realm, key(i), AttrDefault);
  EXPECT_EQ(s->room(), 64u);
  EXPECT_LE(realm.plainRoot->room(), 64u);
  EXPECT_EQ(realm.plainRoot->room(), 64u);
  Shape* d = realm.dictShapeAt(s);
  EXPECT_TRUE(d->IsDictionary());
  EXPECT_EQ(realm.dictShapeAt(s), d);
  EXPECT_EQ(d->Proto(), realm.ObjectPrototype);
}

TEST_F(ShapeTest, TrunksSizeConstructedObjects) {
  Shape* root = realm.rootShapeFor(realm.NewObject());
  Shape* s = root;
  for (int i = 0; i < 5; ++i) s = s->addProperty(realm, key(i), AttrDefault);
  EXPECT_EQ(root->trunkPast(0).shape, s);
  EXPECT_EQ(root->room(), 5u);
  EXPECT_EQ(root->trunkSlots(0), 5u);
  EXPECT_EQ(root->ctorRoom(0).room, 5u);
  EXPECT_EQ(root->ctorRoom(6).room, 0u);
  // A branch ends the trunk.
  s->parent->addProperty(realm, key(9), AttrDefault);
  EXPECT_EQ(root->trunkPast(0).shape, s->parent);
  EXPECT_EQ(root->room(), 4u);
}

TEST_F(ShapeTest, InlineCacheEntries) {
  Object* o = realm.NewObject();
  ICEntry e{o->shape, realm.protoEpoch, ICEntry::kAbsent};
  EXPECT_EQ(e.HolderDepth(), 255u);
  EXPECT_FALSE(e.Near());
  EXPECT_TRUE(e.Valid(realm, o));
  ICEntry odd{o->shape, realm.protoEpoch | 1, 0};
  EXPECT_FALSE(odd.Valid(realm, o));
  // Any change of a prototype invalidates every entry.
  realm.ObjectPrototype->addNamed(realm, key(1), Undefined(), AttrDefault);
  EXPECT_FALSE(e.Valid(realm, o));
  ICEntry up{o->shape, realm.protoEpoch, 1u << 24};
  EXPECT_EQ(up.Holder(o), realm.ObjectPrototype);
  EXPECT_EQ(up.HolderNear(o), realm.ObjectPrototype);
}

TEST_F(ShapeTest, EpochIsSixtyFourBits) {
  // Far past where a 32-bit epoch would wrap back to an old entry's value.
  realm.protoEpoch = 0xFFFFFFFEull;
  Object* o = realm.NewObject();
  ICEntry e{o->shape, 0, 0};
  realm.ObjectPrototype->addNamed(realm, key(1), Undefined(), AttrDefault);
  EXPECT_EQ(realm.protoEpoch, 0x100000000ull);
  EXPECT_FALSE(e.Valid(realm, o));
}

TEST_F(ShapeTest, OwnedShapesHandTheirTableOn) {
  Shape* s = realm.plainRoot;
  for (int i = 0; i < 64; ++i) s = s->addProperty(realm, key(i), AttrDefault);
  Shape* o1 = s->addOwned(realm, key(64), AttrDefault);
  EXPECT_TRUE(o1->owned);
  EXPECT_EQ(o1->noFill, NoFillOwned);
  EXPECT_EQ(o1->tableSize(), 256u);
  EXPECT_EQ(s->child(key(64), AttrDefault), nullptr);
  ShapeTable* t = o1->tableCell();
  Shape* cur = o1;
  for (int i = 65; i < 128; ++i) cur = cur->addOwned(realm, key(i), AttrDefault);
  EXPECT_EQ(cur->tableCell(), t);
  EXPECT_EQ(o1->tableCell(), nullptr);
  Shape* next = cur->addOwned(realm, key(128), AttrDefault);
  EXPECT_NE(next->tableCell(), t);
  EXPECT_EQ(next->tableSize(), 512u);
  for (int i = 0; i <= 128; ++i) ASSERT_EQ(next->Lookup(realm, key(i)).slot, std::uint32_t(i));
  // Popping the last owned property keeps every other lookup working.
  Shape* popped = next->ownedPop(realm);
  EXPECT_TRUE(popped->owned);
  EXPECT_EQ(popped->count, 128u);
  EXPECT_FALSE(popped->Lookup(realm, key(128)).found);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(popped->Lookup(realm, key(i)).slot, std::uint32_t(i));
  // The first owned shape pops back into the tree.
  EXPECT_EQ(o1->ownedPop(realm), s);
}

TEST_F(ShapeTest, RebuildingReplaysThroughTransitions) {
  Shape* s = realm.plainRoot;
  for (int i = 0; i < 5; ++i) s = s->addProperty(realm, key(i), AttrDefault);
  EXPECT_EQ(s->replaceAttrs(realm, key(2), AttrDefault), s);
  Shape* r = s->replaceAttrs(realm, key(2), AttrEnumerable);
  EXPECT_NE(r, s);
  EXPECT_EQ(r->Lookup(realm, key(2)).attrs, AttrEnumerable);
  EXPECT_EQ(r->Lookup(realm, key(2)).slot, 2u);
  Shape* w = s->without(realm, 1);
  EXPECT_EQ(w->count, 4u);
  EXPECT_FALSE(w->Lookup(realm, key(1)).found);
  EXPECT_EQ(w->Lookup(realm, key(4)).slot, 3u);
  Shape* m = s->mapAttrs(realm, [](std::uint8_t a) { return std::uint8_t(a & ~AttrConfigurable); });
  EXPECT_EQ(m,
            s->mapAttrs(realm, [](std::uint8_t a) { return std::uint8_t(a & ~AttrConfigurable); }));
  Object* p = realm.NewObject();
  Shape* rb = s->rebase(realm, realm.rootShapeFor(p));
  EXPECT_EQ(rb->Proto(), p);
  EXPECT_EQ(rb->Lookup(realm, key(4)).slot, 4u);
}

}  // namespace
}  // namespace zolt::object
