// Arguments objects: the unmapped form, the mapped form of sloppy functions whose indexed
// entries alias the parameters' environment cells (lazily, by identity, or through an explicit
// map), and how definitions, deletions, writes and freezing end the aliasing.
#pragma once

#include <cstdint>
#include <span>

#include "zolt/gc/cell.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/object.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

// Payload kinds of mapped arguments objects.
inline constexpr std::uint8_t kPayloadArgumentsMap = 21;  // explicit: an ArgumentsMap cell
inline constexpr std::uint8_t kPayloadArgumentsEnv = 22;  // lazy: the environment itself

// The layout every environment record shares with the interpreter's: a header (parent, cell
// count) followed by its cells.
struct EnvRecord : gc::Cell {
  gc::Cell* parent;
  std::uint32_t n;
  Value slots[1];
};

// The explicit mapping: per mapped index the environment cell it aliases, or -1.
struct ArgumentsMap : gc::Cell {
  static const gc::CellKind kKind;
  EnvRecord* env;
  std::uint32_t n;
  std::int32_t* slots() { return reinterpret_cast<std::int32_t*>(this + 1); }
};

// The realm's shapes of unmapped and mapped arguments objects ("length", Symbol.iterator,
// "callee"), built on first use.
Shape* ArgumentsShape(Realm& realm);
Shape* MappedArgumentsShape(Realm& realm);

// A new unmapped arguments object holding the values (inline up to four).
Object* NewArguments(Realm& realm, std::span<const Value> args);

// Makes an unmapped arguments object the mapped one of a sloppy function with simple
// parameters, once its frame has filled the environment: `layout` names the register of each
// environment cell (0xFFFF none), `numParams` the parameter count, `callee` the running function.
// The lazy form aliases index i to cell i for every index below the smaller of the two counts.
void MapArguments(Realm& realm, Object* args, std::span<const std::uint16_t> layout,
                  std::uint32_t numParams, EnvRecord* env, Object* callee, bool lazy);

// Whether the object is an arguments object that still aliases some index.
inline bool IsMappedArguments(const Object* o) {
  return o->cls == ClassArguments &&
         (o->pkind == kPayloadArgumentsMap || o->pkind == kPayloadArgumentsEnv);
}

// The current value of a mapped index of an explicitly mapped object (not ok otherwise).
struct MappedValue {
  Value value;
  bool ok;
};
MappedValue ArgumentsMappedValue(Object* o, std::uint32_t index);

// Turns the lazy mapping into an explicit one.
void MapLazyArguments(Realm& realm, Object* o);

// The mapped arguments object's [[DefineOwnProperty]] for an index key.
bool ArgumentsDefine(Realm& realm, Object* o, std::uint32_t index, const PropertyDescriptor& desc);

// The lazy form's write of dense element `index`: the aliased cell follows.
void ArgumentsWriteThrough(Object* o, std::uint32_t index, Value v);

// The removal of an index ends its aliasing.
void ArgumentsUnmap(Object* o, std::uint32_t index);

// Ends every aliasing, keeping the current values (run before the object is frozen).
void FreezeArguments(Object* o);

}  // namespace zolt::object
