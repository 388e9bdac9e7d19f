// The abstract object operations on any object, dispatching on the class code: proxies run their
// traps, every other object the ordinary internal methods.
#include "zolt/object/realm_ops.h"

#include <unordered_set>

#include "zolt/object/convert_internal.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"
#include "zolt/object/typed_array.h"

namespace zolt::object {
namespace {


// The proxies met along IsArray and GetFunctionRealm: revoked ones throw, interruption is polled
// every 4096 hops. Answers the first object that is not a proxy.
base::Result<Object*> unwrapProxies(Realm& realm, Object* o, const char* operation) {
  for (std::uint64_t hops = 1; IsProxy(o); ++hops) {
    ProxyData* pd = ProxyDataOf(o);
    if (pd->handler == nullptr) {
      return std::unexpected(realm.NewError(
          KindTypeError, "Cannot perform '%s' on a proxy that has been revoked", {operation}));
    }
    o = pd->target;
    if (hops % 4096 == 0) {
      if (auto st = pollInterrupt(realm); !st) return std::unexpected(st.error());
    }
  }
  return o;
}

// The property count the work counter adds for an ordinary object.
std::int64_t propertyCount(Object* o) {
  std::int64_t n = 0;
  if (ElemStore* es = o->elements()) n += es->n;
  if (ObjectExt* e = o->Ext()) {
    if (e->dict.sparse != nullptr) n += static_cast<std::int64_t>(e->dict.sparse->map->size());
    if (o->IsDictionaryMode()) n += e->dict.length;
  }
  if (!o->IsDictionaryMode()) n += o->shape->count;
  return n;
}

base::Status count(Realm& realm, std::int64_t* counter, std::int64_t add) {
  if (counter == nullptr) return {};
  const std::int64_t before = *counter;
  *counter += add;
  if (before / 4096 != *counter / 4096) return pollInterrupt(realm);
  return {};
}

}  // namespace

base::Result<Object*> PrototypeOf(Realm& realm, Object* o) {
  if (o->cls == ClassProxy) return ProxyGetPrototypeOf(realm, o);
  return o->Proto();
}

base::Result<bool> setPrototypeOf(Realm& realm, Object* o, Object* proto) {
  if (o->cls == ClassProxy) return ProxySetPrototypeOf(realm, o, proto);
  return o->SetPrototypeOf(realm, proto);
}

base::Result<bool> isExtensible(Realm& realm, Object* o) {
  if (o->cls == ClassProxy) return ProxyIsExtensible(realm, o);
  return o->IsExtensible();
}

base::Result<bool> preventExtensions(Realm& realm, Object* o) {
  if (o->cls == ClassProxy) return ProxyPreventExtensions(realm, o);
  if (o->cls == ClassTypedArray && !typedArrayMayPreventExtensions(o)) return false;
  o->PreventExtensions(realm);
  return true;
}

base::Result<FoundDescriptor> getOwnProperty(Realm& realm, Object* o, PropertyKey key) {
  if (o->cls == ClassProxy) return ProxyGetOwnProperty(realm, o, key);
  FoundDescriptor d;
  d.found = o->GetOwnProperty(realm, key, d.desc);
  return d;
}

base::Result<bool> hasOwnProperty(Realm& realm, Object* o, PropertyKey key) {
  if (o->cls == ClassProxy) {
    auto d = ProxyGetOwnProperty(realm, o, key);
    if (!d) return std::unexpected(d.error());
    return d->found;
  }
  return o->getOwnCell(realm, key).found;
}

base::Result<bool> isOwnEnumerable(Realm& realm, Object* o, PropertyKey key) {
  if (o->cls == ClassProxy) {
    auto d = ProxyGetOwnProperty(realm, o, key);
    if (!d) return std::unexpected(d.error());
    return d->found && d->desc.Enumerable();
  }
  const OwnCell c = o->getOwnCell(realm, key);
  return c.found && (c.attrs & AttrEnumerable) != 0;
}

base::Result<bool> hasProperty(Realm& realm, Object* o, PropertyKey key) {
  for (; o != nullptr; o = o->Proto()) {
    if (o->cls == ClassProxy) return ProxyHas(realm, o, key);
    if (o->getOwnCell(realm, key).found) return true;
    if (o->cls == ClassTypedArray && typedArrayKey(key)) return false;
  }
  return false;
}

bool chainMayHave(Realm& realm, Object* o, PropertyKey key) {
  for (; o != nullptr; o = o->Proto()) {
    if (o->cls == ClassProxy || o->getOwnCell(realm, key).found) return true;
    if (o->cls == ClassTypedArray && typedArrayKey(key)) return false;
  }
  return false;
}

base::Result<bool> deleteProperty(Realm& realm, Object* o, PropertyKey key) {
  if (o->cls == ClassProxy) return ProxyDelete(realm, o, key);
  return o->Delete(realm, key);
}

base::Status ownPropertyKeys(Realm& realm, Object* o, KeyList& out) {
  if (o->cls == ClassProxy) return ProxyOwnKeys(realm, o, out);
  if (o->cls == ClassTypedArray) {
    if (auto st = typedArrayKeysLimit(realm, o); !st) return st;
  }
  o->OwnPropertyKeys(realm, out);
  return {};
}

base::Status countedEnumerableOwnKeys(Realm& realm, Object* o, KeyList& out,
                                      std::int64_t* counter) {
  if (o->cls != ClassProxy) {
    if (o->cls == ClassTypedArray) {
      if (auto st = typedArrayKeysLimit(realm, o); !st) return st;
    }
    o->OwnEnumerableStringKeys(realm, out);
    return count(realm, counter, propertyCount(o));
  }
  KeyList all(realm.heap());
  if (auto st = ProxyOwnKeys(realm, o, all); !st) return st;
  out.clear();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (auto st = count(realm, counter, 1); !st) return st;
    if (all[i].IsSymbol()) continue;
    auto d = ProxyGetOwnProperty(realm, o, all[i]);
    if (!d) return std::unexpected(d.error());
    if (d->found && d->desc.Enumerable()) out.push_back(all[i]);
  }
  return {};
}

