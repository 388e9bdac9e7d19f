// libFuzzer target: random script values (small random programs, see decode_fuzzing.h, some over
// lazy host values of random host trees) measured in both decode modes. Wherever a measurement says it is exact, the size it found is the length
// and value count of the text the writer produces (JSON.stringify's text, or the JSON library's
// text of ToHostStrict's host value): those bounds pass and one less of either fails with that
// bound's error. The host value and the text are measured the same way.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/dynamic.h"
#include "pellam/json/json.h"
#include "zolt/decode_fuzzing.h"
#include "zolt/engine/decode.h"
#include "zolt/zolt.h"

namespace zolt::fuzzing {
namespace {

std::int64_t nodesOf(const base::Dynamic& d) {
  std::int64_t n = 1;
  if (d.is_array()) {
    for (const base::Dynamic& e : d.as_array()) n += nodesOf(e);
  } else if (d.is_object()) {
    for (const auto& m : d.as_object()) n += nodesOf(m.second);
  }
  return n;
}

// The node count of a JSON text, through the library's reader.
std::int64_t nodesOfText(const std::string& text, const std::string& src) {
  base::Dynamic d;
  if (auto st = pellam::json::Unmarshal(text, &d); !st)
    Fail("unreadable text " + text + "\n" + src);
  return nodesOf(d);
}

using Measurer = std::function<base::Status(engine::DecodeOptions)>;

// Bounds of exactly (bytes, nodes) pass; one less of either fails with its error.
void expectExact(const Measurer& m, std::int64_t bytes, std::int64_t nodes,
                 const std::string& what) {
  auto fail = [&](const std::string& why) {
    Fail(what + ": " + why + " (text " + std::to_string(bytes) + " bytes, " +
         std::to_string(nodes) + " values)");
  };
  if (auto st = m({bytes, nodes}); !st) fail("exact bounds refused: " + st.error().message());
  if (bytes > 1) {
    auto st = m({bytes - 1, 0});
    if (st || st.error().message() != "zolt: decoded value too large: more than " +
                                          std::to_string(bytes - 1) + " bytes of JSON") {
      fail("one byte less passed");
    }
  }
  if (nodes > 1) {
    auto st = m({0, nodes - 1});
    if (st || st.error().message() != "zolt: decoded value too large: more than " +
                                          std::to_string(nodes - 1) + " JSON values") {
      fail("one value less passed");
    }
  }
}

// make(v) gives the value anew for each measurement and for the text (writing the text may
// materialise lazy values).
template <typename Make>
void checkMode(Runtime& rt, Make&& make, bool host, const std::string& src) {
  const std::string what = std::string(host ? "host-export" : "script-JSON") + " measure\n" + src;
  Value v;
  auto fresh = [&] {
    if (!make(v)) Fail(what + ": the program failed on a rerun");
  };
  auto measure = [&](engine::DecodeOptions b) -> base::Result<bool> {
    fresh();
    base::Result<bool> r = false;
    auto g = rt.Guarded([&]() -> base::Result<Value> {
      r = host ? engine::MeasureToHost(rt.Realm(), v, b)
               : engine::MeasureUnmarshal(rt.Realm(), v, b);
      return object::Undefined();
    });
    if (!g) Fail(what + ": guard: " + g.error().message());
    return r;
  };
  constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
  auto exact = measure({kAll, kAll});
  if (!exact) Fail(what + ": unbounded measurement failed: " + exact.error().message());
  std::string text;
  fresh();
  if (host) {
    auto h = rt.ToHost(v);
    if (!h) {
      if (*exact) Fail(what + ": exact, but ToHost fails: " + h.error().message());
      return;
    }
    auto t = pellam::json::Marshal(*h);
    if (!t) {
      if (*exact) Fail(what + ": exact, but Marshal fails: " + t.error().message());
      return;
    }
    text = *t;
    const std::int64_t nodes = nodesOfText(text, src);
    const auto bytes = static_cast<std::int64_t>(text.size());
    expectExact([&](engine::DecodeOptions b) { return engine::MeasureDecodeHost(*h, b); }, bytes,
                nodes, what + " (host value)\n" + text);
    expectExact([&](engine::DecodeOptions b) { return engine::MeasureDecodeText(text, b); }, bytes,
                nodes, what + " (text)\n" + text);
  } else {
    if (auto st = rt.AppendJSON(text, v); !st) {
      if (*exact) Fail(what + ": exact, but AppendJSON fails: " + st.error().message());
      return;
    }
  }
  if (!*exact) return;
  const std::int64_t nodes = nodesOfText(text, src);
  expectExact(
      [&](engine::DecodeOptions b) -> base::Status {
        auto r = measure(b);
        if (!r) return std::unexpected(r.error());
        if (!*r) Fail(what + ": bounded measurement not exact");
        return {};
      },
      static_cast<std::int64_t>(text.size()), nodes, what + "\n" + text);
}

}  // namespace
}  // namespace zolt::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolt::fuzzing;
  static Harness h;
  if (size < 2) return 0;
  // With the first byte odd, the program may use lazy host values of random host trees (h0..h2),
  // read from the bytes after the second.
  const bool hostGlobals = (data[0] & 1) != 0;
  const std::size_t treeBytes = hostGlobals ? std::min<std::size_t>(data[1], size - 2) : 0;
  const HostGlobals globals(hostGlobals, data + 2, treeBytes, (data[0] & 2) != 0);
  Program prog(data + 2 + treeBytes, size - 2 - treeBytes, hostGlobals);
  const std::string src = prog.source();
  auto make = [&](zolt::Value& v) {
    globals.bind(*h.rt);
    return h.run(src, v);
  };
  zolt::Value v;
  if (!make(v)) return 0;
  const std::string shown = src + globals.shown();
  checkMode(*h.rt, make, false, shown);
  checkMode(*h.rt, make, true, shown);
  h.rt->ReleaseCallData();
  return 0;
}
