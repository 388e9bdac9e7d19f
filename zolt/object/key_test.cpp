#include "zolt/object/key.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "zolt/gc/handles.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/hash.h"
#include "zolt/object/number_text.h"

namespace zolt::object {
namespace {

class KeyTest : public ::testing::Test {
 protected:
  gc::Heap heap;
  NameTables names{heap};
};

TEST_F(KeyTest, AtomsAreOnePerContent) {
  String* a = names.intern().Intern(asciiString(heap, "someName"));
  String* b = names.intern().InternHostString("someName");
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a->IsInterned());
  EXPECT_TRUE(gc::SharedSpace::Process().Contains(a));
  EXPECT_EQ(a->Hash(), asciiString(heap, "someName")->Hash());
  String* u = names.intern().Intern(FromUTF16(heap, u"caf\u00e9"));
  EXPECT_EQ(u, names.intern().InternHostString("caf\xC3\xA9"));
  EXPECT_EQ(u, globalUTF16Atom(u"caf\u00e9"));
  EXPECT_EQ(u->kind, kindUTF16);
  // Interning an interned string gives it back; a fresh runtime finds the same atom.
  EXPECT_EQ(names.intern().Intern(a), a);
  gc::Heap other;
  NameTables names2(other);
  EXPECT_EQ(names2.intern().Intern(asciiString(other, "someName")), a);
  // A static atom wins over the tables.
  String* st = staticAtom("lengthy");
  EXPECT_EQ(names.intern().Intern(asciiString(heap, "lengthy")), st);
  EXPECT_NE(st->atom, a->atom);
  EXPECT_EQ(staticAtom(""), EmptyString());
  EXPECT_EQ(names.intern().Intern(asciiString(heap, "")), EmptyString());
}

TEST_F(KeyTest, LongTextsAreAtomsToo) {
  // Held in a root: a stack word that points at a shared entry lying inside the runtime heap's
  // address range is not yet taken as a root by the collector.
  gc::RootedVector<String*> held(heap);
  // Sizes around the largest small entry included (record and prefix near 8192 bytes).
  for (std::size_t len : {4000u, 8100u, 8110u, 8120u, 9000u, 20000u, 40000u, 70000u}) {
    std::string t(len, 'w');
    t += std::to_string(len);
    String* a = names.intern().InternHostString(t);
    held.push_back(a);
    EXPECT_EQ(a->HostString(), t);
    EXPECT_EQ(names.intern().Intern(asciiString(heap, t)), a);
    std::u16string u(len, u'\u00e9');
    String* w = names.intern().Intern(FromUTF16(heap, u));
    held.push_back(w);
    EXPECT_EQ(w, globalUTF16Atom(u));
  }
}

TEST_F(KeyTest, ConstantAtoms) {
  String* g = globalASCIIAtom("alreadyGlobal");
  EXPECT_EQ(constASCIIAtom("alreadyGlobal"), nullptr);
  EXPECT_EQ(constASCIIAtom(std::string(65, 'c')), nullptr);
  String* c = constASCIIAtom("aConstant");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->flags & flagConst, 0);
  EXPECT_EQ(globalASCIIAtom("aConstant"), c);
  EXPECT_NE(g, c);
}

TEST_F(KeyTest, RuntimeCacheAppearsAfterEightRequests) {
  for (int i = 0; i < 8; i++) names.intern().internASCII("cacheProbe" + std::to_string(i));
  EXPECT_FALSE(names.intern().hasASCIICache());
  names.intern().internASCII("cacheProbe8");
  EXPECT_TRUE(names.intern().hasASCIICache());
  EXPECT_EQ(names.intern().asciiEntries(), 1u);
  names.intern().internASCII(std::string(65, 'L'));
  EXPECT_EQ(names.intern().asciiEntries(), 1u);
  for (int i = 0; i < 4095; i++) names.intern().internASCII("fill" + std::to_string(i));
  EXPECT_EQ(names.intern().asciiEntries(), 4096u);
  names.intern().internASCII("oneMore");
  EXPECT_EQ(names.intern().asciiEntries(), 1u);
}

