// The runtime heap: size-segregated pages, medium spans and a large-object space, allocation,
// mark-sweep collection with lazy sweeping, roots, weak slots, ephemerons, post-marking hooks,
// finalizers and the memory account with its soft limit and hard ceiling. One heap per runtime,
// used by one thread at a time.
//
// Rules for code that uses it:
//  - Cells never move, and any address inside a cell keeps the whole cell alive.
//  - Locals and registers of the owning thread are roots (the stack is scanned conservatively).
//    Values kept in malloc memory across an allocation are not: hold them in Rooted,
//    RootedVector, Persistent or a root callback.
//  - A collection starts only inside an allocation (or an explicit Collect) on the owning
//    thread. Constructors of cell types must not allocate.
//  - A non-null Value::ptr, and every pointer handed to Visitor::VisitCell, is the start of a
//    cell of a runtime heap or of a shared space.
//
// Stress and sanitizer runs: with ZOLT_GC_STRESS (or HeapOptions::stress), and in every
// AddressSanitizer build, each collection sweeps all pages before it returns, writes
// kFreedCellKind into the header of every cell it frees, fills and poisons the cell, and keeps it
// out of reuse for kQuarantineCollections further collections. A Value kept in unrooted malloc
// memory across an allocation then fails loudly (a sanitizer report, or a kind check) instead
// of reading a reused cell.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/gc/value.h"

namespace zolt::gc {

class Heap;
class SharedSpace;
class WeakBase;

// Returned (wrapped) when an allocation or an external charge would pass the heap's hard ceiling
// (or the system refuses memory). The runtime ends with its memory-limit error.
inline const base::Error ErrOutOfMemory = base::New("gc: out of memory");

// Collections a freed cell stays quarantined in stress and sanitizer runs before it is reused.
inline constexpr int kQuarantineCollections = 3;

// What the collector hands to trace functions and root callbacks.
class Visitor {
 public:
  // A value's cell, when it has one.
  void Visit(const Value& value) {
    if (value.ptr != nullptr) VisitCell(value.ptr);
  }
  void Visit(const Value* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Visit(values[i]);
  }
  // A cell given by its start address (null is ignored). Cells of the shared space are immortal
  // and need no marking.
  void VisitCell(const void* cell);
  // Any address: keeps alive the cell of this heap that contains it, if there is one.
  void VisitInterior(const void* address);
  // Every aligned word of [begin, end) taken as a possible pointer.
  void VisitConservative(const void* begin, const void* end);
  // A weak slot: cleared after marking when its target is found dead.
  void VisitWeak(WeakBase& slot);
  // An ephemeron edge: `value` is kept alive only while `key` is (both cells of this heap or of
  // the shared space). The key stays unmarked by this edge.
  void VisitEphemeron(const void* key, const Value& value);
  void VisitEphemeronCell(const void* key, const void* valueCell);
  // Bytes of malloc memory that a live cell or a root owns (vectors, hash tables, native
  // buffers): counted as live memory of the collection, like the cells marked.
  void ReportBytes(std::int64_t bytes);

 private:
  friend class Heap;
  explicit Visitor(Heap* heap) : heap_(heap) {}
  Heap* heap_;
};

// What a post-marking hook may ask: whether a cell survives the collection in progress. Valid
// only during the hook. Cells of shared spaces and of other heaps count as live (this heap does
// not decide about them); null counts as live.
class MarkResult {
 public:
  bool IsLive(const void* cell) const;
  bool IsLive(const Value& value) const { return IsLive(value.ptr); }

