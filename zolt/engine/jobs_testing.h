// Test helper of the job queue and async tests: runs a script whose jobs fill a global array.
#pragma once

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/gc/heap.h"

namespace zolt::engine::testing {

// Runs src, drains its jobs, then gives String(log) (log is a global array the script fills),
// or "throw <text>" / "error <text>" when the run ended with that error.
inline std::string jobsLog(const std::string& src, RealmOptions options = {}) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource("var log = [];\n" + src, false);
    auto tail = compiler::testing::compileSource("String(log)", false);
    if (!compiled || !tail) {
      out = "compile: " + (compiled ? tail.error() : compiled.error()).message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap, options);
    if (!realm) return;
    auto r = RunScript(**realm, *compiled);
    std::string prefix;
    if (!r) {
      const Exception* ex = base::As<Exception>(r.error());
      prefix = ex != nullptr ? "throw " + ex->Error() + " | " : "error " + r.error().message() + " | ";
    }
    auto l = RunScript(**realm, *tail);
    out = prefix + (l ? ValueText(**realm, *l) : "tail failed");
  });
  th->Join();
  return out;
}

}  // namespace zolt::engine::testing
