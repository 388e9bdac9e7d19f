// Proxy objects: creation, revocation, the nesting guard, trap lookup, error composition and the
// traps with their invariant checks in the language's order (each check may run the target's
// own traps, so the order is observable).
#include "zolt/object/proxy.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_set>
#include <vector>

#include "zolt/object/convert.h"
#include "zolt/object/convert_internal.h"
#include "zolt/object/module_namespace.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/operators.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"
#include "zolt/object/realm_ops.h"

namespace zolt::object {
namespace {

void traceProxyData(void* cell, gc::Visitor& v) {
  auto* pd = static_cast<ProxyData*>(cell);
  v.VisitCell(pd->target);
  v.VisitCell(pd->handler);
}

void* payloadOf(const Object* o) {
  ObjectExt* e = o->Ext();
  return e != nullptr ? e->payload : o->ext;
}

// The one shape of every proxy: no properties, no prototype.
Shape* exoticShape(Realm& realm) { return realm.nullProtoRoot; }

// Runs the guard's leave on every way out of a trap operation.
struct ProxyScope {
  explicit ProxyScope(Realm& r) : realm(r) {}
  ~ProxyScope() { ProxyLeave(realm); }
  Realm& realm;
};

std::string fill(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'v')) {
      if (next != args.end()) out.append(*next++);
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

struct Trap {
  Object* target;
  Object* handler;
  Value trap;  // undefined when the handler has none
};

// The trap names as keys: process-wide atoms, pinned, made once.
PropertyKey trapKey(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "getPrototypeOf", "setPrototypeOf", "isExtensible", "preventExtensions",
      "getOwnPropertyDescriptor", "defineProperty", "has", "get", "set", "deleteProperty",
      "ownKeys", "apply", "construct"};
  static const std::vector<PropertyKey> kKeys = [] {
    std::vector<PropertyKey> keys;
    for (std::string_view n : kNames) keys.push_back(StringKey(processAtom(n)));
    return keys;
  }();
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == name) return kKeys[i];
  }
  std::fprintf(stderr, "engine: unknown proxy trap %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

// Trap lookup: the revoked check, then GetMethod on the handler.
base::Result<Trap> proxyTrap(Realm& realm, const Object* proxy, std::string_view name) {
  ProxyData* pd = ProxyDataOf(proxy);
  if (pd->handler == nullptr) {
    return std::unexpected(realm.NewError(
        KindTypeError, "Cannot perform '%s' on a proxy that has been revoked", {name}));
  }
  Object* target = pd->target;
  Object* handler = pd->handler;
  auto m = GetMethod(realm, handler->AsValue(), trapKey(name));
  if (!m) return std::unexpected(m.error());
  return Trap{target, handler, *m};
}

base::Result<Value> callTrap(Realm& realm, const Trap& t, std::span<const Value> args) {
  return realm.Call(t.trap, t.handler->AsValue(), args);
}

// A new Array holding a copy of the arguments.
Object* argumentArray(Realm& realm, std::span<const Value> args) {
  Object* a = realm.NewArray(static_cast<std::uint32_t>(args.size()));
  for (std::size_t i = 0; i < args.size(); ++i) {
    a->addIndex(realm, static_cast<std::uint32_t>(i), args[i], AttrDefault);
  }
  return a;
}

// Whether a definition would be allowed, without applying it.
bool compatible(Realm& realm, PropertyKey key, bool extensible, const FoundDescriptor& current,
                const PropertyDescriptor& desc) {
  return ValidateAndApplyPropertyDescriptor(realm, nullptr, key, extensible,
                                            current.found ? &current.desc : nullptr, desc);
}

}  // namespace

const gc::CellKind ProxyData::kKind = {"proxy data", traceProxyData, nullptr, sizeof(ProxyData),
                                       gc::Category::kObject};

// --- creation and state ---

