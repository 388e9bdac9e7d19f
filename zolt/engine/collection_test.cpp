// The ordered table against an insertion-ordered reference, with several cursors open while
// entries are set, deleted and cleared, and the table's growth and compaction rules.
#include "zolt/engine/collection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "zolt/engine/builtin_collection.h"
#include "zolt/gc/handles.h"
#include "zolt/object/shape.h"

namespace zolt::engine {
namespace {

Value collNum(double d) { return object::NumberValue(d); }

CollIterCell* collModelCursor(gc::Heap& heap, Collection& c) {
  auto* d = gc::ConstructCell<CollIterCell>(
      object::allocObjectCell(heap, CollIterCell::kKind, sizeof(CollIterCell)));
  d->cur = CollCursor::Open(heap, c);
  return d;
}

// What a cursor guarantees: the next entry is the live one inserted soonest after the last one
// it returned (a re-added key counts as a new insertion), and an ended cursor stays ended.
struct CollModel {
  struct Entry {
    double key;
    double value;
    bool live;
  };
  struct Cursor {
    std::int64_t last = -1;  // index into entries of the last entry returned
    bool ended = false;
  };
  std::vector<Entry> entries;  // in insertion order
  std::vector<Cursor> cursors;

  std::int64_t find(double key) const {
    for (std::int64_t i = static_cast<std::int64_t>(entries.size()) - 1; i >= 0; i--) {
      if (entries[i].live && entries[i].key == key) return i;
    }
    return -1;
  }
  std::int64_t size() const {
    std::int64_t n = 0;
    for (const Entry& e : entries) n += e.live ? 1 : 0;
    return n;
  }
  const Entry* next(Cursor& c) {
    if (c.ended) return nullptr;
    for (std::size_t i = static_cast<std::size_t>(c.last + 1); i < entries.size(); i++) {
      if (entries[i].live) {
        c.last = static_cast<std::int64_t>(i);
        return &entries[i];
      }
    }
    c.ended = true;
    return nullptr;
  }
};

void runCollModel(unsigned seed, int rounds) {
  SCOPED_TRACE(seed);
  gc::Heap heap;
  gc::Rooted<CollCell*> cell(heap, newCollCell(heap));
  gc::RootedVector<CollIterCell*> cursors(heap);
  CollModel model;
  std::mt19937 rng(seed);
  const int keySpace = 8 + static_cast<int>(seed % 5) * 40;
  for (int i = 0; i < 4; i++) {
    cursors.push_back(collModelCursor(heap, cell.Get()->c));
    model.cursors.push_back({});
  }
  for (int round = 0; round < rounds; round++) {
    Collection& c = cell.Get()->c;
    const unsigned op = rng() % 100;
    const double key = static_cast<double>(rng() % keySpace);
    if (op < 40) {
      const double value = round;
      ASSERT_TRUE(c.set(heap, collNum(key), collNum(value)));
      if (const std::int64_t i = model.find(key); i >= 0) {
        model.entries[i].value = value;
      } else {
        model.entries.push_back({key, value, true});
      }
    } else if (op < 70) {
      const std::int64_t i = model.find(key);
      ASSERT_EQ(c.remove(heap, collNum(key)), i >= 0);
      if (i >= 0) model.entries[i].live = false;
    } else if (op < 71) {
      c.clear(heap);
      // Every entry is dead now: open cursors continue with what is added from here on.
      model.entries.clear();
      for (CollModel::Cursor& m : model.cursors) m.last = -1;
    } else if (op < 74) {
      const std::size_t k = rng() % cursors.size();
      cursors[k] = collModelCursor(heap, c);
      model.cursors[k] = CollModel::Cursor{};
    } else {
      const std::size_t k = rng() % cursors.size();
      Value gotKey, gotValue;
      const bool got = cursors[k]->cur.next(gotKey, gotValue);
      const CollModel::Entry* want = model.next(model.cursors[k]);
      ASSERT_EQ(got, want != nullptr) << "round " << round << " cursor " << k;
      if (got) {
        ASSERT_EQ(object::AsNumber(gotKey), want->key) << "round " << round;
        ASSERT_EQ(object::AsNumber(gotValue), want->value) << "round " << round;
      }
    }
    ASSERT_EQ(c.size(), model.size());
    Value v;
    const std::int64_t i = model.find(key);
    ASSERT_EQ(c.get(collNum(key), v), i >= 0);
    if (i >= 0) {
      ASSERT_EQ(object::AsNumber(v), model.entries[i].value);
    }
  }
}

// ZOLT_COLL_MODEL_ROUNDS raises the rounds per seed for long runs.
TEST(Collection, ModelWithOpenCursors) {
  int rounds = 3000;
  if (const char* env = std::getenv("ZOLT_COLL_MODEL_ROUNDS")) rounds = std::atoi(env);
  for (unsigned seed = 1; seed <= 10; seed++) runCollModel(seed, rounds);
}

TEST(Collection, GrowthAndCompaction) {
  gc::Heap heap;
  gc::Rooted<CollCell*> cell(heap, newCollCell(heap));
  Collection& c = cell.Get()->c;
  for (int i = 0; i < 8; i++) ASSERT_TRUE(c.set(heap, collNum(i), collNum(i)));
  EXPECT_EQ(c.t->capacity(), 8);
  const CollEntry* first = c.t->at(0);
  ASSERT_TRUE(c.set(heap, collNum(8), collNum(8)));
  EXPECT_EQ(c.t->capacity(), 16);
  EXPECT_EQ(c.t->at(0), first) << "a segment is added; no entry moves";

  gc::Rooted<CollCell*> other(heap, newCollCell(heap));
  Collection& d = other.Get()->c;
  for (int i = 0; i < 8; i++) ASSERT_TRUE(d.set(heap, collNum(i), collNum(i)));
  ASSERT_TRUE(d.remove(heap, collNum(3)));
  ASSERT_TRUE(d.set(heap, collNum(8), collNum(8)));
  EXPECT_EQ(d.t->capacity(), 16) << "a tombstone makes the ninth insertion compact";
  EXPECT_EQ(d.t->used, 8);

  gc::Rooted<CollCell*> big(heap, newCollCell(heap));
  Collection& b = big.Get()->c;
  for (int i = 0; i < 20; i++) ASSERT_TRUE(b.set(heap, collNum(i), collNum(i)));
  EXPECT_EQ(b.t->capacity(), 32);
  for (int i = 0; i < 16; i++) ASSERT_TRUE(b.remove(heap, collNum(i)));
  EXPECT_EQ(b.t->capacity(), 8) << "down to 4 live entries in 32 shrinks";
  EXPECT_EQ(collCapacityFor(5), 8);
  EXPECT_EQ(collCapacityFor(6), 16);
  EXPECT_EQ(collCapacityFor(42), 64);
}

TEST(Collection, KeysAreSameValueZero) {
  gc::Heap heap;
  gc::Rooted<CollCell*> cell(heap, newCollCell(heap));
  Collection& c = cell.Get()->c;
  ASSERT_TRUE(c.set(heap, collNum(-0.0), collNum(1)));
  ASSERT_TRUE(c.set(heap, collNum(std::nan("")), collNum(2)));
  Value v;
  EXPECT_TRUE(c.get(collNum(0), v));
  EXPECT_TRUE(c.get(collNum(-0.0), v));
  EXPECT_TRUE(c.get(collNum(std::nan("1")), v));
  EXPECT_EQ(object::AsNumber(v), 2);
  CollCursor cur = CollCursor::Open(heap, c);
  Value k;
  ASSERT_TRUE(cur.next(k, v));
  EXPECT_EQ(k.bits, collNum(0).bits) << "the stored key reads back as +0";
}

}  // namespace
}  // namespace zolt::engine
