// Placeholders of the hooks. No BigInt value or symbol can be made yet, so the answers without a
// realm are never reached by script, and the ones with a realm refuse.
#include "zolt/object/pending_hooks.h"

#include "zolt/object/realm.h"

namespace zolt::object {

namespace {

base::Error notYet(Realm& realm, const char* what) {
  return realm.NewError(KindTypeError, "%s are not supported yet", {what});
}

}  // namespace

base::Result<Object*> bigintToObject(Realm& realm, Value) {
  return std::unexpected(notYet(realm, "BigInt operations"));
}

base::Result<Object*> bigintPrototype(Realm& realm) {
  return std::unexpected(notYet(realm, "BigInt operations"));
}

SymbolKeyResult symbolToPrimitive(Realm&) { return {PropertyKey(), false}; }

base::Result<Object*> symbolPrototype(Realm& realm) {
  return std::unexpected(notYet(realm, "Symbol operations"));
}

base::Result<Value> hasInstanceMethod(Realm&, Object*) { return Undefined(); }

Object* boundTargetFunction(Object*) { return nullptr; }

base::Result<Object*> exoticGetPrototypeOf(Realm&, Object* o) { return o->Proto(); }

base::Result<bool> hasProperty(Realm& realm, Object* o, PropertyKey key) {
  return o->HasProperty(realm, key);
}

}  // namespace zolt::object
