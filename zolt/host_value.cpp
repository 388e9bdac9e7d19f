// The runtime's host value exchange: FromHost, ToHost and ToHostInto over the realm's
// conversions (zolt/engine/host_convert.h) and its direct decoder (zolt/engine/decode.h).
#include "pellam/json/json.h"
#include "zolt/engine/decode.h"
#include "zolt/engine/jobs.h"
#include "zolt/zolt.h"

namespace zolt {

base::Result<Value> Runtime::FromHost(const base::Dynamic& v) {
  // No script runs, but the conversion allocates: the guard attaches the heap to this thread.
  return Guarded([&] { return engine::FromHost(*realm_, v); });
}

base::Result<base::Dynamic> Runtime::ToHost(Value v) {
  base::Dynamic out;
  auto r = Guarded([&]() -> base::Result<Value> {
    if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
    // Getters and proxy traps may run: one call level, whose end drains the jobs they queued.
    return engine::WithCallLevel(*realm_, [&]() -> base::Result<Value> {
      auto h = engine::ToHostStrict(*realm_, v);
      if (!h) return std::unexpected(h.error());
      out = std::move(*h);
      return object::Undefined();
    });
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

base::Status Runtime::ToHostIntoValue(Value v, const base::TypeDesc* t, void* target) {
  // The direct decoder first (a closed runtime or a foreign value are ToHost's to report); when
  // it declines, the text path reads over whatever it wrote.
  if (closedError() && !engine::IsForeign(*realm_, v)) {
    bool decoded = false;
    auto r = Guarded([&]() -> base::Result<Value> {
      decoded = engine::ToHostInto(*realm_, v, t, target);
      return object::Undefined();
    });
    if (!r) return std::unexpected(r.error());
    if (decoded) return {};
  }
  auto h = ToHost(v);
  if (!h) return std::unexpected(h.error());
  auto text = pellam::json::Marshal(*h);
  if (!text) return std::unexpected(text.error());
  return pellam::json::UnmarshalValue(*text, t, target);
}

}  // namespace zolt
