#include "zolt/gc/heap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zolt/gc/handles.h"
#include "zolt/gc/os.h"
#include "zolt/gc/shared_space.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#endif

namespace zolt::gc {
namespace {

// A cell with two edges and an id.
struct Node : Cell {
  static const CellKind kKind;
  Value a;
  Value b;
  Value entry;  // a reclaimable shared entry, in the tests that use them
  std::uint64_t id = 0;

  explicit Node(std::uint64_t id_ = 0) : id(id_) {}
  static void Trace(void* cell, Visitor& v) {
    auto* n = static_cast<Node*>(cell);
    v.Visit(n->a);
    v.Visit(n->b);
    v.Visit(n->entry);
  }
};
const CellKind Node::kKind{"node", &Node::Trace, nullptr, sizeof(Node), Category::kObject};

// A leaf cell whose finalizer counts its runs.
struct Counted : Cell {
  static const CellKind kKind;
  int* runs;
  explicit Counted(int* r) : runs(r) {}
  static void Finalize(void* cell) { ++*static_cast<Counted*>(cell)->runs; }
};
const CellKind Counted::kKind{"counted", nullptr, &Counted::Finalize, sizeof(Counted),
                              Category::kOther};

// A weak-collection side table: maps `key` to `value` as an ephemeron, holding the key weakly.
struct EphemeronEntry : Cell {
  static const CellKind kKind;
  Weak<Node> key;
  Value value;
  static void Trace(void* cell, Visitor& v) {
    auto* e = static_cast<EphemeronEntry*>(cell);
    v.VisitWeak(e->key);
    if (Node* k = e->key.Get()) v.VisitEphemeron(k, e->value);
  }
};
const CellKind EphemeronEntry::kKind{"ephemeron", &EphemeronEntry::Trace, nullptr,
                                     sizeof(EphemeronEntry), Category::kOther};

Value Obj(void* cell) { return Value::Cell(cell, Value::kTagObject); }

template <typename T, typename... Args>
T* Make(Heap& heap, Args&&... args) {
  auto cell = heap.New<T>(std::forward<Args>(args)...);
  EXPECT_TRUE(cell.has_value());
  return cell.value_or(nullptr);
}

// Overwrites the stack below the caller so that pointers left in dead frames of earlier calls
// do not reappear inside later frames, whose unused slots the conservative scan reads. Not
// instrumented, so that no redzone of the buffer is left unwritten.
__attribute__((noinline, no_sanitize("address"))) void ClobberStack() {
  volatile char buffer[32 * 1024];
  for (auto& c : buffer) c = 0;
}

__attribute__((noinline)) void RunCleared(const std::function<void()>& scenario) {
  ClobberStack();
  scenario();
}

// Tests that expect a cell to be reclaimed run on a thread of their own, below frames that are
// the same for every test and on a cleared stack: otherwise words left in unused slots of the
// test framework's frames by an earlier test may point at the very addresses that this test's
// heap reuses.
void OnCleanStack(const std::function<void()>& scenario) {
  std::thread([&scenario] { RunCleared(scenario); }).join();
}

// Observes cells through weak slots held by a root callback.
class Watch {
 public:
  explicit Watch(Heap& heap) : heap_(heap) {
    id_ = heap.AddRoots([this](Visitor& v) {
      for (auto& w : slots_) v.VisitWeak(w);
    });
  }
  ~Watch() { heap_.RemoveRoots(id_); }
  void Add(Node* n) { slots_.emplace_back(n); }
  bool Alive(std::size_t i) const { return slots_[i].IsLive(); }
  bool Reclaimed(std::size_t i) const { return slots_[i].WasReclaimed(); }
  Node* Get(std::size_t i) const { return slots_[i].Get(); }

 private:
  Heap& heap_;
  std::uint64_t id_;
  std::vector<Weak<Node>> slots_;
};

__attribute__((noinline)) void MakeGarbageCycle(Heap& heap, Watch& watch, int* finalized) {
  Node* a = Make<Node>(heap, 1);
  Node* b = Make<Node>(heap, 2);
  a->a = Obj(b);
  b->a = Obj(a);
  a->b = Obj(Make<Counted>(heap, finalized));
  watch.Add(a);
  watch.Add(b);
}

TEST(Heap, StackLocalKeepsCellAlive) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    Node* n = Make<Node>(heap, 42);
    n->a = Obj(Make<Node>(heap, 43));
    watch.Add(n);
    ClobberStack();
    heap.Collect();
    heap.Collect();
    EXPECT_TRUE(watch.Alive(0));
    EXPECT_EQ(n->id, 42u);
    EXPECT_EQ(static_cast<Node*>(n->a.ptr)->id, 43u);
    // The survivor's memory is not handed out again.
    for (int i = 0; i < 5000; ++i) ASSERT_NE(static_cast<void*>(Make<Node>(heap)), n);
  });
}

TEST(Heap, AttachThreadMovesTheScannedStack) {
  Heap heap;
  Watch watch(heap);
  std::thread([&] {
    heap.AttachThread();
    Node* n = Make<Node>(heap, 9);
    watch.Add(n);
    heap.Collect();
    EXPECT_TRUE(watch.Alive(0));
    EXPECT_EQ(n->id, 9u);
  }).join();
  heap.AttachThread();
}

__attribute__((noinline)) char* MakeInterior(Heap& heap, Watch& watch, std::size_t extra,
                                             std::size_t offset) {
  auto cell = heap.NewWithExtra<Node>(extra, 7);
  EXPECT_TRUE(cell.has_value());
  watch.Add(*cell);
  return reinterpret_cast<char*>(*cell) + offset;
}

// Keeps only an interior pointer while collecting; checks are made here so that the frame of
// the caller never holds the cell's start.
__attribute__((noinline)) void CollectHoldingInterior(Heap& heap, Watch& watch, std::size_t extra,
                                                      std::size_t offset) {
  char* volatile inner = MakeInterior(heap, watch, extra, offset);
  ClobberStack();
  heap.Collect();
  EXPECT_TRUE(watch.Alive(0));
  EXPECT_TRUE(heap.FindCell(inner) == inner - offset);
}

TEST(Heap, InteriorPointerKeepsCellAlive) {
  OnCleanStack([] {
    struct Case {
      std::size_t extra;
      std::size_t offset;
    };
    const Case cases[] = {{0, 8}, {0, sizeof(Node) - 1}, {200, 150}, {100000, 90000}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "extra " << c.extra << " offset " << c.offset);
      Heap heap;
      Watch watch(heap);
      CollectHoldingInterior(heap, watch, c.extra, c.offset);
      ClobberStack();
      heap.Collect();
      EXPECT_TRUE(watch.Reclaimed(0));
    }
  });
}

