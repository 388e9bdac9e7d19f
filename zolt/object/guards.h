// Guard records over intrinsic objects: a built-in's fast path stays valid while the guarded
// object keeps the shape (and, for a value guard, the slot value) it had when the guard last
// held. Re-arming looks the property up again and records the new shape.
#pragma once

#include <cstdint>

#include "zolt/gc/cell.h"
#include "zolt/object/key.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;
class Shape;

// The guarded object still holds `want` as its own value of `key`. A `want` that is an accessor
// pair (tag 5) means the property must be an accessor with exactly that pair.
struct ProtoGuard {
  Object* obj = nullptr;
  PropertyKey key{Hole()};
  Value want = Undefined();
  Shape* shape = nullptr;
  std::uint32_t slot = 0;

  bool rearm(Realm& realm);
  bool holds(Realm& realm);
};

// The guarded object still lacks an own `key`.
struct AbsentGuard {
  Object* obj = nullptr;
  PropertyKey key{Hole()};
  Shape* shape = nullptr;

  bool rearm(Realm& realm);
  bool holds(Realm& realm);
};

// Guard indices of the species and concat-spreading assumptions (entries 0 to 3 of protoGuards
// belong to the promise and iteration fast paths).
inline constexpr int kGuardArrayConstructor = 4;
inline constexpr int kGuardArraySpecies = 5;
inline constexpr int kGuardRegExpSpecies = 6;
inline constexpr int kAbsentArrayProtoSpreadable = 0;
inline constexpr int kAbsentObjectProtoSpreadable = 1;

// The realm's guards and the intrinsics they and the species lookups compare against; set by
// the built-ins when the realm's intrinsics are installed.
struct IntrinsicGuards {
  ProtoGuard protoGuards[7];
  AbsentGuard absentGuards[2];
  Object* arrayPrototype = nullptr;
  Object* arrayConstructor = nullptr;
  Object* regexpConstructor = nullptr;
  Object* functionPrototype = nullptr;
  // The realm's own Function.prototype[Symbol.hasInstance], made at start-up.
  Object* hasInstanceBuiltin = nullptr;
  // The key of the sentinel dictionary shape of host-backed objects not yet materialised (a
  // hole while the host interface has none).
  PropertyKey hostMarker{Hole()};
  // The realm runs on the shared, frozen intrinsics: the guarded assumptions hold for good.
  bool sharedIntrinsics = false;

  void trace(gc::Visitor& visitor) const;
};

}  // namespace zolt::object
