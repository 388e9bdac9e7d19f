// libFuzzer target: JSON.parse of arbitrary bytes (read as Latin-1 units) must either throw a
// SyntaxError or a RangeError, or give a value whose stringify-parse-stringify round trip is
// stable. The same bytes as host text (read in place as bytes when they are valid UTF-8) must
// give what JSON.parse gives for the script string made from them: both refuse, or both values
// have the same JSON text.
#include <string>

#include "zolt/engine/json_host.h"
#include "zolt/engine/script_fuzzing.h"
#include "zolt/object/string.h"

namespace {

const char* const kCheck =
    "(function (t) { var v; try { v = JSON.parse(t); } catch (e) {"
    " if (e instanceof SyntaxError || e instanceof RangeError) return 'refused'; throw e; }"
    " var s = JSON.stringify(v); var w = JSON.parse(s);"
    " if (JSON.stringify(w) !== s) throw new Error('round trip differs: ' + s); return 'ok'; })";

const char* const kText =
    "(function (t) { try { return JSON.stringify(JSON.parse(t)); } catch (e) {"
    " if (e instanceof SyntaxError || e instanceof RangeError) return null; throw e; } })";

struct Harness : zolt::engine::fuzzing::Harness {
  zolt::engine::fuzzing::Function check = function(kCheck);
  zolt::engine::fuzzing::Function text = function(kText);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  std::u16string units(data, data + size);
  const zolt::engine::Value text =
      zolt::object::StringValue(zolt::object::FromUTF16(h.heap, units));
  const zolt::engine::Value args[] = {text};
  auto r = zolt::engine::CallObject(*h.realm, h.check->Get(), zolt::object::Undefined(), args);
  if (!r) Harness::fail(r.error().message());

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto str = zolt::object::FromHostUTF8(h.heap, bytes);
  if (!str) return 0;  // longer than a script string may be
  const zolt::engine::Value strArgs[] = {zolt::object::StringValue(*str)};
  auto want = zolt::engine::CallObject(*h.realm, h.text->Get(), zolt::object::Undefined(), strArgs);
  if (!want) Harness::fail(want.error().message());
  zolt::gc::Rooted<zolt::engine::Value> keep(h.heap, *want);
  auto got = zolt::engine::JSONParseHostString(*h.realm, bytes);
  if (zolt::object::IsNull(*want)) {
    if (got) Harness::fail("host text accepted, script string refused");
    return 0;
  }
  if (!got) Harness::fail("host text refused: " + got.error().message());
  std::string out;
  auto written = zolt::engine::WriteJSON(*h.realm, out, *got, false);
  if (!written || !*written) Harness::fail("host value not written");
  if (out != zolt::object::AsString(keep.Get())->HostString())
    Harness::fail("host text gives " + out);
  return 0;
}