__attribute__((noinline)) void FillVectors(Heap& heap, Watch& watch, RootedVector<Value>& rooted,
                                           std::vector<Value>& plain) {
  Node* kept = Make<Node>(heap, 1);
  Node* lost = Make<Node>(heap, 2);
  watch.Add(kept);
  watch.Add(lost);
  rooted.push_back(Obj(kept));
  plain.push_back(Obj(lost));
}

TEST(Heap, RootedVectorIsARootAndPlainVectorIsNot) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    RootedVector<Value> rooted(heap);
    std::vector<Value> plain;
    FillVectors(heap, watch, rooted, plain);
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Alive(0));
    EXPECT_EQ(static_cast<Node*>(rooted[0].ptr)->id, 1u);
    EXPECT_TRUE(watch.Reclaimed(1));
  });
}

TEST(Heap, CyclicGarbageIsReclaimedAndFinalizedOnce) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    int finalized = 0;
    MakeGarbageCycle(heap, watch, &finalized);
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Reclaimed(0));
    EXPECT_TRUE(watch.Reclaimed(1));
    EXPECT_EQ(finalized, 1);
    heap.Collect();
    heap.Collect();
    EXPECT_EQ(finalized, 1);
  });
}

__attribute__((noinline)) void SetToNew(Heap& heap, Weak<Node>& slot) {
  slot.Set(Make<Node>(heap));
}

TEST(Heap, WeakSlotsTellReclaimedFromEmpty) {
  OnCleanStack([] {
    Heap heap;
    // Weak slots live in cells or malloc memory: on the stack the conservative scan would see
    // their targets.
    struct Slots {
      Weak<Node> empty;
      Weak<Node> live;
      Weak<Node> dead;
    };
    auto slots = std::make_unique<Slots>();
    auto& [empty, live, dead] = *slots;
    Rooted<Node*> root(heap, Make<Node>(heap));
    live.Set(root.Get());
    SetToNew(heap, dead);
    const auto id = heap.AddRoots([&](Visitor& v) {
      v.VisitWeak(empty);
      v.VisitWeak(live);
      v.VisitWeak(dead);
    });
    ClobberStack();
    heap.Collect();
    heap.RemoveRoots(id);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.WasReclaimed());
    EXPECT_TRUE(live.IsLive());
    EXPECT_EQ(live.Get(), root.Get());
    EXPECT_TRUE(dead.WasReclaimed());
    EXPECT_FALSE(dead.IsEmpty());
    EXPECT_EQ(dead.Get(), nullptr);
  });
}

__attribute__((noinline)) EphemeronEntry* MakeEntry(Heap& heap, Watch& watch, Rooted<Node*>& key) {
  key.Set(Make<Node>(heap, 1));
  Node* value = Make<Node>(heap, 2);
  // The value refers back to its key: that edge must not keep the pair alive.
  value->a = Obj(key.Get());
  auto* entry = Make<EphemeronEntry>(heap);
  entry->key.Set(key.Get());
  entry->value = Obj(value);
  watch.Add(key.Get());
  watch.Add(value);
  return entry;
}

TEST(Heap, EphemeronKeepsValueOnlyWhileKeyLives) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    Rooted<Node*> key(heap);
    Rooted<EphemeronEntry*> entry(heap, MakeEntry(heap, watch, key));
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Alive(0));
    EXPECT_TRUE(watch.Alive(1));
    EXPECT_EQ(static_cast<Node*>(entry->value.ptr)->id, 2u);

    key.Set(nullptr);
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Reclaimed(0));
    EXPECT_TRUE(watch.Reclaimed(1));
    EXPECT_TRUE(entry->key.WasReclaimed());
  });
}

TEST(Heap, EphemeronChainsResolveInAnyOrder) {
  OnCleanStack([] {
    // Entry 2's key is entry 1's value, and entry 2 is visited before entry 1 is resolved.
    Heap heap;
    Watch watch(heap);
    Rooted<Node*> key(heap);
    RootedVector<EphemeronEntry*> entries(heap);
    [&]() __attribute__((noinline)) {
      key.Set(Make<Node>(heap, 1));
      Node* middle = Make<Node>(heap, 2);
      Node* last = Make<Node>(heap, 3);
      auto* second = Make<EphemeronEntry>(heap);
      second->key.Set(middle);
      second->value = Obj(last);
      auto* first = Make<EphemeronEntry>(heap);
      first->key.Set(key.Get());
      first->value = Obj(middle);
      entries.push_back(second);
      entries.push_back(first);
      watch.Add(middle);
      watch.Add(last);
    }
    ();
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Alive(0));
    EXPECT_TRUE(watch.Alive(1));
    key.Set(nullptr);
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Reclaimed(0));
    EXPECT_TRUE(watch.Reclaimed(1));
  });
}

// Tries to allocate from inside its finalizer.
struct Greedy : Cell {
  static const CellKind kKind;
  Heap* heap;
  bool* refused;
  Greedy(Heap* h, bool* r) : heap(h), refused(r) {}
  static void Finalize(void* cell) {
    auto* g = static_cast<Greedy*>(cell);
    *g->refused = !g->heap->New<Node>().has_value();
  }
};
const CellKind Greedy::kKind{"greedy", nullptr, &Greedy::Finalize, sizeof(Greedy),
                             Category::kOther};

TEST(Heap, FinalizersRunAfterCollectionAndAtClose) {
  OnCleanStack([] {
    int deadRuns = 0;
    int liveRuns = 0;
    bool refused = false;
    {
      Heap heap;
      Rooted<Counted*> live(heap, Make<Counted>(heap, &liveRuns));
      [&]() __attribute__((noinline)) {
        Make<Counted>(heap, &deadRuns);
        Make<Greedy>(heap, &heap, &refused);
      }
      ();
      ClobberStack();
      heap.Collect();
      EXPECT_EQ(deadRuns, 1);
      EXPECT_EQ(liveRuns, 0);
      EXPECT_TRUE(refused);
      // The heap is still usable after a refused allocation.
      EXPECT_TRUE(heap.New<Node>().has_value());
      live.Set(nullptr);
    }
    EXPECT_EQ(deadRuns, 1);
    EXPECT_EQ(liveRuns, 1);
  });
}

