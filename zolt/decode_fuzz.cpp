// libFuzzer target: random script values (small random programs, see decode_fuzzing.h) decoded
// into typed destinations by the runtime's Unmarshal and ToHostInto (the direct decoder, then the
// text path over whatever it wrote) and by the text path alone, over destinations prefilled from
// another random value. Both give the same destination (as the JSON library writes it) and the
// same error.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/dynamic.h"
#include "base/type_desc.h"
#include "pellam/json/json.h"
#include "zolt/decode_fuzzing.h"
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

template <typename T>
std::string show(const T& v) {
  auto t = pellam::json::Marshal(v);
  return t ? *t : "<" + t.error().message() + ">";
}

// The text path alone.
template <typename T>
base::Status viaText(Runtime& rt, Value v, bool host, T* dst) {
  const base::TypeDesc* t = base::TypeOf<T*>();
  if (host) {
    auto h = rt.ToHost(v);
    if (!h) return std::unexpected(h.error());
    auto text = pellam::json::Marshal(*h);
    if (!text) return std::unexpected(text.error());
    return pellam::json::UnmarshalValue(*text, t, dst);
  }
  std::string text;
  if (auto st = rt.AppendJSON(text, v); !st) return st;
  return pellam::json::UnmarshalValue(text, t, dst);
}

template <typename T>
void compare(Runtime& rt, Value v, Value prefill, bool host, const std::string& src) {
  T a{}, b{};
  (void)viaText(rt, prefill, false, &a);
  (void)viaText(rt, prefill, false, &b);
  const base::Status direct = host ? rt.ToHostInto(v, &a) : rt.Unmarshal(v, &a);
  const base::Status text = viaText(rt, v, host, &b);
  if (errText(direct) != errText(text) || show(a) != show(b)) {
    Fail(std::string(host ? "host-export" : "script-JSON") + " decode into " +
         base::TypeOf<T>()->name + " differs\n" + src + "\n  direct: " + errText(direct) + " " +
         show(a) + "\n  text:   " + errText(text) + " " + show(b));
  }
}

}  // namespace
}  // namespace zolt::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zolt::fuzzing;
  using zolt::Value;
  static Harness h;
  if (size < 2) return 0;
  const std::uint8_t which = data[0];
  const bool host = (data[1] & 1) != 0;
  Program prog(data + 2, size - 2);
  const std::string src = prog.source();
  const std::string pre = prog.source();
  Value v, prefill;
  if (!h.run(src, v) || !h.run(pre, prefill)) return 0;
  zolt::Runtime& rt = *h.rt;
  const std::string both = src + "\n-- prefilled from --\n" + pre;
  switch (which % 12) {
    case 0:
      compare<base::Dynamic>(rt, v, prefill, host, both);
      break;
    case 1:
      compare<FzRec>(rt, v, prefill, host, both);
      break;
    case 2:
      compare<std::vector<base::Dynamic>>(rt, v, prefill, host, both);
      break;
    case 3:
      compare<std::map<std::string, FzRec>>(rt, v, prefill, host, both);
      break;
    case 4:
      compare<std::vector<std::int32_t>>(rt, v, prefill, host, both);
      break;
    case 5:
      compare<std::map<std::string, std::string>>(rt, v, prefill, host, both);
      break;
    case 6:
      compare<std::string>(rt, v, prefill, host, both);
      break;
    case 7:
      compare<double>(rt, v, prefill, host, both);
      break;
    case 8:
      compare<std::uint64_t>(rt, v, prefill, host, both);
      break;
    case 9:
      compare<pellam::json::Number>(rt, v, prefill, host, both);
      break;
    case 10:
      compare<std::map<std::string, pellam::json::RawMessage>>(rt, v, prefill, host, both);
      break;
    default:
      compare<std::vector<FzRec>>(rt, v, prefill, host, both);
      break;
  }
  rt.ReleaseCallData();
  return 0;
}
