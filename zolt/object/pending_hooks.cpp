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

bool bigintEquals(Value a, Value b) { return a.ptr == b.ptr; }

int bigintCompare(Value a, Value b) { return a.ptr == b.ptr ? 0 : a.ptr < b.ptr ? -1 : 1; }

bool bigIntEqualsNumber(Value, double) { return false; }

std::uint8_t lessBigIntNumber(Value, bool, double) { return 255; }

bool bigintIsZero(Value) { return false; }

base::Result<String*> bigintToString(Realm& realm, Value) {
  return std::unexpected(notYet(realm, "BigInt operations"));
}

base::Result<ParsedBigInt> parseBigInt(Realm& realm, String*) {
  return std::unexpected(notYet(realm, "BigInt operations"));
}

base::Result<Value> bigintBinary(Realm& realm, bytecode::Op, Value x, Value y) {
  if (!IsBigInt(x) || !IsBigInt(y)) {
    return std::unexpected(realm.NewError(
        KindTypeError, "Cannot mix BigInt and other types, use explicit conversions"));
  }
  return std::unexpected(notYet(realm, "BigInt operations"));
}

base::Result<Value> bigintUnary(Realm& realm, Value, int, bool) {
  return std::unexpected(notYet(realm, "BigInt operations"));
}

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