TEST(Heap, SoftLimitRaisesTheInterruptAndTheCeilingRefuses) {
  Heap heap;
  constexpr std::int64_t kLimit = 256 * 1024;
  constexpr std::int64_t kHeadroom = 64 * 1024;
  heap.SetLimit(kLimit, kHeadroom);
  int interrupts = 0;
  heap.SetLimitInterrupt([&] { ++interrupts; });
  // Garbage alone never reaches the limit: each crossing is preceded by a collection.
  for (int i = 0; i < 4000; ++i) {
    ASSERT_TRUE(heap.NewWithExtra<Node>(1000).has_value()) << i;
  }
  EXPECT_GT(heap.Stats().collections, 0);
  EXPECT_EQ(interrupts, 0);

  RootedVector<Node*> live(heap);
  base::Error err;
  for (int i = 0; i < 1000 && !err; ++i) {
    auto cell = heap.NewWithExtra<Node>(1000);
    if (cell) {
      live.push_back(*cell);
    } else {
      err = cell.error();
    }
  }
  // Past the soft limit the interrupt was raised once; allocation went on into the headroom and
  // stopped at the ceiling.
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Is(err, ErrOutOfMemory)) << err.message();
  EXPECT_EQ(interrupts, 1);
  const auto stats = heap.Stats();
  EXPECT_EQ(stats.ceiling, kLimit + kHeadroom);
  EXPECT_GE(stats.outOfMemory, 1);
  EXPECT_GT(stats.liveBytes + stats.sinceCollection, kLimit);
  EXPECT_LE(stats.liveBytes + stats.sinceCollection, kLimit + kHeadroom);
  // External charges meet the same ceiling and charge nothing when refused.
  auto charge = heap.ChargeExternal(kHeadroom);
  ASSERT_FALSE(charge.has_value());
  EXPECT_TRUE(base::Is(charge.error(), ErrOutOfMemory));
  EXPECT_EQ(heap.Stats().externalBytes, 0);
  // Large cells are refused the same way, and sizes whose arithmetic would wrap never reach it.
  EXPECT_FALSE(heap.NewWithExtra<Node>(1 << 20).has_value());
  for (std::size_t huge : {SIZE_MAX, SIZE_MAX - 8, std::size_t{1} << 41}) {
    auto cell = heap.NewWithExtra<Node>(huge);
    ASSERT_FALSE(cell.has_value());
    EXPECT_TRUE(base::Is(cell.error(), ErrOutOfMemory));
  }

  // Back under the limit the interrupt is armed again.
  live.clear();
  heap.Collect();
  EXPECT_TRUE(heap.NewWithExtra<Node>(1000).has_value());
  ASSERT_TRUE(heap.ChargeExternal(kLimit / 2).has_value());
  for (int i = 0; i < 200 && interrupts == 1; ++i) {
    auto cell = heap.NewWithExtra<Node>(1000);
    ASSERT_TRUE(cell.has_value());
    live.push_back(*cell);
  }
  EXPECT_EQ(interrupts, 2);
  heap.CreditExternal(kLimit / 2);
  EXPECT_EQ(heap.Stats().externalBytes, 0);
  heap.SetLimit(0);
  EXPECT_TRUE(heap.NewWithExtra<Node>(1 << 20).has_value());
}

// Allocation sites without an error channel get their cell past the ceiling, with the interrupt
// raised again; the pre-check, malloc charges and byte reports follow the same account.
TEST(Heap, PastTheCeilingPrecheckAndMallocReports) {
  Heap heap;
  constexpr std::int64_t kLimit = 256 * 1024;
  constexpr std::int64_t kHeadroom = 64 * 1024;
  heap.SetLimit(kLimit, kHeadroom);
  int interrupts = 0;
  heap.SetLimitInterrupt([&] { ++interrupts; });
  const std::int64_t objectsBefore = heap.Stats().allocationsByCategory[1];
  RootedVector<Node*> live(heap);
  EXPECT_TRUE(heap.Fits(kLimit / 2));
  EXPECT_FALSE(heap.Fits(kLimit + 1));
  for (int i = 0; i < 1000; ++i) {
    auto cell = heap.NewWithExtra<Node>(1000);
    if (!cell) break;
    live.push_back(*cell);
  }
  EXPECT_GE(interrupts, 1);
  EXPECT_GT(heap.Stats().allocationsByCategory[1] - objectsBefore, 100);
  // Over the limit nothing more fits, even after the collection the check makes.
  EXPECT_FALSE(heap.Fits(1));
  const int raised = interrupts;
  void* past = heap.AllocatePastCeiling(Node::kKind, 1000);
  ASSERT_NE(past, nullptr);
  EXPECT_EQ(interrupts, raised + 1);
  EXPECT_GT(heap.UsedBytes(), kLimit + kHeadroom);
  // Sites that allocate before they change anything hand the refusal to the runtime's unwinder
  // instead: nothing is allocated, and the heap stays usable. Without an unwinder (or when it
  // returns) they are granted past the ceiling too.
  struct Unwound {};
  heap.SetCeilingUnwind([] { throw Unwound{}; });
  const std::int64_t used = heap.UsedBytes();
  EXPECT_THROW(heap.AllocateOrUnwind(Node::kKind, 64 * 1024), Unwound);
  EXPECT_LE(heap.UsedBytes(), used);
  heap.SetCeilingUnwind([] {});
  EXPECT_NE(heap.AllocateOrUnwind(Node::kKind, 64 * 1024), nullptr);
  heap.SetCeilingUnwind({});
  // Malloc charges meet the ceiling like allocations.
  auto charged = heap.ChargeMalloc(kHeadroom);
  ASSERT_FALSE(charged.has_value());
  EXPECT_TRUE(base::Is(charged.error(), ErrOutOfMemory));

  // Re-armed while still over the limit: the next allocation collects and raises it again.
  heap.RearmLimit();
  const int before = interrupts;
  (void)heap.NewWithExtra<Node>(1000);
  EXPECT_EQ(interrupts, before + 1);

  // Back under the limit, a malloc charge counts until the next collection, where only what a
  // root reports is live.
  live.clear();
  heap.Collect();
  const std::int64_t base = heap.Stats().liveBytes;
  ASSERT_TRUE(heap.ChargeMalloc(kLimit / 4).has_value());
  EXPECT_EQ(heap.UsedBytes(), base + kLimit / 4);
  std::int64_t reported = 10000;
  const auto id = heap.AddRoots([&](Visitor& v) { v.ReportBytes(reported); });
  heap.Collect();
  EXPECT_EQ(heap.Stats().liveBytes, base + 10000);
  EXPECT_EQ(heap.Stats().reportedBytes, 10000);
  reported = 0;
  heap.Collect();
  EXPECT_EQ(heap.Stats().liveBytes, base);
  heap.RemoveRoots(id);
  heap.SetLimit(0);
  EXPECT_TRUE(heap.Fits(std::int64_t{1} << 40));
}

