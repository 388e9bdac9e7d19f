// Shapes, transitions, lookup tables, root and dictionary shapes, and inline-cache entries.
#include "zolt/object/shape.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zolt/object/object.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

void traceShape(void* cell, gc::Visitor& v) {
  auto* s = static_cast<Shape*>(cell);
  v.VisitCell(s->parent);
  v.VisitCell(s->proto);
  v.Visit(s->key.Value());
  for (std::uint8_t i = 0; i < s->nSmall; ++i) {
    v.Visit(s->transSmall[i].key.Value());
    v.VisitCell(s->transSmall[i].shape);
  }
  v.VisitCell(s->transMap);
  v.VisitCell(s->weak);
  v.VisitCell(s->table);
  v.VisitCell(s->props);
}

void traceTransitionMap(void* cell, gc::Visitor& v) {
  auto* m = static_cast<TransitionMap*>(cell);
  if (m->map == nullptr) return;
  for (auto& [k, s] : *m->map) {
    v.Visit(k.key.Value());
    v.VisitCell(s);
  }
}
void finalizeTransitionMap(void* cell) { delete static_cast<TransitionMap*>(cell)->map; }

// Keys are not traced: a live child holds its own key, and a dead one is only a reclaimed entry.
void traceWeakTransitions(void* cell, gc::Visitor& v) {
  auto* w = static_cast<WeakTransitions*>(cell);
  if (w->map == nullptr) return;
  for (auto& [k, slot] : *w->map) v.VisitWeak(slot);
}
void finalizeWeakTransitions(void* cell) { delete static_cast<WeakTransitions*>(cell)->map; }

void tracePropList(void* cell, gc::Visitor& v) {
  auto* p = static_cast<PropList*>(cell);
  for (std::uint32_t i = 0; i < p->len; ++i) v.Visit(p->items()[i].key.Value());
}

[[noreturn]] void outOfMemory(const char* what) {
  // Past the hard ceiling the heap still grants these allocations (and raises the runtime's
  // memory-limit interrupt again): only the system refusing memory, or an impossible size, ends
  // here.
  std::fprintf(stderr, "engine: the system refused memory (%s)\n", what);
  std::abort();
}

std::uint32_t tableSizeFor(std::uint32_t n) {
  return std::max<std::uint32_t>(16, std::bit_ceil(2 * n));
}

Shape* newChild(Realm& realm, Shape* parent, PropertyKey key, std::uint8_t attrs) {
  Shape* c = realm.allocShape();
  c->parent = parent;
  c->proto = parent->proto;
  c->key = key;
  c->slot = parent->count;
  c->attrs = attrs;
  c->count = parent->count + 1;
  return c;
}

}  // namespace

const gc::CellKind Shape::kKind = {"shape", traceShape, nullptr, sizeof(Shape),
                                   gc::Category::kShape};
const gc::CellKind TransitionMap::kKind = {"transition map", traceTransitionMap,
                                           finalizeTransitionMap, sizeof(TransitionMap),
                                           gc::Category::kShape};
const gc::CellKind WeakTransitions::kKind = {"weak transitions", traceWeakTransitions,
                                             finalizeWeakTransitions, sizeof(WeakTransitions),
                                             gc::Category::kShape};
const gc::CellKind PropList::kKind = {"shape props", tracePropList, nullptr, 0,
                                      gc::Category::kShape};
const gc::CellKind ShapeTable::kKind = {"shape table", nullptr, nullptr, 0, gc::Category::kShape};

void* allocObjectCell(gc::Heap& heap, const gc::CellKind& kind, std::size_t bytes) {
  void* cell = heap.AllocatePastCeiling(kind, bytes);
  if (cell == nullptr) outOfMemory(kind.name);
  return cell;
}

PropList* newPropList(gc::Heap& heap, std::uint32_t cap) {
  auto* p = static_cast<PropList*>(
      allocObjectCell(heap, PropList::kKind, sizeof(PropList) + sizeof(ShapeProp) * cap));
  p->len = 0;
  p->cap = cap;
  return p;
}

ShapeTable* newShapeTable(gc::Heap& heap, const ShapeProp* props, std::uint32_t n) {
  const std::uint32_t size = tableSizeFor(n);
  auto* t = static_cast<ShapeTable*>(
      allocObjectCell(heap, ShapeTable::kKind, sizeof(ShapeTable) + 4 * std::size_t{size}));
  t->size = size;
  for (std::uint32_t i = 0; i < n; ++i) t->insert(props, i);
  return t;
}

