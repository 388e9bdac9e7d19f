// libFuzzer target: parses and resolves arbitrary bytes as a script, as a module and as
// indirect eval code, then walks the tree and checks that every node's span lies inside the
// source, that every binding sits at its slot in its scope, and that every resolved
// identifier names its binding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zolt/syntax/eval.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/scope.h"
#include "zolt/syntax/walk.h"

namespace {

void checkScopes(const zolt::syntax::Scope* s) {
  for (const zolt::syntax::Scope* child : s->Children) {
    if (child->Parent != s) std::abort();
    checkScopes(child);
  }
  for (std::size_t i = 0; i < s->Bindings.size(); i++) {
    const zolt::syntax::Binding* b = s->Bindings[i];
    if (b->Scope != s || b->Slot != std::int64_t(i)) std::abort();
    if (s->Lookup(b->Name) == nullptr) std::abort();
  }
}

void check(zolt::syntax::Program* root, std::int64_t len) {
  zolt::syntax::Inspect(root, [&](zolt::syntax::Node* n) {
    if (n->Pos < 0 || n->End < n->Pos || n->End > len) std::abort();
    auto* id = zolt::syntax::As<zolt::syntax::Ident>(n);
    if (id && id->Binding && id->Binding->Name != id->Name) std::abort();
    return true;
  });
  if (!root->Scope) std::abort();
  checkScopes(root->Scope);
}

template <typename R>
void verdict(R& r, std::int64_t len) {
  if (r) {
    check(r->get(), len);
  } else if (!base::As<zolt::syntax::SyntaxError>(r.error())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto src = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  auto len = std::int64_t(size);
  auto s = zolt::syntax::ParseScript("fuzz.js", src);
  verdict(s, len);
  auto m = zolt::syntax::ParseModule("fuzz.js", src);
  verdict(m, len);
  auto e = zolt::syntax::ParseEval("fuzz.js", src);
  verdict(e, len);
  return 0;
}
