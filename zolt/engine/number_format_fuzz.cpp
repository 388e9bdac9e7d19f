// libFuzzer target: Number.prototype.toFixed, toExponential, toPrecision and toString (radix 10)
// of a double taken from the input's bits, with a digit count from the input, called from script
// and compared with double-conversion's converter in its ECMAScript setting.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "double-conversion/double-conversion.h"
#include "zolt/engine/script_fuzzing.h"
#include "zolt/object/string.h"

namespace {

namespace dc = double_conversion;

const char* const kFormat =
    "(function (x, d, m) { switch (m) {"
    " case 0: return x.toFixed(d);"
    " case 1: return x.toExponential(d);"
    " case 2: return x.toExponential();"
    " case 3: return x.toPrecision(d);"
    " default: return x.toString(); } })";

struct Harness : zolt::engine::fuzzing::Harness {
  zolt::engine::fuzzing::Function format = function(kFormat);
};

// The peer's text for method m, or "" when the peer has no answer for those arguments.
std::string expected(double x, int d, int m) {
  const dc::DoubleToStringConverter& c = dc::DoubleToStringConverter::EcmaScriptConverter();
  char buf[512];
  dc::StringBuilder b(buf, sizeof buf);
  bool ok = false;
  switch (m) {
    case 0:
      // Beyond 10^21 the method gives the number's own text.
      ok = std::abs(x) >= 1e21 ? c.ToShortest(x, &b) : c.ToFixed(x, d, &b);
      break;
    case 1:
      ok = c.ToExponential(x, d, &b);
      break;
    case 2:
      ok = c.ToExponential(x, -1, &b);
      break;
    case 3:
      ok = c.ToPrecision(x, d, &b);
      break;
    default:
      ok = c.ToShortest(x, &b);
      break;
  }
  if (!ok) return "";
  return b.Finalize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  if (size < 10) return 0;
  double x;
  std::memcpy(&x, data, sizeof x);
  const int m = data[8] % 5;
  // The digit counts each method accepts: 0..100, and 1..100 for toPrecision.
  const int d = m == 3 ? 1 + data[9] % 100 : data[9] % 101;
  const zolt::engine::Value args[] = {zolt::object::NumberValue(x),
                                      zolt::object::NumberValue(static_cast<double>(d)),
                                      zolt::object::NumberValue(static_cast<double>(m))};
  auto r = zolt::engine::CallObject(*h.realm, h.format->Get(), zolt::object::Undefined(), args);
  if (!r) Harness::fail(r.error().message());
  if (!zolt::object::IsString(*r)) Harness::fail("not a string");
  const std::string got = zolt::object::AsString(*r)->HostString();
  const std::string want = expected(x, d, m);
  if (want.empty()) return 0;
  if (got != want) {
    char bits[32];
    std::snprintf(bits, sizeof bits, "%a", x);
    Harness::fail(std::string("method ") + std::to_string(m) + " of " + bits + " with " +
                  std::to_string(d) + ": got " + got + ", want " + want);
  }
  return 0;
}
