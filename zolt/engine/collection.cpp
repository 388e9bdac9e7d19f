// The ordered hash table of Map and Set: segments, buckets, tombstones, compaction and the dead
// table chains that let open cursors find their place again.
#include "zolt/engine/collection.h"

#include <algorithm>
#include <bit>
#include <new>

#include "zolt/gc/heap.h"
#include "zolt/object/bigint.h"
#include "zolt/object/hash.h"
#include "zolt/object/operators.h"
#include "zolt/object/shape.h"
#include "zolt/object/string.h"

namespace zolt::engine {

// A segment of entries: `n` in use out of `cap`.
struct CollSeg : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t cap = 0;
  std::uint32_t n = 0;
  CollEntry* e() { return reinterpret_cast<CollEntry*>(this + 1); }
};

// A list of 32-bit positions (buckets, removed positions).
struct CollInts : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t n = 0;
  std::int32_t* v() { return reinterpret_cast<std::int32_t*>(this + 1); }
};

// Segments after the first: segment k (1-based) holds C·2^(k-1) entries. 2^31 positions in at
// least 8 entries leave room for at most 28 of them.
struct CollMore : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t nsegs = 0;
  CollSeg* segs[28] = {};
};

namespace {

void traceSeg(void* cell, gc::Visitor& v) {
  auto* s = static_cast<CollSeg*>(cell);
  CollEntry* e = s->e();
  for (std::uint32_t i = 0; i < s->n; i++) {
    v.Visit(e[i].key);
    v.Visit(e[i].value);
  }
}

void traceMore(void* cell, gc::Visitor& v) {
  auto* m = static_cast<CollMore*>(cell);
  for (std::uint32_t i = 0; i < m->nsegs; i++) v.VisitCell(m->segs[i]);
}

void traceTable(void* cell, gc::Visitor& v) {
  auto* t = static_cast<CollTable*>(cell);
  v.VisitCell(t->entries);
  v.VisitCell(t->more);
  v.VisitCell(t->buckets);
  v.VisitCell(t->next);
  v.VisitCell(t->removed);
}

// Segments and bucket lists are made before anything refers to them: past the heap's ceiling
// the running call ends instead (a growing table cannot pass it by its own size).
void* allocTable(gc::Heap& heap, const gc::CellKind& kind, std::size_t bytes) {
  void* mem = heap.AllocateOrUnwind(kind, bytes);
  return mem != nullptr ? mem : object::allocObjectCell(heap, kind, bytes);
}

CollSeg* newSeg(gc::Heap& heap, std::int64_t cap) {
  void* mem = allocTable(
      heap, CollSeg::kKind, sizeof(CollSeg) + sizeof(CollEntry) * static_cast<std::size_t>(cap));
  auto* s = gc::ConstructCell<CollSeg>(mem);
  s->cap = static_cast<std::uint32_t>(cap);
  return s;
}

// Zeroed: every bucket empty.
CollInts* newInts(gc::Heap& heap, std::int64_t n) {
  void* mem = allocTable(
      heap, CollInts::kKind, sizeof(CollInts) + sizeof(std::int32_t) * static_cast<std::size_t>(n));
  auto* a = gc::ConstructCell<CollInts>(mem);
  a->n = static_cast<std::uint32_t>(n);
  return a;
}

CollTable* newTable(gc::Heap& heap, bool iterated) {
  void* mem = object::allocObjectCell(heap, CollTable::kKind, sizeof(CollTable));
  auto* t = gc::ConstructCell<CollTable>(mem);
  t->iterated = iterated;
  return t;
}

constexpr std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB33FE1A85EC9ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t seededMix(std::uint64_t x) { return mix(x ^ object::HashSeed()); }

constexpr std::uint32_t fold(std::uint64_t x) { return static_cast<std::uint32_t>(x ^ (x >> 32)); }

constexpr std::uint64_t kMinusZeroBits = 0x8000000000000000ULL;

Value normalizeKey(Value key) {
  if (key.ptr == nullptr && key.bits == kMinusZeroBits) return object::NumberValue(0);
  return key;
}

void rehashInto(CollTable* t, CollInts* buckets) {
  std::int32_t* b = buckets->v();
  const std::uint32_t mask = buckets->n - 1;
  for (std::int64_t pos = 0; pos < t->used; pos++) {
    CollEntry* e = t->at(pos);
    if (object::IsHole(e->key)) continue;
    std::int32_t& head = b[e->hash & mask];
    e->chain = head;
    head = static_cast<std::int32_t>(pos + 1);
  }
  t->buckets = buckets;
}

// Releases a retired table's storage; it keeps next, removed and cleared.
void retire(CollTable* old, CollTable* next) {
  old->entries = nullptr;
  old->more = nullptr;
  old->buckets = nullptr;
  old->used = 0;
  old->next = next;
}

}  // namespace