base::Result<bool> IsArray(Realm& realm, Value v) {
  if (!IsObject(v)) return false;
  Object* o = AsObjectPtr(v);
  if (IsNamespace(o)) return false;
  auto r = unwrapProxies(realm, o, "IsArray");
  if (!r) return std::unexpected(r.error());
  return (*r)->cls == ClassArray;
}

base::Status checkFunctionRealm(Realm& realm, Object* o) {
  auto r = unwrapProxies(realm, o, "GetFunctionRealm");
  if (!r) return std::unexpected(r.error());
  return {};
}

base::Result<bool> receiverSet(Realm& realm, Value receiver, PropertyKey key, Value value) {
  Object* r = AsObjectPtr(receiver);
  if (r->IsShared()) return false;
  auto current = getOwnProperty(realm, r, key);
  if (!current) return std::unexpected(current.error());
  if (!current->found) return r->createAbsent(realm, key, value);
  if (current->desc.IsAccessorDescriptor() || !current->desc.Writable()) return false;
  PropertyDescriptor d;
  d.SetValue(value);
  return r->DefineOwnProperty(realm, key, d);
}

base::Result<bool> setIntegrityLevel(Realm& realm, Object* o, bool frozen) {
  auto p = preventExtensions(realm, o);
  if (!p) return std::unexpected(p.error());
  if (!*p) return false;
  KeyList keys(realm.heap());
  if (auto st = ownPropertyKeys(realm, o, keys); !st) return std::unexpected(st.error());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    PropertyDescriptor d;
    d.SetConfigurable(false);
    if (frozen) {
      auto current = getOwnProperty(realm, o, keys[i]);
      if (!current) return std::unexpected(current.error());
      if (!current->found) continue;
      if (!current->desc.IsAccessorDescriptor()) d.SetWritable(false);
    }
    if (auto st = o->DefinePropertyOrThrow(realm, keys[i], d); !st) {
      return std::unexpected(st.error());
    }
  }
  return true;
}

base::Result<bool> testIntegrityLevel(Realm& realm, Object* o, bool frozen) {
  auto ext = isExtensible(realm, o);
  if (!ext) return std::unexpected(ext.error());
  if (*ext) return false;
  KeyList keys(realm.heap());
  if (auto st = ownPropertyKeys(realm, o, keys); !st) return std::unexpected(st.error());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto current = getOwnProperty(realm, o, keys[i]);
    if (!current) return std::unexpected(current.error());
    if (!current->found) continue;
    if (current->desc.Configurable()) return false;
    if (frozen && current->desc.IsDataDescriptor() && current->desc.Writable()) return false;
  }
  return true;
}

base::Status copyProxyDataProps(Realm& realm, Object* dst, Object* src,
                                std::span<const PropertyKey> excluded) {
  KeyList keys(realm.heap());
  if (auto st = ProxyOwnKeys(realm, src, keys); !st) return st;
  // A few excluded keys are compared directly; more go through a set.
  std::unordered_set<PropertyKey, PropertyKeyHash> excludedSet;
  if (excluded.size() > 8) excludedSet.insert(excluded.begin(), excluded.end());
  auto isExcluded = [&](PropertyKey k) {
    if (excluded.size() > 8) return excludedSet.contains(k);
    for (PropertyKey e : excluded) {
      if (e == k) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (isExcluded(keys[i])) continue;
    auto d = ProxyGetOwnProperty(realm, src, keys[i]);
    if (!d) return std::unexpected(d.error());
    if (!d->found || !d->desc.Enumerable()) continue;
    auto v = ProxyGet(realm, src, keys[i], src->AsValue());
    if (!v) return std::unexpected(v.error());
    if (auto st = dst->CreateDataPropertyOrThrow(realm, keys[i], *v); !st) return st;
  }
  return {};
}

}  // namespace zolt::object