 private:
  friend class Heap;
  explicit MarkResult(const Heap* heap) : heap_(heap) {}
  const Heap* heap_;
};

// Runs in every collection after marking (and after weak slots were cleared) and before any
// finalizer runs: the place to clear caches that hold raw shape pointers, prune weak tables and
// queue notifications of weak references. A hook must not allocate in this heap, run script, or
// keep the MarkResult; it may read and write cells, dead ones included (they are intact until
// the collection ends).
using PostMarkHook = std::function<void(const MarkResult&)>;

// Called on the owning thread, inside an allocation or an external charge, when a collection
// left the heap above its soft limit. It should only raise the runtime's memory-limit interrupt
// (a flag the interpreter polls); it must not allocate or run script. The heap then grants the
// headroom up to its hard ceiling so that unwinding can finish.
using LimitInterrupt = std::function<void()>;

// Memory account and collection statistics of one heap. Cells are charged by the bytes they
// occupy: their size class, or for large cells the pages committed for them.
struct HeapStats {
  std::int64_t limit = 0;            // soft limit; 0: no limit
  std::int64_t ceiling = 0;          // hard ceiling (limit plus headroom); 0: none
  std::int64_t allocatedBytes = 0;   // every byte ever charged, external charges included
  std::int64_t sinceCollection = 0;  // bytes charged since the last collection
  std::int64_t liveBytes = 0;        // live cells found by the last collection, plus external bytes
  std::int64_t liveByCategory[kCategoryCount] = {};
  std::int64_t externalBytes = 0;   // memory outside the heap currently charged by cells
  std::int64_t committedBytes = 0;  // pages, spans and large cells currently held
  std::int64_t collections = 0;
  std::int64_t limitInterrupts = 0;  // times the soft limit raised the interrupt
  std::int64_t outOfMemory = 0;      // allocations and charges refused at the ceiling
  std::int64_t reportedBytes = 0;    // malloc memory reported by the last collection's marking
  // Cells allocated (and malloc charges made) per category, ever.
  std::int64_t allocationsByCategory[kCategoryCount] = {};
};

struct HeapOptions {
  std::int64_t limit = 0;  // soft limit in bytes; 0 means no limit
  // Bytes granted above the soft limit once the interrupt is raised; the hard ceiling is
  // limit + headroom. 0: an eighth of the limit, at least 256 KiB and at most 64 MiB.
  std::int64_t headroom = 0;
  bool stress = false;  // collect at every allocation (also set by ZOLT_GC_STRESS)
  // The shared space whose reclaimable entries this heap's collections mark. Null: the process's.
  SharedSpace* shared = nullptr;
};

using RootCallback = std::function<void(Visitor&)>;

namespace internal {

// An intrusive list node for roots held in C++ memory (Rooted, RootedVector).
struct RootNode {
  RootNode* prev = nullptr;
  RootNode* next = nullptr;
  void (*trace)(RootNode* self, Visitor& visitor) = nullptr;
};

struct PersistentRegistry;
struct LargeHeader;

struct FreeCell {
  FreeCell* next;
};

// Allocation state of one size class. `free` and `bump`/`end` belong to the page being
// allocated from; pages[sweepCursor..] have not been linked into `free` since the last
// collection, nor swept unless they were swept eagerly (stress and sanitizer runs).
struct SizeClass {
  std::uint32_t cellSize = 0;
  FreeCell* free = nullptr;
  char* bump = nullptr;
  char* end = nullptr;
  std::vector<PageHeader*> pages;
  std::size_t sweepCursor = 0;
  std::vector<PageHeader*> spareSpans;  // empty medium spans kept for reuse
};

// Cells up to this size come from size-class pages, up to kMaxMediumCell from medium spans,
// bigger ones from the large-object space.
inline constexpr std::size_t kMaxSmallCell = 8192;
inline constexpr std::size_t kMaxMediumCell = 256 * 1024 - kCellPrefix;
// No cell is larger: bigger requests (sizes computed from script input included) are refused
// before any size arithmetic could wrap.
inline constexpr std::size_t kMaxCellBytes = std::size_t{1} << 40;
// The size class of a cell of g granules (g = 0 .. kMaxSmallCell / kGranule).
extern const std::array<std::uint8_t, kMaxSmallCell / kGranule + 1> kClassOfGranules;
std::uint32_t SmallClassSize(std::size_t cls);

void PoisonCell(void* cell, std::size_t bytes);
#if defined(__SANITIZE_ADDRESS__)
void UnpoisonCell(void* cell, std::size_t bytes);
#else
inline void UnpoisonCell(void*, std::size_t) {}
#endif

}  // namespace internal

class Heap : public Space {
 public:
  explicit Heap(HeapOptions options = {});
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // Makes the calling thread the heap's owner: its stack is scanned from here on. Called by the
  // constructor; call it again when the runtime moves to another thread, never while another
  // thread still uses the heap (debug builds stop a call made while one is inside an
  // allocation's slow path or a collection).
  void AttachThread();

