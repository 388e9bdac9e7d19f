// The language's abstract object operations on any object: proxies (class 24) run their traps,
// every other class the ordinary internal methods. The interpreter, the built-ins and host code
// use these whenever the object may be a proxy.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/key.h"
#include "zolt/object/object.h"
#include "zolt/object/proxy.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

base::Result<Object*> PrototypeOf(Realm& realm, Object* o);
base::Result<bool> setPrototypeOf(Realm& realm, Object* o, Object* proto);
base::Result<bool> isExtensible(Realm& realm, Object* o);
base::Result<bool> preventExtensions(Realm& realm, Object* o);
base::Result<FoundDescriptor> getOwnProperty(Realm& realm, Object* o, PropertyKey key);
base::Result<bool> hasOwnProperty(Realm& realm, Object* o, PropertyKey key);
inline base::Result<bool> HasOwn(Realm& realm, Object* o, PropertyKey key) {
  return hasOwnProperty(realm, o, key);
}
base::Result<bool> isOwnEnumerable(Realm& realm, Object* o, PropertyKey key);
// [[HasProperty]]: the chain walk, handed to the first proxy met.
base::Result<bool> hasProperty(Realm& realm, Object* o, PropertyKey key);
// A conservative test for fast paths: whether the chain may have the key (proxies count as
// having it). Runs no trap and cannot fail.
bool chainMayHave(Realm& realm, Object* o, PropertyKey key);
base::Result<bool> deleteProperty(Realm& realm, Object* o, PropertyKey key);
base::Status ownPropertyKeys(Realm& realm, Object* o, KeyList& out);
inline base::Status OwnKeys(Realm& realm, Object* o, KeyList& out) {
  return ownPropertyKeys(realm, o, out);
}
// EnumerableOwnProperties(o, key); with a counter, every 4096 properties visited poll the
// interrupt flag.
base::Status countedEnumerableOwnKeys(Realm& realm, Object* o, KeyList& out,
                                      std::int64_t* counter = nullptr);
inline base::Status EnumerableOwnKeys(Realm& realm, Object* o, KeyList& out) {
  return countedEnumerableOwnKeys(realm, o, out);
}
base::Result<bool> IsArray(Realm& realm, Value v);
base::Status checkFunctionRealm(Realm& realm, Object* o);
// The receiver's half of OrdinarySet.
base::Result<bool> receiverSet(Realm& realm, Value receiver, PropertyKey key, Value value);
base::Result<bool> setIntegrityLevel(Realm& realm, Object* o, bool frozen);
base::Result<bool> testIntegrityLevel(Realm& realm, Object* o, bool frozen);
// CopyDataProperties from a proxy source, skipping the excluded keys.
base::Status copyProxyDataProps(Realm& realm, Object* dst, Object* src,
                                std::span<const PropertyKey> excluded);

}  // namespace zolt::object