Object* NewProxy(Realm& realm, Object* target, Object* handler, bool constructor) {
  const bool callable = IsCallable(target);
  if (callable && target->cls == ClassProxy) constructor = ProxyDataOf(target)->ctor;
  auto* pd = static_cast<ProxyData*>(allocObjectCell(realm.heap(), ProxyData::kKind,
                                                     sizeof(ProxyData)));
  ::new (pd) ProxyData;
  gc::CellAccess::SetKind(pd, &ProxyData::kKind);
  pd->target = target;
  pd->handler = handler;
  pd->ctor = callable && constructor;
  Object* o = realm.newObject(ClassProxy, exoticShape(realm), 0);
  o->flags = 0;
  o->ext = pd;
  o->pkind = callable ? kPayloadCallableProxy : kPayloadProxy;
  return o;
}

ProxyData* ProxyDataOf(const Object* o) {
  if (!IsProxy(o)) return nullptr;
  return static_cast<ProxyData*>(payloadOf(o));
}

bool IsRevokedProxy(const Object* o) {
  const ProxyData* pd = ProxyDataOf(o);
  return pd != nullptr && pd->handler == nullptr;
}

void RevokeProxy(Object* o) {
  if (ProxyData* pd = ProxyDataOf(o)) {
    pd->target = nullptr;
    pd->handler = nullptr;
  }
}

base::Status ProxyEnter(Realm& realm) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (realm.callDepth >= kMaxCallDepth || here <= realm.stackFloor) {
    return std::unexpected(realm.NewError(KindRangeError, "Maximum call stack size exceeded"));
  }
  ++realm.callDepth;
  return {};
}

void ProxyLeave(Realm& realm) { --realm.callDepth; }

base::Error ProxyError(Realm& realm, std::string_view trap, std::string_view text,
                       std::initializer_list<std::string_view> args) {
  std::string msg = "'" + std::string(trap) + "' on proxy: " + fill(text, args);
  return realm.NewError(KindTypeError, msg);
}

base::Error FalsishError(Realm& realm, Object* o, std::string_view trap, PropertyKey key,
                         std::string_view ordinary, std::initializer_list<std::string_view> args) {
  if (IsProxy(o)) {
    return ProxyError(realm, trap, "trap returned falsish for property '%s'", {key.HostString()});
  }
  return realm.NewError(KindTypeError, fill(ordinary, args));
}

Value KeyValue(Realm& realm, PropertyKey key) {
  if (key.IsSymbol()) return key.Value();
  return StringValue(realm.names().ToJSString(key));
}

// --- object-level traps ---

base::Result<Object*> ProxyGetPrototypeOf(Realm& realm, Object* proxy) {
  if (IsNamespace(proxy)) return nullptr;
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "getPrototypeOf");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return PrototypeOf(realm, t->target);
  const Value args[1] = {t->target->AsValue()};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (!IsObject(*r) && !IsNull(*r)) {
    return std::unexpected(
        ProxyError(realm, "getPrototypeOf", "trap returned neither object nor null"));
  }
  Object* result = IsNull(*r) ? nullptr : AsObjectPtr(*r);
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  if (*ext) return result;
  auto actual = PrototypeOf(realm, t->target);
  if (!actual) return std::unexpected(actual.error());
  if (*actual != result) {
    return std::unexpected(ProxyError(
        realm, "getPrototypeOf",
        "proxy target is non-extensible but the trap did not return its actual prototype"));
  }
  return result;
}

base::Result<bool> ProxySetPrototypeOf(Realm& realm, Object* proxy, Object* proto) {
  if (IsNamespace(proxy)) return proto == nullptr;
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "setPrototypeOf");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return setPrototypeOf(realm, t->target, proto);
  const Value args[2] = {t->target->AsValue(), proto != nullptr ? proto->AsValue() : Null()};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (!ToBoolean(*r)) return false;
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  if (*ext) return true;
  auto actual = PrototypeOf(realm, t->target);
  if (!actual) return std::unexpected(actual.error());
  if (*actual != proto) {
    return std::unexpected(ProxyError(
        realm, "setPrototypeOf",
        "trap returned truish for setting a new prototype on the non-extensible proxy target"));
  }
  return true;
}

