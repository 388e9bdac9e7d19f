// The parts of lazy host values that the change check and the JSON writer share with the
// materialisation (package zolt/engine only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zolt/engine/host_lazy.h"
#include "zolt/gc/cell.h"

namespace zolt::engine {

// The payload of a host-backed object: the reference to its host map or list (the object's
// payload kind says which of the six), kept for the object's life.
struct HostSource : gc::Cell {
  static const gc::CellKind kKind;
  std::shared_ptr<const void> src;
};

// The host kind of a boxed value's type, 0 for any other type.
std::uint8_t hostKindOf(const base::TypeDesc* t);
bool hostKindIsList(std::uint8_t kind);
// Entries of a map or elements of a list (0 when absent).
std::size_t hostSize(std::uint8_t kind, const void* src);
// The shared_ptr<const T> stored at p, for kind's T.
std::shared_ptr<const void> hostErase(std::uint8_t kind, const void* p);
HostSource* hostSourceOf(const object::Object* o);

// A host container as a script value: absent maps null, absent or empty lists [], empty maps {},
// any other a lazy host-backed object or array.
Value hostWrap(RealmState& rs, std::uint8_t kind, std::shared_ptr<const void> src);
Value hostMapValue(RealmState& rs, const std::shared_ptr<const HostAnyMap>& m);
// One value found inside a lazy container.
base::Result<Value> hostChild(RealmState& rs, const base::Dynamic& d);

}  // namespace zolt::engine
