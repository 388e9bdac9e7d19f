// Proxy exotic objects: layout, creation and revocation, the nesting guard shared with calls,
// trap lookup, the composed error messages and every trap with its invariant checks. Objects of
// class 24 have no own properties and no prototype of their own: every internal method of the
// object model reaches these operations for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/key.h"
#include "zolt/object/object.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

// Payload kinds of class 24: a callable proxy carries the function kind (so that callability is
// one byte test), a plain proxy its own, a module namespace object the third.
inline constexpr std::uint8_t kPayloadCallableProxy = 1;
inline constexpr std::uint8_t kPayloadProxy = 2;
inline constexpr std::uint8_t kPayloadNamespace = 3;

// The proxy's own state; revoked exactly when `handler` is null.
struct ProxyData : gc::Cell {
  static const gc::CellKind kKind;
  Object* target = nullptr;
  Object* handler = nullptr;
  bool ctor = false;
};

// A new proxy: callable when the target is, constructible when `constructor` says the target
// is (for a callable-proxy target its own flag is used instead).
Object* NewProxy(Realm& realm, Object* target, Object* handler, bool constructor);
// The proxy's state, or null for any other object (module namespaces included).
ProxyData* ProxyDataOf(const Object* o);
inline bool IsProxy(const Object* o) {
  return o->cls == ClassProxy && (o->pkind == kPayloadProxy || o->pkind == kPayloadCallableProxy);
}
// A module namespace object (a proxy-class object answered without traps).
inline bool IsNamespace(const Object* o) {
  return o->cls == ClassProxy && o->pkind == kPayloadNamespace;
}
bool IsRevokedProxy(const Object* o);
// Clears target and handler (the revoke function of a revocable proxy).
void RevokeProxy(Object* o);

// The nesting guard: RangeError "Maximum call stack size exceeded" at the shared call depth limit
// or when the native stack runs low; otherwise counts one level until ProxyLeave.
base::Status ProxyEnter(Realm& realm);
void ProxyLeave(Realm& realm);

// The TypeError "'<trap>' on proxy: <text>" with the text's %s filled from args.
base::Error ProxyError(Realm& realm, std::string_view trap, std::string_view text,
                       std::initializer_list<std::string_view> args = {});
// The error of a throwing define, delete or set that got false: the proxy form for proxies,
// the caller's ordinary message for any other object.
base::Error FalsishError(Realm& realm, Object* o, std::string_view trap, PropertyKey key,
                         std::string_view ordinary, std::initializer_list<std::string_view> args);

// The object-level traps.
base::Result<Object*> ProxyGetPrototypeOf(Realm& realm, Object* proxy);
base::Result<bool> ProxySetPrototypeOf(Realm& realm, Object* proxy, Object* proto);
base::Result<bool> ProxyIsExtensible(Realm& realm, Object* proxy);
base::Result<bool> ProxyPreventExtensions(Realm& realm, Object* proxy);
// [[Call]] and [[Construct]]; the callers have checked callability, constructibility and the
// call depth.
base::Result<Value> ProxyCall(Realm& realm, Object* proxy, Value thisValue,
                              std::span<const Value> args);
base::Result<Value> ProxyConstruct(Realm& realm, Object* proxy, std::span<const Value> args,
                                   Value newTarget);

// The property-level traps.
struct FoundDescriptor {
  PropertyDescriptor desc;
  bool found = false;
};
base::Result<FoundDescriptor> ProxyGetOwnProperty(Realm& realm, Object* proxy, PropertyKey key);
base::Result<bool> ProxyDefineOwnProperty(Realm& realm, Object* proxy, PropertyKey key,
                                          const PropertyDescriptor& desc);
base::Result<bool> ProxyHas(Realm& realm, Object* proxy, PropertyKey key);
base::Result<Value> ProxyGet(Realm& realm, Object* proxy, PropertyKey key, Value receiver);
// The continuation of a prototype-chain lookup that reached a proxy.
base::Result<Object::LookupResult> ProxyLookup(Realm& realm, Object* proxy, PropertyKey key,
                                               Value receiver);
base::Result<bool> ProxySet(Realm& realm, Object* proxy, PropertyKey key, Value value,
                            Value receiver);
base::Result<bool> ProxyDelete(Realm& realm, Object* proxy, PropertyKey key);
base::Status ProxyOwnKeys(Realm& realm, Object* proxy, KeyList& out);

// A hash of keys consistent with their equality (both words).
struct PropertyKeyHash {
  std::size_t operator()(PropertyKey k) const {
    const Value v = k.Value();
    return std::hash<const void*>()(v.ptr) ^ static_cast<std::size_t>(v.bits * 0x9E3779B97F4A7C15ull);
  }
};

// Helpers of the traps, for their callers and tests.
void CompletePropertyDescriptor(PropertyDescriptor& d);
// CreateListFromArrayLike restricted to property keys (the ownKeys trap's result).
base::Status ProxyKeyList(Realm& realm, Value v, KeyList& out);
base::Result<bool> HasDuplicateKey(Realm& realm, const KeyList& keys);
// A descriptor as an object: complete ones with all four fields, partial ones with only theirs.
Object* FromPartialDescriptor(Realm& realm, const PropertyDescriptor& d);
// ToPropertyDescriptor of a trap's result.
base::Result<PropertyDescriptor> ToPropertyDescriptor(Realm& realm, Value v);
// The key as a script value: the symbol, or the string form.
Value KeyValue(Realm& realm, PropertyKey key);

}  // namespace zolt::object
