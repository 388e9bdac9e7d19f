// The Set built-ins: the constructor with the values-filling it shares with WeakSet,
// Set.prototype with the set-algebra methods over set-like arguments, and the Set iterators.
#include <cmath>
#include <string>

#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/builtin_object.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

using object::Object;

namespace {

base::Error setTakeAbrupt(RealmState& rs) { return rs.takeError(); }

// Closes the iterator after err ended the loop; an interruption while closing wins.
base::Error setCloseAfter(RealmState& rs, IterRecord& rec, base::Error err) {
  if (IsAbrupt(iterCloseThrow(rs, rec))) return rs.takeError();
  return err;
}

}  // namespace

base::Status fillFromValues(Realm& realm, Object* o, Value iterable, const char* adderName,
                            Value builtinAdder, const std::function<base::Status(Value)>& direct) {
  RealmState& rs = realm.state();
  if (object::IsNullish(iterable)) return {};
  auto adder = collectionAdder(realm, o, adderName);
  if (!adder) return std::unexpected(adder.error());
  const Value fn = *adder;
  IterRecord rec;
  if (IsAbrupt(iterInit(rs, iterable, rec))) return std::unexpected(setTakeAbrupt(rs));
  for (std::uint64_t n = 0;; n++) {
    if (auto st = interruptAt(realm, n & 0xFFFF); !st) return st;
    bool done = false;
    const Value v = iterStep(rs, rec, done);
    if (IsAbrupt(v)) return std::unexpected(setTakeAbrupt(rs));
    if (done) return {};
    if (fn == builtinAdder) {
      if (auto st = direct(v); !st) return std::unexpected(setCloseAfter(rs, rec, st.error()));
      continue;
    }
    const Value cargs[1] = {v};
    if (IsAbrupt(rs.callValue(fn, object::ObjectValue(o), cargs))) {
      base::Error err = rs.takeError();
      return std::unexpected(setCloseAfter(rs, rec, std::move(err)));
    }
  }
}

namespace {

base::Status addTo(Realm& realm, Collection* c, Value v) {
  bool added = false;
  if (!c->add(realm.state().heap, v, added)) return std::unexpected(collectionFull(realm));
  return {};
}

base::Result<Value> setConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  Collection* c = nullptr;
  auto o = collectionFromCtor(rs, newTarget, &RealmState::Intrinsics::SetPrototype, kClassSet, c);
  if (!o) return std::unexpected(o.error());
  gc::Rooted<Value> keep(rs.heap, object::ObjectValue(*o));
  auto st = fillFromValues(realm, *o, object::Arg(args, 0), "add", rs.intrinsics.SetAddFn,
                           [&](Value v) { return addTo(realm, c, v); });
  if (!st) return std::unexpected(st.error());
  return keep.Get();
}

#define SET_THIS(name)                                                     \
  auto c_ = thisCollection(realm, self, kClassSet, "Set.prototype." name); \
  if (!c_) return std::unexpected(c_.error());                             \
  Collection* c = *c_

base::Result<Value> setAdd(Realm& realm, Value self, std::span<const Value> args) {
  SET_THIS("add");
  if (auto st = addTo(realm, c, object::Arg(args, 0)); !st) return std::unexpected(st.error());
  return self;
}

base::Result<Value> setHas(Realm& realm, Value self, std::span<const Value> args) {
  SET_THIS("has");
  return object::Bool(c->has(object::Arg(args, 0)));
}

base::Result<Value> setDelete(Realm& realm, Value self, std::span<const Value> args) {
  SET_THIS("delete");
  return object::Bool(c->remove(realm.state().heap, object::Arg(args, 0)));
}

base::Result<Value> setClear(Realm& realm, Value self, std::span<const Value>) {
  SET_THIS("clear");
  c->clear(realm.state().heap);
  return object::Undefined();
}

base::Result<Value> setSize(Realm& realm, Value self, std::span<const Value>) {
  auto c = thisCollection(realm, self, kClassSet, "get Set.prototype.size");
  if (!c) return std::unexpected(c.error());
  return object::NumberValue(static_cast<double>((*c)->size()));
}

base::Result<Value> setForEach(Realm& realm, Value self, std::span<const Value> args) {
  SET_THIS("forEach");
  return collectionForEach(realm, self, args, c, true);
}

base::Result<Value> setIterator(Realm& realm, Value self, std::uint8_t kind, const char* name) {
  RealmState& rs = realm.state();
  auto c = thisCollection(realm, self, kClassSet, name);
  if (!c) return std::unexpected(c.error());
  return newCollIterator(rs, rs.intrinsics.SetIteratorPrototype, kClassSetIterator, *c, kind);
}