base::Result<bool> ProxyIsExtensible(Realm& realm, Object* proxy) {
  if (IsNamespace(proxy)) return false;
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "isExtensible");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return isExtensible(realm, t->target);
  const Value args[1] = {t->target->AsValue()};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  if (ToBoolean(*r) != *ext) {
    return std::unexpected(ProxyError(
        realm, "isExtensible",
        "trap result does not reflect extensibility of proxy target (which is '%v')",
        {*ext ? "true" : "false"}));
  }
  return *ext;
}

base::Result<bool> ProxyPreventExtensions(Realm& realm, Object* proxy) {
  if (IsNamespace(proxy)) return true;
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "preventExtensions");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return preventExtensions(realm, t->target);
  const Value args[1] = {t->target->AsValue()};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (!ToBoolean(*r)) return false;
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  if (*ext) {
    return std::unexpected(ProxyError(realm, "preventExtensions",
                                      "trap returned truish but the proxy target is extensible"));
  }
  return true;
}

base::Result<Value> ProxyCall(Realm& realm, Object* proxy, Value thisValue,
                              std::span<const Value> args) {
  if (ProxyDataOf(proxy) == nullptr || proxy->pkind != kPayloadCallableProxy) {
    std::fprintf(stderr, "engine: a callable proxy without its proxy data\n");
    std::abort();
  }
  auto t = proxyTrap(realm, proxy, "apply");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return realm.Call(t->target->AsValue(), thisValue, args);
  Object* array = argumentArray(realm, args);
  const Value trapArgs[3] = {t->target->AsValue(), thisValue, array->AsValue()};
  return callTrap(realm, *t, trapArgs);
}

base::Result<Value> ProxyConstruct(Realm& realm, Object* proxy, std::span<const Value> args,
                                   Value newTarget) {
  auto t = proxyTrap(realm, proxy, "construct");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) {
    return realm.hooks().Construct(realm, t->target->AsValue(), args, newTarget);
  }
  Object* array = argumentArray(realm, args);
  const Value trapArgs[3] = {t->target->AsValue(), array->AsValue(), newTarget};
  auto r = callTrap(realm, *t, trapArgs);
  if (!r) return std::unexpected(r.error());
  if (!IsObject(*r)) {
    return std::unexpected(ProxyError(realm, "construct", "trap returned non-object ('%s')",
                                      {realm.DisplayString(*r)}));
  }
  return *r;
}

// --- property-level traps ---

void CompletePropertyDescriptor(PropertyDescriptor& d) {
  if (d.HasGet() || d.HasSet()) {
    if (!d.HasGet()) d.SetGet(Undefined());
    if (!d.HasSet()) d.SetSet(Undefined());
    d.attrs |= AttrAccessor;
  } else {
    if (!d.HasValue()) d.SetValue(Undefined());
    if (!d.HasWritable()) d.SetWritable(false);
  }
  if (!d.HasEnumerable()) d.SetEnumerable(false);
  if (!d.HasConfigurable()) d.SetConfigurable(false);
}

base::Result<PropertyDescriptor> ToPropertyDescriptor(Realm& realm, Value v) {
  if (!IsObject(v)) {
    return std::unexpected(realm.NewError(KindTypeError, "Property description must be an object: %s",
                                          {realm.DisplayString(v)}));
  }
  Object* o = AsObjectPtr(v);
  PropertyDescriptor d;
  // Each field: presence through [[HasProperty]], then [[Get]], in the language's order.
  auto field = [&](const char* name, Value& out) -> base::Result<bool> {
    const PropertyKey k = realm.Key(name);
    auto has = hasProperty(realm, o, k);
    if (!has) return std::unexpected(has.error());
    if (!*has) return false;
    auto g = o->Get(realm, k, v);
    if (!g) return std::unexpected(g.error());
    out = *g;
    return true;
  };
  Value x;
  for (const char* name : {"enumerable", "configurable", "value", "writable", "get", "set"}) {
    auto r = field(name, x);
    if (!r) return std::unexpected(r.error());
    if (!*r) continue;
    const std::string_view n = name;
    if (n == "enumerable") {
      d.SetEnumerable(ToBoolean(x));
    } else if (n == "configurable") {
      d.SetConfigurable(ToBoolean(x));
    } else if (n == "value") {
      d.SetValue(x);
    } else if (n == "writable") {
      d.SetWritable(ToBoolean(x));
    } else {
      if (!IsUndefined(x) && !IsCallableValue(x)) {
        return std::unexpected(realm.NewError(
            KindTypeError, n == "get" ? "Getter must be a function: %s" : "Setter must be a function: %s",
            {realm.DisplayString(x)}));
      }
      if (n == "get") {
        d.SetGet(x);
      } else {
        d.SetSet(x);
      }
    }
  }
  if (d.IsAccessorDescriptor()) {
    if (d.IsDataDescriptor()) {
      return std::unexpected(realm.NewError(
          KindTypeError,
          "Invalid property descriptor. Cannot both specify accessors and a value or writable "
          "attribute"));
    }
    d.attrs |= AttrAccessor;
  }
  return d;
}

