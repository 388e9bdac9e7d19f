// libFuzzer target: the JSON text of an untouched lazy host value, written from its host source,
// against the same value materialised all the way down and then written by the ordinary writer,
// byte for byte: the host output (WriteJSON, UTF-8) and JSON.stringify (a script string), and
// the same error or none.
#include <string>

#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy_testing.h"
#include "zolt/engine/json_host.h"
#include "zolt/object/string.h"

namespace {

using zolt::engine::Value;
using zolt::engine::testing::FuzzHarness;

const char kHelpers[] =
    "function walk(o) { if (o !== null && typeof o === 'object') for (const k of Object.keys(o))"
    " walk(o[k]); return o }"
    "function str(x) { return JSON.stringify(x) }";

// The host text of the writer's output, or "error <message>".
std::string hostText(FuzzHarness& h, Value v) {
  std::string out;
  auto w = zolt::engine::WriteJSON(*h.realm, out, v, false);
  if (!w) return "error " + w.error().message();
  return *w ? out : "(none)";
}

std::string scriptText(FuzzHarness& h, Value v) {
  auto r = zolt::engine::CallObject(*h.realm, h.global("str"), zolt::object::Undefined(), {&v, 1});
  if (!r) return "error " + r.error().message();
  if (!zolt::object::IsString(*r)) return "(none)";
  // Units as text without loss: each unit in hex.
  std::string out;
  const std::u16string units = zolt::object::AsString(*r)->UTF16();
  for (char16_t u : units) out += std::to_string(static_cast<unsigned>(u)) + ' ';
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzHarness h(kHelpers);
  zolt::engine::testing::HostTreeGen gen({data, size}, false, true);
  const base::Dynamic tree = gen.container(0);
  zolt::engine::Realm& realm = *h.realm;
  zolt::gc::Rooted<Value> direct(realm.heap(), zolt::object::Undefined());
  zolt::gc::Rooted<Value> oracle(realm.heap(), zolt::object::Undefined());
  auto a = zolt::engine::FromHost(realm, tree);
  auto b = zolt::engine::FromHost(realm, tree);
  if (!a || !b) FuzzHarness::Fail("FromHost refused a host tree");
  direct.Set(*a);
  oracle.Set(*b);
  const Value arg = oracle.Get();
  if (auto w = zolt::engine::CallObject(realm, h.global("walk"), zolt::object::Undefined(), {&arg, 1}); !w) {
    FuzzHarness::Fail("walk: " + w.error().message());
  }
  const std::string want = hostText(h, oracle.Get());
  const std::string got = hostText(h, direct.Get());
  if (got != want) FuzzHarness::Fail("host text differs:\n  direct: " + got + "\n  oracle: " + want);
  const std::string wantScript = scriptText(h, oracle.Get());
  auto c = zolt::engine::FromHost(realm, tree);
  if (!c) FuzzHarness::Fail("FromHost refused a host tree");
  direct.Set(*c);
  const std::string gotScript = scriptText(h, direct.Get());
  if (gotScript != wantScript) {
    FuzzHarness::Fail("JSON.stringify differs:\n  direct: " + gotScript + "\n  oracle: " + wantScript);
  }
  return 0;
}
