// The realm's memory account: limit hits as interruptions, the error and its message, statistics,
// the host's charge and rebase points, and the budget pre-checks of built-ins.
#include "zolt/engine/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/testrun.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

constexpr std::int64_t kMemLimit = std::int64_t{32} << 20;
constexpr std::int64_t kMemHeadroom = std::int64_t{4} << 20;

// Runs `body` on a thread with the engine's large stack, with a fresh heap and realm under the
// limit.
void memWithRealm(const std::function<void(gc::Heap&, Realm&)>& body, std::int64_t limit = kMemLimit) {
  auto th = base::StartThread(base::kLargeStack, [&] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    ASSERT_TRUE(realm.has_value()) << realm.error().message();
    if (limit > 0) SetMemoryLimit(**realm, limit, kMemHeadroom);
    body(heap, **realm);
  });
  ASSERT_TRUE(th.has_value());
  th->Join();
}

base::Result<Value> memRun(Realm& realm, const std::string& src) {
  auto compiled = compiler::testing::compileSource(src, false);
  if (!compiled) return std::unexpected(compiled.error());
  return RunScript(realm, *compiled);
}

// Filling 32 MiB with a collection at every allocation takes too long for the stress run.
bool memUnderGCStress() { return std::getenv("ZOLT_GC_STRESS") != nullptr; }

std::string memText(Realm& realm, const base::Result<Value>& r) {
  if (!r) return "error " + r.error().message();
  return ValueText(realm, *r);
}

TEST(Memory, ErrorMessageAndUnwrap) {
  EXPECT_EQ((MemoryLimitError{1000, 300, 800, {}}).Error(),
            "memory limit exceeded: 1100 bytes (800 retained, 300 allocated since), limit 1000");
  EXPECT_EQ((MemoryLimitError{1000, 1200, 0, {}}).Error(),
            "memory limit exceeded: 1200 bytes allocated, limit 1000");
  // Found through an interruption and any wrapping.
  const base::Error hit = base::Error::Typed(MemoryLimitError{1000, 1200, 0, {}});
  const base::Error wrapped = base::Error::Typed(InterruptedError{hit});
  EXPECT_TRUE(base::Is(wrapped, ErrMemoryLimit));
  EXPECT_EQ(ErrMemoryLimit.message(), "memory limit exceeded");
  ASSERT_NE(base::As<MemoryLimitError>(wrapped), nullptr);
  EXPECT_EQ(base::As<MemoryLimitError>(wrapped)->Limit, 1000);
  EXPECT_EQ(wrapped.message(),
            "interrupted: memory limit exceeded: 1200 bytes allocated, limit 1000");
}

