// Object literals through a cached shape.
#include "zolt/object/literal.h"

#include <algorithm>

#include "zolt/object/realm.h"

namespace zolt::object {

Object* newLiteral(Realm& realm, Shape* shape, std::span<const Value> values) {
  const auto n = static_cast<std::uint32_t>(values.size());
  // Up to eight values the slots are held inline in one allocation of 2, 4, 6 or 8 slots;
  // NewObjectCap sizes them so.
  Object* o = realm.NewObjectCap(n);
  o->shape = shape;
  std::copy(values.begin(), values.end(), o->slots);
  o->nslots = n;
  return o;
}

Object* objectLitFast(Realm& realm, const ICEntry& entry, std::span<const Value> values) {
  if (entry.shape == nullptr || entry.shape->count != values.size()) return nullptr;
  return newLiteral(realm, entry.shape, values);
}

void objectLitSlow(Realm& realm, ICEntry& entry, std::span<const PropertyKey> keys,
                   std::span<const Value> values, Value& destination) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  Object* o = realm.NewObjectCap(n);
  destination = ObjectValue(o);
  for (std::uint32_t i = 0; i < n; i++) {
    if (!o->IsDictionaryMode() && !o->shape->Lookup(realm, keys[i]).found) {
      o->addNamed(realm, keys[i], values[i], AttrDefault);
    } else {
      (void)o->CreateDataProperty(realm, keys[i], values[i]);
    }
  }
  if (!o->IsDictionaryMode() && !o->shape->owned && o->shape->count == n) entry.shape = o->shape;
}

}  // namespace zolt::object
