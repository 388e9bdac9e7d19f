// Proxy and Reflect. The proxies themselves, their traps and invariant checks belong to the
// object model; this file creates and revokes them and exposes every object's internal methods
// to scripts through the Reflect functions.
#include "zolt/engine/builtin_reflect.h"

#include "zolt/engine/builtin_object.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/proxy.h"
#include "zolt/object/realm_ops.h"

namespace zolt::engine {

using object::Object;

namespace {

base::Error typeErrorOf(Realm& realm, const char* format, std::string_view arg) {
  return om(realm).NewError(object::KindTypeError, format, {arg});
}

// The first argument as the target object of a Reflect function.
base::Result<Object*> reflectTarget(Realm& realm, std::span<const Value> args, const char* name) {
  Object* o = asObject(object::Arg(args, 0));
  if (o == nullptr) return std::unexpected(typeErrorOf(realm, "Reflect.%s called on non-object", name));
  return o;
}

struct TargetKey {
  Object* target;
  PropertyKey key;
};

// The target check comes first: a primitive target never runs the key's conversion.
base::Result<TargetKey> reflectTargetKey(Realm& realm, std::span<const Value> args, const char* name) {
  auto o = reflectTarget(realm, args, name);
  if (!o) return std::unexpected(o.error());
  auto key = object::ToPropertyKey(om(realm), object::Arg(args, 1));
  if (!key) return std::unexpected(key.error());
  return TargetKey{*o, *key};
}

template <typename T>
base::Result<Value> boolResult(const base::Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return object::Bool(*r);
}

base::Result<Value> reflectApply(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value target = object::Arg(args, 0);
  if (!object::IsCallableValue(target)) {
    return std::unexpected(typeErrorOf(realm, "Reflect.apply target %s is not a function", DisplayString(target)));
  }
  gc::RootedVector<Value> list(rs.heap);
  if (auto st = object::CreateListFromArrayLike(om(realm), object::Arg(args, 2), list); !st) {
    return std::unexpected(st.error());
  }
  const Value r = rs.callValue(target, object::Arg(args, 1), std::span<const Value>(list.data(), list.size()));
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

base::Result<Value> reflectConstruct(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value target = object::Arg(args, 0);
  if (!isConstructor(target)) {
    return std::unexpected(
        typeErrorOf(realm, "Reflect.construct target %s is not a constructor", DisplayString(target)));
  }
  Value newTarget = target;
  if (args.size() >= 3) {
    newTarget = args[2];
    if (!isConstructor(newTarget)) {
      return std::unexpected(
          typeErrorOf(realm, "Reflect.construct newTarget %s is not a constructor", DisplayString(newTarget)));
    }
  }
  gc::RootedVector<Value> list(rs.heap);
  if (auto st = object::CreateListFromArrayLike(om(realm), object::Arg(args, 1), list); !st) {
    return std::unexpected(st.error());
  }
  const Value r = rs.construct(target, std::span<const Value>(list.data(), list.size()), newTarget);
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

base::Result<Value> reflectDefineProperty(Realm& realm, Value, std::span<const Value> args) {
  auto tk = reflectTargetKey(realm, args, "defineProperty");
  if (!tk) return std::unexpected(tk.error());
  auto desc = toPropertyDescriptor(realm, object::Arg(args, 2));
  if (!desc) return std::unexpected(desc.error());
  Object* o = tk->target;
  if (o->IsShared()) {
    // A shared intrinsic is never written: answer whether the definition would be accepted.
    object::PropertyDescriptor current;
    const bool found = o->GetOwnProperty(om(realm), tk->key, current);
    return object::Bool(object::ValidateAndApplyPropertyDescriptor(
        om(realm), nullptr, tk->key, o->IsExtensible(), found ? &current : nullptr, *desc));
  }
  return boolResult(o->DefineOwnProperty(om(realm), tk->key, *desc));
}

base::Result<Value> reflectDeleteProperty(Realm& realm, Value, std::span<const Value> args) {
  auto tk = reflectTargetKey(realm, args, "deleteProperty");
  if (!tk) return std::unexpected(tk.error());
  return boolResult(object::deleteProperty(om(realm), tk->target, tk->key));
}

base::Result<Value> reflectGet(Realm& realm, Value, std::span<const Value> args) {
  auto tk = reflectTargetKey(realm, args, "get");
  if (!tk) return std::unexpected(tk.error());
  const Value receiver = args.size() >= 3 ? args[2] : tk->target->AsValue();
  return tk->target->Get(om(realm), tk->key, receiver);
}

base::Result<Value> reflectGetOwnPropertyDescriptor(Realm& realm, Value, std::span<const Value> args) {
  auto tk = reflectTargetKey(realm, args, "getOwnPropertyDescriptor");
  if (!tk) return std::unexpected(tk.error());
  auto r = object::getOwnProperty(om(realm), tk->target, tk->key);
  if (!r) return std::unexpected(r.error());
  if (!r->found) return object::Undefined();
  return FromPropertyDescriptor(realm, r->desc);
}

base::Result<Value> reflectGetPrototypeOf(Realm& realm, Value, std::span<const Value> args) {
  auto o = reflectTarget(realm, args, "getPrototypeOf");
  if (!o) return std::unexpected(o.error());
  auto p = object::PrototypeOf(om(realm), *o);
  if (!p) return std::unexpected(p.error());
  return *p != nullptr ? (*p)->AsValue() : object::Null();
}

base::Result<Value> reflectHas(Realm& realm, Value, std::span<const Value> args) {
  auto tk = reflectTargetKey(realm, args, "has");
  if (!tk) return std::unexpected(tk.error());
  return boolResult(object::hasProperty(om(realm), tk->target, tk->key));
}

base::Result<Value> reflectIsExtensible(Realm& realm, Value, std::span<const Value> args) {
  auto o = reflectTarget(realm, args, "isExtensible");
  if (!o) return std::unexpected(o.error());
  return boolResult(object::isExtensible(om(realm), *o));
}

base::Result<Value> reflectOwnKeys(Realm& realm, Value, std::span<const Value> args) {
  auto o = reflectTarget(realm, args, "ownKeys");
  if (!o) return std::unexpected(o.error());
  object::KeyList keys(om(realm).heap());
  if (auto st = object::ownPropertyKeys(om(realm), *o, keys); !st) return std::unexpected(st.error());
  gc::RootedVector<Value> values(om(realm).heap());
  values.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto st = interruptAt(realm, i); !st) return std::unexpected(st.error());
    values.push_back(object::KeyValue(om(realm), keys[i]));
  }
  return newArrayOf(realm, std::span<const Value>(values.data(), values.size()));
}

base::Result<Value> reflectPreventExtensions(Realm& realm, Value, std::span<const Value> args) {
  auto o = reflectTarget(realm, args, "preventExtensions");
  if (!o) return std::unexpected(o.error());
  return boolResult(object::preventExtensions(om(realm), *o));
}

base::Result<Value> reflectSet(Realm& realm, Value, std::span<const Value> args) {
  auto tk = reflectTargetKey(realm, args, "set");
  if (!tk) return std::unexpected(tk.error());
  const Value receiver = args.size() >= 4 ? args[3] : tk->target->AsValue();
  return boolResult(tk->target->Set(om(realm), tk->key, object::Arg(args, 2), receiver));
}

base::Result<Value> reflectSetPrototypeOf(Realm& realm, Value, std::span<const Value> args) {
  auto o = reflectTarget(realm, args, "setPrototypeOf");
  if (!o) return std::unexpected(o.error());
  auto proto = protoArgument(realm, object::Arg(args, 1));
  if (!proto) return std::unexpected(proto.error());
  return boolResult(object::setPrototypeOf(om(realm), *o, *proto));
}

// ---- Proxy ----

base::Result<Value> proxyConstruct(Realm& realm, std::span<const Value> args, Value) {
  return proxyCreate(realm, object::Arg(args, 0), object::Arg(args, 1));
}

// The revoke function of Proxy.revocable; its data slot holds the proxy until the first call.
base::Result<Value> proxyRevoke(Realm& realm, Value, std::span<const Value>) {
  Value& slot = nativeDataSlot(realm.state());
  if (Object* p = asObject(slot)) {
    slot = object::Undefined();
    object::RevokeProxy(p);
  }
  return object::Undefined();
}

base::Result<Value> proxyRevocable(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto p = proxyCreate(realm, object::Arg(args, 0), object::Arg(args, 1));
  if (!p) return p;
  gc::Rooted<Value> proxy(rs.heap, *p);
  Object* revoke = newNativeDataFunction(rs, object::EmptyString(), 0, &proxyRevoke, *p);
  gc::Rooted<Object*> keep(rs.heap, revoke);
  Object* result = rs.obj->NewObject();
  result->addNamed(*rs.obj, builtinKey("proxy"), proxy.Get(), object::AttrDefault);
  result->addNamed(*rs.obj, builtinKey("revoke"), revoke->AsValue(), object::AttrDefault);
  return result->AsValue();
}

}  // namespace

base::Result<Value> proxyCreate(Realm& realm, Value target, Value handler) {
  Object* t = asObject(target);
  Object* h = asObject(handler);
  if (t == nullptr || h == nullptr) {
    return std::unexpected(TypeError(realm, "Cannot create proxy with a non-object as target or handler"));
  }
  return object::NewProxy(om(realm), t, h, isConstructor(target))->AsValue();
}

void defineGlobalBinding(RealmState& rs, std::string_view name, Value v) {
  reserveSlots(rs, rs.global(), 1);
  rs.global()->DefineOwnDataFast(*rs.obj, builtinKey(name), v, rs.buildingShared ? kAttrNone : kAttrMethod);
}

void installReflect(RealmState& rs) {
  static constexpr BuiltinDef kFunctions[] = {
      {"apply", &reflectApply, 3},
      {"construct", &reflectConstruct, 2},
      {"defineProperty", &reflectDefineProperty, 3},
      {"deleteProperty", &reflectDeleteProperty, 2},
      {"get", &reflectGet, 2},
      {"getOwnPropertyDescriptor", &reflectGetOwnPropertyDescriptor, 2},
      {"getPrototypeOf", &reflectGetPrototypeOf, 1},
      {"has", &reflectHas, 2},
      {"isExtensible", &reflectIsExtensible, 1},
      {"ownKeys", &reflectOwnKeys, 1},
      {"preventExtensions", &reflectPreventExtensions, 1},
      {"set", &reflectSet, 3},
      {"setPrototypeOf", &reflectSetPrototypeOf, 2},
  };
  static const KeyTable table = newKeyTable({}, kFunctions, "Reflect");
  Object* reflect = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 0);
  installKeys(rs, reflect, table);
  defineGlobalBinding(rs, "Reflect", reflect->AsValue());
}

void installProxyGlobal(RealmState& rs) {
  Object* ctor = newNativeCtorObject(rs, builtinAtom("Proxy"), 2, nullptr, &proxyConstruct);
  static constexpr BuiltinDef kStatics[] = {{"revocable", &proxyRevocable, 2}};
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  bindGlobal(rs, "Proxy", ctor->AsValue());
}

}  // namespace zolt::engine
