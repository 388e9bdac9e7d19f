// Test helper of this package: runs a script's source in a fresh realm on a thread with the
// engine's large stack and gives the completion's text (or the error's), with hooks to prepare
// the realm before the run and to look at its state after it.
#pragma once

#include <functional>
#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/gc/heap.h"

namespace zolt::engine::testrun {

// Installs the compiler package's hook as the process-wide compiler (once).
inline void InstallCompiler() {
  static const bool installed = [] {
    static compiler::Context ctx;
    static HookCompiler<compiler::Hook> hook{compiler::Hook(ctx)};
    SetCompiler(&hook);
    return true;
  }();
  (void)installed;
}

// A global `gc` that runs a full collection.
inline void AddCollectGlobal(Realm& realm) {
  auto fn = NewNativeFunction(
      realm,
      [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
        r.heap().Collect();
        return object::Undefined();
      },
      "gc", 0);
  if (fn) (void)realm.SetGlobal("gc", *fn);
}

inline std::string ResultText(Realm& realm, const base::Result<Value>& r) {
  if (!r) {
    if (const Exception* ex = base::As<Exception>(r.error())) return "throw " + ex->Error();
    return "error " + r.error().message();
  }
  return ValueText(realm, *r);
}

inline std::string Run(Dispatch dispatch, const std::string& src, const std::function<void(Realm&)>& setup = {},
                       const std::function<void(RealmState&)>& inspect = {}) {
  std::string out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource(src, false);
    if (!compiled) {
      out = "compile: " + compiled.error().message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.dispatch = dispatch});
    if (!realm) {
      out = "realm: " + realm.error().message();
      return;
    }
    if (setup) setup(**realm);
    out = ResultText(**realm, RunScript(**realm, *compiled));
    if (inspect) inspect(stateOf(**realm));
  });
  if (!th) return "thread: " + th.error().message();
  th->Join();
  return out;
}

}  // namespace zolt::engine::testrun
