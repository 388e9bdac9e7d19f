// Releasing per-call data between calls: nothing changes during a call; at depth 0 a large value
// stack and frame array go, small ones stay, the last match is forgotten, and the realm runs on.
#include <gtest/gtest.h>

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/testrun.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

// Runs the scripts one after another in one realm on a large stack; after each, `after` looks at
// the realm. The texts of the results.
std::vector<std::string> releaseRun(Dispatch d, std::initializer_list<const char*> srcs,
                                    const std::function<void(Realm&, std::size_t)>& after) {
  std::vector<std::string> out;
  auto th = base::StartThread(base::kLargeStack, [&] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.dispatch = d});
    if (!realm) {
      out.push_back("realm: " + realm.error().message());
      return;
    }
    (void)(*realm)->SetGlobal(
        "release", *NewNativeFunction(
                       **realm,
                       [](Realm& r, Value, std::span<const Value>) -> base::Result<Value> {
                         const std::uint32_t cap = r.state().stack->cap;
                         r.ReleaseCallData();
                         r.ReleaseScratch();
                         // Inside a call both do nothing.
                         return object::Bool(r.state().stack != nullptr && r.state().stack->cap == cap);
                       },
                       "release", 0));
    for (const char* src : srcs) {
      auto compiled = compiler::testing::compileSource(src, false);
      if (!compiled) {
        out.push_back("compile: " + compiled.error().message());
        return;
      }
      out.push_back(testrun::ResultText(**realm, RunScript(**realm, *compiled)));
      after(**realm, out.size() - 1);
    }
  });
  if (!th) return {"thread: " + th.error().message()};
  th->Join();
  return out;
}

TEST(ReleaseCallData, DropsLargeStacksBetweenCallsOnly) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    std::vector<std::uint32_t> caps;
    std::vector<std::size_t> frames;
    const auto got = releaseRun(
        d,
        {
            // Deep recursion grows the stack past 4096 values and the frame array past 256;
            // the release inside the call leaves both (the registers below stay intact).
            "function deep(n, a, b, c) { if (n == 0) return release() ? a + b + c : -1;"
            "  return deep(n - 1, a + 1, b, c) + 0; }"
            "deep(3000, 0, 1, 2)",
            // The realm runs on with a fresh stack.
            "deep(10, 0, 1, 2)",
            "/(b)/.exec('abc'); RegExp.$1",
            "RegExp.$1 + '|' + RegExp.lastMatch",
        },
        [&](Realm& r, std::size_t) {
          r.ReleaseCallData();
          RealmState& rs = r.state();
          caps.push_back(rs.stack == nullptr ? 0 : rs.stack->cap);
          frames.push_back(rs.frames.size());
          if (rs.stack != nullptr) {
            EXPECT_EQ(rs.stackLen, rs.sp);
          }
        });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "3003");
    EXPECT_EQ(got[1], "13");
    EXPECT_EQ(got[2], "b");
    // The legacy statics read the last match, which the release forgot.
    EXPECT_EQ(got[3], "|");
    EXPECT_EQ(caps[0], 0u);  // over 4096 values: dropped
    EXPECT_EQ(frames[0], 16u);
    EXPECT_GT(caps[1], 0u);  // a small stack stays allocated
    EXPECT_LE(caps[1], 4096u);
  }
}

}  // namespace
}  // namespace zolt::engine
