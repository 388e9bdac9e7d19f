// Shared shapes: the children that realms add to shapes of the shared template are published for
// every realm of the process, as long as the additions stay within budgets; otherwise the
// object moves to a realm-local equivalent (Realm::localize). Published records are immutable:
// a publication copies the record and stores the copy atomically, so readers take no lock.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <new>
#include <unordered_map>
#include <vector>

#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/hash.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/string.h"
#include "zolt/object/symbol.h"

namespace zolt::object {

namespace {
std::string_view asciiText(const String* s) { return {s->s, static_cast<std::size_t>(s->n)}; }
}  // namespace

// The children of a shared shape's map indexed by the text of their key, for children that add
// a writable, enumerable, configurable ASCII string key: lets the JSON parser follow a
// transition without interning the key. Cells are filled in place (empty to a shape, by an
// atomic store) under the shared-shape lock; readers probe without it.
struct NameTable {
  explicit NameTable(std::uint32_t size) : size(size), slots(new std::atomic<Shape*>[size]) {
    for (std::uint32_t i = 0; i < size; i++) slots[i].store(nullptr, std::memory_order_relaxed);
  }
  std::uint32_t size;  // a power of two
  std::unique_ptr<std::atomic<Shape*>[]> slots;
  std::uint32_t n = 0;  // written under the lock only

