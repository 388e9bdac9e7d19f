// The Map built-ins (constructor, Map.groupBy, Map.prototype, the Map iterators) and the helpers
// every keyed collection shares: the receiver check, object creation, the constructors' adder,
// forEach and the Map and Set iterator machinery.
#include <string>

#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/builtin_object.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/shape.h"

namespace zolt::engine {

using object::Object;

namespace {

void traceCollCell(void* cell, gc::Visitor& v) { static_cast<CollCell*>(cell)->c.trace(v); }
void traceCollIter(void* cell, gc::Visitor& v) {
  v.VisitCell(static_cast<CollIterCell*>(cell)->cur.t);
}

}  // namespace

const gc::CellKind CollCell::kKind{"engine.Collection", &traceCollCell, nullptr, sizeof(CollCell),
                                   gc::Category::kOther};
const gc::CellKind CollIterCell::kKind{"engine.CollectionIterator", &traceCollIter, nullptr,
                                       sizeof(CollIterCell), gc::Category::kOther};

CollCell* newCollCell(gc::Heap& heap) {
  return gc::ConstructCell<CollCell>(
      object::allocObjectCell(heap, CollCell::kKind, sizeof(CollCell)));
}

Collection* collectionOf(Value v, std::uint8_t cls) {
  Object* o = asObject(v);
  if (o == nullptr || o->cls != cls || o->pkind != kPayloadCollection) return nullptr;
  return &static_cast<CollCell*>(object::PayloadOf(o))->c;
}

base::Result<Collection*> thisCollection(Realm& realm, Value self, std::uint8_t cls,
                                         const char* name) {
  if (Collection* c = collectionOf(self, cls)) return c;
  return std::unexpected(TypeError(
      realm,
      std::string("Method ") + name + " called on incompatible receiver " + DisplayString(self)));
}

object::Object* newCollectionObject(RealmState& rs, Object* proto, std::uint8_t cls,
                                    Collection*& out) {
  proto->markPrototype();
  Object* o = rs.obj->newObject(cls, rs.obj->rootShapeFor(proto));
  gc::Rooted<Value> keep(rs.heap, object::ObjectValue(o));
  CollCell* cell = newCollCell(rs.heap);
  object::SetPayloadCell(o, kPayloadCollection, cell);
  out = &cell->c;
  return o;
}

base::Result<Object*> collectionFromCtor(RealmState& rs, Value newTarget,
                                         Value RealmState::Intrinsics::*fallback, std::uint8_t cls,
                                         Collection*& out) {
  const Value v = ordinaryCreateFromConstructor(rs, newTarget, fallback, cls);
  if (IsAbrupt(v)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> keep(rs.heap, v);
  CollCell* cell = newCollCell(rs.heap);
  object::SetPayloadCell(asObject(v), kPayloadCollection, cell);
  out = &cell->c;
  return asObject(v);
}

base::Result<Value> collectionAdder(Realm& realm, Object* o, const char* name) {
  RealmState& rs = realm.state();
  const Value adder = rs.getNamed(object::ObjectValue(o), builtinKey(name));
  if (IsAbrupt(adder)) return rethrow(rs);
  if (!object::IsCallableValue(adder)) {
    return std::unexpected(
        TypeError(realm, "'" + DisplayString(adder) + "' returned for property '" + name +
                             "' of object '#<" + o->ClassName() + ">' is not a function"));
  }
  return adder;
}

base::Error collectionFull(Realm& realm) { return RangeError(realm, "Map maximum size exceeded"); }

base::Result<Value> collectionForEach(Realm& realm, Value self, std::span<const Value> args,
                                      Collection* c, bool isSet) {
  RealmState& rs = realm.state();
  const Value fn = object::Arg(args, 0);
  if (!object::IsCallableValue(fn)) {
    return std::unexpected(TypeError(realm, DisplayString(fn) + " is not a function"));
  }
  const Value thisArg = object::Arg(args, 1);
  CollCursor cur = CollCursor::Open(rs.heap, *c);
  Value key, value;
  for (std::uint64_t n = 0; cur.next(key, value); n++) {
    if (auto st = interruptAt(realm, n); !st) return std::unexpected(st.error());
    const Value cargs[3] = {isSet ? key : value, key, self};
    if (IsAbrupt(rs.callValue(fn, thisArg, cargs))) return rethrow(rs);
  }
  return object::Undefined();
}

Value newCollIterator(RealmState& rs, Value proto, std::uint8_t cls, Collection* c,
                      std::uint8_t kind) {
  Object* p = asObject(proto);
  p->markPrototype();
  Object* o = rs.obj->newObject(cls, rs.obj->rootShapeFor(p), 0);
  gc::Rooted<Value> keep(rs.heap, object::ObjectValue(o));
  CollTable* t = c->openTable(rs.heap);
  auto* d = gc::ConstructCell<CollIterCell>(
      object::allocObjectCell(rs.heap, CollIterCell::kKind, sizeof(CollIterCell)));
  d->cur = CollCursor{t, 0};
  d->kind = kind;
  object::SetPayloadCell(o, kPayloadCollIter, d);
  return object::ObjectValue(o);
}

CollIterCell* collIterData(Value v) {
  Object* o = asObject(v);
  if (o == nullptr || o->pkind != kPayloadCollIter) return nullptr;
  return static_cast<CollIterCell*>(object::PayloadOf(o));
}

Value collIterStep(RealmState& rs, CollIterCell* d, bool isSet, bool& done) {
  done = false;
  Value key, value;
  if (!d->cur.next(key, value)) {
    done = true;
    return object::Undefined();
  }
  if (d->kind == 1) return key;
  if (d->kind == 0) return isSet ? key : value;
  Object* pair = rs.obj->NewArray(2);
  const Value pv = object::ObjectValue(pair);
  if (IsAbrupt(rs.arrayAppend(pv, key)) || IsAbrupt(rs.arrayAppend(pv, isSet ? key : value))) {
    return kAbrupt;
  }
  return pv;
}

base::Result<Value> collIteratorNext(Realm& realm, Value self, std::uint8_t cls) {
  RealmState& rs = realm.state();
  CollIterCell* d = collIterData(self);
  if (d == nullptr || asObject(self)->cls != cls) {
    return std::unexpected(
        TypeError(realm, "next method called on incompatible receiver " + DisplayString(self)));
  }
  bool done = false;
  const Value v = collIterStep(rs, d, cls == kClassSetIterator, done);
  if (IsAbrupt(v)) return rethrow(rs);
  const Value r = iterResult(rs, v, done);
  if (IsAbrupt(r)) return rethrow(rs);
  return r;
}

namespace {

// ---- Map ----

base::Result<Value> mapSetDirect(Realm& realm, Collection* c, Value k, Value v) {
  if (!c->set(realm.state().heap, k, v)) return std::unexpected(collectionFull(realm));
  return object::Undefined();
}

base::Result<Value> mapConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  Collection* c = nullptr;
  auto o = collectionFromCtor(rs, newTarget, &RealmState::Intrinsics::MapPrototype, kClassMap, c);
  if (!o) return std::unexpected(o.error());
  const Value mapValue = object::ObjectValue(*o);
  const Value iterable = object::Arg(args, 0);
  if (object::IsNullish(iterable)) return mapValue;
  auto adder = collectionAdder(realm, *o, "set");
  if (!adder) return std::unexpected(adder.error());
  const Value fn = *adder;
  const bool direct = fn == rs.intrinsics.MapSetFn;
  auto st = addEntriesFromIterable(realm, iterable, [&](Value k, Value v) -> base::Status {
    if (direct) {
      if (!c->set(rs.heap, k, v)) return std::unexpected(collectionFull(realm));
      return {};
    }
    const Value cargs[2] = {k, v};
    if (IsAbrupt(rs.callValue(fn, mapValue, cargs))) return std::unexpected(rs.takeError());
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return mapValue;
}

base::Result<Value> mapGroupBy(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  // Key -> the Array of its group; the arrays stay unseen by script until the end.
  gc::Rooted<CollCell*> index(rs.heap, newCollCell(rs.heap));
  auto st = groupByLoop(realm, object::Arg(args, 0), object::Arg(args, 1),
                        [&](Value k, Value v) -> base::Status {
                          Collection& c = index.Get()->c;
                          Value group;
                          if (!c.get(k, group)) {
                            group = object::ObjectValue(rs.obj->NewArray(0));
                            if (!c.set(rs.heap, k, group)) {
                              return std::unexpected(collectionFull(realm));
                            }
                          }
                          if (IsAbrupt(rs.arrayAppend(group, v))) {
                            return std::unexpected(rs.takeError());
                          }
                          return {};
                        });
  if (!st) return std::unexpected(st.error());
  Collection* c = nullptr;
  Object* m = newCollectionObject(rs, asObject(rs.intrinsics.MapPrototype), kClassMap, c);
  c->copyFrom(rs.heap, index.Get()->c);
  return object::ObjectValue(m);
}

#define MAP_THIS(name)                                                     \
  auto c_ = thisCollection(realm, self, kClassMap, "Map.prototype." name); \
  if (!c_) return std::unexpected(c_.error());                             \
  Collection* c = *c_

base::Result<Value> mapGet(Realm& realm, Value self, std::span<const Value> args) {
  MAP_THIS("get");
  Value v = object::Undefined();
  c->get(object::Arg(args, 0), v);
  return v;
}

base::Result<Value> mapHas(Realm& realm, Value self, std::span<const Value> args) {
  MAP_THIS("has");
  return object::Bool(c->has(object::Arg(args, 0)));
}

base::Result<Value> mapSet(Realm& realm, Value self, std::span<const Value> args) {
  MAP_THIS("set");
  auto r = mapSetDirect(realm, c, object::Arg(args, 0), object::Arg(args, 1));
  if (!r) return r;
  return self;
}

base::Result<Value> mapDelete(Realm& realm, Value self, std::span<const Value> args) {
  MAP_THIS("delete");
  return object::Bool(c->remove(realm.state().heap, object::Arg(args, 0)));
}

base::Result<Value> mapClear(Realm& realm, Value self, std::span<const Value>) {
  MAP_THIS("clear");
  c->clear(realm.state().heap);
  return object::Undefined();
}

base::Result<Value> mapSize(Realm& realm, Value self, std::span<const Value>) {
  auto c = thisCollection(realm, self, kClassMap, "get Map.prototype.size");
  if (!c) return std::unexpected(c.error());
  return object::NumberValue(static_cast<double>((*c)->size()));
}

base::Result<Value> mapForEach(Realm& realm, Value self, std::span<const Value> args) {
  MAP_THIS("forEach");
  return collectionForEach(realm, self, args, c, false);
}

base::Result<Value> mapIterator(Realm& realm, Value self, std::uint8_t kind, const char* name) {
  RealmState& rs = realm.state();
  auto c = thisCollection(realm, self, kClassMap, name);
  if (!c) return std::unexpected(c.error());
  return newCollIterator(rs, rs.intrinsics.MapIteratorPrototype, kClassMapIterator, *c, kind);
}

base::Result<Value> mapEntries(Realm& realm, Value self, std::span<const Value>) {
  return mapIterator(realm, self, 2, "Map.prototype.entries");
}
base::Result<Value> mapKeys(Realm& realm, Value self, std::span<const Value>) {
  return mapIterator(realm, self, 1, "Map.prototype.keys");
}
base::Result<Value> mapValues(Realm& realm, Value self, std::span<const Value>) {
  return mapIterator(realm, self, 0, "Map.prototype.values");
}

base::Result<Value> mapIterNext(Realm& realm, Value self, std::span<const Value>) {
  return collIteratorNext(realm, self, kClassMapIterator);
}

#undef MAP_THIS

void installMapPrototype(object::Realm& realm, Object* proto) {
  RealmState& rs = engineState(realm);
  auto& in = rs.intrinsics;
  static constexpr BuiltinDef kFirst[] = {{"clear", &mapClear, 0}, {"delete", &mapDelete, 1}};
  static constexpr BuiltinDef kRest[] = {
      {"forEach", &mapForEach, 1}, {"get", &mapGet, 1},       {"has", &mapHas, 1},
      {"keys", &mapKeys, 0},       {"values", &mapValues, 0},
  };
  reserveSlots(rs, proto, std::size(kFirst) + std::size(kRest) + 5);
  installBuiltinsAttrs(rs, proto, kFirst, kAttrMethod);
  // One function object is both `entries` and Symbol.iterator.
  const Value entries =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("entries"), 0, &mapEntries));
  installOrReplace(rs, proto, builtinKey("entries"), entries, kAttrMethod);
  installBuiltinsAttrs(rs, proto, kRest, kAttrMethod);
  in.MapSetFn = object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("set"), 2, &mapSet));
  installOrReplace(rs, proto, builtinKey("set"), in.MapSetFn, kAttrMethod);
  static constexpr GetterDef kGetters[] = {{"size", &mapSize}};
  installGettersAttrs(rs, proto, kGetters, kAttrConfigurable);
  installOrReplace(rs, proto, symbolKey(object::WellKnown::Iterator), entries, kAttrMethod);
  installToStringTag(rs, proto, "Map");

  Object* iterProto = asObject(in.MapIteratorPrototype);
  reserveSlots(rs, iterProto, 2);
  in.MapIterNext =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("next"), 0, &mapIterNext));
  installOrReplace(rs, iterProto, builtinKey("next"), in.MapIterNext, kAttrMethod);
  installToStringTag(rs, iterProto, "Map Iterator");
}

}  // namespace

void installMap(RealmState& rs) {
  auto& in = rs.intrinsics;
  Object* proto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 1);
  in.MapPrototype = object::ObjectValue(proto);
  Object* ctor = newConstructor(rs, "Map", 0, nullptr, &mapConstruct, proto);
  in.MapCtor = object::ObjectValue(ctor);
  reserveSlots(rs, ctor, 2);
  installSpeciesGetter(rs, ctor);
  static constexpr BuiltinDef kStatics[] = {{"groupBy", &mapGroupBy, 2}};
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  in.MapIteratorPrototype =
      object::ObjectValue(newIntrinsic(rs, object::ClassObject, asObject(in.IteratorPrototype), 2));
  installDeferred(rs, proto, &installMapPrototype);
  bindGlobal(rs, "Map", object::ObjectValue(ctor));
}

}  // namespace zolt::engine
