// The legacy parts of Object.prototype: the __proto__ accessor and __defineGetter__,
// __defineSetter__, __lookupGetter__ and __lookupSetter__.
#include "zolt/engine/builtin_object.h"
#include "zolt/object/convert.h"
#include "zolt/object/realm_ops.h"

namespace zolt::engine {

using object::Object;
using object::PropertyDescriptor;

namespace {

base::Result<Value> defineAccessor(Realm& realm, Value self, std::span<const Value> args,
                                   bool setter) {
  auto o = object::ToObject(om(realm), self);
  if (!o) return std::unexpected(o.error());
  const Value fn = object::Arg(args, 1);
  if (!object::IsCallableValue(fn)) {
    return std::unexpected(TypeError(realm, setter ? "Object.prototype.__defineSetter__: Expecting function"
                                                   : "Object.prototype.__defineGetter__: Expecting function"));
  }
  PropertyDescriptor d;
  if (setter) {
    d.SetSet(fn);
  } else {
    d.SetGet(fn);
  }
  d.SetEnumerable(true);
  d.SetConfigurable(true);
  auto key = object::ToPropertyKey(om(realm), object::Arg(args, 0));
  if (!key) return std::unexpected(key.error());
  if (auto st = (*o)->DefinePropertyOrThrow(om(realm), *key, d); !st) {
    return std::unexpected(st.error());
  }
  return object::Undefined();
}

base::Result<Value> lookupAccessor(Realm& realm, Value self, std::span<const Value> args,
                                   bool setter) {
  auto obj = object::ToObject(om(realm), self);
  if (!obj) return std::unexpected(obj.error());
  auto key = object::ToPropertyKey(om(realm), object::Arg(args, 0));
  if (!key) return std::unexpected(key.error());
  Object* o = *obj;
  for (std::uint64_t i = 0; o != nullptr; ++i) {
    if (auto st = interruptAt(realm, i); !st) return std::unexpected(st.error());
    PropertyDescriptor d;
    auto found = getOwnProperty(realm, o, *key, d);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      if (!d.IsAccessorDescriptor()) return object::Undefined();
      return setter ? d.Set : d.Get;
    }
    auto p = getPrototypeOf(realm, o);
    if (!p) return std::unexpected(p.error());
    o = *p;
  }
  return object::Undefined();
}

}  // namespace

base::Result<Value> objectProtoGetProto(Realm& realm, Value self, std::span<const Value>) {
  auto o = object::ToObject(om(realm), self);
  if (!o) return std::unexpected(o.error());
  auto p = getPrototypeOf(realm, *o);
  if (!p) return std::unexpected(p.error());
  return *p != nullptr ? (*p)->AsValue() : object::Null();
}

base::Result<Value> objectProtoSetProto(Realm& realm, Value self, std::span<const Value> args) {
  if (object::IsNullish(self)) {
    return std::unexpected(
        TypeError(realm, "Object.prototype.__proto__ called on null or undefined"));
  }
  const Value proto = object::Arg(args, 0);
  Object* o = asObject(self);
  if (o == nullptr || !(object::IsObject(proto) || object::IsNull(proto))) {
    return object::Undefined();
  }
  auto ok = object::setPrototypeOf(om(realm), o, asObject(proto));
  if (!ok) return std::unexpected(setPrototypeError(realm, o, ok.error()));
  if (!*ok) return std::unexpected(setPrototypeError(realm, o, {}));
  return object::Undefined();
}

base::Result<Value> protoDefineGetter(Realm& realm, Value self, std::span<const Value> args) {
  return defineAccessor(realm, self, args, false);
}

base::Result<Value> protoDefineSetter(Realm& realm, Value self, std::span<const Value> args) {
  return defineAccessor(realm, self, args, true);
}

base::Result<Value> protoLookupGetter(Realm& realm, Value self, std::span<const Value> args) {
  return lookupAccessor(realm, self, args, false);
}

base::Result<Value> protoLookupSetter(Realm& realm, Value self, std::span<const Value> args) {
  return lookupAccessor(realm, self, args, true);
}

}  // namespace zolt::engine
