// Dictionary-mode property tables: named properties in insertion order with dead entries, a hash
// index past eight entries, and the sparse element map.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "zolt/object/hash.h"
#include "zolt/object/object.h"
#include "zolt/object/object_internal.h"

namespace zolt::object {
namespace {

void traceDictEntries(void* cell, gc::Visitor& v) {
  auto* d = static_cast<DictEntries*>(cell);
  for (std::uint32_t i = 0; i < d->cap; ++i) {
    v.Visit(d->items()[i].key.Value());
    v.Visit(d->items()[i].cell.value);
  }
}

void traceSparse(void* cell, gc::Visitor& v) {
  auto* s = static_cast<SparseMap*>(cell);
  if (s->map == nullptr) return;
  for (auto& [i, c] : *s->map) v.Visit(c.value);
  v.ReportBytes(static_cast<std::int64_t>(s->map->size() * kSparseEntryBytes +
                                          s->map->bucket_count() * sizeof(void*)));
}
void finalizeSparse(void* cell) { delete static_cast<SparseMap*>(cell)->map; }

std::uint64_t dictHash(PropertyKey key) {
  static const std::uint64_t seed = HashSeed() | 1;
  const std::uint64_t x =
      (reinterpret_cast<std::uintptr_t>(key.Value().ptr) ^ seed) * 0x9E3779B97F4A7C15ull;
  return x ^ (x >> 32);
}

DictEntries* newEntries(gc::Heap& heap, std::uint32_t cap) {
  auto* list = static_cast<DictEntries*>(
      allocObjectCell(heap, DictEntries::kKind, sizeof(DictEntries) + sizeof(DictEntry) * cap));
  list->cap = cap;
  return list;
}

struct Probe {
  std::uint32_t pos;
  std::int64_t entry;
};

std::uint32_t homeOf(const DictIndex* ix, std::uint64_t h) {
  return static_cast<std::uint32_t>(h >> ix->shift) & (ix->size - 1);
}

Probe findIn(DictIndex* ix, DictEntry* entries, PropertyKey key) {
  const std::uint64_t h = dictHash(key);
  const std::uint32_t mask = ix->size - 1;
  const std::uint32_t upper = static_cast<std::uint32_t>(h) & ~mask;
  std::uint32_t* slots = ix->slots();
  for (std::uint32_t p = homeOf(ix, h);; p = (p + 1) & mask) {
    const std::uint32_t c = slots[p];
    if (c == 0) return {p, -1};
    if ((c & ~mask) == upper) {
      const std::uint32_t e = (c & mask) - 1;
      if (entries[e].key == key) return {p, e};
    }
  }
}

void insertIn(DictIndex* ix, PropertyKey key, std::uint32_t entryNumber) {
  const std::uint64_t h = dictHash(key);
  const std::uint32_t mask = ix->size - 1;
  std::uint32_t* slots = ix->slots();
  std::uint32_t p = homeOf(ix, h);
  while (slots[p] != 0) p = (p + 1) & mask;
  slots[p] = (static_cast<std::uint32_t>(h) & ~mask) | entryNumber;
}

void removeAt(DictIndex* ix, DictEntry* entries, std::uint32_t pos) {
  const std::uint32_t mask = ix->size - 1;
  std::uint32_t* slots = ix->slots();
  std::uint32_t hole = pos;
  for (std::uint32_t i = (hole + 1) & mask; slots[i] != 0; i = (i + 1) & mask) {
    const std::uint32_t home = homeOf(ix, dictHash(entries[(slots[i] & mask) - 1].key));
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      slots[hole] = slots[i];
      hole = i;
    }
  }
  slots[hole] = 0;
}

}  // namespace

const gc::CellKind DictEntries::kKind = {"dictionary entries", traceDictEntries, nullptr, 0,
                                         gc::Category::kOther};
const gc::CellKind DictIndex::kKind = {"dictionary index", nullptr, nullptr, 0,
                                       gc::Category::kOther};
const gc::CellKind SparseMap::kKind = {"sparse elements", traceSparse, finalizeSparse,
                                       sizeof(SparseMap), gc::Category::kOther};

SparseMap* newSparseMap(gc::Heap& heap) {
  auto* s = static_cast<SparseMap*>(allocObjectCell(heap, SparseMap::kKind, sizeof(SparseMap)));
  s->map = new std::unordered_map<std::uint32_t, PropCell>();
  return s;
}

void DictProps::trace(gc::Visitor& v) const {
  v.VisitCell(index);
  v.VisitCell(entries);
  v.VisitCell(sparse);
  v.VisitCell(weak);
}

std::uint32_t DictProps::capacity() const { return entries != nullptr ? entries->cap : 0; }

DictEntry* DictProps::entry(std::uint32_t i) { return entries->items() + i; }

std::uint32_t DictProps::deadCount() const {
  if (index != nullptr) return static_cast<std::uint32_t>(index->dead);
  std::uint32_t d = 0;
  for (std::uint32_t i = 0; i < length; ++i) d += entries->items()[i].live() ? 0 : 1;
  return d;
}

