// Test helper of the built-in tests: runs a script in a fresh realm on a large stack and gives
// its completion value or the exception it ended with as text.
#pragma once

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/gc/heap.h"

namespace zolt::engine::testing {

// "throw <text>" for a script exception, "error <text>" for any other failure. `setup`, when
// given, runs on the new realm before the script (test-only globals).
using RealmSetup = base::Status (*)(Realm& realm);
inline std::string runScriptText(const std::string& src, RealmSetup setup = nullptr) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource(src, false);
    if (!compiled) {
      out = "compile: " + compiled.error().message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    if (!realm) {
      out = "realm: " + realm.error().message();
      return;
    }
    if (setup != nullptr) {
      if (auto st = setup(**realm); !st) {
        out = "globals: " + st.error().message();
        return;
      }
    }
    auto r = RunScript(**realm, *compiled);
    if (!r) {
      const Exception* ex = base::As<Exception>(r.error());
      out = ex != nullptr ? "throw " + ex->Error() : "error " + r.error().message();
      return;
    }
    out = ValueText(**realm, *r);
  });
  if (!th) return "thread: " + th.error().message();
  th->Join();
  return out;
}

struct ScriptCase {
  const char* name;
  const char* src;
  const char* want;
};

inline void checkScripts(std::initializer_list<ScriptCase> cases) {
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runScriptText(c.src), c.want) << c.src;
  }
}

}  // namespace zolt::engine::testing