// A cell owning memory outside the heap, charged when made and credited by its finalizer.
struct Buffer : Cell {
  static const CellKind kKind;
  Heap* heap;
  std::int64_t bytes;
  Buffer(Heap* h, std::int64_t b) : heap(h), bytes(b) {}
  static void Finalize(void* cell) {
    auto* b = static_cast<Buffer*>(cell);
    b->heap->CreditExternal(b->bytes);
  }
};
const CellKind Buffer::kKind{"buffer", nullptr, &Buffer::Finalize, sizeof(Buffer),
                             Category::kOther};

TEST(Heap, ExternalChargesCountAsLiveUntilTheirCellIsFinalized) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    Rooted<Buffer*> kept(heap);
    [&]() __attribute__((noinline)) {
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(heap.ChargeExternal(100000).has_value());
        Buffer* b = Make<Buffer>(heap, &heap, 100000);
        if (i == 0) kept.Set(b);
      }
    }
    ();
    EXPECT_EQ(heap.Stats().externalBytes, 200000);
    ClobberStack();
    const std::int64_t live = heap.MeasureLive();
    EXPECT_EQ(heap.Stats().externalBytes, 100000);
    EXPECT_EQ(live, 100000 + static_cast<std::int64_t>(Heap::AllocatedSize(kept.Get())));
  });
}

TEST(Heap, PersistentDroppedOnAnotherThreadIsReleasedByOwner) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    Persistent<Node*> handle;
    [&]() __attribute__((noinline)) {
      Node* n = Make<Node>(heap, 5);
      watch.Add(n);
      handle = Persistent<Node*>(heap, n);
    }
    ();
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Alive(0));
    EXPECT_EQ(handle.Get()->id, 5u);

    std::thread([h = std::move(handle)]() mutable { h.Reset(); }).join();
    ClobberStack();
    heap.Collect();
    EXPECT_TRUE(watch.Reclaimed(0));

    // A handle that outlives its heap only frees its node.
    auto late = std::make_unique<Persistent<Node*>>();
    {
      Heap other;
      *late = Persistent<Node*>(other, Make<Node>(other));
    }
    late.reset();
  });
}

__attribute__((noinline)) void MakeLarge(Heap& heap, Watch& watch, RootedVector<Node*>& keep) {
  for (int i = 0; i < 4; ++i) {
    auto cell = heap.NewWithExtra<Node>(300000, i);
    ASSERT_TRUE(cell.has_value());
    watch.Add(*cell);
    keep.push_back(*cell);
  }
}

TEST(Heap, LargeCellsAreReclaimedAndReturnMemory) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    RootedVector<Node*> keep(heap);
    const auto before = heap.Stats().committedBytes;
    MakeLarge(heap, watch, keep);
    EXPECT_GE(heap.Stats().committedBytes, before + 4 * 300000);
    keep.clear();
    ClobberStack();
    heap.Collect();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(watch.Reclaimed(i)) << i;
    // Stress and sanitizer runs hold freed cells back for a few collections.
    for (int i = 0; i < kQuarantineCollections; ++i) heap.Collect();
    EXPECT_EQ(heap.Stats().committedBytes, before);
  });
}

void Churn(bool quarantine);

TEST(Heap, ChurnKeepsEveryLiveCellIntact) {
  for (bool quarantine : {false, true}) {
    SCOPED_TRACE(quarantine ? "quarantine" : "lazy");
    Churn(quarantine);
  }
}

void Churn(bool quarantine) {
  Heap heap;
  heap.SetQuarantine(quarantine);
  RootedVector<Node*> live(heap);
  std::uint64_t next = 0;
  for (int i = 0; i < 300; ++i) {
    Node* n = Make<Node>(heap, next++);
    if (!live.empty()) n->a = Obj(live[live.size() - 1]);
    live.push_back(n);
  }
  std::uint32_t rng = 12345;
  for (int round = 0; round < 3000; ++round) {
    rng = rng * 1103515245 + 12345;
    const std::size_t slot = (rng >> 8) % live.size();
    // Sizes vary so that several size classes and the large space are in play.
    const std::size_t extra = (rng >> 4) % 7 == 0    ? 20000
                              : (rng >> 4) % 29 == 0 ? 300000
                                                     : (rng >> 12) % 400;
    auto n = heap.NewWithExtra<Node>(extra, next++);
    ASSERT_TRUE(n.has_value());
    std::memset(reinterpret_cast<char*>(*n) + sizeof(Node), 0xAB, extra);
    live[slot] = *n;
    if (round % 500 == 0) heap.Collect();
  }
  heap.Collect();
  for (std::size_t i = 0; i < live.size(); ++i) {
    ASSERT_EQ(heap.FindCell(live[i]), static_cast<void*>(live[i]));
    ASSERT_EQ(live[i]->kind(), &Node::kKind);
  }
}

// A reclaimable shared entry with a number and, for the intern tests, a name.
struct Entry : Cell {
  static const CellKind kKind;
  std::uint64_t number = 0;
  char name[24] = {};
  explicit Entry(std::uint64_t n = 0) : number(n) {}
};
const CellKind Entry::kKind{"entry", nullptr, nullptr, sizeof(Entry), Category::kString};

// A random graph whose reachability the test tracks by node number: after each collection
// exactly the reachable nodes are alive, with their edges intact. Node sizes span the small
// classes, the medium spans and the large space; a post-marking hook checks the collector's
// liveness against the model and credits the external memory that dead nodes had charged; every
// third node holds a reclaimable shared entry, which must live exactly as long as its node.
struct RandomGraph {
  RandomGraph(Heap& h, SharedSpace& s) : heap(h), space(s), watch(h), roots(h) {
    hook = heap.AddPostMarkHook([this](const MarkResult& result) { AfterMarking(result); });
  }
  ~RandomGraph() { heap.RemovePostMarkHook(hook); }
  Heap& heap;
  SharedSpace& space;
  Watch watch;
  RootedVector<Node*> roots;
  std::uint64_t hook;
  std::vector<std::array<int, 2>> edges;  // by node number; -1 for none
  std::vector<std::int64_t> external;     // bytes each node charged and has not been credited
  std::vector<int> rootIds;
  std::uint32_t rng = 7;
  int hookRuns = 0;
  int hookMismatches = 0;