void ShapeTable::insert(const ShapeProp* props, std::uint32_t index) {
  std::uint32_t* c = cells();
  std::uint32_t h = shapeHash(props[index].key, size);
  while (c[h] != 0) h = (h + 1) & (size - 1);
  c[h] = index + 1;
}

void ShapeTable::remove(const ShapeProp* props, std::uint32_t index) {
  std::uint32_t* c = cells();
  const std::uint32_t mask = size - 1;
  std::uint32_t h = shapeHash(props[index].key, size);
  while (c[h] != index + 1) {
    if (c[h] == 0) return;
    h = (h + 1) & mask;
  }
  std::uint32_t hole = h;
  for (std::uint32_t i = (hole + 1) & mask; c[i] != 0; i = (i + 1) & mask) {
    const std::uint32_t home = shapeHash(props[c[i] - 1].key, size);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      c[hole] = c[i];
      hole = i;
    }
  }
  c[hole] = 0;
}

const ShapeProp* Shape::Props(Realm& realm) {
  if (count == 0) return nullptr;
  if (props == nullptr || props->len < count) {
    PropList* p = newPropList(realm.heap(), count);
    for (Shape* s = this; s != nullptr && s->count > 0; s = s->parent) {
      p->items()[s->slot] = ShapeProp{s->key, s->attrs};
    }
    p->len = count;
    props = p;
  }
  return props->items();
}

void Shape::buildTable(Realm& realm) {
  const ShapeProp* p = Props(realm);
  table = newShapeTable(realm.heap(), p, count);
}

std::size_t Shape::tableSize() const { return table != nullptr ? table->size : 0; }

Shape::Found Shape::Lookup(Realm& realm, PropertyKey k) {
  if (count == 0 || isDict) return {0, 0, false};
  if (count <= 8) {
    for (Shape* s = this; s != nullptr && s->count > 0; s = s->parent) {
      if (s->key == k) return {s->slot, s->attrs, true};
    }
    return {0, 0, false};
  }
  if (table == nullptr) buildTable(realm);
  const ShapeProp* p = props->items();
  std::uint32_t* c = table->cells();
  const std::uint32_t mask = table->size - 1;
  for (std::uint32_t h = shapeHash(k, table->size);; h = (h + 1) & mask) {
    if (c[h] == 0) return {0, 0, false};
    const std::uint32_t i = c[h] - 1;
    if (p[i].key == k) return {i, p[i].attrs, true};
  }
}

Shape* Shape::transition(PropertyKey k, std::uint8_t a) const {
  if (transMap != nullptr) {
    auto it = transMap->map->find(TransitionKey{k, a});
    return it != transMap->map->end() ? it->second : nullptr;
  }
  for (std::uint8_t i = 0; i < nSmall; ++i) {
    if (transSmall[i].key == k && transSmall[i].attrs == a) return transSmall[i].shape;
  }
  return nullptr;
}

std::size_t Shape::strongTransitions() const {
  return transMap != nullptr ? transMap->map->size() : nSmall;
}

void Shape::addTransition(Realm& realm, PropertyKey k, std::uint8_t a, Shape* c) {
  if (transMap != nullptr) {
    transMap->map->emplace(TransitionKey{k, a}, c);
    return;
  }
  if (nSmall < 4) {
    transSmall[nSmall++] = Transition{k, a, c};
    return;
  }
  auto* m = static_cast<TransitionMap*>(
      allocObjectCell(realm.heap(), TransitionMap::kKind, sizeof(TransitionMap)));
  m->map = new std::unordered_map<TransitionKey, Shape*, TransitionKeyHash>();
  for (std::uint8_t i = 0; i < nSmall; ++i) {
    m->map->emplace(TransitionKey{transSmall[i].key, transSmall[i].attrs}, transSmall[i].shape);
    transSmall[i] = Transition{};
  }
  m->map->emplace(TransitionKey{k, a}, c);
  nSmall = 0;
  transMap = m;
}

Shape* Shape::weakTransition(PropertyKey k, std::uint8_t a) const {
  if (weak == nullptr) return nullptr;
  auto it = weak->map->find(TransitionKey{k, a});
  if (it == weak->map->end()) return nullptr;
  if (it->second.IsLive()) return it->second.Get();
  weak->sweepWeak();
  return nullptr;
}

void WeakTransitions::sweepWeak() {
  auto* fresh = new std::unordered_map<TransitionKey, gc::Weak<Shape>, TransitionKeyHash>();
  for (auto& [k, slot] : *map) {
    if (slot.IsLive()) fresh->emplace(k, gc::Weak<Shape>(slot.Get()));
  }
  delete map;
  map = fresh;
  sweep = static_cast<std::int32_t>(2 * map->size() + 64);
}