  // Allocates a zeroed cell of `bytes` (at least the header) of the given kind. May collect
  // first, and may raise the limit interrupt. Fails with ErrOutOfMemory past the hard ceiling.
  inline base::Result<void*> Allocate(const CellKind& kind, std::size_t bytes);
  base::Result<void*> Allocate(const CellKind& kind) { return Allocate(kind, kind.size); }
  // For allocation sites without an error channel: past the hard ceiling the limit interrupt is
  // raised again and the cell is allocated all the same (the runtime stops at its next safepoint),
  // so that nothing aborts the process. Null only when the system refuses memory or `bytes`
  // exceeds internal::kMaxCellBytes.
  void* AllocatePastCeiling(const CellKind& kind, std::size_t bytes);
  // For allocation sites without an error channel that allocate before they change anything (a
  // grown element or slot list, string data, a collection's table): where Allocate fails (past
  // the hard ceiling, or the system refuses the memory) the runtime's unwinder runs (see
  // SetCeilingUnwind), which ends the running call with the memory-limit error and does not
  // return. Without an unwinder, or when it returns, this is AllocatePastCeiling.
  void* AllocateOrUnwind(const CellKind& kind, std::size_t bytes);

  // Allocates and constructs a T (derived from Cell, with `static const CellKind kKind`),
  // with `extra` bytes of trailing space for co-allocated records.
  template <typename T, typename... Args>
  base::Result<T*> New(Args&&... args) {
    return NewWithExtra<T>(0, std::forward<Args>(args)...);
  }
  template <typename T, typename... Args>
  base::Result<T*> NewWithExtra(std::size_t extra, Args&&... args);

  // A full collection. `extra` roots are visited in addition to the registered ones.
  void Collect(const RootCallback& extra = {});
  // Live bytes of the heap, measured by a full collection (marking is the measurement).
  std::int64_t MeasureLive(const RootCallback& extra = {});

  // Precise roots of the runtime; the returned id removes them again.
  std::uint64_t AddRoots(RootCallback callback);
  void RemoveRoots(std::uint64_t id);

  // Hooks run after marking in every collection (see PostMarkHook); the id removes one again.
  std::uint64_t AddPostMarkHook(PostMarkHook hook);
  void RemovePostMarkHook(std::uint64_t id);

  // Memory a cell owns outside the heap (malloc'd buffers, host byte lists). Charge it when it is
  // taken: like an allocation this may collect and may raise the limit interrupt, and it fails
  // with ErrOutOfMemory, charging nothing, past the hard ceiling. Credit it when it is released,
  // usually in the cell's finalizer; crediting never collects.
  base::Status ChargeExternal(std::int64_t bytes);
  void CreditExternal(std::int64_t bytes);
  // Malloc memory a cell or root takes that the collector finds again by the byte report of its
  // trace function (Visitor::ReportBytes), not by a credit: counted as allocated (it may collect
  // and may raise the limit interrupt like an allocation) and refused with ErrOutOfMemory past
  // the hard ceiling.
  base::Status ChargeMalloc(std::int64_t bytes);

  // The budget pre-check of an allocation of a size known in advance (a string repeat, an array
  // buffer): whether `bytes` more would still fit under the soft limit, after a collection when
  // the figures so far say no. Charges nothing and raises nothing. Always true without a limit;
  // inside a collection or a finalizer it answers from the current figures.
  bool Fits(std::int64_t bytes);
  // Bytes in use by the account's figures: live bytes of the last collection plus every byte
  // charged since.
  std::int64_t UsedBytes() const { return Used(); }

  // The soft limit (0: none) and the headroom above it (0: the default of HeapOptions).
  void SetLimit(std::int64_t limit, std::int64_t headroom = 0);
  // Installed by the runtime: see LimitInterrupt. Raised once each time the heap crosses its
  // soft limit; a collection that brings the heap back under the limit re-arms it.
  void SetLimitInterrupt(LimitInterrupt interrupt);
  // Installed by the runtime: what AllocateOrUnwind runs instead of passing the ceiling. Called on
  // the owning thread, never inside a collection or a finalizer; it may throw the runtime's own
  // unwinding exception (the heap is consistent at that point) or return to grant the memory.
  void SetCeilingUnwind(std::function<void()> unwind);
  // Arms the limit interrupt again after the runtime cleared the one it raised: the next
  // allocation past the soft limit collects and, still over it, raises the interrupt anew.
  void RearmLimit();
  void SetStress(bool on);
  bool Stressed() const { return options_.stress; }
  // Every later allocation is a cell of `space` instead (null: back to this heap). For the
  // short-lived heap of a builder whose results every runtime shares: nothing is collected
  // meanwhile, and the cells are immortal.
  void AllocateInto(SharedSpace* space);
  // Eager sweeping with the quarantine of freed cells: on in stress and sanitizer runs. Tests of
  // the lazy sweeping that other builds use turn it off.
  void SetQuarantine(bool on);
  HeapStats Stats() const;