DictProps::Found DictProps::lookup(PropertyKey key) {
  if (entries == nullptr) return {nullptr, false};
  DictEntry* items = entries->items();
  if (index != nullptr) {
    const Probe p = findIn(index, items, key);
    if (p.entry < 0) return {nullptr, false};
    return {&items[p.entry].cell, true};
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    if (items[i].key == key) return {&items[i].cell, true};
  }
  return {nullptr, false};
}

void DictProps::add(gc::Heap& heap, PropertyKey key, Value value, std::uint8_t attrs) {
  if (length == capacity()) {
    const std::uint32_t cap = length + std::max<std::uint32_t>(4, length);
    DictEntries* grown = newEntries(heap, cap);
    if (length > 0) {
      std::memcpy(static_cast<void*>(grown->items()), entries->items(), sizeof(DictEntry) * length);
    }
    entries = grown;
    entries->items()[length++] = DictEntry{key, PropCell{value, attrs}};
    if (index != nullptr)
      reindex(heap);
    else if (length > 8)
      reindex(heap);
    return;
  }
  entries->items()[length++] = DictEntry{key, PropCell{value, attrs}};
  if (index == nullptr) {
    if (length > 8) reindex(heap);
    return;
  }
  insertIn(index, key, length);
}

bool DictProps::remove(gc::Heap& heap, PropertyKey key) {
  if (entries == nullptr) return false;
  DictEntry* items = entries->items();
  if (index != nullptr) {
    const Probe p = findIn(index, items, key);
    if (p.entry < 0) return false;
    removeAt(index, items, p.pos);
    ++index->dead;
    items[p.entry] = DictEntry{};
    if (index->dead > 8 && static_cast<std::uint32_t>(index->dead) * 2 > length) compact(heap);
    return true;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    if (items[i].key == key) {
      items[i] = DictEntry{};
      return true;
    }
  }
  return false;
}

void DictProps::reindex(gc::Heap& heap) {
  if (entries == nullptr) return;
  DictEntry* items = entries->items();
  if (index == nullptr && length <= 8) {
    for (std::uint32_t i = 0; i < length; ++i) {
      if (!items[i].live()) continue;
      for (std::uint32_t j = i + 1; j < length; ++j) {
        if (items[j].key == items[i].key) {
          items[i] = DictEntry{};
          break;
        }
      }
    }
    return;
  }
  const std::uint32_t c = entries->cap + entries->cap / 2;
  const std::uint32_t size = c <= 16 ? 16 : std::bit_ceil(c);
  if (index == nullptr || index->size != size) {
    auto* ix = static_cast<DictIndex*>(
        allocObjectCell(heap, DictIndex::kKind, sizeof(DictIndex) + 4 * std::size_t{size}));
    ix->size = size;
    ix->shift = static_cast<std::uint8_t>(64 - std::countr_zero(size));
    index = ix;
    items = entries->items();
  } else {
    std::memset(index->slots(), 0, 4 * std::size_t{size});
  }
  index->dead = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (!items[i].live()) {
      ++index->dead;
      continue;
    }
    const Probe p = findIn(index, items, items[i].key);
    if (p.entry >= 0) {
      // A repeated key: the later entry takes over the cell and the earlier one dies.
      const std::uint32_t mask = index->size - 1;
      index->slots()[p.pos] = (index->slots()[p.pos] & ~mask) | (i + 1);
      items[p.entry] = DictEntry{};
      ++index->dead;
      continue;
    }
    insertIn(index, items[i].key, i + 1);
  }
}

void DictProps::dropShadowed(gc::Heap& heap) {
  reindex(heap);
  if (deadCount() > 0) compact(heap);
}

void DictProps::compact(gc::Heap& heap) {
  if (entries == nullptr) return;
  std::uint32_t live = 0;
  for (std::uint32_t i = 0; i < length; ++i) live += entries->items()[i].live() ? 1 : 0;
  DictEntries* dst = entries;
  if (entries->cap > 256 && live * 8 < entries->cap) {
    dst = newEntries(heap, std::max<std::uint32_t>(128, 3 * live));
  }
  DictEntry* from = entries->items();
  DictEntry* to = dst->items();
  std::uint32_t k = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (from[i].live()) to[k++] = from[i];
  }
  if (dst == entries) {
    for (std::uint32_t i = k; i < length; ++i) to[i] = DictEntry{};
  }
  entries = dst;
  length = k;
  if (index != nullptr) {
    if (dst->cap + dst->cap / 2 <= 16 || index->size != std::bit_ceil(dst->cap + dst->cap / 2)) {
      index = nullptr;  // rebuilt for the new capacity below
    }
    reindex(heap);
  }
}

std::vector<std::uint32_t> DictProps::sparseKeys() const {
  std::vector<std::uint32_t> keys;
  if (sparse == nullptr) return keys;
  keys.reserve(sparse->map->size());
  for (auto& [i, c] : *sparse->map) keys.push_back(i);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace zolt::object