// Each script runs away with memory under a 32 MiB limit. The run ends with an interruption
// that try/catch does not stop, the heap commits little more than the limit and its headroom,
// and the realm runs again once cleared.
TEST(Memory, BombsEndWithTheLimitInterrupt) {
  if (memUnderGCStress()) GTEST_SKIP();
  struct Bomb {
    const char* name;
    const char* src;
  };
  const Bomb bombs[] = {
      {"array push", "const a = []; for (;;) a.push({i: a.length});"},
      {"string doubling", "let s = 'ab'; for (;;) s += s;"},
      {"string pieces", "const a = []; for (let i = 0;; i++) a.push('piece ' + i);"},
      {"sparse elements", "const a = []; for (let i = 0;; i++) a[2e9 + 2 * i] = i;"},
      {"map fill", "const m = new Map(); for (let i = 0;; i++) m.set(i, [i]);"},
      {"promise chain", "let p = Promise.resolve(); for (;;) p = p.then(() => {});"},
      {"closure chain", "let f = () => 0; for (;;) { const g = f; f = () => g() + 1; }"},
      {"caught", "try { const a = []; for (;;) a.push([1, 2, 3]); } catch (e) { 'caught' }"},
  };
  for (const Bomb& b : bombs) {
    SCOPED_TRACE(b.name);
    memWithRealm([&](gc::Heap& heap, Realm& realm) {
      auto r = memRun(realm, std::string("function hook(x) { return x * 2; }\n") + b.src);
      ASSERT_FALSE(r.has_value()) << memText(realm, r);
      EXPECT_NE(base::As<InterruptedError>(r.error()), nullptr) << r.error().message();
      EXPECT_TRUE(base::Is(r.error(), ErrMemoryLimit)) << r.error().message();
      const MemoryLimitError* e = base::As<MemoryLimitError>(r.error());
      ASSERT_NE(e, nullptr) << r.error().message();
      EXPECT_EQ(e->Limit, kMemLimit);
      EXPECT_GT(e->Live, 0);
      // The figures leave out the allocation that crossed the limit.
      EXPECT_GT(e->Live + e->Allocated, kMemLimit / 2);
      // Nothing passes the ceiling (a growing element store, table or string that would is
      // refused and ends the call); the pages held stay within 4 MiB more (free slots, sanitizer
      // quarantine).
      EXPECT_LE(heap.UsedBytes(), kMemLimit + kMemHeadroom);
      EXPECT_LE(heap.Stats().committedBytes, kMemLimit + kMemHeadroom + (4 << 20));
      const Stats st = GetStats(realm);
      EXPECT_EQ(st.MemoryLimitHits, 1);
      EXPECT_TRUE(base::Is(st.LastMemoryLimitError, ErrMemoryLimit));
      // Still interrupted until the host clears it.
      auto [hook, found] = realm.GetGlobal("hook");
      ASSERT_TRUE(found);
      const Value arg = object::NumberValue(21);
      EXPECT_FALSE(CallObject(realm, hook, object::Undefined(), {&arg, 1}).has_value());
      realm.ClearInterrupt();
      auto again = CallObject(realm, hook, object::Undefined(), {&arg, 1});
      ASSERT_TRUE(again.has_value()) << again.error().message();
      EXPECT_EQ(ValueText(realm, *again), "42");
      // A second run away ends the same way: the limit was armed again.
      auto second = memRun(realm, "const z = []; for (;;) z.push({});");
      ASSERT_FALSE(second.has_value());
      EXPECT_TRUE(base::Is(second.error(), ErrMemoryLimit)) << second.error().message();
      EXPECT_EQ(GetStats(realm).MemoryLimitHits, 2);
    });
  }
}

// Malloc memory that grows with what scripts do is counted: code compiled at run time is charged
// when it is made and, with the realm's tables, reported by every measurement while it lives.
TEST(Memory, CompiledCodeAndRealmTablesAreCounted) {
  testrun::InstallCompiler();
  memWithRealm([&](gc::Heap& heap, Realm& realm) {
    auto base = memRun(realm, "globalThis.fs = []; 0");
    ASSERT_TRUE(base.has_value()) << memText(realm, base);
    heap.MeasureLive();
    const gc::HeapStats before = heap.Stats();
    EXPECT_GT(before.reportedBytes, 0);
    auto r = memRun(realm,
                    "for (let i = 0; i < 1000; i++) fs.push(new Function('a', 'return a + ' + i));"
                    "fs[999](1)");
    ASSERT_TRUE(r.has_value()) << memText(realm, r);
    EXPECT_EQ(memText(realm, r), "1000");
    const std::int64_t charged = heap.Stats().allocatedBytes - before.allocatedBytes;
    heap.MeasureLive();
    const std::int64_t reported = heap.Stats().reportedBytes - before.reportedBytes;
    // Each unit's code and metadata take well over 300 bytes.
    EXPECT_GT(reported, 1000 * 300);
    EXPECT_GT(charged, 1000 * 300);
    // Dropped code is no longer reported.
    ASSERT_TRUE(memRun(realm, "fs.length = 0; 0").has_value());
    heap.MeasureLive();
    EXPECT_LT(heap.Stats().reportedBytes - before.reportedBytes, reported / 4);
  });
}

TEST(Memory, TheHitRecordsTheScriptStack) {
  if (memUnderGCStress()) GTEST_SKIP();
  memWithRealm([](gc::Heap&, Realm& realm) {
    auto r = memRun(realm, "function grow(a) { for (;;) a.push({}); }\ngrow([]);");
    ASSERT_FALSE(r.has_value());
    const MemoryLimitError* e = base::As<MemoryLimitError>(r.error());
    ASSERT_NE(e, nullptr) << r.error().message();
    EXPECT_NE(e->Stack.find("at grow"), std::string::npos) << e->Stack;
  });
}