base::Result<Value> setEntries(Realm& realm, Value self, std::span<const Value>) {
  return setIterator(realm, self, 2, "Set.prototype.entries");
}
base::Result<Value> setValues(Realm& realm, Value self, std::span<const Value>) {
  return setIterator(realm, self, 0, "Set.prototype.values");
}
base::Result<Value> setIterNext(Realm& realm, Value self, std::span<const Value>) {
  return collIteratorNext(realm, self, kClassSetIterator);
}

// ---- set-like arguments ----

struct SetRecord {
  Value obj;
  double size = 0;
  Value has;
  Value keys;
};

base::Result<SetRecord> getSetRecord(Realm& realm, Value v) {
  RealmState& rs = realm.state();
  if (!object::IsObject(v)) {
    return std::unexpected(TypeError(realm, DisplayString(v) + " is not a set-like object"));
  }
  SetRecord r;
  r.obj = v;
  const Value rawSize = rs.getNamed(v, builtinKey("size"));
  if (IsAbrupt(rawSize)) return std::unexpected(rs.takeError());
  auto num = object::ToNumber(*rs.obj, rawSize);
  if (!num) return std::unexpected(num.error());
  if (std::isnan(*num)) {
    return std::unexpected(
        TypeError(realm, "The 'size' property of a set-like object must be a number"));
  }
  const double size = std::trunc(*num);
  if (size < 0) {
    return std::unexpected(
        RangeError(realm, "The 'size' property of a set-like object must not be negative"));
  }
  r.size = size;
  for (const char* name : {"has", "keys"}) {
    const Value f = rs.getNamed(v, builtinKey(name));
    if (IsAbrupt(f)) return std::unexpected(rs.takeError());
    if (!object::IsCallableValue(f)) {
      return std::unexpected(TypeError(
          realm,
          std::string("The '") + name + "' property of a set-like object must be a function"));
    }
    (name[0] == 'h' ? r.has : r.keys) = f;
  }
  return r;
}

// The receiver's collection and the argument's record.
struct SetArgs {
  Collection* self = nullptr;
  SetRecord other;
};

base::Result<SetArgs> setMethodArgs(Realm& realm, Value self, std::span<const Value> args,
                                    const char* name) {
  auto c = thisCollection(realm, self, kClassSet, name);
  if (!c) return std::unexpected(c.error());
  auto rec = getSetRecord(realm, object::Arg(args, 0));
  if (!rec) return std::unexpected(rec.error());
  return SetArgs{*c, *rec};
}

// GetKeysIterator.
base::Status keysIterator(Realm& realm, const SetRecord& r, IterRecord& out) {
  RealmState& rs = realm.state();
  const Value it = rs.callValue(r.keys, r.obj, {});
  if (IsAbrupt(it)) return std::unexpected(rs.takeError());
  if (!object::IsObject(it)) {
    return std::unexpected(TypeError(realm, DisplayString(it) + " is not an object"));
  }
  const Value next = rs.getNamed(it, iterKeys().next);
  if (IsAbrupt(next)) return std::unexpected(rs.takeError());
  if (!object::IsCallableValue(next)) {
    return std::unexpected(TypeError(realm, DisplayString(next) + " is not a function"));
  }
  out = IterRecord{it, next};
  return {};
}

base::Result<bool> hasCall(Realm& realm, const SetRecord& r, Value v) {
  RealmState& rs = realm.state();
  const Value cargs[1] = {v};
  const Value res = rs.callValue(r.has, r.obj, cargs);
  if (IsAbrupt(res)) return std::unexpected(rs.takeError());
  return object::ToBoolean(res);
}

Value plusZero(Value v) {
  return object::IsNumber(v) && object::AsNumber(v) == 0 ? object::NumberValue(0) : v;
}

// Steps an open keys iterator to its end (or until visit answers stop, closing it then);
// answers whether it stopped.
base::Result<bool> walkKeys(Realm& realm, IterRecord& it,
                            const std::function<base::Result<bool>(Value)>& visit) {
  RealmState& rs = realm.state();
  for (std::uint64_t n = 0;; n++) {
    if (auto st = interruptAt(realm, n & 0xFFFF); !st) return std::unexpected(st.error());
    bool done = false;
    const Value v = iterStep(rs, it, done);
    if (IsAbrupt(v)) return std::unexpected(rs.takeError());
    if (done) return false;
    auto stop = visit(plusZero(v));
    if (!stop) return std::unexpected(setCloseAfter(rs, it, stop.error()));
    if (*stop) {
      if (IsAbrupt(iterClose(rs, it))) return std::unexpected(rs.takeError());
      return true;
    }
  }
}