  // Whether `cell` (a cell start) belongs to this heap.
  bool Owns(const void* cell) const;
  // Refuses a value whose cell belongs to another runtime's heap (host conversions).
  base::Status CheckValue(const Value& value) const;
  // The start of the cell of this heap containing `address`, or null.
  void* FindCell(const void* address) const;

  // Runs the releases of Persistent handles dropped on other threads. Collections do it too.
  void ProcessPendingReleases();

  // The usable bytes of a cell of a runtime heap (at least what was asked for), given its start.
  static std::size_t AllocatedSize(const void* cell);

  // Internal: the root list of Rooted and RootedVector.
  void LinkRoot(internal::RootNode* node);
  static void UnlinkRoot(internal::RootNode* node);
  // Internal: the registry behind Persistent handles.
  const std::shared_ptr<internal::PersistentRegistry>& persistents() const { return persistents_; }

 private:
  friend class Visitor;
  friend class MarkResult;

  void* AllocateSmall(std::size_t cls);
  void* TakeSmall(internal::SizeClass& sc);
  base::Result<void*> AllocateSlow(const CellKind& kind, std::size_t bytes);
  base::Result<void*> AllocateLarge(std::size_t bytes);
  void* RefillAndAllocate(std::size_t cls);
  internal::PageHeader* NewSmallPage(std::size_t cls);
  internal::PageHeader* NewMediumSpan(std::size_t cls);
  void SweepPage(internal::PageHeader* page);
  void LinkFree(internal::PageHeader* page);
  void FinishSweeping();
  void SweepEagerly();
  void Quarantine(void* slot, std::size_t bytes);
  void ReleaseQuarantine(std::size_t keep);
  void ReleasePooledPages(std::size_t keep);
  void UnmapLarge(internal::LargeHeader* large);
  void RecomputeBudget();
  std::int64_t Used() const { return stats_.liveBytes + stats_.sinceCollection; }
  std::int64_t Ceiling() const;
  base::Status MakeRoom(std::int64_t size, const char* what);
  void FinishAllocation(void* cell, const CellKind& kind, std::size_t bytes);

  void Mark(const RootCallback& extra);
  void ScanStack();
  void AddStackWord(const void* word);
  void Drain();
  void ProcessEphemerons();
  void ClearWeakSlots();
  void FinalizeDead();
  void SweepLarge();
  void MarkCell(Cell* cell);
  void MarkShared(const void* cell);

  // --- allocation state ---
  std::vector<internal::SizeClass> classes_;
  std::vector<internal::PageHeader*> emptyPages_;
  internal::LargeHeader* largeList_ = nullptr;
  std::unordered_map<std::uintptr_t, internal::PageHeader*> pageMap_;
  std::uintptr_t minAddress_ = UINTPTR_MAX;
  std::uintptr_t maxAddress_ = 0;
  // Bytes that may still be allocated before the slow path runs (collection due or limit).
  std::int64_t budget_ = 0;

  // --- account ---
  HeapOptions options_;
  HeapStats stats_;
  std::int64_t collectAt_ = 0;
  LimitInterrupt limitInterrupt_;
  std::function<void()> ceilingUnwind_;
  bool limitRaised_ = false;
  bool pastCeiling_ = false;  // AllocatePastCeiling in progress

  // --- stress and sanitizer runs: eager sweeping and the quarantine of freed slots ---
  bool quarantine_ = false;
  struct Quarantined {
    void* slot;
    internal::PageHeader* page;  // its page, span or large header
  };
  std::vector<std::vector<Quarantined>> quarantineBatches_;  // oldest first; last being filled
  std::unordered_set<const void*> quarantineSlots_;

