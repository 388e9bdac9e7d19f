// The runtime under a memory limit: scripts that run away with memory end with an interruption
// that unwraps to ErrMemoryLimit, the heap stays near its limit, the runtime runs hooks again
// after ClearInterrupt, and closing it releases everything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/thread.h"
#include "zolt/zolt.h"

namespace zolt {
namespace {

constexpr std::int64_t kBombLimit = std::int64_t{32} << 20;

TEST(RuntimeMemory, BombsAreInterruptedAndTheRuntimeRunsOn) {
  // Filling 32 MiB with a collection at every allocation takes too long for the stress run.
  if (std::getenv("ZOLT_GC_STRESS") != nullptr) GTEST_SKIP();
  struct Bomb {
    const char* name;
    const char* body;
  };
  const Bomb bombs[] = {
      {"array push", "const a = []; for (;;) a.push({i: a.length});"},
      {"string doubling", "let s = 'ab'; for (;;) s += s;"},
      {"map fill", "const m = new Map(); for (let i = 0;; i++) m.set(i, {i});"},
      {"promise chain", "let p = Promise.resolve(); for (;;) p = p.then(() => {});"},
      {"closure chain", "let f = () => 0; for (;;) { const g = f; f = () => g() + 1; }"},
  };
  for (const Bomb& b : bombs) {
    SCOPED_TRACE(b.name);
    auto th = base::StartThread(base::kLargeStack, [&] {
      RuntimeOptions options;
      options.MemoryLimit = kBombLimit;
      auto rt = NewRuntime(std::move(options));
      ASSERT_TRUE(rt.has_value());
      auto m = CompileWith("bomb.js", std::string("export function hook(x) { return x * 2; }\n"
                                                  "export function bomb() { try { ") +
                                          b.body + " } catch (e) { return 'caught'; } }");
      ASSERT_TRUE(m.has_value()) << m.error().message();
      ASSERT_TRUE((*rt)->Load(*m));
      EXPECT_EQ((*rt)->MemoryLimit(), kBombLimit);
      auto r = (*rt)->Call(*(*m)->Hook("bomb"));
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(base::As<InterruptedError>(r.error()), nullptr) << r.error().message();
      EXPECT_TRUE(base::Is(r.error(), ErrMemoryLimit)) << r.error().message();
      const MemoryLimitError* e = base::As<MemoryLimitError>(r.error());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Limit, kBombLimit);
      // The default headroom is an eighth of the limit: the account never passes limit plus
      // headroom (a growing element store, table or string that would is refused and ends the
      // call), and the pages held stay within 4 MiB more (free slots, sanitizer quarantine).
      const gc::Heap& heap = (*rt)->Realm().heap();
      EXPECT_LE(heap.UsedBytes(), kBombLimit + kBombLimit / 8);
      EXPECT_LE(heap.Stats().committedBytes, kBombLimit + kBombLimit / 8 + (4 << 20));
      const Stats st = (*rt)->Stats();
      EXPECT_EQ(st.MemoryLimitHits, 1);
      EXPECT_GE(st.Interrupts, 1);
      EXPECT_GT(st.AllocatedBytes, kBombLimit / 2);
      (*rt)->ClearInterrupt();
      auto h = (*rt)->Call(*(*m)->Hook("hook"), {object::NumberValue(21)});
      ASSERT_TRUE(h.has_value()) << h.error().message();
      EXPECT_EQ(object::AsNumber(*h), 42);
      (*rt)->Close();
    });
    ASSERT_TRUE(th.has_value());
    th->Join();
  }
}

TEST(RuntimeMemory, LimitOperations) {
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto rt = NewRuntime();
    ASSERT_TRUE(rt.has_value());
    Runtime& r = **rt;
    EXPECT_EQ(r.MemoryLimit(), 0);
    EXPECT_EQ(r.Stats().AllocatedBytes, 0);
    r.SetMemoryLimit(kBombLimit);
    EXPECT_EQ(r.MemoryLimit(), kBombLimit);
    auto s = CompileScriptWith("r.js", "try { 'x'.repeat(2 ** 28) } catch (e) { e.name + ': ' + e.message }");
    ASSERT_TRUE(s.has_value());
    auto v = r.RunScript(*s);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    EXPECT_EQ(engine::ValueText(r.Realm(), *v), "RangeError: Invalid string length");
    EXPECT_LT(r.Stats().AllocatedBytes, std::int64_t{1} << 20);
    r.ResetAllocation();
    EXPECT_EQ(r.Stats().RequestAllocatedBytes, 0);
    EXPECT_TRUE(r.ChargeMemory(1024).has_value());
    EXPECT_TRUE(r.RebaseAllocation().has_value());
    auto over = r.ChargeMemory(kBombLimit * 2);
    ASSERT_FALSE(over.has_value());
    EXPECT_TRUE(base::Is(over.error(), ErrMemoryLimit)) << over.error().message();
    r.ClearInterrupt();
    r.Close();
    EXPECT_FALSE(r.ChargeMemory(1).has_value());
  });
  ASSERT_TRUE(th.has_value());
  th->Join();
}

}  // namespace
}  // namespace zolt
