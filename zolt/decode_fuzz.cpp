// libFuzzer target: random script values (small random programs, see decode_fuzzing.h, some over
// lazy host values of random host trees, read, touched or changed) decoded into typed
// destinations by the runtime's Unmarshal and ToHostInto (the direct decoder, then the text path
// over whatever it wrote) and by the text path alone, each over a fresh run of the program and
// destinations prefilled from another random value. Both give the same destination (as the JSON
// library writes it, and with dynamic objects' members in their order) and the same error.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/dynamic.h"
#include "base/type_desc.h"
#include "pellam/json/json.h"
#include "zolt/decode_fuzzing.h"
#include "zolt/decode_testing.h"
#include "zolt/zolt.h"

namespace zolt::fuzzing {

struct FzRec {
  std::string name;
  std::int64_t n = 0;
  double d = 0;
  float f = 0;
  std::uint8_t u8 = 0;
  std::int8_t i8 = 0;
  bool b = false;
  std::vector<FzRec> kids;
  std::map<std::string, int> m;
  std::shared_ptr<FzRec> ref;
  base::Dynamic any;
  pellam::json::Number num;
  std::array<std::int16_t, 2> fixed{};
  std::vector<std::uint8_t> bytes;
  int Foo = 0;
  int FOO = 0;
  pellam::json::RawMessage raw;
};
BASE_DESCRIBE(FzRec, BASE_FIELD(name, "name"), BASE_FIELD(n, "n"), BASE_FIELD(d, "d"),
              BASE_FIELD(f, "f,omitempty"), BASE_FIELD(u8, "u8"), BASE_FIELD(i8, "i8"),
              BASE_FIELD(b, "b"), BASE_FIELD(kids, "kids"), BASE_FIELD(m, "m"),
              BASE_FIELD(ref, "ref"), BASE_FIELD(any, "any"), BASE_FIELD(num, "num"),
              BASE_FIELD(fixed, "fixed"), BASE_FIELD(bytes, "bytes"), BASE_FIELD(Foo),
              BASE_FIELD(FOO), BASE_FIELD(raw, "a"))

namespace {

std::string errText(const base::Status& st) { return st ? "ok" : "error: " + st.error().message(); }

using decodetest::show;
using decodetest::viaText;

// A dynamic value with its objects' members in their stored order (the library's text sorts
// them).
void ordered(const base::Dynamic& d, std::string& out) {
  if (d.is_array()) {
    out += '[';
    for (const base::Dynamic& e : d.as_array()) {
      ordered(e, out);
      out += ',';
    }
    out += ']';
  } else if (d.is_object()) {
    out += '{';
    for (const auto& m : d.as_object()) {
      out += std::string(m.first.view()) + ':';
      ordered(m.second, out);
      out += ',';
    }
    out += '}';
  } else {
    out += show(d);
  }
}

template <typename T>
std::string showAll(const T& v) {
  std::string out = show(v);
  if constexpr (std::is_same_v<T, base::Dynamic>) {
    ordered(v, out);
  } else if constexpr (std::is_same_v<T, FzRec>) {
    ordered(v.any, out);
  }
  return out;
}

// make() gives the value to decode, anew for each path (a path may materialise lazy values).
template <typename T, typename Make>
void compare(Runtime& rt, Make&& make, Value prefill, bool host, const std::string& src) {
  T a{}, b{};
  (void)viaText(rt, prefill, false, &a);
  (void)viaText(rt, prefill, false, &b);
  Value v;
  if (!make(v)) return;
  const base::Status direct = host ? rt.ToHostInto(v, &a) : rt.Unmarshal(v, &a);
  if (!make(v)) return;
  const base::Status text = viaText(rt, v, host, &b);
  if (errText(direct) != errText(text) || showAll(a) != showAll(b)) {
    Fail(std::string(host ? "host-export" : "script-JSON") + " decode into " +
         base::TypeOf<T>()->name + " differs\n" + src + "\n  direct: " + errText(direct) + " " +
         showAll(a) + "\n  text:   " + errText(text) + " " + showAll(b));
  }
}

}  // namespace
}  // namespace zolt::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolt::fuzzing;
  using zolt::Value;
  static Harness h;
  if (size < 3) return 0;
  const std::uint8_t which = data[0];
  const bool host = (data[1] & 1) != 0;
  // Host trees for the globals h0..h2 (their texts valid UTF-8 or not), from the bytes after the
  // third; the program from the rest.
  const bool hostGlobals = (data[1] & 2) != 0;
  const std::size_t treeBytes = hostGlobals ? std::min<std::size_t>(data[2], size - 3) : 0;
  const HostGlobals globals(hostGlobals, data + 3, treeBytes, (data[1] & 4) != 0);
  Program prog(data + 3 + treeBytes, size - 3 - treeBytes, hostGlobals);
  const std::string src = prog.source();
  const std::string pre = prog.source();
  zolt::Runtime& rt = *h.rt;
  auto make = [&](Value& v) {
    globals.bind(rt);
    return h.run(src, v);
  };
  Value prefill;
  globals.bind(rt);
  if (!h.run(pre, prefill)) return 0;
  const std::string both = src + "\n-- prefilled from --\n" + pre + globals.shown();
  switch (which % 12) {
    case 0:
      compare<base::Dynamic>(rt, make, prefill, host, both);
      break;
    case 1:
      compare<FzRec>(rt, make, prefill, host, both);
      break;
    case 2:
      compare<std::vector<base::Dynamic>>(rt, make, prefill, host, both);
      break;
    case 3:
      compare<std::map<std::string, FzRec>>(rt, make, prefill, host, both);
      break;
    case 4:
      compare<std::vector<std::int32_t>>(rt, make, prefill, host, both);
      break;
    case 5:
      compare<std::map<std::string, std::string>>(rt, make, prefill, host, both);
      break;
    case 6:
      compare<std::string>(rt, make, prefill, host, both);
      break;
    case 7:
      compare<double>(rt, make, prefill, host, both);
      break;
    case 8:
      compare<std::uint64_t>(rt, make, prefill, host, both);
      break;
    case 9:
      compare<pellam::json::Number>(rt, make, prefill, host, both);
      break;
    case 10:
      compare<std::map<std::string, pellam::json::RawMessage>>(rt, make, prefill, host, both);
      break;
    default:
      compare<std::vector<FzRec>>(rt, make, prefill, host, both);
      break;
  }
  rt.ReleaseCallData();
  return 0;
}