Object* FromPartialDescriptor(Realm& realm, const PropertyDescriptor& d) {
  Object* o = realm.NewObject();
  auto put = [&](const char* name, Value v) { o->addNamed(realm, realm.Key(name), v, AttrDefault); };
  if (d.HasValue()) put("value", d.Value);
  if (d.HasWritable()) put("writable", Bool(d.Writable()));
  if (d.HasGet()) put("get", d.Get);
  if (d.HasSet()) put("set", d.Set);
  if (d.HasEnumerable()) put("enumerable", Bool(d.Enumerable()));
  if (d.HasConfigurable()) put("configurable", Bool(d.Configurable()));
  return o;
}

base::Result<FoundDescriptor> ProxyGetOwnProperty(Realm& realm, Object* proxy, PropertyKey key) {
  if (IsNamespace(proxy)) return NamespaceGetOwnProperty(realm, proxy, key);
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  const char* const name = "getOwnPropertyDescriptor";
  auto t = proxyTrap(realm, proxy, name);
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return getOwnProperty(realm, t->target, key);
  const Value args[2] = {t->target->AsValue(), KeyValue(realm, key)};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  const std::string k = key.HostString();
  if (!IsObject(*r) && !IsUndefined(*r)) {
    return std::unexpected(
        ProxyError(realm, name, "trap returned neither object nor undefined for property '%s'", {k}));
  }
  auto current = getOwnProperty(realm, t->target, key);
  if (!current) return std::unexpected(current.error());
  if (IsUndefined(*r)) {
    if (!current->found) return FoundDescriptor{};
    if (!current->desc.Configurable()) {
      return std::unexpected(ProxyError(
          realm, name, "trap returned undefined for property '%s' which is non-configurable in the proxy target",
          {k}));
    }
    auto ext = isExtensible(realm, t->target);
    if (!ext) return std::unexpected(ext.error());
    if (!*ext) {
      return std::unexpected(ProxyError(
          realm, name, "trap returned undefined for property '%s' which exists in the non-extensible proxy target",
          {k}));
    }
    return FoundDescriptor{};
  }
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  auto desc = ToPropertyDescriptor(realm, *r);
  if (!desc) return std::unexpected(desc.error());
  CompletePropertyDescriptor(*desc);
  if (!compatible(realm, key, *ext, *current, *desc)) {
    return std::unexpected(ProxyError(
        realm, name, "trap returned descriptor for property '%s' that is incompatible with the existing property in the proxy target",
        {k}));
  }
  if (desc->Configurable()) return FoundDescriptor{*desc, true};
  if (!current->found || current->desc.Configurable()) {
    return std::unexpected(ProxyError(
        realm, name, "trap reported non-configurability for property '%s' which is either non-existent or configurable in the proxy target",
        {k}));
  }
  if (desc->HasWritable() && !desc->Writable() && current->desc.Writable()) {
    return std::unexpected(ProxyError(
        realm, name, "trap reported non-configurable and writable for property '%s' which is non-configurable, non-writable in the proxy target",
        {k}));
  }
  return FoundDescriptor{*desc, true};
}

