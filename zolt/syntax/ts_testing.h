// Helpers of the TypeScript tests: the parse tree of a source before scope resolution (the
// resolver drops imports and exports that only name types, so later trees differ from the
// tree that erasing the types gives).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/tree_dump.h"

namespace zolt::syntax::testing {

// The dump of the module tree of src, or "error: " and the syntax error. Runs on the calling
// thread (call it on a large stack).
inline std::string ParsedTree(const std::string& src, bool ts, bool spans = false,
                              std::function<std::int64_t(std::int64_t)> offset = nullptr) {
  File file("t", std::make_shared<const std::string>(src));
  Arena arena;
  StopFunc none;
  TsInfo info;
  TsShared shared;
  shared.info = &info;
  Parser p(&file, &arena, &none, true);
  if (ts) p.startTypeScript(&shared);
  auto* m = arena.New<Module>();
  try {
    p.parseProgram(m);
  } catch (const Bailout&) {
    return "error: " + p.context().err->Error();
  }
  return DumpTree(m, spans, std::move(offset));
}

}  // namespace zolt::syntax::testing