Shape* Shape::child(PropertyKey k, std::uint8_t a) const {
  if (shared) return publishedChild(k, a);
  if (Shape* c = transition(k, a)) return c;
  return weakTransition(k, a);
}

Shape* Shape::addWeakProperty(Realm& realm, PropertyKey k, std::uint8_t a) {
  if (Shape* c = weakTransition(k, a)) return c;
  Shape* c = newChild(realm, this, k, a);
  if (weak == nullptr) {
    auto* w = static_cast<WeakTransitions*>(
        allocObjectCell(realm.heap(), WeakTransitions::kKind, sizeof(WeakTransitions)));
    w->map = new std::unordered_map<TransitionKey, gc::Weak<Shape>, TransitionKeyHash>();
    w->sweep = 64;
    weak = w;
  }
  if (static_cast<std::int64_t>(weak->map->size()) >= weak->sweep) weak->sweepWeak();
  (*weak->map)[TransitionKey{k, a}] = gc::Weak<Shape>(c);
  return c;
}

Shape* Shape::addProperty(Realm& realm, PropertyKey k, std::uint8_t a) {
  if (shared) {
    if (Shape* c = publish(k, a)) return c;
    return realm.localize(this)->addProperty(realm, k, a);
  }
  if (owned) return addOwned(realm, k, a);
  if (Shape* c = transition(k, a)) return c;
  if (!realm.hasBootArena && transMap != nullptr && transMap->map->size() >= 8 &&
      !realm.buildingShared) {
    return addWeakProperty(realm, k, a);
  }
  Shape* c = newChild(realm, this, k, a);
  addTransition(realm, k, a, c);
  return c;
}

Shape* Shape::addChain(Realm& realm, const PropertyKey* keys, std::size_t n, std::uint8_t a) {
  Shape* cur = this;
  while (n > 0 && !cur->shared) {
    Shape* next = cur->transition(keys[0], a);
    if (next == nullptr) {
      if (realm.hasBootArena || cur->transMap == nullptr || cur->transMap->map->size() < 8 ||
          realm.buildingShared) {
        break;
      }
      next = cur->weakTransition(keys[0], a);
      if (next == nullptr) break;
    }
    cur = next;
    ++keys;
    --n;
  }
  // The batch of the remaining keys, one child after the other; each new shape has just the
  // one transition to the next.
  for (; n > 0; ++keys, --n) cur = cur->addProperty(realm, keys[0], a);
  return cur;
}

Shape::Trunk Shape::trunkPast(std::uint32_t past) {
  Shape* cur = this;
  std::uint16_t best = 0;
  for (int steps = 0; steps < 64; ++steps) {
    if (cur->transMap != nullptr || cur->nSmall != 1) break;
    Shape* c = cur->transSmall[0].shape;
    if (c->isDict) break;
    if (c->count > past) best = std::max(best, c->tally);
    cur = c;
  }
  return {cur, best};
}

std::uint32_t Shape::room() {
  if (count >= kMaxTreeProperties) return count;
  if (transMap == nullptr && nSmall == 0) return count;
  if (transMap != nullptr) return count + 1;
  std::uint32_t r = count + 1;
  for (std::uint8_t i = 0; i < nSmall; ++i) {
    Shape* c = transSmall[i].shape;
    if (c->isDict) continue;
    r = std::max(r, c->trunkPast(0).shape->count);
  }
  return std::min(r, kMaxTreeProperties);
}

std::uint32_t Shape::trunkSlots(std::uint32_t n) {
  const std::uint32_t step = n <= 16 ? 17 : n;
  const Trunk t = trunkPast(n + step);
  const std::uint32_t r = t.shape->room();
  if (r > n && r - n > step && (tally < 4 || tally > 2 * t.tally)) return n + step;
  return std::max(r, n);
}

Shape::CtorRoom Shape::ctorRoom(std::uint32_t past) {
  const Trunk t = trunkPast(past);
  if (past > t.shape->count) return {0, 0};
  std::uint32_t sum = 0;
  if (!t.shape->shared && t.shape->transMap == nullptr) {
    for (std::uint8_t i = 0; i < t.shape->nSmall; ++i) {
      if (!t.shape->transSmall[i].shape->isDict) sum += t.shape->transSmall[i].shape->tally;
    }
  }
  const std::uint32_t tally = std::max<std::uint32_t>(t.tally, sum);
  return {t.shape->room(), static_cast<std::uint16_t>(std::min<std::uint32_t>(tally, 0xFFFF))};
}

// --- owned shapes ---

