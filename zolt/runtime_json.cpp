// The runtime's JSON exchange: a script value's JSON text appended to a host buffer (after the
// last point where script can run), host text parsed into a script value, and a script value
// decoded into a host variable directly or, where the direct decoder declines, through its JSON
// text.
#include "pellam/json/json.h"
#include "zolt/engine/decode.h"
#include "zolt/engine/json_host.h"
#include "zolt/zolt.h"

namespace zolt {

base::Status Runtime::AppendJSON(std::string& buf, Value v) { return AppendJSONWith(buf, v, {}); }

base::Status Runtime::AppendJSONWith(std::string& buf, Value v, JSONOptions opts) {
  if (auto st = closedError(); !st) return st;
  if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
  const std::size_t came = buf.size();
  // The text is written aside: script (toJSON, getters, the jobs drained when the call level
  // returns to 0) may itself use the caller's buffer, so it is touched only at the end.
  std::string text;
  bool written = false;
  auto r = Guarded([&] {
    return engine::WithCallLevel(*realm_, [&]() -> base::Result<Value> {
      auto w = engine::WriteJSON(*realm_, text, v, opts.Strict, &jsonSizeHint_);
      if (!w) return std::unexpected(w.error());
      written = *w;
      return object::Undefined();
    });
  });
  if (buf.size() > came) buf.resize(came);
  if (!r) return std::unexpected(r.error());
  if (!written) {
    buf.append("null");
  } else if (buf.empty()) {
    buf.swap(text);
  } else {
    buf.append(text);
  }
  return {};
}

base::Result<Value> Runtime::ParseJSON(std::string_view text) {
  if (auto st = closedError(); !st) return std::unexpected(st.error());
  if (auto st = engine::ChargeMemory(*realm_, static_cast<std::int64_t>(text.size())); !st) {
    return std::unexpected(st.error());
  }
  return ParseJSONString(text);
}

base::Result<Value> Runtime::ParseJSONString(std::string_view text) {
  // Inside the guard without a call level: no script runs, but the heap follows this thread
  // and an internal fault comes back as an error.
  return Guarded([&] { return engine::JSONParseHostString(*realm_, text); });
}

base::Status Runtime::UnmarshalValue(Value v, const base::TypeDesc* t, void* target) {
  if (auto st = closedError(); !st) return st;
  if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
  // The direct decoder first; when it declines, the text path reads over whatever it wrote.
  engine::DirectResult direct;
  auto r = Guarded([&]() -> base::Result<Value> {
    direct = engine::Unmarshal(*realm_, v, t, target);
    return object::Undefined();
  });
  if (!r) return std::unexpected(r.error());
  if (direct.err) return std::unexpected(std::move(direct.err));
  if (direct.decoded) return {};
  std::string text;
  if (auto st = AppendJSON(text, v); !st) return st;
  return pellam::json::UnmarshalValue(text, t, target);
}

}  // namespace zolt
