// libFuzzer target: JSON.parse of arbitrary bytes (read as Latin-1 units) must either throw a
// SyntaxError or a RangeError, or give a value whose stringify-parse-stringify round trip is
// stable.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/gc/heap.h"
#include "zolt/object/string.h"

namespace {

const char* const kCheck =
    "(function (t) { var v; try { v = JSON.parse(t); } catch (e) {"
    " if (e instanceof SyntaxError || e instanceof RangeError) return 'refused'; throw e; }"
    " var s = JSON.stringify(v); var w = JSON.parse(s);"
    " if (JSON.stringify(w) !== s) throw new Error('round trip differs: ' + s); return 'ok'; })";

struct Harness {
  zolt::gc::Heap heap;
  std::unique_ptr<zolt::engine::Realm> realm;
  std::unique_ptr<zolt::gc::Rooted<zolt::engine::Value>> check;

  Harness() {
    auto compiled = zolt::compiler::testing::compileSource(kCheck, false);
    if (!compiled) fail("compile: " + compiled.error().message());
    auto r = zolt::engine::NewRealmWith(heap);
    if (!r) fail("realm: " + r.error().message());
    realm = std::move(*r);
    auto fn = zolt::engine::RunScript(*realm, *compiled);
    if (!fn) fail("script: " + fn.error().message());
    check = std::make_unique<zolt::gc::Rooted<zolt::engine::Value>>(heap, *fn);
  }

  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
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
  return 0;
}