const gc::CellKind CollSeg::kKind{"engine.CollSeg", &traceSeg, nullptr, 0, gc::Category::kOther};
const gc::CellKind CollInts::kKind{"engine.CollInts", nullptr, nullptr, 0, gc::Category::kOther};
const gc::CellKind CollMore::kKind{"engine.CollMore", &traceMore, nullptr, sizeof(CollMore),
                                   gc::Category::kOther};
const gc::CellKind CollTable::kKind{"engine.CollTable", &traceTable, nullptr, sizeof(CollTable),
                                    gc::Category::kOther};

std::int64_t collCapacityFor(std::int64_t n) {
  std::int64_t c = 8;
  while (c < n + n / 2 + 1) c *= 2;
  return c;
}

std::uint32_t collHash(Value key) {
  if (object::IsString(key)) return object::AsString(key)->Hash();
  if (object::IsBigInt(key)) {
    const object::BigInt* b = object::AsBigInt(key);
    const auto words = b->Words();
    std::uint64_t h = words.empty() ? 2 : b->Negative() ? 1 : 3;
    for (const std::uint64_t w : words) h = seededMix(h ^ w);
    return fold(h);
  }
  if (key.ptr != nullptr) return fold(seededMix(reinterpret_cast<std::uintptr_t>(key.ptr)));
  return fold(seededMix(normalizeKey(key).bits));
}

bool sameCollKey(Value stored, Value probe) {
  if (stored.ptr == probe.ptr && stored.bits == probe.bits) return true;
  if (stored.ptr == nullptr || probe.ptr == nullptr) {
    // Only +0 against -0 differs in encoding among equal numbers (NaN is canonical).
    return object::IsNumber(stored) && object::IsNumber(probe) &&
           object::AsNumber(stored) == object::AsNumber(probe);
  }
  if (stored.bits != probe.bits) return false;
  if (object::IsString(stored)) return object::AsString(stored)->Equals(object::AsString(probe));
  if (object::IsBigInt(stored)) return object::SameValueZero(stored, probe);
  return false;
}

// ---- CollTable ----

std::int64_t CollTable::capacity() const {
  if (entries == nullptr) return 0;
  if (more == nullptr) return entries->cap;
  return std::int64_t{entries->cap} << more->nsegs;
}

CollEntry* CollTable::at(std::int64_t pos) const {
  const std::int64_t c = entries->cap;
  if (pos < c) return entries->e() + pos;
  const int top = 63 - std::countl_zero(static_cast<std::uint64_t>(pos));
  const int k = top - std::countr_zero(static_cast<std::uint64_t>(c)) + 1;
  return more->segs[k - 1]->e() + (pos - (std::int64_t{1} << top));
}

std::int64_t CollTable::find(Value key, std::uint32_t hash) const {
  if (buckets == nullptr) return -1;
  std::int32_t p = buckets->v()[hash & (buckets->n - 1)];
  while (p != 0) {
    const CollEntry* e = at(p - 1);
    if (e->hash == hash && sameCollKey(e->key, key)) return p - 1;
    p = e->chain;
  }
  return -1;
}

void CollTable::insert(Value key, Value value, std::uint32_t hash) {
  CollSeg* seg = more != nullptr ? more->segs[more->nsegs - 1] : entries;
  CollEntry& e = seg->e()[seg->n++];
  std::int32_t& head = buckets->v()[hash & (buckets->n - 1)];
  e = CollEntry{key, value, hash, head};
  head = static_cast<std::int32_t>(++used);
  live++;
}

// ---- Collection ----

bool Collection::get(Value key, Value& out) const {
  if (t == nullptr) return false;
  const std::int64_t p = t->find(key, collHash(key));
  if (p < 0) return false;
  out = t->at(p)->value;
  return true;
}

bool Collection::has(Value key) const { return t != nullptr && t->find(key, collHash(key)) >= 0; }

bool Collection::set(gc::Heap& heap, Value key, Value value) {
  key = normalizeKey(key);
  if (t == nullptr) t = newTable(heap, false);
  const std::uint32_t h = collHash(key);
  if (const std::int64_t p = t->find(key, h); p >= 0) {
    t->at(p)->value = value;
    return true;
  }
  if (t->used >= t->capacity() && !grow(heap)) return false;
  t->insert(key, value, h);
  return true;
}

bool Collection::add(gc::Heap& heap, Value key, bool& added) {
  added = false;
  key = normalizeKey(key);
  if (t == nullptr) t = newTable(heap, false);
  const std::uint32_t h = collHash(key);
  if (t->find(key, h) >= 0) return true;
  if (t->used >= t->capacity() && !grow(heap)) return false;
  t->insert(key, object::Undefined(), h);
  added = true;
  return true;
}

