// The Object built-ins as the rest of the engine sees them: the method tables the installer
// registers, the constructor's behaviours, and the helpers that other built-ins share (property
// descriptor conversion, the prototype argument check, the shape-only test).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/object.h"

namespace zolt::engine {

// The object model's side of a realm.
inline object::Realm& om(Realm& realm) { return *realm.state().obj; }

// The static methods of Object, in installation order.
std::span<const BuiltinDef> objectStaticMethods();
// The methods of Object.prototype, in installation order.
std::span<const BuiltinDef> objectProtoMethods();

// Object called as a function, and Object with new.target (none: undefined).
base::Result<Value> objectCall(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> objectConstruct(Realm& realm, std::span<const Value> args, Value newTarget);

// The accessor Object.prototype.__proto__.
base::Result<Value> objectProtoGetProto(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> objectProtoSetProto(Realm& realm, Value self, std::span<const Value> args);
// Object.prototype.toString (also called by the array built-ins).
base::Result<Value> objectProtoToString(Realm& realm, Value self, std::span<const Value> args);

// A plain object whose own properties are exactly the named properties of its shape: no
// dictionary mode, no pending lazy properties, no elements, no sparse keys.
bool hasOnlyShapeProps(object::Object* o);

// The error of a refused [[SetPrototypeOf]] (err, when present, is returned unchanged).
base::Error setPrototypeError(Realm& realm, object::Object* o, base::Error err);
// A prototype argument: an object or null (nullptr); anything else is a TypeError.
base::Result<object::Object*> protoArgument(Realm& realm, Value v);

// ToPropertyDescriptor, with the fast read of pure descriptor objects.
base::Result<object::PropertyDescriptor> toPropertyDescriptor(Realm& realm, Value v);
// A new descriptor object for a complete descriptor.
Value FromPropertyDescriptor(Realm& realm, const object::PropertyDescriptor& desc);
// Object.defineProperties' body, shared with Object.create.
base::Status objectDefineProperties(Realm& realm, object::Object* o, Value properties);

// The object's [[GetPrototypeOf]], [[OwnPropertyKeys]] and [[GetOwnProperty]], for ordinary and
// exotic objects alike.
base::Result<object::Object*> getPrototypeOf(Realm& realm, object::Object* o);
base::Status ownPropertyKeys(Realm& realm, object::Object* o, object::KeyList& out);
base::Result<bool> getOwnProperty(Realm& realm, object::Object* o, object::PropertyKey key,
                                  object::PropertyDescriptor& out);

// Stops a long loop of a built-in: before step i, every 4096 steps, the interruption error when
// the host asked the realm to stop.
base::Status interruptAt(Realm& realm, std::uint64_t i);

// What the entry and grouping loops hand each (key, value) pair to.
using EntrySink = std::function<base::Status(Value key, Value value)>;
// Iterates iterable; each item must be an object whose elements 0 and 1 are given to add. An
// error closes the iterator. Shared with the Map and WeakMap constructors.
base::Status addEntriesFromIterable(Realm& realm, Value iterable, const EntrySink& add);
// The grouping loop of Object.groupBy and Map.groupBy: add(callback(item, index), item) for
// every item, the iterator closed on an error.
base::Status groupByLoop(Realm& realm, Value items, Value callback, const EntrySink& add);

// A new Array over the values, and an empty one with room for `capacity` elements.
Value newArrayOf(Realm& realm, std::span<const Value> values);
object::Object* newArrayCap(Realm& realm, std::uint32_t capacity);

// The natives of builtin_object_desc.cpp and builtin_object_legacy.cpp in the method tables.
#define ZOLT_OBJECT_NATIVE(name) \
  base::Result<Value> name(Realm& realm, Value self, std::span<const Value> args);
ZOLT_OBJECT_NATIVE(objectFromEntries)
ZOLT_OBJECT_NATIVE(objectGroupBy)
ZOLT_OBJECT_NATIVE(objectCreate)
ZOLT_OBJECT_NATIVE(objectDefinePropertiesStatic)
ZOLT_OBJECT_NATIVE(objectDefineProperty)
ZOLT_OBJECT_NATIVE(objectGetOwnPropertyDescriptor)
ZOLT_OBJECT_NATIVE(objectGetOwnPropertyDescriptors)
ZOLT_OBJECT_NATIVE(protoDefineGetter)
ZOLT_OBJECT_NATIVE(protoDefineSetter)
ZOLT_OBJECT_NATIVE(protoLookupGetter)
ZOLT_OBJECT_NATIVE(protoLookupSetter)
#undef ZOLT_OBJECT_NATIVE

}  // namespace zolt::engine
