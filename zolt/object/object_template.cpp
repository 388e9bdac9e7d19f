// Object templates (NewObjectTemplate, NewObjectFrom) and slot lists allocated to size.
#include "zolt/object/object_template.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "zolt/object/object.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/proxy.h"
#include "zolt/object/realm.h"

namespace zolt::object {

void ObjectTemplate::trace(gc::Visitor& v) const {
  v.VisitCell(proto);
  v.VisitCell(shape);
  for (const PropertyKey& k : keys) v.Visit(k.Value());
}

ObjectTemplate* NewObjectTemplate(Realm& realm, Object* proto, std::span<const PropertyKey> keys,
                                  std::span<const std::uint8_t> attrs) {
  if (attrs.size() != keys.size()) fatal("NewObjectTemplate: not one attribute byte per key");
  std::unordered_set<PropertyKey, PropertyKeyHash> seen;
  for (const PropertyKey& k : keys) {
    if (k.IsIndex()) fatal("NewObjectTemplate: an array index as a key");
    if (!seen.insert(k).second) fatal("NewObjectTemplate: a key twice");
  }
  auto t = std::make_unique<ObjectTemplate>();
  t->r = &realm;
  t->proto = proto;
  t->keys.assign(keys.begin(), keys.end());
  t->attrs.reserve(attrs.size());
  for (std::uint8_t a : attrs) t->attrs.push_back(static_cast<std::uint8_t>(a & ~AttrAccessor));
  ObjectTemplate* out = t.get();
  // Rooted from here on: the shapes made below may collect.
  realm.objectTemplates.push_back(std::move(t));
  if (keys.size() <= kMaxTemplateShapeKeys) {
    if (proto != nullptr && !proto->IsShared()) proto->markPrototype();
    Shape* s = realm.rootShapeFor(proto);
    for (std::size_t i = 0; i < keys.size(); i++) s = s->addProperty(realm, keys[i], out->attrs[i]);
    out->shape = s;
  }
  return out;
}

Slotted allocSlotted(Realm& realm, std::uint32_t n) {
  if (n == 0) return {realm.newObject(ClassObject, realm.plainRoot, 0), sizeof(Object)};
  if (n <= 16) {
    const std::uint32_t room = n <= 8 ? n : n <= 12 ? 12 : 16;
    Object* o = realm.newObject(ClassObject, realm.plainRoot, room);
    o->slotCap = n;
    return {o, sizeof(Object) + sizeof(Value) * room};
  }
  Object* o = realm.newObject(ClassObject, realm.plainRoot, 0);
  ValueArray* a = newValueArray(realm.heap(), n);
  o->slotCell = a;
  o->slots = a->data();
  o->slotCap = n;
  return {o, sizeof(Object) + sizeof(ValueArray) + sizeof(Value) * n};
}

Object* NewObjectFrom(Realm& realm, const ObjectTemplate& t, std::span<const Value> values) {
  if (t.r != &realm) fatal("NewObjectFrom: a template of another realm");
  if (values.size() != t.Len()) fatal("NewObjectFrom: not one value per key");
  if (t.shape != nullptr) {
    if (t.proto != nullptr && !t.proto->IsShared()) t.proto->markPrototype();
    const auto n = static_cast<std::uint32_t>(values.size());
    Object* o = allocSlotted(realm, n).object;
    std::copy(values.begin(), values.end(), o->slots);
    o->nslots = n;
    o->shape = t.shape;
    o->cls = ClassObject;
    o->flags = FlagExtensible;
    return o;
  }
  Object* o = realm.NewObjectWithProto(t.proto);
  for (std::size_t i = 0; i < values.size(); i++) {
    o->DefineOwnDataFast(realm, t.keys[i], values[i], t.attrs[i]);
  }
  return o;
}

}  // namespace zolt::object
