// Building a realm's built-ins: the intrinsic objects and constructors, the helpers every
// built-in installer shares (function objects, method and getter lists, global bindings, symbol
// methods) and the list of installers that installIntrinsics runs in order (installers.def).
//
// A built-in installer is `void installX(RealmState& rs)`: it adds its methods to the intrinsic
// objects of rs.intrinsics with the helpers below. The helpers work alike on a realm with its own
// intrinsics and on the realm that builds the process-wide shared template (rs.buildingShared);
// installers need not know which one they run on.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "zolt/engine/interp_internal.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

// The failure result of a native function whose callee left an abrupt completion in flight.
inline base::Result<Value> rethrow(RealmState& rs) { return std::unexpected(rs.takeError()); }

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Attribute bytes of built-in properties.
inline constexpr std::uint8_t kAttrNone = 0;
inline constexpr std::uint8_t kAttrConfigurable = object::AttrConfigurable;
// Methods: writable and configurable, not enumerable.
inline constexpr std::uint8_t kAttrMethod = object::AttrWritable | object::AttrConfigurable;

// One native method of a list: installed under `name` as a function named `name`.
struct BuiltinDef {
  const char* name;
  NativeFunc fn;
  int length;
};

// One getter of a list: a function named fnName (or "get " + name) of length 0.
struct GetterDef {
  const char* name;
  NativeFunc get;
  const char* fnName = nullptr;
};

// One data property of a list.
struct ValueDef {
  const char* name;
  Value value;
  std::uint8_t attrs;
};

// One symbol-keyed method of a list.
struct SymbolMethodDef {
  object::WellKnown symbol;
  const char* name;
  NativeFunc fn;
  int length;
};

// ---- names ----

// The interned string of a built-in name, valid for the whole process (pinned once).
String* builtinAtom(std::string_view name);
// Its property key.
PropertyKey builtinKey(std::string_view name);
// The key of a well-known symbol.
PropertyKey symbolKey(object::WellKnown w);

// ---- function objects ----

// A native function object named `name` (any string) with that length, whose `length` and `name`
// properties are made (configurable only).
object::Object* newNativeFunctionObject(RealmState& rs, String* name, int length, NativeFunc fn);
// A native constructor: `call` runs for a plain call (null: TypeError "Constructor %s requires
// 'new'"), `construct` for new (null: not a constructor).
object::Object* newNativeCtorObject(RealmState& rs, String* name, int length, NativeFunc call,
                                    NativeCtor construct);
// A native function whose data slot holds `data` (kept alive with the function); its body finds
// the slot with nativeDataSlot.
object::Object* newNativeDataFunction(RealmState& rs, String* name, int length, NativeFunc fn,
                                      Value data);
// The data slot of the native data function whose body is running; read it before anything else.
Value& nativeDataSlot(RealmState& rs);
// Replaces both behaviours of a native constructor (the installers of constructors whose
// placeholders initConstructors made: Object, Function, Error, Date, RegExp, ...).
void setConstructorBehaviours(Value ctor, NativeFunc call, NativeCtor construct);

// ---- install helpers ----

// Makes room for n more named slots. Panics on a shared intrinsic.
void reserveSlots(RealmState& rs, object::Object* o, std::uint32_t n);
// Replaces the own named property in place (keeping its position) or adds it.
void installOrReplace(RealmState& rs, object::Object* o, PropertyKey key, Value v,
                      std::uint8_t attrs);
void installBuiltinsAttrs(RealmState& rs, object::Object* o, std::span<const BuiltinDef> defs,
                          std::uint8_t attrs);
void installValues(RealmState& rs, object::Object* o, std::span<const ValueDef> defs);
void installGettersAttrs(RealmState& rs, object::Object* o, std::span<const GetterDef> defs,
                         std::uint8_t attrs);
// An accessor property with getter and setter functions (either may be null).
void installAccessor(RealmState& rs, object::Object* o, PropertyKey key, object::Object* get,
                     object::Object* set, std::uint8_t attrs);

// An intrinsic object of the class whose prototype is proto, with room for n named slots.
object::Object* newIntrinsic(RealmState& rs, std::uint8_t cls, object::Object* proto,
                             std::uint32_t n);
// A native constructor with `prototype` (attributes 0) and prototype.constructor (methods'
// attributes).
object::Object* newConstructor(RealmState& rs, std::string_view name, int length, NativeFunc call,
                               NativeCtor construct, object::Object* prototype);

// Binds a global as an installer does: attributes 0 on the shared template's builder, methods'
// attributes otherwise. A pending cold binding of that name stops being cold.
void bindGlobal(RealmState& rs, std::string_view name, Value v);

object::Object* installSymbolMethod(RealmState& rs, object::Object* o, object::WellKnown symbol,
                                    std::string_view name, NativeFunc fn, int length,
                                    std::uint8_t attrs);
void installSymbolMethods(RealmState& rs, object::Object* o, std::span<const SymbolMethodDef> defs,
                          std::uint8_t attrs);
// constructor[Symbol.species]: a getter "get [Symbol.species]" returning this (configurable).
object::Object* installSpeciesGetter(RealmState& rs, object::Object* ctor);
// o[Symbol.toStringTag] = tag (configurable only).
void installToStringTag(RealmState& rs, object::Object* o, std::string_view tag);