base::Result<bool> forEachKey(Realm& realm, const SetRecord& r,
                              const std::function<base::Result<bool>(Value)>& visit) {
  IterRecord it;
  if (auto st = keysIterator(realm, r, it); !st) return std::unexpected(st.error());
  return walkKeys(realm, it, visit);
}

// Walks c with a live cursor, asking the argument's `has` about each element.
base::Status forEachThis(Realm& realm, const SetRecord& r, Collection* c,
                         const std::function<bool(Value, bool)>& visit) {
  RealmState& rs = realm.state();
  CollCursor cur = CollCursor::Open(rs.heap, *c);
  Value key, value;
  for (std::uint64_t n = 0; cur.next(key, value); n++) {
    if (auto st = interruptAt(realm, n & 0xFFFF); !st) return st;
    auto in = hasCall(realm, r, key);
    if (!in) return std::unexpected(in.error());
    if (visit(key, *in)) return {};
  }
  return {};
}

// A new Set on %Set.prototype%, rooted by the caller through its value.
Value newResultSet(RealmState& rs, Collection*& out) {
  return object::ObjectValue(
      newCollectionObject(rs, asObject(rs.intrinsics.SetPrototype), kClassSet, out));
}

#define SET_ARGS(name)                                               \
  auto a_ = setMethodArgs(realm, self, args, "Set.prototype." name); \
  if (!a_) return std::unexpected(a_.error());                       \
  Collection* thisSet = a_->self;                                    \
  const SetRecord& other = a_->other;                                \
  const double thisSize = static_cast<double>(thisSet->size());      \
  RealmState& rs = realm.state();                                    \
  (void)thisSize;                                                    \
  (void)rs

base::Result<Value> setUnion(Realm& realm, Value self, std::span<const Value> args) {
  SET_ARGS("union");
  IterRecord it;
  if (auto st = keysIterator(realm, other, it); !st) return std::unexpected(st.error());
  Collection* out = nullptr;
  gc::Rooted<Value> result(rs.heap, newResultSet(rs, out));
  out->copyFrom(rs.heap, *thisSet);
  auto st = walkKeys(realm, it, [&](Value k) -> base::Result<bool> {
    if (auto s = addTo(realm, out, k); !s) return std::unexpected(s.error());
    return false;
  });
  if (!st) return std::unexpected(st.error());
  return result.Get();
}

base::Result<Value> setIntersection(Realm& realm, Value self, std::span<const Value> args) {
  SET_ARGS("intersection");
  Collection* out = nullptr;
  gc::Rooted<Value> result(rs.heap, newResultSet(rs, out));
  base::Status failed;
  if (thisSize <= other.size) {
    auto st = forEachThis(realm, other, thisSet, [&](Value e, bool in) {
      if (in) failed = addTo(realm, out, e);
      return !failed;
    });
    if (!st) return std::unexpected(st.error());
  } else {
    auto st = forEachKey(realm, other, [&](Value k) -> base::Result<bool> {
      if (thisSet->has(k)) {
        if (auto s = addTo(realm, out, k); !s) return std::unexpected(s.error());
      }
      return false;
    });
    if (!st) return std::unexpected(st.error());
  }
  if (!failed) return std::unexpected(failed.error());
  return result.Get();
}

base::Result<Value> setDifference(Realm& realm, Value self, std::span<const Value> args) {
  SET_ARGS("difference");
  Collection* out = nullptr;
  gc::Rooted<Value> result(rs.heap, newResultSet(rs, out));
  out->copyFrom(rs.heap, *thisSet);
  if (thisSize <= other.size) {
    auto st = forEachThis(realm, other, out, [&](Value e, bool in) {
      if (in) out->remove(rs.heap, e);
      return false;
    });
    if (!st) return std::unexpected(st.error());
  } else {
    auto st = forEachKey(realm, other, [&](Value k) -> base::Result<bool> {
      out->remove(rs.heap, k);
      return false;
    });
    if (!st) return std::unexpected(st.error());
  }
  return result.Get();
}

base::Result<Value> setSymmetricDifference(Realm& realm, Value self, std::span<const Value> args) {
  SET_ARGS("symmetricDifference");
  IterRecord it;
  if (auto st = keysIterator(realm, other, it); !st) return std::unexpected(st.error());
  Collection* out = nullptr;
  gc::Rooted<Value> result(rs.heap, newResultSet(rs, out));
  out->copyFrom(rs.heap, *thisSet);
  auto st = walkKeys(realm, it, [&](Value k) -> base::Result<bool> {
    if (thisSet->has(k)) {
      out->remove(rs.heap, k);
    } else if (auto s = addTo(realm, out, k); !s) {
      return std::unexpected(s.error());
    }
    return false;
  });
  if (!st) return std::unexpected(st.error());
  return result.Get();
}