  static bool indexable(const Shape* c) {
    return c->attrs == AttrDefault && c->key.IsString() && c->key.String()->kind == kindASCII &&
           c->key.String()->hash != 0;
  }
  void put(Shape* c) {
    if (!indexable(c)) return;
    for (std::uint32_t i = c->key.String()->hash & (size - 1);; i = (i + 1) & (size - 1)) {
      if (slots[i].load(std::memory_order_relaxed) == nullptr) {
        slots[i].store(c, std::memory_order_release);
        n++;
        return;
      }
    }
  }
  Shape* child(PropertyKey key) const {
    if (!key.IsString() || key.String()->kind != kindASCII || key.String()->hash == 0) {
      return nullptr;
    }
    const String* k = key.String();
    for (std::uint32_t i = k->hash & (size - 1);; i = (i + 1) & (size - 1)) {
      Shape* c = slots[i].load(std::memory_order_acquire);
      if (c == nullptr) return nullptr;
      if (c->key.IsString() && c->key.String() == k) return c;
    }
  }
  Shape* named(std::uint32_t hash, std::string_view text) const {
    for (std::uint32_t i = hash & (size - 1);; i = (i + 1) & (size - 1)) {
      Shape* c = slots[i].load(std::memory_order_acquire);
      if (c == nullptr) return nullptr;
      const String* k = c->key.String();
      if (k->hash == hash && asciiText(k) == text) return c;
    }
  }
};

struct SharedTransitions {
  std::vector<Transition> small;  // up to 8, in publication order
  std::unordered_map<TransitionKey, Shape*, TransitionKeyHash> m;  // from the ninth on
  NameTable* names = nullptr;  // over m, once it exists
  std::int32_t data = 0;  // published transitions whose key is not a code key
  std::size_t total() const { return small.size() + m.size(); }
  Shape* find(PropertyKey key, std::uint8_t attrs) const {
    if (!m.empty()) {
      if (names != nullptr && attrs == AttrDefault) {
        if (Shape* c = names->child(key)) return c;
      }
      auto it = m.find(TransitionKey{key, attrs});
      return it != m.end() ? it->second : nullptr;
    }
    for (const Transition& t : small) {
      if (t.key == key && t.attrs == attrs) return t.shape;
    }
    return nullptr;
  }
};

namespace {

constexpr std::size_t kMaxTransitionsPerShape = 1024;
constexpr std::int64_t kMaxPublishedShapes = 16384;
constexpr std::int32_t kMaxDataKeys = 32;
constexpr std::int64_t kMaxDataKeyBytes = 64;

std::mutex sharedShapeLock;
std::int64_t publishedShapes = 0;  // guarded by sharedShapeLock
// Every record ever stored (readers may still hold old ones; they live for the process).
std::vector<const SharedTransitions*>* records = new std::vector<const SharedTransitions*>();

// Every name table ever made (records point at them for the process).
std::vector<NameTable*>* nameTables = new std::vector<NameTable*>();

NameTable* newNameTable(const std::unordered_map<TransitionKey, Shape*, TransitionKeyHash>& m) {
  std::uint32_t size = 16;
  while (size < 4 * m.size()) size *= 2;
  auto* t = new NameTable(size);
  for (const auto& [k, c] : m) t->put(c);
  nameTables->push_back(t);
  return t;
}

// Keys compiled code and the engine use everywhere: always worth sharing.
bool codeKey(PropertyKey key) {
  if (key.IsString()) {
    const std::uint32_t id = key.String()->atom;
    return id != 0 && id <= staticAtomCount();
  }
  return key.IsSymbol() && static_cast<Symbol*>(key.Symbol())->wellKnown;
}

template <typename T>
T* newSharedCell(std::size_t bytes) {
  auto mem = gc::SharedSpace::Process().Allocate(T::kKind, bytes);
  if (!mem) {
    std::fprintf(stderr, "engine: out of memory in the shared space\n");
    std::abort();
  }
  return static_cast<T*>(*mem);
}

}  // namespace

Shape* Shape::publish(PropertyKey key, std::uint8_t a) {
  if (const SharedTransitions* r = sharedTrans.load(std::memory_order_acquire)) {
    if (Shape* c = r->find(key, a)) return c;
  }
  std::lock_guard lock(sharedShapeLock);
  const SharedTransitions* old = sharedTrans.load(std::memory_order_acquire);
  if (old != nullptr) {
    if (Shape* c = old->find(key, a)) return c;
  }
  const std::size_t total = old != nullptr ? old->total() : 0;
  const std::int32_t data = old != nullptr ? old->data : 0;
  const bool code = codeKey(key);
  if (total >= kMaxTransitionsPerShape || publishedShapes >= kMaxPublishedShapes) return nullptr;
  if (!code) {
    if (!key.IsString() || data >= kMaxDataKeys) return nullptr;
    String* s = key.String();
    const std::int64_t bytes = s->kind == kindASCII ? s->n : 2 * std::int64_t{s->n};
    if (bytes > kMaxDataKeyBytes) return nullptr;
  }
  // The child: immortal, in the shared space, with its property list and table made now.
  auto* c = ::new (newSharedCell<Shape>(sizeof(Shape))) Shape;
  gc::CellAccess::SetKind(c, &Shape::kKind);
  c->parent = this;
  c->proto = proto;
  c->key = key;
  c->slot = count;
  c->attrs = a;
  c->count = count + 1;
  c->shared = true;
  auto* p = newSharedCell<PropList>(sizeof(PropList) + sizeof(ShapeProp) * c->count);
  gc::CellAccess::SetKind(p, &PropList::kKind);
  p->cap = c->count;
  for (std::uint32_t i = 0; i < count; ++i) p->items()[i] = props->items()[i];
  p->items()[count] = ShapeProp{key, a};
  p->len = c->count;
  c->props = p;
  if (c->count > 8) {
    const std::uint32_t size = [n = c->count] {
      std::uint32_t sz = 16;
      while (sz < 2 * n) sz *= 2;
      return sz;
    }();
    auto* t = newSharedCell<ShapeTable>(sizeof(ShapeTable) + 4 * std::size_t{size});
    gc::CellAccess::SetKind(t, &ShapeTable::kKind);
    t->size = size;
    for (std::uint32_t i = 0; i < c->count; ++i) t->insert(p->items(), i);
    c->table = t;
  }
  if (key.IsString() && gc::SharedSpace::Process().IsEntry(key.String())) {
    gc::SharedSpace::Pin(key.String());  // a published key keeps its atom
  }
  auto* r = old != nullptr ? new SharedTransitions(*old) : new SharedTransitions();
  if (!code) r->data++;
  if (!r->m.empty()) {
    r->m.emplace(TransitionKey{key, a}, c);
    if (r->names != nullptr && r->names->size >= 2 * r->names->n + 2) {
      r->names->put(c);
    } else {
      r->names = newNameTable(r->m);
    }
  } else if (r->small.size() == 8) {
    for (const Transition& t : r->small) r->m.emplace(TransitionKey{t.key, t.attrs}, t.shape);
    r->small.clear();
    r->m.emplace(TransitionKey{key, a}, c);
    r->names = newNameTable(r->m);
  } else {
    r->small.push_back(Transition{key, a, c});
  }
  records->push_back(r);
  sharedTrans.store(r, std::memory_order_release);
  publishedShapes++;
  return c;
}


Shape* Shape::publishedChild(PropertyKey key, std::uint8_t a) const {
  const SharedTransitions* r = sharedTrans.load(std::memory_order_acquire);
  return r != nullptr ? r->find(key, a) : nullptr;
}

Shape* Shape::childNamed(std::string_view text) const {
  if (shared) {
    const SharedTransitions* r = sharedTrans.load(std::memory_order_acquire);
    if (r == nullptr) return nullptr;
    if (!r->m.empty()) {
      // The same value a kindASCII string of this text stores as its content hash.
      return r->names->named(fold32(strHash64(text)), text);
    }
    for (const Transition& t : r->small) {
      if (t.attrs == AttrDefault && t.key.IsString() && t.key.String()->kind == kindASCII &&
          asciiText(t.key.String()) == text) {
        return t.shape;
      }
    }
    return nullptr;
  }
  for (std::uint8_t i = 0; i < nSmall; i++) {
    const Transition& t = transSmall[i];
    if (t.attrs == AttrDefault && t.key.IsString() && t.key.String()->kind == kindASCII &&
        asciiText(t.key.String()) == text) {
      return t.shape;
    }
  }
  return nullptr;
}

// --- shapes of host records ---

namespace {

constexpr std::size_t kMaxHostShapes = 4096;

using HostShapeMap = std::unordered_map<std::uint64_t, const HostShapeEntry*>;
std::atomic<const HostShapeMap*> sharedHostShapes{nullptr};
std::size_t sharedHostShapeCount = 0;  // guarded by sharedShapeLock
// Every map and entry ever published (readers may still hold old maps).
std::vector<const HostShapeMap*>* hostMaps = new std::vector<const HostShapeMap*>();

bool sameKeys(const HostShapeEntry* e, std::span<const std::string_view> keys) {
  if (e->keys.size() != keys.size()) return false;
  for (std::size_t i = 0; i < keys.size(); i++) {
    if (e->keys[i] != keys[i]) return false;
  }
  return true;
}

const HostShapeEntry* findHostShape(const HostShapeMap* m, std::uint64_t hash,
                                    std::span<const std::string_view> keys) {
  if (m == nullptr) return nullptr;
  auto it = m->find(hash);
  for (const HostShapeEntry* e = it != m->end() ? it->second : nullptr; e != nullptr; e = e->next) {
    if (sameKeys(e, keys)) return e;
  }
  return nullptr;
}

}  // namespace

const HostShapeEntry* sharedHostShape(std::uint64_t hash, std::span<const std::string_view> keys) {
  return findHostShape(sharedHostShapes.load(std::memory_order_acquire), hash, keys);
}

const HostShapeEntry* publishHostShape(std::uint64_t hash, std::span<const std::string_view> keys,
                                       Shape* shape) {
  // Only a shared shape may be reached from every realm: a realm-local one lives in one
  // runtime's heap and would dangle once that runtime closes.
  if (shape == nullptr || !shape->shared) return nullptr;
  std::lock_guard lock(sharedShapeLock);
  const HostShapeMap* old = sharedHostShapes.load(std::memory_order_acquire);
  if (const HostShapeEntry* e = findHostShape(old, hash, keys)) return e;
  if (sharedHostShapeCount >= kMaxHostShapes) return nullptr;
  auto* m = old != nullptr ? new HostShapeMap(*old) : new HostShapeMap();
  auto* e = new HostShapeEntry();
  e->keys.assign(keys.begin(), keys.end());
  e->shape = shape;
  auto it = m->find(hash);
  e->next = it != m->end() ? it->second : nullptr;
  (*m)[hash] = e;
  hostMaps->push_back(m);
  sharedHostShapes.store(m, std::memory_order_release);
  sharedHostShapeCount++;
  return e;
}

}  // namespace zolt::object
