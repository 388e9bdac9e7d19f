// Host promises: promises that only the host settles, their state as the host reads it, and
// the host's rejection tracker.
#include "zolt/engine/host.h"
#include "zolt/engine/promise.h"

namespace zolt::engine {

base::Result<Value> NewHostPromise(Realm& realm) {
  RealmState& rs = realm.state();
  ensurePromise(rs);
  object::Object* p = newPromise(rs);
  if (p == nullptr) return std::unexpected(rs.takeError());
  promiseData(object::ObjectValue(p))->host = true;
  return object::ObjectValue(p);
}

base::Status SettlePromise(Realm& realm, Value promise, Value v, bool reject) {
  RealmState& rs = realm.state();
  PromiseData* d = promiseData(promise);
  if (d == nullptr || !d->host || IsForeign(realm, promise)) {
    return std::unexpected(
        TypeError(realm, "SettlePromise: not a promise of this realm's NewHostPromise"));
  }
  if (d->resolved) return {};
  d->resolved = true;
  auto r = WithCallLevel(realm, [&]() -> base::Result<Value> {
    object::Object* p = asObject(promise);
    if (reject) {
      settlePromise(rs, p, v, true);
    } else if (IsAbrupt(resolvePromise(rs, p, v))) {
      return std::unexpected(rs.takeError());
    }
    return object::Undefined();
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

PromiseStatus PromiseResult(Value v) {
  const PromiseData* d = promiseData(v);
  if (d == nullptr) return {};
  return PromiseStatus{d->state, d->result, true};
}

void SetPromiseRejectionTracker(Realm& realm,
                                std::function<void(Value promise, PromiseRejectionOperation op)> t) {
  RealmState& rs = realm.state();
  if (!t) {
    if (rs.jobs) rs.jobs->tracker = nullptr;
    return;
  }
  jobState(rs).tracker = [t = std::move(t)](object::Object* p, PromiseRejectionOperation op) {
    t(object::ObjectValue(p), op);
  };
}

}  // namespace zolt::engine
