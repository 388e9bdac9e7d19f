// The hooks that reach the wrapper prototypes and the well-known symbols, and the placeholders
// of the ones whose parts (bound functions, proxies) come later.
#include "zolt/object/pending_hooks.h"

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


Object* boundTargetFunction(Object*) { return nullptr; }

base::Result<Object*> exoticGetPrototypeOf(Realm&, Object* o) { return o->Proto(); }

base::Result<bool> proxyIsArray(Realm&, Object*) { return false; }

base::Result<bool> hasProperty(Realm& realm, Object* o, PropertyKey key) {
  return o->HasProperty(realm, key);
}

}  // namespace zolt::object
