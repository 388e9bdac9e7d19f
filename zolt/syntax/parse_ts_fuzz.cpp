// libFuzzer target: parses arbitrary bytes as TypeScript (a module and a script), then walks
// the tree and checks that every node's span lies inside the source. Any failure must be a
// syntax error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zolt/syntax/parser.h"
#include "zolt/syntax/walk.h"

namespace {

void checkSpans(zolt::syntax::Node* root, std::int64_t len) {
  zolt::syntax::Inspect(root, [&](zolt::syntax::Node* n) {
    if (n->Pos < 0 || n->End < n->Pos || n->End > len) std::abort();
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto src = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  auto len = std::int64_t(size);
  if (auto m = zolt::syntax::ParseModule("fuzz.ts", src, false, false, true)) {
    checkSpans(m->get(), len);
  } else if (!base::As<zolt::syntax::SyntaxError>(m.error())) {
    std::abort();
  }
  if (auto s = zolt::syntax::ParseScript("fuzz.ts", src, false, false, true)) {
    checkSpans(s->get(), len);
  } else if (!base::As<zolt::syntax::SyntaxError>(s.error())) {
    std::abort();
  }
  return 0;
}
