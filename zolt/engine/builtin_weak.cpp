// WeakMap, WeakSet and WeakRef. A weak collection holds no table of its own: each key carries a
// side table of (collection, value) entries, the collection held weakly and the value an
// ephemeron of it, so a value lives only while both its key and its collection do. Keys that
// never die (shared intrinsics, well-known symbols) go into a per-collection strong table. Dead
// entries are dropped after each collection's marking.
#include <algorithm>
#include <string>
#include <vector>

#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/builtin_object.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/shape.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

using object::Object;

namespace {

struct WeakEntry {
  gc::Weak<Object> owner;  // the collection object
  Value value;
};

// The side table of one key.
struct WeakSide : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t n = 0;
  std::uint32_t cap = 0;
  WeakEntry* e() { return reinterpret_cast<WeakEntry*>(this + 1); }
};

// The payload of a WeakMap or WeakSet: the entries of immortal keys.
struct WeakCollCell : gc::Cell {
  static const gc::CellKind kKind;
  Collection strong;
};

// The payload of a WeakRef: exactly one of obj, sym and strong is set.
struct WeakRefCell : gc::Cell {
  static const gc::CellKind kKind;
  gc::Weak<Object> obj;
  gc::Weak<object::Symbol> sym;
  Value strong = object::Undefined();
  std::uint64_t kept = 0;  // the kept-list generation it was last added in, plus one
};

void traceWeakSide(void* cell, gc::Visitor& v) {
  auto* s = static_cast<WeakSide*>(cell);
  WeakEntry* e = s->e();
  for (std::uint32_t i = 0; i < s->n; i++) {
    v.VisitWeak(e[i].owner);
    if (Object* o = e[i].owner.Get()) v.VisitEphemeron(o, e[i].value);
  }
}

void traceWeakColl(void* cell, gc::Visitor& v) {
  static_cast<WeakCollCell*>(cell)->strong.trace(v);
}

void traceWeakRef(void* cell, gc::Visitor& v) {
  auto* d = static_cast<WeakRefCell*>(cell);
  v.VisitWeak(d->obj);
  v.VisitWeak(d->sym);
  v.Visit(d->strong);
}

// Keeps, in order, the entries whose collection is alive; the freed slots end cleared.
void prune(WeakSide* s) {
  WeakEntry* e = s->e();
  std::uint32_t to = 0;
  for (std::uint32_t i = 0; i < s->n; i++) {
    if (e[i].owner.Get() != nullptr) e[to++] = e[i];
  }
  for (std::uint32_t i = to; i < s->n; i++) e[i] = WeakEntry{};
  s->n = to;
}

}  // namespace

const gc::CellKind WeakSide::kKind{"engine.WeakSide", &traceWeakSide, nullptr, 0,
                                   gc::Category::kOther};
const gc::CellKind WeakCollCell::kKind{"engine.WeakCollection", &traceWeakColl, nullptr,
                                       sizeof(WeakCollCell), gc::Category::kOther};
const gc::CellKind WeakRefCell::kKind{"engine.WeakRef", &traceWeakRef, nullptr, sizeof(WeakRefCell),
                                      gc::Category::kOther};

// The realm's kept list (the targets WeakRef handed out during the current job) and the side
// tables it made, pruned after every collection's marking.
struct CollState {
  explicit CollState(RealmState& r) : rs(r) {}
  ~CollState() {
    if (rootsId != 0) rs.heap.RemoveRoots(rootsId);
    if (markId != 0) rs.heap.RemovePostMarkHook(markId);
  }
  CollState(const CollState&) = delete;
  CollState& operator=(const CollState&) = delete;

  RealmState& rs;
  std::vector<Value> kept;
  std::uint64_t keptGen = 0;
  std::vector<WeakSide*> sides;
  std::uint64_t rootsId = 0;
  std::uint64_t markId = 0;
};

void CollStateDelete::operator()(CollState* s) const { delete s; }