  int Random(int n) {
    rng = rng * 1664525 + 1013904223;
    return static_cast<int>((rng >> 8) % static_cast<std::uint32_t>(n));
  }
  Value Ref(int id) { return id < 0 ? Value{} : Obj(watch.Get(static_cast<std::size_t>(id))); }
  std::vector<bool> Reachable() const {
    std::vector<bool> seen(edges.size());
    std::vector<int> work(rootIds);
    while (!work.empty()) {
      const int id = work.back();
      work.pop_back();
      if (id < 0 || seen[static_cast<std::size_t>(id)]) continue;
      seen[static_cast<std::size_t>(id)] = true;
      for (int next : edges[static_cast<std::size_t>(id)]) work.push_back(next);
    }
    return seen;
  }
  std::int64_t ExpectedExternal(const std::vector<bool>& reachable) const {
    std::int64_t sum = 0;
    for (std::size_t id = 0; id < external.size(); ++id) {
      if (reachable[id]) sum += external[id];
    }
    return sum;
  }

  // Weak slots are already cleared when the hook runs. The model's roots are current only in
  // the collections the test starts itself (`checking`).
  void AfterMarking(const MarkResult& result) {
    ++hookRuns;
    const auto reachable = checking ? Reachable() : std::vector<bool>();
    for (std::size_t id = 0; id < edges.size(); ++id) {
      if (checking && watch.Alive(id) != reachable[id]) ++hookMismatches;
      if (Node* n = watch.Get(id); n != nullptr && !result.IsLive(n)) ++hookMismatches;
      if (watch.Reclaimed(id) && external[id] != 0) {
        heap.CreditExternal(external[id]);
        external[id] = 0;
      }
    }
  }
  bool checking = false;

  std::size_t RandomExtra() {
    switch (Random(16)) {
      case 0:
        return 8200 + static_cast<std::size_t>(Random(30000));  // medium
      case 1:
        // Medium, the big end, now and then: big cells make false retention by a stack word
        // that merely looks like an address inside them likelier, and the model is exact.
        if (Random(4) == 0) return static_cast<std::size_t>(Random(1 << 17)) + (1 << 17);
        return 8200 + static_cast<std::size_t>(Random(30000));
      case 2:
        if (Random(8) == 0) return 300000;  // large
        [[fallthrough]];
      default:
        return static_cast<std::size_t>(Random(600));
    }
  }

  // Adds `count` nodes with edges to random live nodes (new ones included), and re-roots.
  __attribute__((noinline)) void Grow(int count) {
    const auto alive = Reachable();
    // The nodes made so far are reachable only through weak slots until they are rooted below.
    RootedVector<Node*> made(heap);
    for (int i = 0; i < count; ++i) {
      const int id = static_cast<int>(edges.size());
      std::array<int, 2> e = {-1, -1};
      for (int& target : e) {
        const int pick = Random(id + 1);
        if (pick < id && (static_cast<std::size_t>(pick) >= alive.size() || alive[pick])) {
          target = pick;
        }
      }
      const std::size_t extra = RandomExtra();
      std::int64_t charge = Random(4) == 0 ? 1000 + Random(50000) : 0;
      if (charge != 0 && !heap.ChargeExternal(charge)) charge = 0;
      auto made_n = heap.NewWithExtra<Node>(extra, static_cast<std::uint64_t>(id));
      ASSERT_TRUE(made_n.has_value());
      Node* n = *made_n;
      ASSERT_GE(Heap::AllocatedSize(n), sizeof(Node) + extra);
      edges.push_back(e);
      external.push_back(charge);
      watch.Add(n);
      made.push_back(n);
      n->a = Ref(e[0]);
      n->b = Ref(e[1]);
      if (id % 3 == 0) {
        auto entry = space.NewEntry<Entry>(static_cast<std::uint64_t>(id));
        ASSERT_TRUE(entry.has_value());
        n->entry = Value::Cell(*entry, Value::kTagString);
      }
    }
    roots.clear();
    rootIds.clear();
    for (int i = 0; i < 8; ++i) {
      const int id = static_cast<int>(edges.size()) - 1 - Random(count);
      rootIds.push_back(id);
      roots.push_back(watch.Get(static_cast<std::size_t>(id)));
    }
  }

  // Not inlined: the pointers it handles must not stay in the caller's frame. After a second
  // collection without growth, the shared entries alive are exactly those of reachable nodes.
  __attribute__((noinline)) void Check(bool exactEntries) {
    const auto reachable = Reachable();
    std::int64_t entries = 0;
    for (std::size_t id = 0; id < edges.size(); ++id) {
      ASSERT_EQ(watch.Alive(id), reachable[id]) << "node " << id;
      if (!reachable[id]) continue;
      Node* n = watch.Get(id);
      ASSERT_EQ(n->id, id);
      ASSERT_EQ(n->a, Ref(edges[id][0]));
      ASSERT_EQ(n->b, Ref(edges[id][1]));
      if (id % 3 == 0) {
        ++entries;
        const auto* e = static_cast<const Entry*>(n->entry.ptr);
        ASSERT_FALSE(SharedSpace::IsReclaimed(e)) << "node " << id;
        ASSERT_EQ(e->kind(), &Entry::kKind);
        ASSERT_EQ(e->number, id);
      }
    }
    EXPECT_EQ(hookMismatches, 0);
    EXPECT_EQ(heap.Stats().externalBytes, ExpectedExternal(reachable));
    if (exactEntries) {
      EXPECT_EQ(space.LiveEntries(), entries);
    } else {
      EXPECT_GE(space.LiveEntries(), entries);
    }
  }
};

void RandomGraphRounds(bool quarantine);

TEST(Heap, RandomGraphsKeepExactlyTheReachableNodes) {
  // Lazy sweeping (release builds) and eager sweeping with the quarantine (stress and sanitizer
  // runs) alike.
  for (bool quarantine : {false, true}) {
    SCOPED_TRACE(quarantine ? "quarantine" : "lazy");
    RandomGraphRounds(quarantine);
  }
}

void RandomGraphRounds(bool quarantine) {
  OnCleanStack([quarantine] {
    SharedSpace space;
    Heap heap(HeapOptions{.shared = &space});
    heap.SetQuarantine(quarantine);
    RandomGraph graph(heap, space);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      graph.Grow(400);
      ClobberStack();
      graph.checking = true;
      heap.Collect();
      graph.Check(false);
      ClobberStack();
      heap.Collect();
      graph.Check(true);
      graph.checking = false;
    }
    EXPECT_EQ(graph.hookRuns, static_cast<int>(heap.Stats().collections));
  });
}

TEST(Heap, DeepChainsMarkWithoutRecursion) {
  Heap heap;
  heap.SetStress(false);
  Rooted<Node*> head(heap);
  for (int i = 0; i < 300000; ++i) {
    Node* n = Make<Node>(heap, i);
    n->a = Obj(head.Get());
    head.Set(n);
  }
  heap.Collect();
  std::int64_t count = 0;
  for (Node* n = head.Get(); n != nullptr; n = static_cast<Node*>(n->a.ptr)) ++count;
  EXPECT_EQ(count, 300000);
  EXPECT_GE(heap.Stats().liveBytes, 300000 * static_cast<std::int64_t>(sizeof(Node)));
}

