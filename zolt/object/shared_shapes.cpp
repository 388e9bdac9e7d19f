// Shared shapes: the children that realms add to shapes of the shared template are published for
// every realm of the process, as long as the additions stay within budgets; otherwise the
// object moves to a realm-local equivalent (Realm::localize). Published records are immutable:
// a publication copies the record and stores the copy atomically, so readers take no lock.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/symbol.h"

namespace zolt::object {

struct SharedTransitions {
  std::vector<Transition> small;  // up to 8, in publication order
  std::unordered_map<TransitionKey, Shape*, TransitionKeyHash> m;  // from the ninth on
  std::int32_t data = 0;  // published transitions whose key is not a code key
  std::size_t total() const { return small.size() + m.size(); }
  Shape* find(PropertyKey key, std::uint8_t attrs) const {
    if (!m.empty()) {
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
  if (!r->m.empty() || r->small.size() == 8) {
    for (const Transition& t : r->small) r->m.emplace(TransitionKey{t.key, t.attrs}, t.shape);
    r->small.clear();
    r->m.emplace(TransitionKey{key, a}, c);
  } else {
    r->small.push_back(Transition{key, a, c});
  }
  records->push_back(r);
  sharedTrans.store(r, std::memory_order_release);
  publishedShapes++;
  return c;
}

}  // namespace zolt::object