namespace {

CollState& collState(RealmState& rs) {
  if (!rs.coll) {
    rs.coll.reset(new CollState(rs));
    CollState* st = rs.coll.get();
    st->rootsId =
        rs.heap.AddRoots([st](gc::Visitor& v) { v.Visit(st->kept.data(), st->kept.size()); });
    st->markId = rs.heap.AddPostMarkHook([st](const gc::MarkResult& m) {
      std::erase_if(st->sides, [&](WeakSide* s) {
        if (!m.IsLive(s)) return true;
        prune(s);
        return false;
      });
    });
  }
  return *rs.coll;
}

// ---- keys ----

// Objects, and symbols not made by Symbol.for.
bool holdable(Value v) {
  if (object::IsObject(v)) return true;
  return object::IsSymbol(v) && !object::AsSymbol(v)->registered;
}

// Keys that never die get no side table.
bool immortal(Value v) {
  if (object::IsSymbol(v)) return object::AsSymbol(v)->wellKnown;
  return (asObject(v)->flags & object::FlagShared) != 0;
}

// Where a holdable, mortal key keeps its side table.
struct SideRef {
  Object* o = nullptr;
  object::Symbol* s = nullptr;

  WeakSide* get() const {
    if (s != nullptr) return static_cast<WeakSide*>(s->weak);
    object::ObjectExt* e = o->Ext();
    return e != nullptr ? static_cast<WeakSide*>(e->dict.weak) : nullptr;
  }
  void set(RealmState& rs, WeakSide* side) const {
    if (s != nullptr) {
      s->weak = side;
    } else {
      o->ensureExt(*rs.obj)->dict.weak = side;
    }
  }
};

SideRef sideRef(Value key) {
  if (object::IsSymbol(key)) return SideRef{nullptr, object::AsSymbol(key)};
  return SideRef{asObject(key), nullptr};
}

WeakSide* newSide(RealmState& rs, std::uint32_t cap) {
  void* mem =
      object::allocObjectCell(rs.heap, WeakSide::kKind, sizeof(WeakSide) + sizeof(WeakEntry) * cap);
  auto* s = gc::ConstructCell<WeakSide>(mem);
  s->cap = cap;
  collState(rs).sides.push_back(s);
  return s;
}

WeakEntry* findEntry(WeakSide* s, Object* coll) {
  if (s == nullptr) return nullptr;
  WeakEntry* e = s->e();
  for (std::uint32_t i = 0; i < s->n; i++) {
    if (e[i].owner.Get() == coll) return &e[i];
  }
  return nullptr;
}

// ---- the operations of a weak collection ----

WeakCollCell* weakData(Object* coll) { return static_cast<WeakCollCell*>(object::PayloadOf(coll)); }

bool weakGet(Object* coll, Value key, Value& out) {
  if (immortal(key)) return weakData(coll)->strong.get(key, out);
  if (WeakEntry* e = findEntry(sideRef(key).get(), coll)) {
    out = e->value;
    return true;
  }
  return false;
}

bool weakSet(RealmState& rs, Object* coll, Value key, Value value) {
  if (immortal(key)) return weakData(coll)->strong.set(rs.heap, key, value);
  const SideRef ref = sideRef(key);
  WeakSide* s = ref.get();
  if (WeakEntry* e = findEntry(s, coll)) {
    e->value = value;
    return true;
  }
  if (s == nullptr) {
    s = newSide(rs, 2);
    ref.set(rs, s);
  }
  prune(s);
  if (s->n == s->cap) {
    WeakSide* bigger = newSide(rs, s->cap * 2);
    std::copy(s->e(), s->e() + s->n, bigger->e());
    bigger->n = s->n;
    ref.set(rs, bigger);
    s = bigger;
  }
  WeakEntry& e = s->e()[s->n++];
  e.owner.Set(coll);
  e.value = value;
  return true;
}

bool weakDelete(RealmState& rs, Object* coll, Value key) {
  if (immortal(key)) return weakData(coll)->strong.remove(rs.heap, key);
  WeakSide* s = sideRef(key).get();
  WeakEntry* e = findEntry(s, coll);
  if (e == nullptr) return false;
  *e = s->e()[s->n - 1];
  s->e()[s->n - 1] = WeakEntry{};
  s->n--;
  return true;
}

base::Result<Object*> thisWeakColl(Realm& realm, Value self, std::uint8_t cls, const char* name) {
  Object* o = asObject(self);
  if (o != nullptr && o->cls == cls && o->pkind == kPayloadWeakColl) return o;
  return std::unexpected(TypeError(
      realm,
      std::string("Method ") + name + " called on incompatible receiver " + DisplayString(self)));
}

base::Result<Object*> newWeakCollection(RealmState& rs, Value newTarget,
                                        Value RealmState::Intrinsics::*fallback, std::uint8_t cls) {
  const Value v = ordinaryCreateFromConstructor(rs, newTarget, fallback, cls);
  if (IsAbrupt(v)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> keep(rs.heap, v);
  auto* d = gc::ConstructCell<WeakCollCell>(
      object::allocObjectCell(rs.heap, WeakCollCell::kKind, sizeof(WeakCollCell)));
  object::SetPayloadCell(asObject(v), kPayloadWeakColl, d);
  return asObject(v);
}

base::Status weakMapAdd(Realm& realm, Object* coll, Value key, Value value) {
  if (!holdable(key)) {
    return std::unexpected(
        TypeError(realm, "Invalid value used as weak map key: " + DisplayString(key)));
  }
  if (!weakSet(realm.state(), coll, key, value)) return std::unexpected(collectionFull(realm));
  return {};
}

base::Status weakSetAdd(Realm& realm, Object* coll, Value v) {
  if (!holdable(v)) {
    return std::unexpected(TypeError(realm, "Invalid value used in weak set: " + DisplayString(v)));
  }
  if (!weakSet(realm.state(), coll, v, object::Undefined())) {
    return std::unexpected(collectionFull(realm));
  }
  return {};
}

#define WEAK_THIS(cls, name)                      \
  auto o_ = thisWeakColl(realm, self, cls, name); \
  if (!o_) return std::unexpected(o_.error());    \
  Object* coll = *o_;                             \
  const Value key = object::Arg(args, 0)

base::Result<Value> weakMapGet(Realm& realm, Value self, std::span<const Value> args) {
  WEAK_THIS(kClassWeakMap, "WeakMap.prototype.get");
  Value v = object::Undefined();
  if (holdable(key)) weakGet(coll, key, v);
  return v;
}

base::Result<Value> weakMapHas(Realm& realm, Value self, std::span<const Value> args) {
  WEAK_THIS(kClassWeakMap, "WeakMap.prototype.has");
  Value v;
  return object::Bool(holdable(key) && weakGet(coll, key, v));
}

base::Result<Value> weakMapDelete(Realm& realm, Value self, std::span<const Value> args) {
  WEAK_THIS(kClassWeakMap, "WeakMap.prototype.delete");
  return object::Bool(holdable(key) && weakDelete(realm.state(), coll, key));
}

base::Result<Value> weakMapSet(Realm& realm, Value self, std::span<const Value> args) {
  WEAK_THIS(kClassWeakMap, "WeakMap.prototype.set");
  if (auto st = weakMapAdd(realm, coll, key, object::Arg(args, 1)); !st) {
    return std::unexpected(st.error());
  }
  return self;
}

base::Result<Value> weakSetAddMethod(Realm& realm, Value self, std::span<const Value> args) {
  WEAK_THIS(kClassWeakSet, "WeakSet.prototype.add");
  if (auto st = weakSetAdd(realm, coll, key); !st) return std::unexpected(st.error());
  return self;
}

base::Result<Value> weakSetHas(Realm& realm, Value self, std::span<const Value> args) {
  WEAK_THIS(kClassWeakSet, "WeakSet.prototype.has");
  Value v;
  return object::Bool(holdable(key) && weakGet(coll, key, v));
}

base::Result<Value> weakSetDelete(Realm& realm, Value self, std::span<const Value> args) {
  WEAK_THIS(kClassWeakSet, "WeakSet.prototype.delete");
  return object::Bool(holdable(key) && weakDelete(realm.state(), coll, key));
}

#undef WEAK_THIS

base::Result<Value> weakMapConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  auto o =
      newWeakCollection(rs, newTarget, &RealmState::Intrinsics::WeakMapPrototype, kClassWeakMap);
  if (!o) return std::unexpected(o.error());
  Object* coll = *o;
  gc::Rooted<Value> keep(rs.heap, object::ObjectValue(coll));
  const Value iterable = object::Arg(args, 0);
  if (object::IsNullish(iterable)) return keep.Get();
  auto adder = collectionAdder(realm, coll, "set");
  if (!adder) return std::unexpected(adder.error());
  const Value fn = *adder;
  auto st = addEntriesFromIterable(realm, iterable, [&](Value k, Value v) -> base::Status {
    if (fn == rs.intrinsics.WeakMapSetFn) return weakMapAdd(realm, coll, k, v);
    const Value cargs[2] = {k, v};
    if (IsAbrupt(rs.callValue(fn, keep.Get(), cargs))) return std::unexpected(rs.takeError());
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return keep.Get();
}

base::Result<Value> weakSetConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  auto o =
      newWeakCollection(rs, newTarget, &RealmState::Intrinsics::WeakSetPrototype, kClassWeakSet);
  if (!o) return std::unexpected(o.error());
  Object* coll = *o;
  gc::Rooted<Value> keep(rs.heap, object::ObjectValue(coll));
  auto st = fillFromValues(realm, coll, object::Arg(args, 0), "add", rs.intrinsics.WeakSetAddFn,
                           [&](Value v) { return weakSetAdd(realm, coll, v); });
  if (!st) return std::unexpected(st.error());
  return keep.Get();
}

// ---- WeakRef ----

// AddToKeptObjects, once per WeakRef and generation of the kept list.
void keepDuringJob(RealmState& rs, WeakRefCell* d, Value v) {
  if (!object::IsUndefined(d->strong)) return;
  CollState& st = collState(rs);
  if (d->kept == st.keptGen + 1) return;
  d->kept = st.keptGen + 1;
  st.kept.push_back(v);
  // The end-of-entry work runs even when no job is queued, and it empties the list.
  rs.jobsPending = true;
}

Value weakRefTarget(const WeakRefCell* d) {
  if (!object::IsUndefined(d->strong)) return d->strong;
  if (Object* o = d->obj.Get()) return object::ObjectValue(o);
  if (object::Symbol* s = d->sym.Get()) return object::SymbolValue(s);
  return object::Undefined();
}

base::Result<Value> weakRefConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  const Value target = object::Arg(args, 0);
  if (!holdable(target)) {
    return std::unexpected(TypeError(realm, "WeakRef: invalid target " + DisplayString(target)));
  }
  const Value v = ordinaryCreateFromConstructor(
      rs, newTarget, &RealmState::Intrinsics::WeakRefPrototype, kClassWeakRef);
  if (IsAbrupt(v)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> keep(rs.heap, v);
  auto* d = gc::ConstructCell<WeakRefCell>(
      object::allocObjectCell(rs.heap, WeakRefCell::kKind, sizeof(WeakRefCell)));
  if (immortal(target)) {
    d->strong = target;
  } else if (object::IsSymbol(target)) {
    d->sym.Set(object::AsSymbol(target));
  } else {
    d->obj.Set(asObject(target));
  }
  object::SetPayloadCell(asObject(v), kPayloadWeakRef, d);
  keepDuringJob(rs, d, target);
  return keep.Get();
}

base::Result<Value> weakRefDeref(Realm& realm, Value self, std::span<const Value>) {
  Object* o = asObject(self);
  if (o == nullptr || o->cls != kClassWeakRef || o->pkind != kPayloadWeakRef) {
    return std::unexpected(TypeError(
        realm,
        "Method WeakRef.prototype.deref called on incompatible receiver " + DisplayString(self)));
  }
  auto* d = static_cast<WeakRefCell*>(object::PayloadOf(o));
  const Value t = weakRefTarget(d);
  if (!object::IsUndefined(t)) keepDuringJob(realm.state(), d, t);
  return t;
}

// ---- installation ----

void installWeakMapPrototype(object::Realm& realm, Object* proto) {
  RealmState& rs = engineState(realm);
  static constexpr BuiltinDef kMethods[] = {
      {"delete", &weakMapDelete, 1},
      {"get", &weakMapGet, 1},
      {"has", &weakMapHas, 1},
  };
  reserveSlots(rs, proto, std::size(kMethods) + 3);
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  rs.intrinsics.WeakMapSetFn =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("set"), 2, &weakMapSet));
  installOrReplace(rs, proto, builtinKey("set"), rs.intrinsics.WeakMapSetFn, kAttrMethod);
  installToStringTag(rs, proto, "WeakMap");
}