// Results whose size is known first are refused with the built-in's RangeError before anything
// is allocated, and the realm is not interrupted.
TEST(Memory, LargeResultsArePrecheckedAgainstTheBudget) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"'x'.repeat(2 ** 28)", "RangeError: Invalid string length"},
      {"'\\u1234'.repeat(2 ** 25)", "RangeError: Invalid string length"},
      {"'x'.padEnd(2 ** 26, 'ab')", "RangeError: Invalid string length"},
      {"'x'.padStart(2 ** 26)", "RangeError: Invalid string length"},
      {"new Array(2 ** 26).join('abc')", "RangeError: Invalid string length"},
      {"new ArrayBuffer(2 ** 28)", "RangeError: Array buffer allocation failed"},
      {"new Float64Array(2 ** 24)", "RangeError: Invalid typed array length: 16777216"},
      {"new Uint8Array(new Array(2 ** 26).length)", "RangeError: Invalid typed array length: 67108864"},
  };
  memWithRealm([&](gc::Heap& heap, Realm& realm) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.src);
      const std::int64_t before = heap.Stats().allocatedBytes;
      auto r = memRun(realm, std::string("try { ") + c.src + "; 'built' } catch (e) { String(e) }");
      EXPECT_EQ(memText(realm, r), c.want);
      EXPECT_LT(heap.Stats().allocatedBytes - before, std::int64_t{1} << 20);
    }
    EXPECT_EQ(GetStats(realm).MemoryLimitHits, 0);
    // The same sizes that fit are built.
    EXPECT_EQ(memText(realm, memRun(realm, "'x'.repeat(2 ** 20).length")), "1048576");
    EXPECT_EQ(memText(realm, memRun(realm, "new ArrayBuffer(2 ** 20).byteLength")), "1048576");
  });
}

// URI encoding, escape and btoa know their result's size before building it: past the budget
// they throw the same RangeError as past the maximum length, and the realm runs on.
TEST(Memory, EncodedResultsArePrecheckedAgainstTheBudget) {
  if (memUnderGCStress()) GTEST_SKIP();
  memWithRealm([&](gc::Heap&, Realm& realm) {
    const char* cases[] = {
        "var s = ' '.repeat(2 ** 23); encodeURIComponent(s)",
        "var s = '\\u0100'.repeat(2 ** 22); escape(s)",
        "var s = 'x'.repeat(2 ** 24); btoa(s)",
    };
    for (const char* src : cases) {
      SCOPED_TRACE(src);
      auto r = memRun(realm, std::string("try { ") + src + "; 'built' } catch (e) { String(e) }");
      EXPECT_EQ(memText(realm, r), "RangeError: Invalid string length");
    }
    EXPECT_EQ(GetStats(realm).MemoryLimitHits, 0);
    EXPECT_EQ(memText(realm, memRun(realm, "encodeURIComponent(' '.repeat(2 ** 16)).length")),
              "196608");
  });
}

// split and TextDecoder.decode size their result (or the decoder's scratch) before building it:
// past the budget they throw the RangeError of an over-long array or string, and the realm runs
// on; the same calls on smaller inputs succeed.
TEST(Memory, SplitAndDecodeArePrecheckedAgainstTheBudget) {
  if (memUnderGCStress()) GTEST_SKIP();
  struct Case {
    const char* setup;  // makes the input `s` or `b`, outside the measured call
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      // About 2^20 pieces of an ASCII string, of a UTF-16 one, and 2^22 units.
      {"var s = ',,,,,,,,'.repeat(2 ** 17)", "s.split(',')", "RangeError: Invalid array length"},
      {"var s = ',,,,,,,\\u0100'.repeat(2 ** 17)", "s.split(',')",
       "RangeError: Invalid array length"},
      {"var s = '\\u0100'.repeat(2 ** 22)", "s.split('')", "RangeError: Invalid array length"},
      // A scratch of twice the input when a non-ASCII byte comes first.
      {"var b = new Uint8Array(12 * 2 ** 20); b.fill(65); b[0] = 0xC3; b[1] = 0xA9",
       "new TextDecoder().decode(b)", "RangeError: Invalid string length"},
  };
  memWithRealm([&](gc::Heap& heap, Realm& realm) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.src);
      auto setup = memRun(realm, c.setup);
      ASSERT_TRUE(setup.has_value()) << memText(realm, setup);
      const std::int64_t before = heap.Stats().allocatedBytes;
      auto r = memRun(realm, std::string("try { ") + c.src + "; 'built' } catch (e) { String(e) }");
      EXPECT_EQ(memText(realm, r), c.want);
      EXPECT_LT(heap.Stats().allocatedBytes - before, std::int64_t{1} << 20);
      ASSERT_TRUE(memRun(realm, "s = b = undefined").has_value());
    }
    EXPECT_EQ(GetStats(realm).MemoryLimitHits, 0);
    EXPECT_EQ(memText(realm, memRun(realm, "',\\u0100'.repeat(2 ** 12).split(',').length")), "4097");
    EXPECT_EQ(memText(realm, memRun(realm, "'ab'.repeat(2 ** 15).split('').length")), "65536");
    EXPECT_EQ(memText(realm, memRun(realm, "var d = new Uint8Array(2 ** 17); d.fill(66); d[5] = 0xFF;"
                                           "new TextDecoder().decode(d).length")),
              "131072");
  });
}