// OrdinaryCreateFromConstructor: an object of the class whose prototype is newTarget.prototype,
// or the realm's intrinsic `fallback` when that is not an object. Abrupt on a throwing getter.
Value ordinaryCreateFromConstructor(RealmState& rs, Value newTarget,
                                    Value RealmState::Intrinsics::*fallback, std::uint8_t cls);

// ---- realm building ----

enum class RealmMode : std::uint8_t {
  Own,              // private intrinsics
  Shared,           // on the process-wide template
  TemplateBuilder,  // builds the template (its cells are allocated in the shared space)
  GroupBuilder,     // builds a late group over the published shared intrinsics
};
base::Result<std::unique_ptr<Realm>> newRealm(gc::Heap& heap, RealmOptions options, RealmMode mode);

// intrinsics_shared.cpp: a shared realm's intrinsics, roots and global object from the template
// (built on first use); a group builder's start from the published record.
void adoptSharedTemplate(RealmState& rs);
void initGroupBuilder(RealmState& rs);

// Makes every intrinsic object and constructor and the first global bindings, then runs
// installIntrinsics.
void buildIntrinsics(RealmState& rs);
// Runs every installer of installers.def in order; on a realm with its own intrinsics, then makes
// the late globals cold.
void installIntrinsics(RealmState& rs);

// ---- cold globals (builtin_defer.cpp; the table is cold_globals.def) ----

inline constexpr int kColdGlobalCount = 32;
inline constexpr int kFirstLateGlobal = 7;

// Table indices of the late keys other built-ins ensure (checked against cold_globals.def).
inline constexpr int kLateBigInt = 8;
inline constexpr int kLatePromise = 9;
inline constexpr int kLateArrayBuffer = 12;
inline constexpr int kLateTextEncoder = 28;
inline constexpr int kLateEval = 30;
inline constexpr int kLateIntl = 31;

// A binding's value and attributes, as a late group or the shared template made it.
struct ColdCell {
  Value value;
  std::uint8_t attrs = 0;
};

// A binding of that name stops being cold on this realm.
void clearColdGlobal(RealmState& rs, String* name);
// The last step of installIntrinsics on a realm with its own intrinsics: every registered late
// global becomes cold (bound on first use).
void makeLateGlobalsCold(RealmState& rs);
// The table index of a key still pending on this realm, or -1.
int coldGlobalIndex(RealmState& rs, PropertyKey key);
// The key atom of table entry i.
String* coldGlobalKey(int i);
// The index among the late entries (7 to 31) of a key; panics for any other key.
int lateIndex(std::string_view name);
// Registers the late installer of a key (before any realm exists).
void lateGlobal(std::string_view name, void (*installer)(RealmState&));
bool hasLateInstaller(int i);
// Binds entry i on this realm (its group, on a realm with its own intrinsics).
void defineColdGlobal(RealmState& rs, int i);
// The ensure step of other built-ins: binds entry i when it is still pending, after which the
// realm's intrinsics hold the group's objects.
void ensureColdGlobal(RealmState& rs, int i);
// The shared template's or a late group's cell for entry i (intrinsics_shared.cpp).
ColdCell sharedColdCell(RealmState& rs, int i);
// Registers the object model's dispatch for cold globals and key tables (idempotent).
void registerLazyHandlers();

// ---- key tables: namespace objects made one key at a time (Math, Reflect, Atomics) ----

struct KeyCell {
  Value value;
  std::uint8_t attrs;
};

struct KeyDef {
  PropertyKey key;
  String* name = nullptr;  // function entries: the function's name
  Value value;             // value entries
  NativeFunc fn = nullptr;
  int length = 0;
  std::uint8_t attrs = 0;
  // The value on a realm: a new function object for a function entry.
  KeyCell cell(RealmState& rs) const;
};

// Immutable once built; one table serves every realm of the process and must outlive them all
// (keep it in a static).
struct KeyTable {
  std::vector<KeyDef> defs;
};

// Value entries, then function entries (attributes 5), then Symbol.toStringTag = tag
// (configurable only). At most 63 entries.
KeyTable newKeyTable(std::span<const ValueDef> values, std::span<const BuiltinDef> functions,
                     std::string_view tag);
// Gives the object the table's properties: all at once on a builder realm, otherwise one key at
// a time on first lookup (all of them before anything else is done to the object).
void installKeys(RealmState& rs, object::Object* o, const KeyTable& t);

// ---- deferred installs ----

// Runs the installer at the object's first touch (at once on a builder realm). Installers find
// their RealmState with engineState.
void installDeferred(RealmState& rs, object::Object* o, object::LazyInstaller installer);

// The String constructor's behaviours.
base::Result<Value> stringCall(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> stringConstruct(Realm& realm, std::span<const Value> args, Value newTarget);

// The RealmState behind the object model's realm.
RealmState& engineState(object::Realm& realm);

// The installers (defined in their builtin_*.cpp files).
#define INSTALLER(name) void name(RealmState& rs);
#include "zolt/engine/installers.def"
#undef INSTALLER
#define COLD_GLOBAL(name)
#define COLD_GLOBAL_BY(name, installer) void installer(RealmState& rs);
#include "zolt/engine/cold_globals.def"
#undef COLD_GLOBAL
#undef COLD_GLOBAL_BY

}  // namespace zolt::engine