void installWeakSetPrototype(object::Realm& realm, Object* proto) {
  RealmState& rs = engineState(realm);
  static constexpr BuiltinDef kMethods[] = {
      {"delete", &weakSetDelete, 1},
      {"has", &weakSetHas, 1},
  };
  reserveSlots(rs, proto, std::size(kMethods) + 3);
  rs.intrinsics.WeakSetAddFn =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("add"), 1, &weakSetAddMethod));
  installOrReplace(rs, proto, builtinKey("add"), rs.intrinsics.WeakSetAddFn, kAttrMethod);
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  installToStringTag(rs, proto, "WeakSet");
}

void installWeakRefPrototype(object::Realm& realm, Object* proto) {
  RealmState& rs = engineState(realm);
  static constexpr BuiltinDef kMethods[] = {{"deref", &weakRefDeref, 0}};
  reserveSlots(rs, proto, 2);
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  installToStringTag(rs, proto, "WeakRef");
}

void installWeak(RealmState& rs, const char* name, int length, NativeCtor construct,
                 Value RealmState::Intrinsics::*protoField,
                 Value RealmState::Intrinsics::*ctorField, object::LazyInstaller installer) {
  Object* proto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 1);
  rs.intrinsics.*protoField = object::ObjectValue(proto);
  Object* ctor = newConstructor(rs, name, length, nullptr, construct, proto);
  rs.intrinsics.*ctorField = object::ObjectValue(ctor);
  installDeferred(rs, proto, installer);
  bindGlobal(rs, name, object::ObjectValue(ctor));
}

}  // namespace

void clearKeptObjects(RealmState& rs) {
  if (!rs.coll || rs.coll->kept.empty()) return;
  std::vector<Value>& kept = rs.coll->kept;
  kept.clear();
  if (kept.capacity() > 64) kept.shrink_to_fit();
  rs.coll->keptGen++;
}

void installWeakMap(RealmState& rs) {
  installWeak(rs, "WeakMap", 0, &weakMapConstruct, &RealmState::Intrinsics::WeakMapPrototype,
              &RealmState::Intrinsics::WeakMapCtor, &installWeakMapPrototype);
}

void installWeakSet(RealmState& rs) {
  installWeak(rs, "WeakSet", 0, &weakSetConstruct, &RealmState::Intrinsics::WeakSetPrototype,
              &RealmState::Intrinsics::WeakSetCtor, &installWeakSetPrototype);
}

void installWeakRef(RealmState& rs) {
  installWeak(rs, "WeakRef", 1, &weakRefConstruct, &RealmState::Intrinsics::WeakRefPrototype,
              &RealmState::Intrinsics::WeakRefCtor, &installWeakRefPrototype);
}

}  // namespace zolt::engine