TEST(Heap, MeasureLiveCountsReachableCellsOnce) {
  OnCleanStack([] {
    Heap heap;
    // A diamond: root -> a, b; a -> shared; b -> shared.
    Rooted<Node*> root(heap, Make<Node>(heap));
    Node* a = Make<Node>(heap);
    Node* b = Make<Node>(heap);
    Node* shared = Make<Node>(heap);
    root->a = Obj(a);
    root->b = Obj(b);
    a->a = Obj(shared);
    b->a = Obj(shared);
    a = b = shared = nullptr;
    ClobberStack();
    const std::int64_t live = heap.MeasureLive();
    EXPECT_GE(live, 4 * static_cast<std::int64_t>(sizeof(Node)));
    const auto stats = heap.Stats();
    EXPECT_EQ(stats.liveBytes, live);
    EXPECT_EQ(stats.liveByCategory[static_cast<int>(Category::kObject)], live);

    // Extra roots count too.
    Node* extra = nullptr;
    [&]() __attribute__((noinline)) { extra = Make<Node>(heap); }
    ();
    Node* const kept = extra;
    extra = nullptr;
    EXPECT_EQ(heap.MeasureLive([&](Visitor& v) { v.VisitCell(kept); }),
              live + static_cast<std::int64_t>(Heap::AllocatedSize(kept)));
  });
}

// Keeps a value only in malloc memory across an allocation: the one rule engine code must never
// break. Stress mode frees the cell at that allocation, and reading it fails loudly.
__attribute__((noinline)) void PushNode(Heap& heap, std::vector<Value>& values) {
  values.push_back(Obj(Make<Node>(heap, 42)));
}

__attribute__((noinline)) void HoldValueInPlainVector(Heap& heap) {
  std::vector<Value> values;
  PushNode(heap, values);
  ClobberStack();
  Make<Node>(heap, 43);
  const auto* cell = static_cast<const Node*>(values[0].ptr);
  if (cell->kind() != &Node::kKind) {
    std::fprintf(stderr, "engine: a %s was read where a node was expected\n", cell->kind()->name);
    std::abort();
  }
}

// What reports the misuse: AddressSanitizer, or the kind check of a quarantined cell.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kMisuseReport = "use-after-poison";
#else
constexpr const char* kMisuseReport = "freed cell";
#endif

TEST(HeapDeathTest, ValueHeldInPlainVectorAcrossAllocationIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(OnCleanStack([] {
                 Heap heap(HeapOptions{.stress = true});
                 HoldValueInPlainVector(heap);
               }),
               kMisuseReport);
}