TEST(Memory, StatsAndHostEntryPoints) {
  // Without a limit the account's fields are zero and nothing fails.
  memWithRealm(
      [](gc::Heap&, Realm& realm) {
        ASSERT_TRUE(memRun(realm, "const keep = []; for (let i = 0; i < 1000; i++) keep.push({i});"));
        EXPECT_EQ(MemoryLimit(realm), 0);
        const Stats st = GetStats(realm);
        EXPECT_EQ(st.AllocatedBytes, 0);
        EXPECT_EQ(st.Objects, 0);
        EXPECT_EQ(st.MemoryLimitHits, 0);
        EXPECT_FALSE(st.LastMemoryLimitError);
        EXPECT_GT(st.ICEntries, 0);
        EXPECT_GT(st.RegisterStackBytes, 0);
        EXPECT_TRUE(ChargeMemory(realm, std::int64_t{1} << 40).has_value());
        EXPECT_FALSE(StartRebase(realm));
        EXPECT_TRUE(RebaseAllocation(realm).has_value());
      },
      0);

  memWithRealm([](gc::Heap& heap, Realm& realm) {
    EXPECT_EQ(MemoryLimit(realm), kMemLimit);
    ASSERT_TRUE(memRun(realm, "var keep = []; for (let i = 0; i < 1000; i++) keep.push({s: 'k' + i});"));
    Stats st = GetStats(realm);
    EXPECT_GT(st.AllocatedBytes, 1000 * 16);
    EXPECT_GE(st.Objects, 1000);
    EXPECT_GE(st.Strings, 1000);
    EXPECT_GT(st.RequestAllocatedBytes, 0);
    ResetAllocation(realm);
    st = GetStats(realm);
    EXPECT_EQ(st.RequestAllocatedBytes, 0);
    EXPECT_GT(st.AllocatedBytes, 1000 * 16);

    // The host's rebase point measures when due and reports live memory over the limit without
    // interrupting the realm.
    const std::int64_t live = heap.MeasureLive();
    EXPECT_FALSE(StartRebase(realm));
    SetMemoryLimit(realm, live / 2, kMemHeadroom);
    EXPECT_TRUE(StartRebase(realm));
    auto rebased = RebaseAllocation(realm);
    ASSERT_FALSE(rebased.has_value());
    const MemoryLimitError* e = base::As<MemoryLimitError>(rebased.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Allocated, 0);
    EXPECT_TRUE(e->Stack.empty());
    EXPECT_EQ(e->Limit, live / 2);
    EXPECT_EQ(GetStats(realm).MemoryLimitHits, 1);
    EXPECT_EQ(GetStats(realm).Interrupts, 0);
    SetMemoryLimit(realm, kMemLimit, kMemHeadroom);

    // A host charge past the ceiling interrupts; one within the limit does not.
    EXPECT_TRUE(ChargeMemory(realm, 1 << 20).has_value());
    auto charged = ChargeMemory(realm, kMemLimit * 2);
    ASSERT_FALSE(charged.has_value());
    EXPECT_TRUE(base::Is(charged.error(), ErrMemoryLimit)) << charged.error().message();
    EXPECT_EQ(GetStats(realm).Interrupts, 1);
    realm.ClearInterrupt();
    ASSERT_TRUE(memRun(realm, "keep.length"));

    // Dropping the limit drops the account.
    SetMemoryLimit(realm, 0);
    EXPECT_EQ(MemoryLimit(realm), 0);
    EXPECT_EQ(GetStats(realm).MemoryLimitHits, 0);
  });
}

}  // namespace
}  // namespace zolt::engine