TEST_F(KeyTest, ShardRebuildsBeforeFilling) {
  // Texts that share one shard: the 13th entry of a 16-slot shard rebuilds it to 32 slots.
  std::vector<std::string> same;
  const std::string probe = "shardProbe";
  const std::uint64_t target = strHash64(probe) >> 56;
  for (int i = 0; same.size() < 13; i++) {
    std::string t = "shardProbe" + std::to_string(i);
    if (strHash64(t) >> 56 == target) same.push_back(t);
  }
  const std::uint32_t before = asciiShardSlots(probe);
  for (const auto& t : same) globalASCIIAtom(t);
  EXPECT_GE(asciiShardSlots(probe), std::max<std::uint32_t>(32, before));
}

__attribute__((noinline, no_sanitize("address"))) void clobberStack() {
  volatile char buffer[32 * 1024];
  for (auto& c : buffer) c = 0;
}

// Runs on a thread of its own below a cleared stack, so that no stale word keeps an atom alive.
void onCleanStack(const std::function<void()>& scenario) {
  std::thread([&scenario] {
    clobberStack();
    scenario();
  }).join();
}

__attribute__((noinline)) std::uint32_t internAndForget(NameTables& names, const char* text) {
  return names.intern().InternHostString(text)->atom;
}

TEST(Atoms, UnreachedAtomsAreReclaimedAndMadeAgain) {
  onCleanStack([] {
    gc::Heap heap;
    std::uint32_t kept, dropped;
    gc::Rooted<String*> held(heap);
    {
      NameTables names(heap);
      held.Set(names.intern().InternHostString("heldAtomText"));
      kept = held->atom;
      dropped = internAndForget(names, "droppedAtomText");
    }
    clobberStack();
    const std::uint64_t epoch = gc::SharedSpace::Process().Epoch();
    for (int i = 0; i < 3; i++) heap.Collect();
    EXPECT_GT(gc::SharedSpace::Process().Epoch(), epoch);
    EXPECT_EQ(globalASCIIAtom("heldAtomText")->atom, kept);
    EXPECT_NE(globalASCIIAtom("droppedAtomText")->atom, dropped);
    EXPECT_EQ(held->HostString(), "heldAtomText");
  });
}

// Eight runtimes intern overlapping texts while their collections run shared sweeps; every text
// has one atom across all of them.
TEST(Atoms, ThreadsInternOverlappingTexts) {
  constexpr int kThreads = 8, kTexts = 3000;
  std::vector<std::vector<std::uintptr_t>> got(kThreads, std::vector<std::uintptr_t>(kTexts));
  std::latch done(kThreads);
  std::vector<std::thread> threads;
  const std::uint64_t epoch = gc::SharedSpace::Process().Epoch();
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t, &got, &done] {
      gc::Heap h;
      NameTables n(h);
      gc::RootedVector<String*> kept(h);
      for (int i = 0; i < kTexts; i++) {
        const int k = (i * 7 + t * 13) % kTexts;
        // Texts no runtime keeps come and go with the sweeps.
        n.intern().InternHostString("transient" + std::to_string(i * kThreads + t));
        String* s = (k % 3 == 0) ? n.intern().InternHostString("t\xC3\xA9xt" + std::to_string(k))
                                 : n.intern().Intern(asciiString(h, "text" + std::to_string(k)));
        kept.push_back(s);
        got[t][k] = reinterpret_cast<std::uintptr_t>(s);
        if (i % 300 == 0) h.Collect();
      }
      // Every runtime keeps its atoms until all have interned theirs.
      done.arrive_and_wait();
    });
  }
  for (auto& th : threads) th.join();
  for (int k = 0; k < kTexts; k++) {
    for (int t = 1; t < kThreads; t++) ASSERT_EQ(got[t][k], got[0][k]) << k;
  }
  EXPECT_GT(gc::SharedSpace::Process().Epoch(), epoch);
}

