// Plain object literals with a fixed run of constant string keys: the first evaluation builds
// the object property by property and remembers its shape in the literal's inline-cache entry;
// later ones allocate the object sized for its values and copy them in under that shape.
#pragma once

#include <cstdint>
#include <span>

#include "zolt/object/key.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;
class Shape;
struct ICEntry;

// A plain object with `shape` (which describes exactly values.size() data properties) and the
// values as its slots, in order.
Object* newLiteral(Realm& realm, Shape* shape, std::span<const Value> values);

// The literal from its cached shape, or null when the entry holds none for this many values.
Object* objectLitFast(Realm& realm, const ICEntry& entry, std::span<const Value> values);

// Builds the literal key by key into `destination` (stored there before the first property is
// added, so the object is reachable throughout) and fills the entry when the object ends on a
// tree shape with exactly keys.size() properties.
void objectLitSlow(Realm& realm, ICEntry& entry, std::span<const PropertyKey> keys,
                   std::span<const Value> values, Value& destination);

}  // namespace zolt::object
