// The host side of arrays: creation from host values, the length, the live element list and
// appends and length changes with a script's semantics.
#include "zolt/engine/builtin_array.h"
#include "zolt/engine/engine.h"

namespace zolt::engine {

using object::Object;

namespace {

Object* arrayOf(Value v) {
  Object* o = asObject(v);
  return o != nullptr && o->IsArray() ? o : nullptr;
}

}  // namespace

base::Result<Value> NewArray(Realm& realm, std::span<const Value> values) {
  RealmState& rs = stateOf(realm);
  if (values.size() > 4294967295u)
    return std::unexpected(RangeError(realm, "Invalid array length"));
  return object::ObjectValue(newArrayCopy(rs, values));
}

Value NewArrayLen(Realm& realm, std::uint32_t length) {
  auto a = arrayCreate(stateOf(realm), length);
  return a ? object::ObjectValue(*a) : object::Undefined();
}

Value NewArrayCap(Realm& realm, std::uint32_t capacity) {
  return object::ObjectValue(stateOf(realm).obj->NewArray(capacity == 0 ? 4 : capacity));
}

std::uint32_t ArrayLength(Value v) {
  const Object* a = arrayOf(v);
  return a != nullptr ? a->aux : 0;
}

std::span<Value> Elements(Value v) {
  Object* o = asObject(v);
  object::ElemStore* es = o != nullptr ? o->elements() : nullptr;
  if (es == nullptr || es->n == 0) return {};
  return {es->p, es->n};
}

bool IsDenseArray(Value v) {
  Object* a = arrayOf(v);
  if (a == nullptr || a->hasSparse()) return false;
  const object::ElemStore* es = a->elements();
  const std::uint32_t n = es != nullptr ? es->n : 0;
  if (n != a->aux) return false;
  for (std::uint32_t i = 0; i < n; i++) {
    if (object::IsHole(es->p[i])) return false;
  }
  return true;
}

bool Push(Realm& realm, Value array, std::span<const Value> values) {
  RealmState& rs = stateOf(realm);
  Object* a = arrayOf(array);
  if (a == nullptr || (a->bits & object::BitLengthReadOnly) != 0 || !a->IsExtensible() ||
      a->IsShared() || values.size() > 4294967295u - a->aux) {
    return false;
  }
  if (values.empty() || appendValues(rs, a, values)) return true;
  for (const Value& v : values) a->addIndex(*rs.obj, a->aux, v, object::AttrDefault);
  return true;
}

base::Result<bool> SetLength(Realm& realm, Value array, std::uint32_t length) {
  RealmState& rs = stateOf(realm);
  Object* a = arrayOf(array);
  if (a == nullptr) return false;
  return a->Set(*rs.obj, rs.obj->lengthKey(), object::NumberValue(length), array);
}

}  // namespace zolt::engine
