// The runtime's bounded decodes: ToHost, ToHostInto and Unmarshal with bounds on the size of the
// decoded value's JSON text. The value is measured first; an exact measurement lets the decode go
// on as the plain operation, any other is followed by measuring the text or host value that the
// decode produces anyway.
#include "pellam/json/json.h"
#include "zolt/engine/decode.h"
#include "zolt/zolt.h"

namespace zolt {

namespace {

// Runs a realm operation inside the guarded host call (no call level: no script runs).
template <typename Fn>
base::Status guardedStep(Runtime& rt, Fn&& fn) {
  auto r = rt.Guarded([&]() -> base::Result<Value> {
    fn();
    return object::Undefined();
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

// Measures v in the decode mode; after an inexact measurement also asks whether the direct
// decoder would take v (the text or host value produced next may come from script).
base::Status measureFirst(Runtime& rt, Value v, bool host, engine::DecodeOptions opts,
                          base::Result<bool>& exact, bool& direct) {
  return guardedStep(rt, [&] {
    engine::Realm& realm = rt.Realm();
    exact = host ? engine::MeasureToHost(realm, v, opts) : engine::MeasureUnmarshal(realm, v, opts);
    if (exact && !*exact) {
      direct = host ? engine::CanToHostIntoDirect(realm, v) : engine::CanUnmarshalDirect(realm, v);
    }
  });
}

}  // namespace

base::Result<base::Dynamic> Runtime::ToHostWith(Value v, DecodeOptions opts) {
  if (opts.Unbounded()) return ToHost(v);
  if (auto st = closedError(); !st) return std::unexpected(st.error());
  if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
  base::Result<bool> exact = false;
  if (auto st = guardedStep(*this, [&] { exact = engine::MeasureToHost(*realm_, v, opts); }); !st) {
    return std::unexpected(st.error());
  }
  if (!exact) return std::unexpected(exact.error());
  auto h = ToHost(v);
  if (!h || *exact) return h;
  if (auto st = engine::MeasureDecodeHost(*h, opts); !st) return std::unexpected(st.error());
  return h;
}

base::Status Runtime::ToHostIntoValueWith(Value v, const base::TypeDesc* t, void* target,
                                          DecodeOptions opts) {
  if (opts.Unbounded()) return ToHostIntoValue(v, t, target);
  if (auto st = closedError(); !st) return st;
  if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
  base::Result<bool> exact = false;
  bool direct = false;
  if (auto st = measureFirst(*this, v, true, opts, exact, direct); !st) return st;
  if (!exact) return std::unexpected(exact.error());
  if (*exact) return ToHostIntoValue(v, t, target);
  auto h = ToHost(v);
  if (!h) return std::unexpected(h.error());
  if (auto st = engine::MeasureDecodeHost(*h, opts); !st) return st;
  if (direct) {
    bool decoded = false;
    if (auto st = guardedStep(*this, [&] { decoded = engine::ToHostInto(*realm_, v, t, target); });
        !st) {
      return st;
    }
    if (decoded) return {};
  }
  auto text = pellam::json::Marshal(*h);
  if (!text) return std::unexpected(text.error());
  return pellam::json::UnmarshalValue(*text, t, target);
}

base::Status Runtime::UnmarshalValueWith(Value v, const base::TypeDesc* t, void* target,
                                         DecodeOptions opts) {
  if (opts.Unbounded()) return UnmarshalValue(v, t, target);
  if (auto st = closedError(); !st) return st;
  if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
  base::Result<bool> exact = false;
  bool direct = false;
  if (auto st = measureFirst(*this, v, false, opts, exact, direct); !st) return st;
  if (!exact) return std::unexpected(exact.error());
  if (*exact) return UnmarshalValue(v, t, target);
  std::string text;
  if (auto st = AppendJSON(text, v); !st) return st;
  if (auto st = engine::MeasureDecodeText(text, opts); !st) return st;
  if (direct) {
    engine::DirectResult d;
    if (auto st = guardedStep(*this, [&] { d = engine::Unmarshal(*realm_, v, t, target); }); !st) {
      return st;
    }
    if (d.err) return std::unexpected(std::move(d.err));
    if (d.decoded) return {};
  }
  return pellam::json::UnmarshalValue(text, t, target);
}

}  // namespace zolt
