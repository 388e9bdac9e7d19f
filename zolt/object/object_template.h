// Object templates: a key list with its attributes and, for up to 64 keys, the finished shape,
// from which the host makes many objects with the same keys by copying values into pre-shaped
// slots in one allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zolt/gc/cell.h"
#include "zolt/object/key.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;
class Shape;

// Owned by its realm and valid as long as the realm (NewObjectTemplate).
struct ObjectTemplate {
  Realm* r = nullptr;
  Object* proto = nullptr;
  std::vector<PropertyKey> keys;
  std::vector<std::uint8_t> attrs;  // accessor bit cleared
  Shape* shape = nullptr;           // none past kMaxTemplateShapeKeys keys
  std::size_t Len() const { return keys.size(); }
  void trace(gc::Visitor& visitor) const;
};

// Templates with more keys build their objects property by property.
inline constexpr std::size_t kMaxTemplateShapeKeys = 64;

// `attrs` has one attribute byte per key. An index key or a key given twice is a fatal error.
ObjectTemplate* NewObjectTemplate(Realm& realm, Object* proto, std::span<const PropertyKey> keys,
                                  std::span<const std::uint8_t> attrs);
// A new object with the template's keys valued `values`, one per key in order. A template of
// another realm, or another number of values, is a fatal error.
Object* NewObjectFrom(Realm& realm, const ObjectTemplate& t, std::span<const Value> values);

// A plain object (class 0, no shape set) whose slot list has length and capacity n: inline for
// up to 16 slots (exactly n up to 8, then 12 or 16), else a separate list. `bytes` is what the
// allocations took.
struct Slotted {
  Object* object;
  std::size_t bytes;
};
Slotted allocSlotted(Realm& realm, std::uint32_t n);

}  // namespace zolt::object