Shape* Shape::addOwned(Realm& realm, PropertyKey k, std::uint8_t a) {
  Shape* c = newChild(realm, this, k, a);
  c->noFill = NoFillOwned;
  c->owned = true;
  const std::uint32_t n = c->count;
  if (owned && props != nullptr && props->len == count && props->cap > count) {
    props->items()[count] = ShapeProp{k, a};
    props->len = n;
    c->props = props;
  } else {
    const ShapeProp* old = Props(realm);
    PropList* p = newPropList(realm.heap(), std::max<std::uint32_t>(n + n / 2, 8));
    if (count > 0) std::memcpy(p->items(), old, sizeof(ShapeProp) * count);
    p->items()[count] = ShapeProp{k, a};
    p->len = n;
    c->props = p;
  }
  if (owned && table != nullptr && table->size >= 2 * n) {
    table->insert(c->props->items(), count);
    c->table = table;
    table = nullptr;
  }
  if (c->table == nullptr) c->buildTable(realm);
  return c;
}

Shape* Shape::ownedCopy(Realm& realm) {
  Shape* c = realm.allocShape();
  c->parent = parent;
  c->proto = proto;
  c->key = key;
  c->slot = slot;
  c->attrs = attrs;
  c->count = count;
  c->noFill = NoFillOwned;
  c->owned = true;
  if (count > 0) {
    const ShapeProp* old = Props(realm);
    PropList* p = newPropList(realm.heap(), count);
    std::memcpy(p->items(), old, sizeof(ShapeProp) * count);
    p->len = count;
    c->props = p;
  }
  return c;
}

Shape* Shape::ownedPop(Realm& realm) {
  if (parent == nullptr || !parent->owned) return parent;
  Shape* c = parent->ownedCopy(realm);
  if (table != nullptr) {
    table->remove(props->items(), slot);
    c->table = table;
    table = nullptr;
  }
  return c;
}

Shape* Shape::without(Realm& realm, std::uint32_t removed) {
  const ShapeProp* p = Props(realm);
  PropList* keep = props;  // held on the stack for the replay
  Shape* cur = this;
  while (cur->count > removed) cur = cur->parent;
  if (cur->owned) cur = cur->ownedCopy(realm);
  for (std::uint32_t i = removed + 1; i < count; ++i) {
    p = keep->items();
    cur = cur->count < kMaxTreeProperties ? cur->addProperty(realm, p[i].key, p[i].attrs)
                                          : cur->addOwned(realm, p[i].key, p[i].attrs);
  }
  return cur;
}

namespace {

template <typename Fn>
Shape* replay(Realm& realm, Shape* from, Shape* root, Fn fn) {
  const std::uint32_t n = from->count;
  if (n == 0) return root;
  from->Props(realm);
  PropList* keep = from->props;
  Shape* cur = root;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ShapeProp sp = keep->items()[i];
    cur = cur->addProperty(realm, sp.key, fn(sp));
  }
  return cur;
}

Shape* chainRoot(Shape* s) {
  while (s->count > 0) s = s->parent;
  return s;
}

}  // namespace

Shape* Shape::replaceAttrs(Realm& realm, PropertyKey k, std::uint8_t a) {
  return replay(realm, this, chainRoot(this),
                [&](const ShapeProp& sp) { return sp.key == k ? a : sp.attrs; });
}

Shape* Shape::mapAttrs(Realm& realm, const std::function<std::uint8_t(std::uint8_t)>& fn) {
  return replay(realm, this, chainRoot(this), [&](const ShapeProp& sp) { return fn(sp.attrs); });
}

Shape* Shape::rebase(Realm& realm, Shape* root) {
  return replay(realm, this, root, [](const ShapeProp& sp) { return sp.attrs; });
}

void Shape::prepareShared(Realm& realm) {
  for (Shape* s = this; s != nullptr && !s->shared; s = s->parent) {
    if (s->count > 0 && !s->isDict) {
      s->Props(realm);
      if (s->count > 8 && s->table == nullptr) s->buildTable(realm);
    }
    s->shared = true;
    if (s->count == 0) break;
  }
}

// --- inline caches ---

bool ICEntry::Valid(const Realm& realm, const Object* obj) const {
  return shape != nullptr && obj->shape == shape && epoch == realm.protoEpoch;
}

Object* ICEntry::Holder(Object* obj) const {
  for (std::uint32_t d = HolderDepth(); d > 0 && obj != nullptr; --d) obj = obj->shape->proto;
  return obj;
}

Object* ICEntry::HolderNear(Object* obj) const {
  switch (HolderDepth()) {
    case 0:
      return obj;
    case 1:
      return obj->shape->proto;
    default:
      return obj->shape->proto->shape->proto;
  }
}

}  // namespace zolt::object
