// What the loop uses of the runtime, in one place.
#include "zolt/eventloop/loop_internal.h"
#include "zolt/zolt.h"

namespace zolt::eventloop {

engine::Realm& realmOf(zolt::Runtime& rt) { return rt.Realm(); }

void interruptRealm(engine::Realm& realm, base::Error value) { realm.Interrupt(std::move(value)); }

base::Error checkInterrupt(engine::Realm& realm) { return realm.CheckInterrupt(); }

bool isInterruption(const base::Error& err) {
  return err.payload(typeid(zolt::InterruptedError)) != nullptr;
}

void attachThread(zolt::Runtime& rt) { rt.Realm().heap().AttachThread(); }

void afterRun(zolt::Runtime&) {}

base::Status callFunction(zolt::Runtime& rt, object::Value fn, object::Value self,
                          std::span<const object::Value> args) {
  auto r = rt.CallFunction(fn, self, args);
  if (!r) return std::unexpected(r.error());
  return {};
}

base::Result<hostPromise> newHostPromise(zolt::Runtime& rt) {
  auto hp = rt.NewPromise();
  if (!hp) return std::unexpected(hp.error());
  return hostPromise{hp->Promise, std::move(hp->Resolve), std::move(hp->Reject)};
}

std::optional<object::Value> thrownValue(zolt::Runtime& rt, const base::Error& err) {
  auto [v, ok] = rt.ThrownValue(err);
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace zolt::eventloop