base::Result<bool> ProxyDefineOwnProperty(Realm& realm, Object* proxy, PropertyKey key,
                                          const PropertyDescriptor& desc) {
  if (IsNamespace(proxy)) return NamespaceDefineOwnProperty(realm, proxy, key, desc);
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  const char* const name = "defineProperty";
  auto t = proxyTrap(realm, proxy, name);
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) {
    Object* target = t->target;
    if (target->IsShared()) {
      auto current = getOwnProperty(realm, target, key);
      if (!current) return std::unexpected(current.error());
      return compatible(realm, key, target->IsExtensible(), *current, desc);
    }
    return target->DefineOwnProperty(realm, key, desc);
  }
  Object* descObject = FromPartialDescriptor(realm, desc);
  const Value args[3] = {t->target->AsValue(), KeyValue(realm, key), descObject->AsValue()};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (!ToBoolean(*r)) return false;
  auto current = getOwnProperty(realm, t->target, key);
  if (!current) return std::unexpected(current.error());
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  const bool settingConfigFalse = desc.HasConfigurable() && !desc.Configurable();
  const std::string k = key.HostString();
  const char* const nonConfigurable =
      "trap returned truish for defining non-configurable property '%s' which is either "
      "non-existent or configurable in the proxy target";
  if (!current->found) {
    if (!*ext) {
      return std::unexpected(ProxyError(
          realm, name, "trap returned truish for adding property '%s' to the non-extensible proxy target",
          {k}));
    }
    if (settingConfigFalse) return std::unexpected(ProxyError(realm, name, nonConfigurable, {k}));
    return true;
  }
  if (!compatible(realm, key, *ext, *current, desc)) {
    return std::unexpected(ProxyError(
        realm, name, "trap returned truish for adding property '%s' that is incompatible with the existing property in the proxy target",
        {k}));
  }
  if (settingConfigFalse && current->desc.Configurable()) {
    return std::unexpected(ProxyError(realm, name, nonConfigurable, {k}));
  }
  if (current->desc.IsDataDescriptor() && !current->desc.Configurable() &&
      current->desc.Writable() && desc.HasWritable() && !desc.Writable()) {
    return std::unexpected(ProxyError(
        realm, name, "trap returned truish for defining non-configurable property '%s' which cannot be non-writable, unless there exists a corresponding non-configurable, non-writable own property of the target object",
        {k}));
  }
  return true;
}

base::Result<bool> ProxyHas(Realm& realm, Object* proxy, PropertyKey key) {
  if (IsNamespace(proxy)) return NamespaceHas(proxy, key);
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "has");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return hasProperty(realm, t->target, key);
  const Value args[2] = {t->target->AsValue(), KeyValue(realm, key)};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (ToBoolean(*r)) return true;
  auto current = getOwnProperty(realm, t->target, key);
  if (!current) return std::unexpected(current.error());
  if (!current->found) return false;
  const std::string k = key.HostString();
  if (!current->desc.Configurable()) {
    return std::unexpected(ProxyError(
        realm, "has", "trap returned falsish for property '%s' which exists in the proxy target as non-configurable",
        {k}));
  }
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  if (!*ext) {
    return std::unexpected(ProxyError(
        realm, "has", "trap returned falsish for property '%s' but the proxy target is not extensible", {k}));
  }
  return false;
}

namespace {

// The get trap's call and its checks (shared by get and the lookup continuation).
base::Result<Value> proxyGetTrap(Realm& realm, const Trap& t, PropertyKey key, Value receiver) {
  const Value args[3] = {t.target->AsValue(), KeyValue(realm, key), receiver};
  auto r = callTrap(realm, t, args);
  if (!r) return std::unexpected(r.error());
  auto current = getOwnProperty(realm, t.target, key);
  if (!current) return std::unexpected(current.error());
  if (current->found && !current->desc.Configurable()) {
    const PropertyDescriptor& d = current->desc;
    if (d.IsDataDescriptor() && !d.Writable() && !SameValue(d.Value, *r)) {
      return std::unexpected(ProxyError(
          realm, "get", "property '%s' is a read-only and non-configurable data property on the proxy target but the proxy did not return its actual value",
          {key.HostString()}));
    }
    if (d.IsAccessorDescriptor() && IsUndefined(d.Get) && !IsUndefined(*r)) {
      return std::unexpected(ProxyError(
          realm, "get", "property '%s' is a non-configurable accessor property on the proxy target and does not have a getter function, but the trap did not return 'undefined'",
          {key.HostString()}));
    }
  }
  return *r;
}

}  // namespace