#if defined(__SANITIZE_ADDRESS__)
// An unmapped range leaves no poison behind (its shadow goes back to the system): the next
// mapping at that address, whoever makes it, starts clean.
TEST(HeapPages, UnmappingLeavesNoPoisonBehind) {
  void* p = internal::MapPages(kPageSize);
  ASSERT_NE(p, nullptr);
  internal::PoisonCell(static_cast<char*>(p) + 4096, 3 * 4096);
  ASSERT_NE(__asan_region_is_poisoned(p, kPageSize), nullptr);
  internal::UnmapPages(p, kPageSize);
  void* again = mmap(p, kPageSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(again, p);
  EXPECT_EQ(__asan_region_is_poisoned(again, kPageSize), nullptr);
  munmap(again, kPageSize);
}
#endif

TEST(Heap, StressModeCollectsAtEveryAllocation) {
  Heap heap(HeapOptions{.stress = true});
  const auto before = heap.Stats().collections;
  Rooted<Node*> head(heap);
  for (int i = 0; i < 200; ++i) {
    Node* n = Make<Node>(heap, i);
    n->a = Obj(head.Get());
    head.Set(n);
  }
  EXPECT_GE(heap.Stats().collections - before, 200);
  int expected = 199;
  for (Node* n = head.Get(); n != nullptr; n = static_cast<Node*>(n->a.ptr)) {
    ASSERT_EQ(n->id, static_cast<std::uint64_t>(expected--));
  }
  EXPECT_EQ(expected, -1);
}

// A medium-sized cell whose members have default initialisers and whose default constructor is
// not user-provided: New value-initialises it, which zeroes the whole object, header included.
struct MediumNode : Cell {
  static const CellKind kKind;
  Value next;
  Value small;
  std::uint64_t id = 0;
  std::array<std::uint64_t, 5000> pad{};
  static void Trace(void* cell, Visitor& v) {
    auto* n = static_cast<MediumNode*>(cell);
    v.Visit(n->next);
    v.Visit(n->small);
  }
};
const CellKind MediumNode::kKind{"medium node", &MediumNode::Trace, nullptr, sizeof(MediumNode),
                                 Category::kObject};
static_assert(sizeof(MediumNode) > 32768, "a medium cell, in spans of several pages");

// Medium cells made by New, in spans of several pages, collected at every allocation: each keeps
// the mark that leads the collector to its span, so their edges are traced and they survive.
TEST(Heap, NewKeepsTheMediumMarkOfValueInitialisedCells) {
  Heap heap(HeapOptions{.stress = true});
  Rooted<MediumNode*> head(heap);
  for (std::uint64_t i = 0; i < 24; ++i) {
    MediumNode* n = Make<MediumNode>(heap);
    ASSERT_EQ(n->kind(), &MediumNode::kKind);
    n->id = i;
    n->next = Obj(head.Get());
    head.Set(n);
    n->small = Obj(Make<Node>(heap, 100 + i));
    (void)Make<MediumNode>(heap);  // garbage between the live ones
  }
  heap.Collect();
  std::uint64_t expected = 24;
  for (MediumNode* n = head.Get(); n != nullptr; n = static_cast<MediumNode*>(n->next.ptr)) {
    --expected;
    ASSERT_EQ(n->kind(), &MediumNode::kKind);
    ASSERT_EQ(n->id, expected);
    ASSERT_EQ(static_cast<Node*>(n->small.ptr)->id, 100 + expected);
  }
  EXPECT_EQ(expected, 0u);
}

TEST(Heap, PostMarkHookRunsBeforeFinalizersAndSeesLiveness) {
  OnCleanStack([] {
    Heap heap;
    Rooted<Node*> live(heap);
    std::vector<std::string> order;
    int runs = 0;
    Node* dead = nullptr;
    [&]() __attribute__((noinline)) {
      live.Set(Make<Node>(heap, 1));
      Make<Counted>(heap, &runs);
      dead = Make<Node>(heap, 2);
    }
    ();
    // Kept inverted, so that the conservative scan does not take it for a pointer.
    const std::uintptr_t deadAddress = ~reinterpret_cast<std::uintptr_t>(dead);
    dead = nullptr;
    const auto id = heap.AddPostMarkHook([&](const MarkResult& result) {
      order.push_back(runs == 0 ? "hook" : "hook after finalizer");
      EXPECT_TRUE(result.IsLive(live.Get()));
      EXPECT_FALSE(result.IsLive(reinterpret_cast<void*>(~deadAddress)));
      EXPECT_TRUE(result.IsLive(nullptr));
    });
    ClobberStack();
    heap.Collect();
    EXPECT_EQ(order, std::vector<std::string>{"hook"});
    EXPECT_EQ(runs, 1);
    heap.RemovePostMarkHook(id);
    heap.Collect();
    EXPECT_EQ(order.size(), 1u);
  });
}

__attribute__((noinline)) void MakeMedium(Heap& heap, Watch& watch, RootedVector<Node*>& keep,
                                          std::size_t extra) {
  auto cell = heap.NewWithExtra<Node>(extra, extra);
  ASSERT_TRUE(cell.has_value());
  watch.Add(*cell);
  keep.push_back(*cell);
}

TEST(Heap, MediumCellsResolveInteriorPointersAndAreReclaimed) {
  OnCleanStack([] {
    Heap heap;
    Watch watch(heap);
    RootedVector<Node*> keep(heap);
    const std::size_t extras[] = {8193 - sizeof(Node),
                                  9000,
                                  16384,
                                  65536,
                                  100000,
                                  200000,
                                  internal::kMaxMediumCell - sizeof(Node)};
    for (std::size_t extra : extras) {
      MakeMedium(heap, watch, keep, extra);
      MakeMedium(heap, watch, keep, extra);
    }
    heap.Collect();
    [&]() __attribute__((noinline)) {
      for (std::size_t i = 0; i < keep.size(); ++i) {
        SCOPED_TRACE(i);
        Node* n = keep[i];
        const std::size_t size = sizeof(Node) + extras[i / 2];
        ASSERT_EQ(n->id, extras[i / 2]);
        EXPECT_GE(Heap::AllocatedSize(n), size);
        EXPECT_LT(Heap::AllocatedSize(n), size + size / 8 + 16);
        const char* start = reinterpret_cast<const char*>(n);
        EXPECT_EQ(heap.FindCell(start + size - 1), n);
        EXPECT_EQ(heap.FindCell(start + size / 2), n);
        EXPECT_EQ(heap.FindCell(start - 8), nullptr);  // the prefix is not part of the cell
        EXPECT_TRUE(heap.Owns(n));
        EXPECT_TRUE(heap.CheckValue(Obj(n)).has_value());
        // The whole cell is writable.
        std::memset(const_cast<char*>(start) + sizeof(Node), 0x5A, extras[i / 2]);
      }
    }
    ();
    const auto committed = heap.Stats().committedBytes;
    EXPECT_GT(committed, 0);
    keep.clear();
    ClobberStack();
    for (int i = 0; i <= kQuarantineCollections; ++i) heap.Collect();
    for (std::size_t i = 0; i < std::size(extras) * 2; ++i) EXPECT_TRUE(watch.Reclaimed(i)) << i;
    // Empty spans are kept for reuse: the same cells again commit nothing new.
    for (std::size_t extra : extras) MakeMedium(heap, watch, keep, extra);
    EXPECT_EQ(heap.Stats().committedBytes, committed);
  });
}

TEST(Heap, MediumCellsCommitCloseToWhatTheyAreCharged) {
  Heap heap;
  RootedVector<Node*> keep(heap);
  constexpr int kCells = 2000;
  constexpr std::size_t kBytes = 8208;
  for (int i = 0; i < kCells; ++i) {
    auto cell = heap.NewWithExtra<Node>(kBytes - sizeof(Node));
    ASSERT_TRUE(cell.has_value());
    keep.push_back(*cell);
  }
  heap.Collect();
  const auto stats = heap.Stats();
  const double requested = static_cast<double>(kCells) * kBytes;
  EXPECT_LT(static_cast<double>(stats.liveBytes), requested * 1.15);
  EXPECT_LT(static_cast<double>(stats.committedBytes), static_cast<double>(stats.liveBytes) * 1.1);
}

// An intern table of reclaimable entries, kept as the object model keeps its atom table: weak
// entries under a lock, revived by lookups and pruned by a sweep hook.
class InternTable {
 public:
  explicit InternTable(SharedSpace& space) : space_(space) {
    hook_ = space.AddSweepHook([this] {
      std::lock_guard lock(mu_);
      std::erase_if(entries_, [](const auto& e) { return SharedSpace::IsReclaimed(e.second); });
    });
  }
  ~InternTable() { space_.RemoveSweepHook(hook_); }

  Entry* Intern(const std::string& name) {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(name); it != entries_.end()) {
      if (space_.Revive(it->second)) return it->second;
      entries_.erase(it);
    }
    Entry* e = space_.NewEntry<Entry>(++made_).value();
    std::snprintf(e->name, sizeof e->name, "%s", name.c_str());
    entries_[name] = e;
    return e;
  }
  std::size_t Size() {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  SharedSpace& space_;
  std::uint64_t hook_;
  std::mutex mu_;
  std::map<std::string, Entry*> entries_;
  std::uint64_t made_ = 0;
};

TEST(SharedSpace, PinnedAndReachedEntriesSurviveSweeps) {
  OnCleanStack([] {
    SharedSpace space;
    InternTable table(space);
    Heap heap(HeapOptions{.shared = &space});
    Rooted<Node*> holder(heap, Make<Node>(heap));
    // Inverted addresses, so that the conservative scan does not take them for pointers.
    std::uintptr_t pinned = 0;
    std::uintptr_t held = 0;
    [&]() __attribute__((noinline)) {
      Entry* p = table.Intern("pinned");
      SharedSpace::Pin(p);
      pinned = ~reinterpret_cast<std::uintptr_t>(p);
      Entry* h = table.Intern("held");
      holder->entry = Value::Cell(h, Value::kTagString);
      held = ~reinterpret_cast<std::uintptr_t>(h);
      table.Intern("dropped");
    }
    ();
    ClobberStack();
    for (int i = 0; i < 3; ++i) heap.Collect();
    EXPECT_EQ(space.LiveEntries(), 2);
    EXPECT_EQ(table.Size(), 2u);
    [&]() __attribute__((noinline)) {
      EXPECT_EQ(~reinterpret_cast<std::uintptr_t>(table.Intern("pinned")), pinned);
      EXPECT_EQ(~reinterpret_cast<std::uintptr_t>(table.Intern("held")), held);
      SharedSpace::Unpin(reinterpret_cast<Entry*>(~pinned));
      holder->entry = Value{};
    }
    ();
    ClobberStack();
    for (int i = 0; i < 3; ++i) heap.Collect();
    EXPECT_EQ(space.LiveEntries(), 0);
    EXPECT_EQ(table.Size(), 0u);
  });
}

// Two runtimes intern names from one pool while their collections run shared sweeps: an entry a
// lookup returns is never one being freed, and entries they hold keep their names.
TEST(SharedSpace, InterningRacesSharedSweeps) {
  SharedSpace space;
  InternTable table(space);
  constexpr int kThreads = 2;
  std::atomic<int> bad{0};
  std::atomic<std::int64_t> sweeps{0};
  auto worker = [&](int seed) {
    RunCleared([&] {
      Heap heap(HeapOptions{.shared = &space});
      RootedVector<Value> held(heap);
      std::uint32_t rng = static_cast<std::uint32_t>(seed) * 7919 + 1;
      for (int i = 0; i < 20000; ++i) {
        rng = rng * 1103515245 + 12345;
        const std::string name = "name" + std::to_string((rng >> 8) % 300);
        Entry* e = table.Intern(name);
        if (SharedSpace::IsReclaimed(e) || e->kind() != &Entry::kKind || name != e->name) ++bad;
        if (held.size() < 64) {
          held.push_back(Value::Cell(e, Value::kTagString));
        } else {
          held[(rng >> 4) % held.size()] = Value::Cell(e, Value::kTagString);
        }
        if (i % 50 == 0) heap.Collect();
        if (i % 500 == 0) held.clear();
        for (const Value& v : held) {
          const auto* h = static_cast<const Entry*>(v.ptr);
          if (SharedSpace::IsReclaimed(h) || h->kind() != &Entry::kKind) ++bad;
        }
      }
      sweeps += heap.Stats().collections;
    });
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(sweeps.load(), 0);
  // With no runtime left, a sweep of each epoch frees what nobody holds.
  space.SweepEntries();
  space.SweepEntries();
  EXPECT_EQ(space.LiveEntries(), 0);
  EXPECT_EQ(table.Size(), 0u);
}

// A shared cell holding one value.
struct SharedBox : Cell {
  static const CellKind kKind;
  Value value;
};
const CellKind SharedBox::kKind{"shared box", nullptr, nullptr, sizeof(SharedBox),
                                Category::kOther};

// Entries too big for the size classes get pages of their own, even when rounding up to whole
// pages leaves room for a second one.
TEST(SharedSpace, BigEntriesOfEverySize) {
  SharedSpace space;
  for (std::size_t bytes : {8200u, 9000u, 12000u, 20000u, 30000u, 33000u, 70000u}) {
    SCOPED_TRACE(bytes);
    for (int i = 0; i < 3; ++i) {
      auto mem = space.AllocateEntry(Entry::kKind, bytes);
      ASSERT_TRUE(mem.has_value());
      EXPECT_TRUE(space.IsEntry(*mem));
    }
  }
}

TEST(SharedSpace, CellsAreNeverSweptAndCrossingStoresAreRefused) {
  SharedSpace space;
  Heap heap;
  Heap other;
  SharedBox* atom = space.New<SharedBox>().value();
  SharedBox* atom2 = space.New<SharedBox>().value();
  atom->value = Value::Cell(atom2, Value::kTagString);
  Rooted<Node*> holder(heap, Make<Node>(heap));
  holder->a = Value::Cell(atom, Value::kTagString);
  for (int i = 0; i < 3; ++i) heap.Collect();
  EXPECT_EQ(atom->kind(), &SharedBox::kKind);
  EXPECT_EQ(atom->value.ptr, atom2);
  EXPECT_TRUE(space.Contains(atom));
  EXPECT_FALSE(space.Contains(holder.Get()));
  EXPECT_TRUE(heap.Owns(holder.Get()));
  EXPECT_FALSE(heap.Owns(atom));

  Rooted<Node*> foreign(other, Make<Node>(other));
  struct Case {
    const char* name;
    const void* holder;
    const void* target;
    bool ok;
  };
  const Case cases[] = {
      {"shared into shared", atom, atom2, true},
      {"shared into runtime", holder.Get(), atom, true},
      {"own cell into runtime", holder.Get(), holder.Get(), true},
      {"null target", atom, nullptr, true},
      {"runtime into shared", atom, holder.Get(), false},
      {"other runtime into runtime", holder.Get(), foreign.Get(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckStore(c.holder, c.target).has_value(), c.ok);
  }
  EXPECT_TRUE(heap.CheckValue(Value::Cell(atom, Value::kTagString)).has_value());
  EXPECT_TRUE(heap.CheckValue(Obj(holder.Get())).has_value());
  EXPECT_FALSE(heap.CheckValue(Obj(foreign.Get())).has_value());
}

TEST(SharedSpaceDeathTest, DebugChecksStopCrossingStores) {
#ifdef NDEBUG
  GTEST_SKIP() << "the checks exist in debug builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedSpace space;
  Heap heap;
  Heap other;
  SharedBox* atom = space.New<SharedBox>().value();
  Rooted<Node*> holder(heap, Make<Node>(heap));
  Rooted<Node*> foreign(other, Make<Node>(other));
  EXPECT_DEATH(DebugCheckStore(atom, Obj(holder.Get())),
               "a runtime cell stored into a shared cell");
  EXPECT_DEATH(
      {
        holder->a = Obj(foreign.Get());
        heap.Collect();
      },
      "a cell of another runtime was reached while marking");
}

TEST(SharedSpace, AllocatesFromManyThreads) {
  SharedSpace space;
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<SharedBox*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        SharedBox* box = space.New<SharedBox>().value();
        box->value.bits = static_cast<std::uint64_t>(t * kEach + i);
        made[t].push_back(box);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      ASSERT_EQ(made[t][i]->value.bits, static_cast<std::uint64_t>(t * kEach + i));
    }
  }
  EXPECT_GE(space.AllocatedBytes(), kThreads * kEach * 32);
  EXPECT_FALSE(space.Allocate(SharedBox::kKind, SIZE_MAX).has_value());
  // A cell bigger than a page gets pages of its own.
  auto big = space.Allocate(SharedBox::kKind, 200000);
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(space.Contains(*big));
}

}  // namespace
}  // namespace zolt::gc
