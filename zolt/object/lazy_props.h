// Lazily installed properties: objects whose properties (or part of them) are made on first use.
// An object with work pending carries FlagLazy and, in its payload slot, a record saying what is
// pending. Every read, write, definition, deletion and key listing of the internal methods asks
// the dispatch here first, so a pending property is always made, with its final value and
// attributes, before script could observe its absence.
//
// The generic table (`LazyProps`, payload kind 27) lives here. The other pending kinds (the
// engine's key tables, a global object's cold bindings, pending descriptor sets, ...) register a
// LazyHandler for their payload kind; the dispatch calls it.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "zolt/gc/cell.h"
#include "zolt/object/key.h"
#include "zolt/object/object.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

// Payload kinds (Object::pkind) with a fixed meaning across the engine.
inline constexpr std::uint8_t kPayloadFunction = 1;
inline constexpr std::uint8_t kPayloadLazyProps = 27;
inline constexpr std::uint8_t kPayloadLazyKeys = 28;
inline constexpr std::uint8_t kPayloadPendingCompile = 29;
inline constexpr std::uint8_t kPayloadRealm = 30;
inline constexpr std::uint8_t kPayloadPendingDescs = 37;

using LazyInit = Value (*)(Realm& realm);
using LazyBatch = Value (*)(Realm& realm, std::uint32_t i);
// A deferred installer: adds the object's real properties with the ordinary operations.
using LazyInstaller = void (*)(Realm& realm, Object* object);

struct LazyDef {
  PropertyKey key;
  LazyInit init = nullptr;
  LazyBatch batch = nullptr;
  std::uint32_t i = 0;
  bool pending() const { return init != nullptr || batch != nullptr; }
};

struct LazyKeyHash {
  std::size_t operator()(const PropertyKey& k) const {
    const Value v = k.Value();
    const std::uint64_t x =
        (reinterpret_cast<std::uintptr_t>(v.ptr) ^ v.bits) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x >> 32);
  }
};

// The generic table (payload kind 27): pending and spent definitions in order of definition, or
// one deferred installer standing for the whole object.
struct LazyProps : gc::Cell {
  static const gc::CellKind kKind;
  Realm* r = nullptr;
  std::vector<LazyDef>* defs = nullptr;  // owned
  LazyInstaller install = nullptr;
  std::unordered_map<PropertyKey, std::uint32_t, LazyKeyHash>* index = nullptr;  // owned

  void add(PropertyKey key, LazyInit init, LazyBatch batch, std::uint32_t i);
  void grow(std::size_t extra);
  void define(Realm& realm, Object* object, std::uint32_t position);
  bool anyPending() const;
};

// The payload of a global object whose realm has cold bindings pending (kind 30): the realm.
struct RealmLink : gc::Cell {
  static const gc::CellKind kKind;
  Realm* realm = nullptr;
};

// What the owner of a pending kind does when the dispatch reaches it. Every function is given the
// object and the realm of the operation.
struct LazyHandler {
  // Makes what could define key (a read).
  void (*resolve)(Realm& realm, Object* object, PropertyKey key) = nullptr;
  // The same before a write, definition or deletion of key; null: resolveAll.
  void (*resolveWrite)(Realm& realm, Object* object, PropertyKey key) = nullptr;
  // Makes everything pending.
  void (*resolveAll)(Realm& realm, Object* object) = nullptr;
  // Whether key could still appear lazily.
  bool (*pending)(Realm& realm, Object* object, PropertyKey key) = nullptr;
  // Whether anything at all is still pending (the global object's cold bindings).
  bool (*anyPending)(Realm& realm, Object* object) = nullptr;
};
// Registered once per kind during package start-up, before any realm runs.
void RegisterLazyHandler(std::uint8_t pkind, const LazyHandler& handler);

// The payload cell of an object, wherever it is kept (in `ext` or in the extension record).
void* PayloadOf(const Object* o);
// Stores the payload cell and its kind (null and 0 clear it).
void SetPayloadCell(Object* o, std::uint8_t pkind, void* payload);

// Registers one pending property whose value is init(realm) (writable, configurable, not
// enumerable once made). Refused (fatal) on shared intrinsics, functions and objects that carry
// another payload.
void DefineLazyProperty(Realm& realm, Object* o, PropertyKey key, LazyInit init);
// One pending property per key: key i gets batch(realm, i).
void DefineLazyProperties(Realm& realm, Object* o, std::span<const PropertyKey> keys,
                          LazyBatch batch);
// Makes the whole object pending on one installer, run before the first lookup, write or
// enumeration of any of its properties.
void deferInstall(Realm& realm, Object* o, LazyInstaller installer);
// The object's table, created or grown by extra definitions.
LazyProps* lazyTable(Realm& realm, Object* o, std::size_t extra);
// Gives a global object its realm as payload (cold bindings pending).
void SetRealmPayload(Realm& realm, Object* global);

// The dispatch (each does nothing on an object without FlagLazy).
void resolveLazy(Realm& realm, Object* o, PropertyKey key);
void resolveLazyWrite(Realm& realm, Object* o, PropertyKey key);
void resolveAllLazy(Realm& realm, Object* o);
// Whether key could still appear lazily on o (inline caches ask before caching an absence).
bool lazyPending(Realm& realm, Object* o, PropertyKey key);

// Clears FlagLazy and the payload.
void clearLazy(Object* o);

// Shared intrinsics are frozen, but a write through an object that inherits from one may shadow
// a property that was writable before the freeze. The builder of the shared intrinsics installs
// the test (process start-up); without one every property counts as writable.
using SharedWritableTest = bool (*)(Object* holder, PropertyKey key);
void SetSharedWritableTest(SharedWritableTest test);
bool sharedWasWritable(Object* holder, PropertyKey key);

}  // namespace zolt::object