bool Collection::grow(gc::Heap& heap) {
  const std::int64_t used = t->used;
  if (used > 0 && t->live >= used) {
    // No tombstone: a segment as large as everything before it; no entry moves.
    if (used * 2 > kMaxCollPositions + 1) return false;
    if (t->more == nullptr) {
      void* mem = object::allocObjectCell(heap, CollMore::kKind, sizeof(CollMore));
      t->more = gc::ConstructCell<CollMore>(mem);
    }
    // Both are made before the table changes: either may end the call at the heap's ceiling.
    CollSeg* seg = newSeg(heap, used);
    CollInts* buckets = newInts(heap, used * 2);
    t->more->segs[t->more->nsegs++] = seg;
    rehashInto(t, buckets);
    return true;
  }
  const std::int64_t c = collCapacityFor(t->live + 1);
  if (c > kMaxCollPositions + 1) return false;
  return rebuild(heap, c);
}

bool Collection::rebuild(gc::Heap& heap, std::int64_t c) {
  CollTable* cur = t;
  CollSeg* seg = newSeg(heap, c);
  CollInts* removed = nullptr;
  if (cur->iterated && cur->used > cur->live) {
    removed = newInts(heap, cur->used - cur->live);
  }
  std::uint32_t nr = 0;
  for (std::int64_t pos = 0; pos < cur->used; pos++) {
    const CollEntry* e = cur->at(pos);
    if (object::IsHole(e->key)) {
      if (removed != nullptr) removed->v()[nr++] = static_cast<std::int32_t>(pos);
      continue;
    }
    seg->e()[seg->n++] = *e;
  }
  CollInts* buckets = newInts(heap, c);
  CollTable* into = cur;
  if (cur->iterated) {
    into = newTable(heap, true);
    cur->removed = removed;
    retire(cur, into);
    t = into;
  } else {
    into->more = nullptr;
  }
  into->entries = seg;
  into->used = seg->n;
  into->live = seg->n;
  rehashInto(into, buckets);
  return true;
}

bool Collection::remove(gc::Heap& heap, Value key) {
  if (t == nullptr || t->buckets == nullptr) return false;
  const std::uint32_t h = collHash(key);
  std::int32_t* link = &t->buckets->v()[h & (t->buckets->n - 1)];
  while (*link != 0) {
    CollEntry* e = t->at(*link - 1);
    if (e->hash == h && sameCollKey(e->key, key)) {
      *link = e->chain;
      *e = CollEntry{object::Hole(), object::Undefined(), 0, 0};
      t->live--;
      const std::int64_t cap = t->capacity();
      if (cap >= 32 && cap / 8 >= t->live) rebuild(heap, collCapacityFor(t->live));
      return true;
    }
    link = &e->chain;
  }
  return false;
}

void Collection::clear(gc::Heap& heap) {
  if (t == nullptr || t->used == 0) return;
  if (t->iterated) {
    CollTable* fresh = newTable(heap, true);
    t->cleared = true;
    retire(t, fresh);
    t = fresh;
    return;
  }
  t->entries = nullptr;
  t->more = nullptr;
  t->buckets = nullptr;
  t->live = 0;
  t->used = 0;
}

void Collection::copyFrom(gc::Heap& heap, const Collection& src) {
  if (src.size() == 0) return;
  const std::int64_t c = collCapacityFor(src.t->live);
  if (t == nullptr) t = newTable(heap, false);
  t->entries = newSeg(heap, c);
  t->buckets = newInts(heap, c);
  const CollTable* s = src.t;
  for (std::int64_t pos = 0; pos < s->used; pos++) {
    const CollEntry* e = s->at(pos);
    if (!object::IsHole(e->key)) t->insert(e->key, e->value, e->hash);
  }
}

CollTable* Collection::openTable(gc::Heap& heap) {
  if (t == nullptr) t = newTable(heap, false);
  t->iterated = true;
  return t;
}

void Collection::trace(gc::Visitor& v) const { v.VisitCell(t); }

// ---- CollCursor ----

bool CollCursor::next(Value& key, Value& value) {
  if (t == nullptr) return false;
  while (t->next != nullptr) {
    if (t->cleared) {
      i = 0;
    } else if (t->removed != nullptr) {
      const std::int32_t* r = t->removed->v();
      i -= std::lower_bound(r, r + t->removed->n, i) - r;
    }
    t = t->next;
  }
  while (i < t->used) {
    const CollEntry* e = t->at(i++);
    if (!object::IsHole(e->key)) {
      key = e->key;
      value = e->value;
      return true;
    }
  }
  t = nullptr;
  return false;
}

}  // namespace zolt::engine