base::Result<Value> ProxyGet(Realm& realm, Object* proxy, PropertyKey key, Value receiver) {
  if (IsNamespace(proxy)) return NamespaceGet(realm, proxy, key);
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "get");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return t->target->Get(realm, key, receiver);
  return proxyGetTrap(realm, *t, key, receiver);
}

base::Result<Object::LookupResult> ProxyLookup(Realm& realm, Object* proxy, PropertyKey key,
                                               Value receiver) {
  if (IsNamespace(proxy)) {
    auto v = NamespaceGet(realm, proxy, key);
    if (!v) return std::unexpected(v.error());
    return Object::LookupResult{*v, NamespaceHas(proxy, key)};
  }
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "get");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return t->target->lookup(realm, key, receiver);
  auto r = proxyGetTrap(realm, *t, key, receiver);
  if (!r) return std::unexpected(r.error());
  return Object::LookupResult{*r, true};
}

base::Result<bool> ProxySet(Realm& realm, Object* proxy, PropertyKey key, Value value,
                            Value receiver) {
  if (IsNamespace(proxy)) return false;
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "set");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return t->target->Set(realm, key, value, receiver);
  const Value args[4] = {t->target->AsValue(), KeyValue(realm, key), value, receiver};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (!ToBoolean(*r)) return false;
  auto current = getOwnProperty(realm, t->target, key);
  if (!current) return std::unexpected(current.error());
  if (current->found && !current->desc.Configurable()) {
    const PropertyDescriptor& d = current->desc;
    if (d.IsDataDescriptor() && !d.Writable() && !SameValue(d.Value, value)) {
      return std::unexpected(ProxyError(
          realm, "set", "trap returned truish for property '%s' which exists in the proxy target as a non-configurable and non-writable data property with a different value",
          {key.HostString()}));
    }
    if (d.IsAccessorDescriptor() && IsUndefined(d.Set)) {
      return std::unexpected(ProxyError(
          realm, "set", "trap returned truish for property '%s' which exists in the proxy target as a non-configurable and non-writable accessor property without a setter",
          {key.HostString()}));
    }
  }
  return true;
}

base::Result<bool> ProxyDelete(Realm& realm, Object* proxy, PropertyKey key) {
  if (IsNamespace(proxy)) return NamespaceDelete(proxy, key);
  if (auto st = ProxyEnter(realm); !st) return std::unexpected(st.error());
  ProxyScope scope(realm);
  auto t = proxyTrap(realm, proxy, "deleteProperty");
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return deleteProperty(realm, t->target, key);
  const Value args[2] = {t->target->AsValue(), KeyValue(realm, key)};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (!ToBoolean(*r)) return false;
  auto current = getOwnProperty(realm, t->target, key);
  if (!current) return std::unexpected(current.error());
  if (!current->found) return true;
  const std::string k = key.HostString();
  if (!current->desc.Configurable()) {
    return std::unexpected(ProxyError(
        realm, "deleteProperty", "trap returned truish for property '%s' which is non-configurable in the proxy target",
        {k}));
  }
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  if (!*ext) {
    return std::unexpected(ProxyError(
        realm, "deleteProperty", "trap returned truish for property '%s' but the proxy target is non-extensible", {k}));
  }
  return true;
}

// --- ownKeys ---

