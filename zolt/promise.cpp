// Host promises of a runtime: a promise handed to script that the host settles later.
#include "zolt/gc/handles.h"
#include "zolt/zolt.h"

namespace zolt {

PromiseInfo PromiseResult(Value v) {
  const engine::PromiseStatus s = engine::PromiseResult(v);
  return PromiseInfo{static_cast<PromiseState>(s.state), s.result, s.isPromise};
}

base::Result<HostPromise> Runtime::NewPromise() {
  if (auto st = closedError(); !st) return std::unexpected(st.error());
  auto p = engine::NewHostPromise(*realm_);
  if (!p) return std::unexpected(p.error());
  // The settle functions keep the promise alive until the first of them runs.
  auto held = std::make_shared<gc::Persistent<Value>>(*heap_, *p);
  auto settle = [this, held](bool reject) {
    return [this, held, reject](Value v) -> base::Status {
      if (auto st = closedError(); !st) return st;
      if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
      if (!*held) return {};
      const Value promise = held->Get();
      auto r = Guarded([&]() -> base::Result<Value> {
        if (auto st = engine::SettlePromise(*realm_, promise, v, reject); !st) {
          return std::unexpected(st.error());
        }
        return object::Undefined();
      });
      held->Reset();
      if (!r) return std::unexpected(r.error());
      return {};
    };
  };
  return HostPromise{*p, settle(false), settle(true)};
}

void Runtime::SetPromiseRejectionTracker(
    std::function<void(Value promise, engine::PromiseRejectionOperation op)> tracker) {
  if (!heap_) return;
  engine::SetPromiseRejectionTracker(*realm_, std::move(tracker));
}

}  // namespace zolt
