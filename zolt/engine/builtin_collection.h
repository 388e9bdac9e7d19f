// What the keyed-collection built-ins share (Map, Set, WeakMap, WeakSet, WeakRef): their class
// codes and payloads, the receiver check, object creation, the adder lookup of the constructors,
// forEach and the Map and Set iterator machinery.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/error.h"
#include "zolt/engine/collection.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

inline constexpr std::uint8_t kClassMap = 14;
inline constexpr std::uint8_t kClassSet = 15;
inline constexpr std::uint8_t kClassWeakMap = 16;
inline constexpr std::uint8_t kClassWeakSet = 17;
inline constexpr std::uint8_t kClassWeakRef = 18;
inline constexpr std::uint8_t kClassMapIterator = 19;
inline constexpr std::uint8_t kClassSetIterator = 20;

inline constexpr std::uint8_t kPayloadCollection = 7;
inline constexpr std::uint8_t kPayloadCollIter = 8;
inline constexpr std::uint8_t kPayloadWeakColl = 10;
inline constexpr std::uint8_t kPayloadWeakRef = 11;

// The payload of a Map or Set (and, standalone, the key index of Map.groupBy).
struct CollCell : gc::Cell {
  static const gc::CellKind kKind;
  Collection c;
};

// The payload of a Map or Set iterator: its cursor and kind (0 values, 1 keys, 2 entries).
struct CollIterCell : gc::Cell {
  static const gc::CellKind kKind;
  CollCursor cur;
  std::uint8_t kind = 0;
};

// A standalone collection, held by the caller's stack.
CollCell* newCollCell(gc::Heap& heap);

// The collection of a Map (cls 14) or Set (15), else null.
Collection* collectionOf(Value v, std::uint8_t cls);
// The receiver check of every Map and Set method: TypeError "Method %s called on incompatible
// receiver %s" unless self is a collection of class cls.
base::Result<Collection*> thisCollection(Realm& realm, Value self, std::uint8_t cls,
                                         const char* name);
// A new Map or Set on the prototype, with an empty collection.
object::Object* newCollectionObject(RealmState& rs, object::Object* proto, std::uint8_t cls,
                                    Collection*& out);
// The Map and Set constructors' object from new.target.
base::Result<object::Object*> collectionFromCtor(RealmState& rs, Value newTarget,
                                                 Value RealmState::Intrinsics::*fallback,
                                                 std::uint8_t cls, Collection*& out);
// The adder a constructor calls per item: Get(o, name), callable or TypeError.
base::Result<Value> collectionAdder(Realm& realm, object::Object* o, const char* name);
// RangeError "Map maximum size exceeded".
base::Error collectionFull(Realm& realm);
// Map.prototype.forEach and Set.prototype.forEach.
base::Result<Value> collectionForEach(Realm& realm, Value self, std::span<const Value> args,
                                      Collection* c, bool isSet);
// A new Map or Set iterator over c, its cursor open at once.
Value newCollIterator(RealmState& rs, Value proto, std::uint8_t cls, Collection* c,
                      std::uint8_t kind);
// next of %MapIteratorPrototype% and %SetIteratorPrototype%.
base::Result<Value> collIteratorNext(Realm& realm, Value self, std::uint8_t cls);
// One step without a result object: the value, or undefined with done set; kAbrupt on failure.
Value collIterStep(RealmState& rs, CollIterCell* d, bool isSet, bool& done);
// The iterator data of a Map or Set iterator object, else null.
CollIterCell* collIterData(Value v);

// The filling of a new Set or WeakSet from an iterable: values go to `direct` while the adder read
// from the object is the built-in one, else to a call of the adder.
base::Status fillFromValues(Realm& realm, object::Object* o, Value iterable, const char* adderName,
                            Value builtinAdder, const std::function<base::Status(Value)>& direct);

// ClearKeptObjects: empties the realm's kept list of WeakRef targets (builtin_weak.cpp).
void clearKeptObjects(RealmState& rs);

}  // namespace zolt::engine