TEST_F(KeyTest, KeysFromStrings) {
  struct Case {
    const char* text;
    bool index;
    std::uint32_t value;
  } cases[] = {
      {"0", true, 0},
      {"7", true, 7},
      {"4294967294", true, 4294967294u},
      {"4294967295", false, 0},
      {"00", false, 0},
      {"012", false, 0},
      {"12345678901", false, 0},
      {"+1", false, 0},
      {"1.0", false, 0},
      {"-0", false, 0},
      {"", false, 0},
      {"length", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PropertyKey fromRuntime = names.KeyFromString(asciiString(heap, c.text));
    PropertyKey fromHost = names.KeyFromHostString(c.text);
    PropertyKey global = InternKey(c.text);
    EXPECT_EQ(fromRuntime, fromHost);
    EXPECT_EQ(fromRuntime, global);
    EXPECT_EQ(fromRuntime.IsIndex(), c.index);
    if (c.index) {
      EXPECT_EQ(fromRuntime.Index(), c.value);
    } else {
      EXPECT_TRUE(fromRuntime.IsString());
      EXPECT_EQ(fromRuntime.HostString(), c.text);
    }
  }
  EXPECT_TRUE(InternKey("\xC3\xA9").String()->kind == kindUTF16);
  EXPECT_EQ(InternKey("42"), IndexKey(42));
}

TEST_F(KeyTest, ToPropertyKey) {
  EXPECT_EQ(names.ToPropertyKey(NumberValue(-0.0)), IndexKey(0));
  EXPECT_EQ(names.ToPropertyKey(NumberValue(0.0)), IndexKey(0));
  EXPECT_EQ(names.ToPropertyKey(NumberValue(1.5)), InternKey("1.5"));
  EXPECT_EQ(names.ToPropertyKey(NumberValue(std::nan(""))), InternKey("NaN"));
  EXPECT_EQ(names.ToPropertyKey(NumberValue(4294967295.0)), InternKey("4294967295"));
  EXPECT_EQ(names.ToPropertyKey(NumberValue(-1)), InternKey("-1"));
  EXPECT_EQ(names.ToPropertyKey(Bool(true)), InternKey("true"));
  EXPECT_EQ(names.ToPropertyKey(Undefined()), InternKey("undefined"));
  EXPECT_EQ(names.ToPropertyKey(StringValue(asciiString(heap, "length"))), InternKey("length"));
  int sym;
  EXPECT_EQ(names.ToPropertyKey(Value{&sym, Value::kTagSymbol}), SymbolKey(&sym));
}

TEST_F(KeyTest, MemoAnswersRepeatedStrings) {
  String* s = asciiString(heap, "memoText");
  for (int i = 0; i < 1025; i++) names.KeyFromString(asciiString(heap, "warm" + std::to_string(i)));
  EXPECT_TRUE(names.hasMemo());
  PropertyKey k = names.KeyFromString(s);
  EXPECT_EQ(names.KeyFromString(s), k);
  EXPECT_EQ(k, InternKey("memoText"));
  // The memo holds its strings: a collection cannot free one and let its address be reused.
  heap.Collect();
  EXPECT_EQ(names.KeyFromString(s), k);
}

TEST_F(KeyTest, CanonicalNumericNames) {
  for (const char* t : {"-0", "1", "1e+21", "Infinity", "NaN", "-1.5", "0.1", "-Infinity"}) {
    EXPECT_TRUE(canonicalNumericName(t)) << t;
  }
  for (const char* t : {"1e21", "01", "+1", "-Infinity1", "", "1.50", "infinity", " 1"}) {
    EXPECT_FALSE(canonicalNumericName(t)) << t;
  }
  EXPECT_TRUE(globalASCIIAtom("1e+21")->numeric);
  EXPECT_FALSE(globalASCIIAtom("1e21")->numeric);
}

TEST_F(KeyTest, IndexStrings) {
  EXPECT_EQ(names.indexString(5), names.indexString(5));
  EXPECT_TRUE(names.indexString(5)->IsInterned());
  String* a = names.indexString(1000);
  String* b = names.indexString(1000);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a->Equals(b));
  EXPECT_EQ(names.ToJSString(IndexKey(77))->HostString(), "77");
}

}  // namespace
}  // namespace zolt::object