base::Result<Value> setIsSubsetOf(Realm& realm, Value self, std::span<const Value> args) {
  SET_ARGS("isSubsetOf");
  if (thisSize > other.size) return object::Bool(false);
  bool answer = true;
  auto st = forEachThis(realm, other, thisSet, [&](Value, bool in) {
    if (!in) answer = false;
    return !in;
  });
  if (!st) return std::unexpected(st.error());
  return object::Bool(answer);
}

base::Result<Value> setIsSupersetOf(Realm& realm, Value self, std::span<const Value> args) {
  SET_ARGS("isSupersetOf");
  if (thisSize < other.size) return object::Bool(false);
  auto stopped =
      forEachKey(realm, other, [&](Value k) -> base::Result<bool> { return !thisSet->has(k); });
  if (!stopped) return std::unexpected(stopped.error());
  return object::Bool(!*stopped);
}

base::Result<Value> setIsDisjointFrom(Realm& realm, Value self, std::span<const Value> args) {
  SET_ARGS("isDisjointFrom");
  bool answer = true;
  if (thisSize <= other.size) {
    auto st = forEachThis(realm, other, thisSet, [&](Value, bool in) {
      if (in) answer = false;
      return in;
    });
    if (!st) return std::unexpected(st.error());
    return object::Bool(answer);
  }
  auto stopped =
      forEachKey(realm, other, [&](Value k) -> base::Result<bool> { return thisSet->has(k); });
  if (!stopped) return std::unexpected(stopped.error());
  return object::Bool(!*stopped);
}

#undef SET_ARGS
#undef SET_THIS

void installSetPrototype(object::Realm& realm, Object* proto) {
  RealmState& rs = engineState(realm);
  auto& in = rs.intrinsics;
  static constexpr BuiltinDef kMethods[] = {
      {"clear", &setClear, 0},
      {"delete", &setDelete, 1},
      {"difference", &setDifference, 1},
      {"entries", &setEntries, 0},
      {"forEach", &setForEach, 1},
      {"has", &setHas, 1},
      {"intersection", &setIntersection, 1},
      {"isDisjointFrom", &setIsDisjointFrom, 1},
      {"isSubsetOf", &setIsSubsetOf, 1},
      {"isSupersetOf", &setIsSupersetOf, 1},
      {"symmetricDifference", &setSymmetricDifference, 1},
      {"union", &setUnion, 1},
  };
  reserveSlots(rs, proto, std::size(kMethods) + 6);
  in.SetAddFn = object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("add"), 1, &setAdd));
  installOrReplace(rs, proto, builtinKey("add"), in.SetAddFn, kAttrMethod);
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  static constexpr GetterDef kGetters[] = {{"size", &setSize}};
  installGettersAttrs(rs, proto, kGetters, kAttrConfigurable);
  // One function object is `values`, `keys` and Symbol.iterator.
  const Value values =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("values"), 0, &setValues));
  installOrReplace(rs, proto, builtinKey("values"), values, kAttrMethod);
  installOrReplace(rs, proto, builtinKey("keys"), values, kAttrMethod);
  installOrReplace(rs, proto, symbolKey(object::WellKnown::Iterator), values, kAttrMethod);
  installToStringTag(rs, proto, "Set");

  Object* iterProto = asObject(in.SetIteratorPrototype);
  reserveSlots(rs, iterProto, 2);
  in.SetIterNext =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("next"), 0, &setIterNext));
  installOrReplace(rs, iterProto, builtinKey("next"), in.SetIterNext, kAttrMethod);
  installToStringTag(rs, iterProto, "Set Iterator");
}

}  // namespace

void installSet(RealmState& rs) {
  auto& in = rs.intrinsics;
  Object* proto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 1);
  in.SetPrototype = object::ObjectValue(proto);
  Object* ctor = newConstructor(rs, "Set", 0, nullptr, &setConstruct, proto);
  in.SetCtor = object::ObjectValue(ctor);
  reserveSlots(rs, ctor, 1);
  installSpeciesGetter(rs, ctor);
  in.SetIteratorPrototype =
      object::ObjectValue(newIntrinsic(rs, object::ClassObject, asObject(in.IteratorPrototype), 2));
  installDeferred(rs, proto, &installSetPrototype);
  bindGlobal(rs, "Set", object::ObjectValue(ctor));
}

}  // namespace zolt::engine
