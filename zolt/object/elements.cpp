// Indexed elements: the dense list (the hole marks an absent element) and the sparse map.
#include <algorithm>
#include <cstring>

#include "zolt/object/arguments.h"
#include "zolt/object/object.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

// A gap of this many positions or more past the dense count sends an element to the sparse map.
constexpr std::uint32_t kMaxGap = 1024;

// Makes the dense list hold `length` positions (new ones the hole), growing it geometrically.
void growWithHoles(Realm& realm, ElemStore& es, std::uint32_t length) {
  if (es.c < length) {
    std::uint64_t want = std::max<std::uint64_t>(2 * std::uint64_t{es.c}, length);
    // A store past its first capacities may jump to the size its site's arrays reached.
    if (es.c >= 128 && es.c <= 255) {
      want = std::max<std::uint64_t>(want, realm.hooks().ElementGrowth(realm, es, length));
    }
    const auto cap = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, 0xFFFFFFFEu));
    ValueArray* a = newValueArray(realm.heap(), std::max<std::uint32_t>(cap, 4));
    if (es.n > 0) std::memcpy(static_cast<void*>(a->data()), es.p, sizeof(Value) * es.n);
    es.owner = a;
    es.p = a->data();
    es.c = a->capacity;
  }
  for (std::uint32_t i = es.n; i < length; ++i) es.p[i] = Hole();
  es.n = length;
}

}  // namespace

bool Object::hasSparse() const {
  ObjectExt* e = Ext();
  return e != nullptr && e->dict.sparse != nullptr;
}

OwnCell Object::lookupIndex(std::uint32_t index) {
  if (ElemStore* es = elements(); es != nullptr && index < es->n && !IsHole(es->p[index])) {
    return {es->p[index], denseAttrs(), true};
  }
  if (ObjectExt* e = Ext(); e != nullptr && e->dict.sparse != nullptr) {
    auto it = e->dict.sparse->map->find(index);
    if (it != e->dict.sparse->map->end()) {
      if (cls == ClassArguments) {
        if (const MappedValue m = ArgumentsMappedValue(this, index); m.ok) {
          return {m.value, it->second.attrs, true};
        }
      }
      return {it->second.value, it->second.attrs, true};
    }
  }
  return {};
}

void Object::addIndex(Realm& realm, std::uint32_t index, object::Value value, std::uint8_t attrs) {
  ElemStore* es = elements();
  const std::uint32_t n = es != nullptr ? es->n : 0;
  if (attrs != denseAttrs() || index >= n + kMaxGap || hasSparse()) {
    ObjectExt* e = ensureExt(realm);
    if (e->dict.sparse == nullptr) e->dict.sparse = newSparseMap(realm.heap());
    const std::size_t before = e->dict.sparse->map->size();
    (*e->dict.sparse->map)[index] = PropCell{value, attrs};
    bumpEpoch(realm);
    // The map's nodes live in malloc memory: counted like an allocation (which may raise the
    // memory-limit interrupt) and reported by the map's trace while they live.
    if (e->dict.sparse->map->size() != before) (void)realm.heap().ChargeMalloc(kSparseEntryBytes);
    if (cls == ClassArray && index >= aux) aux = index + 1;
    return;
  }
  if (es == nullptr) es = &ensureExt(realm)->elements;
  if (index < n) {
    es->p[index] = value;
  } else {
    // The length follows the growth: growing may end the call at the heap's ceiling.
    growWithHoles(realm, *es, index + 1);
    es = elements();
    es->p[index] = value;
  }
  if (cls == ClassArray && index >= aux) aux = index + 1;
  bumpEpoch(realm);
}

void Object::replaceIndex(Realm& realm, std::uint32_t index, object::Value value,
                          std::uint8_t attrs) {
  ElemStore* es = elements();
  if (es != nullptr && index < es->n && !IsHole(es->p[index])) {
    if (attrs == denseAttrs()) {
      es->p[index] = value;
      return;
    }
    es->p[index] = Hole();
    ObjectExt* e = ensureExt(realm);
    if (e->dict.sparse == nullptr) e->dict.sparse = newSparseMap(realm.heap());
    (*e->dict.sparse->map)[index] = PropCell{value, attrs};
    bumpEpoch(realm);
    return;
  }
  ObjectExt* e = Ext();
  auto it = e->dict.sparse->map->find(index);
  if (it->second.attrs != attrs) bumpEpoch(realm);
  it->second = PropCell{value, attrs};
}

void Object::removeIndex(Realm& realm, std::uint32_t index) {
  ElemStore* es = elements();
  if (es != nullptr && index < es->n && !IsHole(es->p[index])) {
    es->p[index] = Hole();
    if (index + 1 == es->n) trimTrailingHoles();
  } else if (ObjectExt* e = Ext(); e != nullptr && e->dict.sparse != nullptr) {
    e->dict.sparse->map->erase(index);
    // An empty map would send every later element to it for good; without it new elements go
    // to the dense list again. Which store holds an element is never visible to scripts.
    if (e->dict.sparse->map->empty()) e->dict.sparse = nullptr;
  }
  bumpEpoch(realm);
}

void Object::trimTrailingHoles() {
  ElemStore* es = elements();
  if (es == nullptr) return;
  std::uint32_t n = es->n;
  while (n > 0 && IsHole(es->p[n - 1])) {
    es->p[n - 1] = object::Value{};
    --n;
  }
  es->n = n;
}

}  // namespace zolt::object
