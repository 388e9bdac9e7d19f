// The insertion-ordered hash table behind Map and Set (and the key index of Map.groupBy): entries
// in append-only segments with separate chaining, tombstones for deleted entries, and cursors
// that keep their place across insertions, deletions, clears, growth and compaction. Hosts walk
// a Map or Set with a CollCursor on the realm's thread.
#pragma once

#include <cstdint>

#include "zolt/gc/cell.h"
#include "zolt/object/value.h"

namespace zolt::gc {
class Heap;
class Visitor;
}  // namespace zolt::gc

namespace zolt::engine {

using object::Value;

// One slot of the entry array. A tombstone has the hole as its key.
struct CollEntry {
  Value key;
  Value value;
  std::uint32_t hash;
  std::int32_t chain;  // 1-based position of the next entry of the bucket; 0 ends the chain
};

struct CollSeg;
struct CollInts;
struct CollMore;

// One generation of a collection's storage. Once `next` is set the table is dead: it keeps only
// `next`, `removed` and `cleared`, for the cursors that still read from it.
struct CollTable : gc::Cell {
  static const gc::CellKind kKind;
  CollSeg* entries = nullptr;  // the first segment (capacity C, a power of two)
  CollMore* more = nullptr;    // the further segments, doubling each time
  CollInts* buckets = nullptr;
  std::int64_t live = 0;
  std::int64_t used = 0;  // positions in use, tombstones included
  CollTable* next = nullptr;
  CollInts* removed = nullptr;  // tombstone positions when compacted into next (ascending)
  bool cleared = false;
  bool iterated = false;  // a cursor may refer to this table; sticky across replacements

  std::int64_t capacity() const;
  CollEntry* at(std::int64_t pos) const;
  std::int64_t find(Value key, std::uint32_t hash) const;
  // Appends an entry (room made, key absent).
  void insert(Value key, Value value, std::uint32_t hash);
};

// A table holds at most this many positions (they are stored in 32 bits).
inline constexpr std::int64_t kMaxCollPositions = (std::int64_t{1} << 31) - 1;

// A Map's or Set's contents. `t` is null until the first write or walk.
struct Collection {
  CollTable* t = nullptr;

  std::int64_t size() const { return t == nullptr ? 0 : t->live; }
  bool get(Value key, Value& out) const;
  bool has(Value key) const;
  // Inserts or overwrites; false when the table cannot grow any further (the caller throws
  // RangeError "Map maximum size exceeded").
  bool set(gc::Heap& heap, Value key, Value value);
  // Adds a key with the value undefined; `added` tells whether it was absent. False as set.
  bool add(gc::Heap& heap, Value key, bool& added);
  bool remove(gc::Heap& heap, Value key);
  void clear(gc::Heap& heap);
  // Fills this empty collection with the live entries of src, in order, hashes reused.
  void copyFrom(gc::Heap& heap, const Collection& src);
  // The current table, made when absent and marked iterated (what every cursor starts from).
  CollTable* openTable(gc::Heap& heap);
  void trace(gc::Visitor& v) const;

 private:
  bool grow(gc::Heap& heap);
  bool rebuild(gc::Heap& heap, std::int64_t capacity);
};

// A place in a collection: the table last read and the position of the next entry to read.
struct CollCursor {
  CollTable* t = nullptr;
  std::int64_t i = 0;

  // Opens on the collection's current table at position 0.
  static CollCursor Open(gc::Heap& heap, Collection& c) { return CollCursor{c.openTable(heap), 0}; }
  // The next live entry; false at the end, after which the cursor stays at the end.
  bool next(Value& key, Value& value);
};

// The key hash (strings by content, BigInts by value, everything else by encoding or identity;
// -0 hashes as +0) and SameValueZero of a stored key against a probe.
std::uint32_t collHash(Value key);
bool sameCollKey(Value stored, Value probe);
// capacityFor(n): the smallest power of two of at least 8 and n + n/2 + 1.
std::int64_t collCapacityFor(std::int64_t n);

}  // namespace zolt::engine
