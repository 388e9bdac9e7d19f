// What the engine's script-level fuzz targets share: one realm for the whole run and the script
// functions they call with each input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/gc/heap.h"

namespace zolt::engine::fuzzing {

using Function = std::unique_ptr<gc::Rooted<Value>>;

struct Harness {
  gc::Heap heap;
  std::unique_ptr<Realm> realm;

  Harness() {
    auto r = NewRealmWith(heap);
    if (!r) fail("realm: " + r.error().message());
    realm = std::move(*r);
  }

  // The value of a script that is one function expression, kept rooted.
  Function function(const char* src) {
    auto compiled = compiler::testing::compileSource(src, false);
    if (!compiled) fail("compile: " + compiled.error().message());
    auto fn = RunScript(*realm, *compiled);
    if (!fn) fail("script: " + fn.error().message());
    return std::make_unique<gc::Rooted<Value>>(heap, *fn);
  }

  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
};

}  // namespace zolt::engine::fuzzing
