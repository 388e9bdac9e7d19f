// The hooks that reach the wrapper prototypes and the well-known symbols, and the placeholders
// of the ones whose parts come later; bound functions are read through the interpreter's hook.
#include "zolt/object/pending_hooks.h"

#include <atomic>

#include "zolt/object/convert.h"
#include "zolt/object/convert_internal.h"
#include "zolt/object/proxy.h"
#include "zolt/object/realm.h"
#include "zolt/object/realm_ops.h"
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

namespace {
std::atomic<BoundTargetHook> boundTargetHook{nullptr};
}  // namespace

Object* boundTargetFunction(Object* f) {
  const BoundTargetHook hook = boundTargetHook.load(std::memory_order_acquire);
  return hook != nullptr ? hook(f) : nullptr;
}

void SetBoundTargetHook(BoundTargetHook hook) {
  boundTargetHook.store(hook, std::memory_order_release);
}

base::Result<Object*> exoticGetPrototypeOf(Realm& realm, Object* o) {
  if (o->cls == ClassProxy) return ProxyGetPrototypeOf(realm, o);
  return o->Proto();
}

base::Result<bool> proxyIsArray(Realm& realm, Object* proxy) {
  return IsArray(realm, ObjectValue(proxy));
}

}  // namespace zolt::object
