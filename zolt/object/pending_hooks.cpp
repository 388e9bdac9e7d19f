// The hooks that reach the wrapper prototypes and the well-known symbols, and the placeholders
// of the ones whose parts (bound functions, proxies) come later.
#include "zolt/object/pending_hooks.h"
#include "zolt/object/proxy.h"

#include "zolt/object/convert.h"
#include "zolt/object/convert_internal.h"
#include "zolt/object/realm.h"
#include "zolt/object/symbol.h"

namespace zolt::object {

base::Result<Object*> bigintToObject(Realm& realm, Value b) { return ToObject(realm, b); }

base::Result<Object*> bigintPrototype(Realm& realm) {
  if (realm.BigIntPrototype == nullptr) return std::unexpected(missingPrototype(realm, "BigInt"));
  return realm.BigIntPrototype;
}

SymbolKeyResult symbolToPrimitive(Realm&) {
  return {SymbolKey(WellKnownSymbol(WellKnown::ToPrimitive)), true};
}

base::Result<Object*> symbolPrototype(Realm& realm) {
  if (realm.SymbolPrototype == nullptr) return std::unexpected(missingPrototype(realm, "Symbol"));
  return realm.SymbolPrototype;
}

// The built-in Function.prototype[Symbol.hasInstance] answers OrdinaryHasInstance, so calling it
// gives the same result as skipping it.
base::Result<Value> hasInstanceMethod(Realm& realm, Object* c) {
  return GetMethod(realm, ObjectValue(c), SymbolKey(WellKnownSymbol(WellKnown::HasInstance)));
}

Object* boundTargetFunction(Object*) { return nullptr; }

base::Result<Object*> exoticGetPrototypeOf(Realm& realm, Object* o) {
  if (o->cls == ClassProxy) return ProxyGetPrototypeOf(realm, o);
  return o->Proto();
}

}  // namespace zolt::object