  // --- marking ---
  std::vector<Cell*> markStack_;
  // Words of the stack that may point into the heap, gathered before the collector runs anything
  // that could leave pointers of its own in its frames.
  std::vector<const void*> stackWords_;
  struct Ephemeron {
    const void* key;
    const void* valueCell;
  };
  std::vector<Ephemeron> ephemerons_;
  std::vector<WeakBase*> weakSlots_;
  std::vector<Cell*> finalizable_;
  std::vector<Cell*> toFinalize_;
  std::int64_t markedBytes_ = 0;
  std::int64_t reportedBytes_ = 0;
  std::int64_t markedByCategory_[kCategoryCount] = {};
  bool collecting_ = false;
  bool finalizing_ = false;
  std::vector<std::pair<std::uint64_t, PostMarkHook>> postMarkHooks_;

  // --- the shared space's reclaimable entries ---
  SharedSpace* shared_ = nullptr;
  SharedSpace* allocInto_ = nullptr;  // AllocateInto
  std::uint64_t sharedEpoch_ = 0;         // epoch of the collection in progress
  std::vector<const void*> sharedWords_;  // stack words that may point at shared entries

  // --- roots ---
  internal::RootNode rootList_;
  std::vector<std::pair<std::uint64_t, RootCallback>> rootCallbacks_;
  std::uint64_t nextRootId_ = 1;
  std::shared_ptr<internal::PersistentRegistry> persistents_;
  const void* stackBase_ = nullptr;
  std::thread::id owner_;

  // Debug builds count the threads inside the slow path or a collection, for AttachThread.
  struct BusyScope {
#ifndef NDEBUG
    explicit BusyScope(Heap* h) : heap(h) { heap->busy_.fetch_add(1, std::memory_order_acq_rel); }
    ~BusyScope() { heap->busy_.fetch_sub(1, std::memory_order_acq_rel); }
    Heap* heap;
#else
    explicit BusyScope(Heap*) {}
#endif
  };
#ifndef NDEBUG
  std::atomic<int> busy_{0};
#endif
};

// Cells of the free lists and of fresh pages are already zero (sweeping clears what it frees),
// apart from the list link, which the header overwrites.
inline void* Heap::TakeSmall(internal::SizeClass& sc) {
  // The page being bump-allocated is fresh: nothing on it was ever freed.
  if (internal::FreeCell* cell = sc.free) {
    internal::UnpoisonCell(cell, sc.cellSize);
    sc.free = cell->next;
    return cell;
  }
  if (sc.bump < sc.end) {
    char* cell = sc.bump;
    sc.bump += sc.cellSize;
    internal::UnpoisonCell(cell, sc.cellSize);
    return cell;
  }
  return nullptr;
}

inline base::Result<void*> Heap::Allocate(const CellKind& kind, std::size_t bytes) {
  if (bytes <= internal::kMaxSmallCell) {
    internal::SizeClass& sc =
        classes_[internal::kClassOfGranules[(bytes + kGranule - 1) / kGranule]];
    const std::int64_t size = sc.cellSize;
    if (size <= budget_) {
      if (void* cell = TakeSmall(sc)) {
        budget_ -= size;
        FinishAllocation(cell, kind, static_cast<std::size_t>(size));
        return cell;
      }
    }
  }
  return AllocateSlow(kind, bytes);
}

// Small and large cells; medium ones are finished by the slow path.
inline void Heap::FinishAllocation(void* memory, const CellKind& kind, std::size_t size) {
  internal::PageHeader* page = internal::PageOf(memory);
  if (page->kind == internal::PageKind::kSmall) {
    const std::size_t granule =
        static_cast<std::size_t>(static_cast<char*>(memory) - reinterpret_cast<char*>(page)) /
        kGranule;
    page->startBits[granule / 64] |= std::uint64_t{1} << (granule % 64);
  }
  Cell* cell = static_cast<Cell*>(memory);
  CellAccess::Word(cell) = reinterpret_cast<std::uintptr_t>(&kind);
  if (kind.finalize != nullptr) finalizable_.push_back(cell);
  ++stats_.allocationsByCategory[static_cast<int>(kind.category)];
  stats_.allocatedBytes += static_cast<std::int64_t>(size);
  stats_.sinceCollection += static_cast<std::int64_t>(size);
}

template <typename T, typename... Args>
base::Result<T*> Heap::NewWithExtra(std::size_t extra, Args&&... args) {
  auto mem = Allocate(T::kKind, extra > internal::kMaxCellBytes ? extra : sizeof(T) + extra);
  if (!mem) return std::unexpected(mem.error());
  // The header is written again after construction, with the bits the allocator set.
  return ConstructCell<T>(*mem, std::forward<Args>(args)...);
}

}  // namespace zolt::gc
