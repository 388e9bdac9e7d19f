// Construction: new on native constructors and ordinary script functions.
#include "zolt/engine/builtin_function.h"
#include "zolt/engine/interp_proxy.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"

namespace zolt::engine {

Value RealmState::construct(Value callee, std::span<const Value> args, Value nt) {
  if (isCallableProxy(callee)) {
    base::Result<Value> r = constructProxy(*this, callee, args, nt);
    if (!r) return fromError(r.error());
    return *r;
  }
  FunctionCell* f = asFunction(callee);
  if (!isConstructor(callee)) {
    return throwError(ErrorKind::KindTypeError, DisplayString(callee) + " is not a constructor");
  }
  if (object::IsUndefined(nt)) nt = callee;
  if (f->data.kind == FuncKind::Bound) return constructBound(*this, f, args, nt);
  if (f->data.kind == FuncKind::Native) {
    if (obj->callDepth >= kMaxCallDepth) {
      return throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
    }
    obj->callDepth++;
    // Like a call, the constructor runs in its own realm (the caller's for shared intrinsics).
    RealmState& own = nativeRealm(*this, f);
    const Value saved = own.newTarget;
    own.newTarget = nt;
    base::Result<Value> r = f->data.ctor(*own.realm, args, nt);
    own.newTarget = saved;
    obj->callDepth--;
    if (!r) return fromError(r.error());
    return *r;
  }
  return constructScript(*this, callee, args, nt);
}

base::Result<Value> Construct(Realm& realm, Value fn, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  const Value r = rs.construct(fn, args, newTarget);
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

}  // namespace zolt::engine