base::Status ProxyKeyList(Realm& realm, Value v, KeyList& out) {
  out.clear();
  if (!IsObject(v)) {
    return std::unexpected(realm.NewError(KindTypeError, "CreateListFromArrayLike called on non-object"));
  }
  Object* o = AsObjectPtr(v);
  auto len = LengthOfArrayLike(realm, o);
  if (!len) return std::unexpected(len.error());
  out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*len, 16)));
  for (std::int64_t i = 0; i < *len; ++i) {
    if (i >= kMaxListLength) {
      return std::unexpected(realm.NewError(
          KindRangeError, "Too many properties in the ownKeys trap result (only %s allowed)",
          {std::to_string(kMaxListLength)}));
    }
    auto e = o->GetIndex(realm, static_cast<std::uint32_t>(i));
    if (!e) return std::unexpected(e.error());
    if (IsString(*e)) {
      out.push_back(realm.names().KeyFromString(AsString(*e)));
    } else if (IsSymbol(*e)) {
      out.push_back(PropertyKey(*e));
    } else {
      return std::unexpected(realm.NewError(KindTypeError, "%s is not a valid property name",
                                            {realm.DisplayString(*e)}));
    }
    if (i % 4096 == 4095) {
      if (auto st = pollInterrupt(realm); !st) return st;
    }
  }
  return {};
}

base::Result<bool> HasDuplicateKey(Realm& realm, const KeyList& keys) {
  if (keys.size() <= 16) {
    for (std::size_t i = 1; i < keys.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (keys[i] == keys[j]) return true;
      }
    }
    return false;
  }
  std::unordered_set<PropertyKey, PropertyKeyHash> seen;
  seen.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!seen.insert(keys[i]).second) return true;
    if (i % 4096 == 4095) {
      if (auto st = pollInterrupt(realm); !st) return std::unexpected(st.error());
    }
  }
  return false;
}

base::Status ProxyOwnKeys(Realm& realm, Object* proxy, KeyList& out) {
  if (IsNamespace(proxy)) {
    NamespaceOwnKeys(proxy, out);
    return {};
  }
  if (auto st = ProxyEnter(realm); !st) return st;
  ProxyScope scope(realm);
  const char* const name = "ownKeys";
  auto t = proxyTrap(realm, proxy, name);
  if (!t) return std::unexpected(t.error());
  if (IsUndefined(t->trap)) return ownPropertyKeys(realm, t->target, out);
  const Value args[1] = {t->target->AsValue()};
  auto r = callTrap(realm, *t, args);
  if (!r) return std::unexpected(r.error());
  if (auto st = ProxyKeyList(realm, *r, out); !st) return st;
  auto dup = HasDuplicateKey(realm, out);
  if (!dup) return std::unexpected(dup.error());
  if (*dup) return std::unexpected(ProxyError(realm, name, "trap returned duplicate entries"));
  auto ext = isExtensible(realm, t->target);
  if (!ext) return std::unexpected(ext.error());
  KeyList targetKeys(realm.heap());
  if (auto st = ownPropertyKeys(realm, t->target, targetKeys); !st) return st;
  std::vector<PropertyKey> configurable, nonConfigurable;
  for (std::size_t i = 0; i < targetKeys.size(); ++i) {
    auto d = getOwnProperty(realm, t->target, targetKeys[i]);
    if (!d) return std::unexpected(d.error());
    (d->found && !d->desc.Configurable() ? nonConfigurable : configurable).push_back(targetKeys[i]);
    if (i % 4096 == 4095) {
      if (auto st = pollInterrupt(realm); !st) return st;
    }
  }
  if (*ext && nonConfigurable.empty()) return {};
  // The keys still unaccounted for; the target's keys stay alive in targetKeys meanwhile.
  std::unordered_set<PropertyKey, PropertyKeyHash> unchecked;
  unchecked.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) unchecked.insert(out[i]);
  auto take = [&](PropertyKey k) -> base::Status {
    if (unchecked.erase(k) == 0) {
      return std::unexpected(
          ProxyError(realm, name, "trap result did not include '%s'", {k.HostString()}));
    }
    return {};
  };
  for (PropertyKey k : nonConfigurable) {
    if (auto st = take(k); !st) return st;
  }
  if (*ext) return {};
  for (PropertyKey k : configurable) {
    if (auto st = take(k); !st) return st;
  }
  if (!unchecked.empty()) {
    return std::unexpected(
        ProxyError(realm, name, "trap returned extra keys but proxy target is non-extensible"));
  }
  return {};
}

}  // namespace zolt::object
