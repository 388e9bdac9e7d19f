// The process-wide shared template of intrinsics and the late groups built on it.
//
// The template is built once, by a builder realm whose heap allocates every cell in the shared
// space: its objects are frozen and flagged shared, their shapes made shareable, and native
// functions keep no realm (they run in the caller's). Realms on any thread then read it without
// locks; a shared realm makes only its global object, a copy of the template's global slots.
// Late groups of cold globals are built the same way, once per process, under one mutex, and
// published by atomic stores: first the extended intrinsics record, then the group's cells.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "zolt/engine/intrinsics.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/object_internal.h"

namespace zolt::engine {

namespace {

using Intrinsics = RealmState::Intrinsics;

struct SharedTemplate {
  object::Object* objectPrototype = nullptr;
  object::Shape* plainRoot = nullptr;
  object::Shape* nullRoot = nullptr;
  object::Shape* arrayRoot = nullptr;
  object::Shape* funcShape = nullptr;
  // The global object's shape and slots without its early cold bindings.
  object::Shape* globalShape = nullptr;
  std::vector<Value> globalSlots;
  std::uint32_t globalThisSlot = 0;
  // The early cold bindings taken off the global object, and which of them exist.
  std::array<ColdCell, kFirstLateGlobal> coldCells{};
  std::uint32_t earlyBits = 0;
};

std::once_flag templateOnce;
SharedTemplate* sharedTmpl = nullptr;
// The record new shared realms and newly bound late globals use; replaced (never changed in
// place) by each group build. Records handed out earlier stay valid for the process.
std::atomic<const Intrinsics*> published{nullptr};
// Every record ever published (they live for the process).
std::vector<const Intrinsics*>* publishedHistory = new std::vector<const Intrinsics*>();

void publish(const Intrinsics& in) {
  auto* record = new Intrinsics(in);
  record->GlobalObject = object::Undefined();
  publishedHistory->push_back(record);
  published.store(record, std::memory_order_release);
}
// Serialises group builds.
std::mutex buildMu;
std::array<std::atomic<const ColdCell*>, kColdGlobalCount> lateCells{};

// The properties of shared intrinsics that were writable data properties before the freeze:
// objects inheriting from them may still shadow those. Replaced (never changed in place) by each
// build; every set stays valid for the process.
struct HeldKey {
  const object::Object* holder;
  Value key;
  friend bool operator==(const HeldKey& a, const HeldKey& b) {
    return a.holder == b.holder && a.key == b.key;
  }
};
struct HeldKeyHash {
  std::size_t operator()(const HeldKey& k) const {
    const auto x = (reinterpret_cast<std::uintptr_t>(k.holder) * 31 +
                    reinterpret_cast<std::uintptr_t>(k.key.ptr)) ^ k.key.bits;
    return static_cast<std::size_t>(x * 0x9E3779B97F4A7C15ull >> 16);
  }
};
using WritableSet = std::unordered_set<HeldKey, HeldKeyHash>;
std::atomic<const WritableSet*> wasWritable{nullptr};
std::vector<const WritableSet*>* writableHistory = new std::vector<const WritableSet*>();

bool sharedPropertyWasWritable(object::Object* holder, PropertyKey key) {
  const WritableSet* set = wasWritable.load(std::memory_order_acquire);
  return set != nullptr && set->contains(HeldKey{holder, key.Value()});
}

// Records the writable data properties of objects about to be frozen (builders only).
void recordWritable(RealmState& rs, const std::vector<object::Object*>& objects) {
  const WritableSet* old = wasWritable.load(std::memory_order_acquire);
  auto* set = old != nullptr ? new WritableSet(*old) : new WritableSet();
  for (object::Object* o : objects) {
    object::KeyList keys(rs.heap);
    o->OwnPropertyKeys(*rs.obj, keys);
    for (std::size_t i = 0; i < keys.size(); i++) {
      const object::OwnCell c = o->getOwnCell(*rs.obj, keys[i]);
      if ((c.attrs & (object::AttrWritable | object::AttrAccessor)) == object::AttrWritable) {
        set->insert(HeldKey{o, keys[i].Value()});
      }
    }
  }
  writableHistory->push_back(set);
  wasWritable.store(set, std::memory_order_release);
  object::SetSharedWritableTest(&sharedPropertyWasWritable);
}

// A builder realm on a heap of its own that allocates in the shared space. Dropped after the
// build: what remains are the shared cells.
struct Builder {
  std::unique_ptr<gc::Heap> heap;
  std::unique_ptr<Realm> realm;
  explicit Builder(RealmMode mode) : heap(std::make_unique<gc::Heap>()) {
    heap->AllocateInto(&gc::SharedSpace::Process());
    auto r = newRealm(*heap, RealmOptions{}, mode);
    if (!r) panic("engine: building shared intrinsics: " + r.error().message());
    realm = std::move(*r);
  }
  RealmState& state() { return realm->state(); }
};

// Calls fn for every value an object holds: property values, accessor functions, elements.
template <typename Fn>
void eachHeldValue(RealmState& rs, object::Object* o, Fn fn) {
  auto cell = [&](Value v, std::uint8_t attrs) {
    if ((attrs & object::AttrAccessor) != 0) {
      auto* a = static_cast<object::Accessor*>(v.ptr);
      if (a->Get != nullptr) fn(object::ObjectValue(a->Get));
      if (a->Set != nullptr) fn(object::ObjectValue(a->Set));
    } else {
      fn(v);
    }
  };
  if (o->IsDictionaryMode()) {
    object::ObjectExt* e = o->Ext();
    for (std::uint32_t i = 0; i < e->dict.length; ++i) {
      object::DictEntry* d = e->dict.entry(i);
      if (d->live()) cell(d->cell.value, d->cell.attrs);
    }
  } else if (o->shape->count > 0) {
    const object::ShapeProp* p = o->shape->Props(*rs.obj);
    for (std::uint32_t i = 0; i < o->shape->count; ++i) cell(o->slots[i], p[i].attrs);
  }
  if (object::ElemStore* es = o->elements()) {
    for (std::uint32_t i = 0; i < es->n; ++i) fn(es->p[i]);
  }
}

// Freezes every object reachable from the realm's intrinsics and global bindings, flags it a
// shared intrinsic and makes its shape shareable. Objects shared already are left alone.
void freezeIntrinsics(RealmState& rs) {
  object::Object* global = rs.global();
  std::unordered_set<object::Object*> seen;
  std::vector<object::Object*> order, work;
  auto visit = [&](Value v) {
    if (object::IsString(v)) {
      object::AsString(v)->Hash();  // computed now, never by a reader later
      return;
    }
    object::Object* o = asObject(v);
    if (o == nullptr || o == global || o->IsShared() || !seen.insert(o).second) return;
    work.push_back(o);
  };
#define INTRINSIC(name) visit(rs.intrinsics.name);
#include "zolt/engine/intrinsics.def"
#undef INTRINSIC
  eachHeldValue(rs, global, visit);
  while (!work.empty()) {
    object::Object* o = work.back();
    work.pop_back();
    order.push_back(o);
    if (o->Proto() != nullptr) visit(object::ObjectValue(o->Proto()));
    eachHeldValue(rs, o, visit);
    if (FunctionCell* f = asFunction(object::ObjectValue(o)); f != nullptr) {
      visit(object::StringValue(f->data.name));
    }
  }
  // Freeze everything first, then share: freezing rebuilds shapes from their roots, which must
  // still be extensible then.
  recordWritable(rs, order);
  for (object::Object* o : order) o->Freeze(*rs.obj);
  for (object::Object* o : order) {
    if (FunctionCell* f = asFunction(object::ObjectValue(o)); f != nullptr) f->data.realm = nullptr;
    o->flags |= object::FlagShared | object::FlagPrototype;
    o->shape->prepareShared(*rs.obj);
  }
  global->shape->prepareShared(*rs.obj);
}

bool isEarlyCold(const object::Shape* s, int i) {
  return s->count > 0 && s->key.IsString() && s->key.String() == coldGlobalKey(i);
}

void buildTemplate() {
  registerLazyHandlers();
  Builder b(RealmMode::TemplateBuilder);
  RealmState& rs = b.state();
  freezeIntrinsics(rs);
  auto* t = new SharedTemplate();
  object::Realm& o = *rs.obj;
  t->objectPrototype = o.ObjectPrototype;
  for (object::Shape* s : {o.plainRoot, o.nullProtoRoot, o.arrayRoot, rs.funcShape}) {
    s->prepareShared(o);
  }
  t->plainRoot = o.plainRoot;
  t->nullRoot = o.nullProtoRoot;
  t->arrayRoot = o.arrayRoot;
  t->funcShape = rs.funcShape;
  // The early cold bindings are the last bindings of the global object, in table order; those
  // whose installers have not been written are simply absent.
  object::Object* g = rs.global();
  object::Shape* shape = g->shape;
  for (int i = kFirstLateGlobal - 1; i >= 0; i--) {
    if (!isEarlyCold(shape, i)) continue;
    t->coldCells[static_cast<std::size_t>(i)] = ColdCell{g->slots[shape->slot], shape->attrs};
    t->earlyBits |= 1u << i;
    shape = shape->parent;
  }
  for (int i = 0; i < kFirstLateGlobal; i++) {
    if ((t->earlyBits & (1u << i)) == 0 && g->lookupNamed(o, object::StringKey(coldGlobalKey(i))).found) {
      panic("engine: coldGlobalKeys must be the last global bindings, in order");
    }
  }
  shape->prepareShared(o);
  t->globalShape = shape;
  t->globalSlots.assign(g->slots, g->slots + shape->count);
  const object::Shape::Found f = shape->Lookup(o, builtinKey("globalThis"));
  t->globalThisSlot = f.slot;
  publish(rs.intrinsics);
  sharedTmpl = t;
}

const SharedTemplate& sharedTemplate() {
  std::call_once(templateOnce, buildTemplate);
  return *sharedTmpl;
}

// The published record in this realm, keeping the realm's own global object.
void refreshIntrinsics(RealmState& rs) {
  const Value global = rs.intrinsics.GlobalObject;
  rs.intrinsics = *published.load(std::memory_order_acquire);
  rs.intrinsics.GlobalObject = global;
  rs.obj->BigIntPrototype = asObject(rs.intrinsics.BigIntPrototype);
  rs.obj->SymbolPrototype = asObject(rs.intrinsics.SymbolPrototype);
}

// Gives a realm the template's roots and prototypes.
void adoptRoots(RealmState& rs, const SharedTemplate& t) {
  object::Realm& o = *rs.obj;
  o.ObjectPrototype = t.objectPrototype;
  o.plainRoot = t.plainRoot;
  o.nullProtoRoot = t.nullRoot;
  o.arrayRoot = t.arrayRoot;
  rs.funcShape = t.funcShape;
  refreshIntrinsics(rs);
  o.StringPrototype = asObject(rs.intrinsics.StringPrototype);
  o.NumberPrototype = asObject(rs.intrinsics.NumberPrototype);
  o.BooleanPrototype = asObject(rs.intrinsics.BooleanPrototype);
}

const ColdCell* buildLateGroup(int p) {
  std::lock_guard lock(buildMu);
  if (const ColdCell* c = lateCells[static_cast<std::size_t>(p)].load(std::memory_order_acquire)) {
    return c;
  }
  Builder b(RealmMode::GroupBuilder);
  RealmState& rs = b.state();
  std::uint32_t before = 0;
  for (int i = kFirstLateGlobal; i < kColdGlobalCount; i++) {
    if (hasLateInstaller(i) && lateCells[static_cast<std::size_t>(i)].load() == nullptr) {
      before |= 1u << i;
    }
  }
  rs.coldGlobals = before;
  defineColdGlobal(rs, p);
  freezeIntrinsics(rs);
  object::Object* g = rs.global();
  struct Bound {
    int index;
    ColdCell cell;
  };
  std::vector<Bound> bound;
  const object::ShapeProp* props = g->shape->count > 0 ? g->shape->Props(*rs.obj) : nullptr;
  for (std::uint32_t i = 0; i < g->shape->count; i++) {
    const PropertyKey k = props[i].key;
    const int j = k.IsString() ? lateIndex(k.String()->HostString()) : -1;
    if (j < kFirstLateGlobal) panic("engine: lateGlobal key is not a late coldGlobalKeys binding");
    if ((before & (1u << j)) == 0 || (rs.coldGlobals & (1u << j)) != 0) {
      panic("engine: a late installer bound a key outside its group");
    }
    bound.push_back({j, ColdCell{g->slots[i], props[i].attrs}});
  }
  publish(rs.intrinsics);
  for (const Bound& x : bound) {
    lateCells[static_cast<std::size_t>(x.index)].store(new ColdCell(x.cell), std::memory_order_release);
  }
  return lateCells[static_cast<std::size_t>(p)].load(std::memory_order_acquire);
}

}  // namespace

void adoptSharedTemplate(RealmState& rs) {
  const SharedTemplate& t = sharedTemplate();
  registerLazyHandlers();
  rs.sharedIntrinsics = true;
  adoptRoots(rs, t);
  const auto n = static_cast<std::uint32_t>(t.globalSlots.size());
  object::Object* g = rs.obj->newObject(object::ClassObject, t.globalShape, n + 4);
  std::copy(t.globalSlots.begin(), t.globalSlots.end(), g->slots);
  g->nslots = n;
  g->slots[t.globalThisSlot] = object::ObjectValue(g);
  rs.obj->Global = g;
  rs.intrinsics.GlobalObject = object::ObjectValue(g);
  std::uint32_t bits = t.earlyBits;
  for (int i = kFirstLateGlobal; i < kColdGlobalCount; i++) {
    if (hasLateInstaller(i) || lateCells[static_cast<std::size_t>(i)].load() != nullptr) bits |= 1u << i;
  }
  rs.coldGlobals = bits;
  if (bits != 0) object::SetRealmPayload(*rs.obj, g);
}

void initGroupBuilder(RealmState& rs) {
  const SharedTemplate& t = sharedTemplate();
  adoptRoots(rs, t);
  object::Shape* root = rs.obj->allocShape();
  object::Object* g = rs.obj->newObject(object::ClassObject, root, 8);
  rs.obj->Global = g;
  rs.intrinsics.GlobalObject = object::ObjectValue(g);
}

ColdCell sharedColdCell(RealmState& rs, int a) {
  const SharedTemplate& t = sharedTemplate();
  if (a < kFirstLateGlobal) return t.coldCells[static_cast<std::size_t>(a)];
  const ColdCell* c = lateCells[static_cast<std::size_t>(a)].load(std::memory_order_acquire);
  if (c == nullptr) c = buildLateGroup(a);
  // Loaded after the cell: a realm that sees a group's cell sees its intrinsics too.
  refreshIntrinsics(rs);
  return *c;
}

}  // namespace zolt::engine
