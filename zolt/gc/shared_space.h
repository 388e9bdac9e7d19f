// The process-wide shared space: immortal cells that every runtime may refer to (atoms, well-known
// symbols, shared shapes, the frozen intrinsic template), reclaimable entries (dynamic atoms,
// registered symbols) swept by an epoch scheme, and the checks that keep pointers from crossing
// between spaces the wrong way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/gc/value.h"

namespace zolt::gc {

class Heap;

// Thread-safe allocation of shared cells. Shared cells may point only at shared cells. Tests make
// their own (and hand it to their heaps through HeapOptions::shared); the engine uses Process().
//
// Immortal cells (Allocate, New) are never swept. Reclaimable entries (AllocateEntry, NewEntry)
// are swept once no runtime reaches them:
//  - Every collection of a runtime heap registered with the space stamps the entries the runtime
//    reaches (from its cells, roots and native stack) with the space's current epoch. When every
//    registered heap has finished a collection that began in the current epoch, the last one to
//    finish sweeps: the epoch advances, and each entry whose stamp is older than the finished
//    epoch and that is not pinned is condemned, removed from the tables by the sweep hooks,
//    finalized and freed. An idle runtime that never collects holds sweeps back.
//  - Entries are not traced. What an entry refers to must be immortal or pinned by it (pin when
//    the entry is made, unpin in its finalizer). Shared shapes, code and other immortal cells
//    that refer to an entry pin it as well. Runtime cells refer to entries freely.
//  - A table of entries (an atom table, the symbol registry) holds them weakly, under its own
//    lock: a lookup that finds an entry calls Revive under that lock and treats the entry as
//    missing when Revive fails; a sweep hook, also taking that lock, drops every entry for which
//    IsReclaimed is true. An entry is freed only after every hook returned, so a lookup racing
//    the sweep either revives the entry first (and it survives) or never returns it.
//  - Sweep hooks and entry finalizers run on the sweeping thread (a runtime thread at the end of
//    its collection); they must not allocate entries, and must take no lock that a runtime holds
//    while it allocates in its heap.
class SharedSpace : public Space {
 public:
  SharedSpace();
  ~SharedSpace();
  SharedSpace(const SharedSpace&) = delete;
  SharedSpace& operator=(const SharedSpace&) = delete;

  // The one space of the process; never destroyed.
  static SharedSpace& Process();

  // A zeroed cell of `bytes` of the given kind. Fails only when the system refuses memory.
  base::Result<void*> Allocate(const CellKind& kind, std::size_t bytes);
  template <typename T, typename... Args>
  base::Result<T*> New(Args&&... args) {
    auto mem = Allocate(T::kKind, sizeof(T));
    if (!mem) return std::unexpected(mem.error());
    return ConstructCell<T>(*mem, std::forward<Args>(args)...);
  }

  // Whether `cell` (a cell start in some space) is a cell of this space.
  bool Contains(const void* cell) const {
    return cell != nullptr && internal::PageOf(cell)->owner == this;
  }
  std::int64_t AllocatedBytes() const;

  // --- reclaimable entries ---

  // A zeroed reclaimable entry, stamped with the current epoch (so it survives the sweep that
  // ends this epoch even before a runtime stores it). Fails only when the system refuses memory.
  base::Result<void*> AllocateEntry(const CellKind& kind, std::size_t bytes);
  template <typename T, typename... Args>
  base::Result<T*> NewEntry(Args&&... args) {
    auto mem = AllocateEntry(T::kKind, sizeof(T));
    if (!mem) return std::unexpected(mem.error());
    return ConstructCell<T>(*mem, std::forward<Args>(args)...);
  }
  // Whether `cell` is a reclaimable entry of this space.
  bool IsEntry(const void* cell) const;
  // Lookup protocol: keeps an entry found in a table from the sweep in progress. False when the
  // sweep condemned it first: the caller treats it as missing.
  bool Revive(const void* entry) const;
  // Whether the entry was condemned by a sweep (it is freed once the sweep hooks have run).
  static bool IsReclaimed(const void* entry);
  // Pinned entries are never swept. Thread-safe; pins nest.
  static void Pin(const void* entry);
  static void Unpin(const void* entry);

  // Sweep hooks (see above); the id removes one again.
  std::uint64_t AddSweepHook(std::function<void()> hook);
  void RemoveSweepHook(std::uint64_t id);
  // Sweeps if every registered heap has collected in the current epoch (heaps call it; tests and
  // a runtime-less process may too). Returns the number of entries freed.
  std::size_t SweepEntries();
  std::uint64_t Epoch() const { return epoch_.load(std::memory_order_acquire); }
  std::int64_t LiveEntries() const;

  // --- the heaps' side of the epoch scheme ---
  void RegisterHeap(const Heap* heap);
  void UnregisterHeap(const Heap* heap);
  // The epoch a collection starting now stamps with.
  std::uint64_t BeginMarking() const { return Epoch(); }
  // Raises the entry's stamp to `epoch`; false when it was already there or is condemned.
  static bool Stamp(const void* entry, std::uint64_t epoch);
  // Whether a stack word may point into an entry (a quick range test).
  bool MayHoldEntry(const void* word) const {
    const auto a = reinterpret_cast<std::uintptr_t>(word);
    return a >= entryLow_.load(std::memory_order_relaxed) &&
           a < entryHigh_.load(std::memory_order_relaxed);
  }
  // Stamps the live entries that the words point into (conservative stack roots).
  void StampConservative(const std::vector<const void*>& words, std::uint64_t epoch);
  // Records a finished collection that began in `epoch`; true when a sweep is due.
  bool CollectionDone(const Heap* heap, std::uint64_t epoch);

 private:
  void* TakeEntrySlot(std::size_t cls, std::size_t bytes);
  internal::PageHeader* EntryPageOf(const void* address) const;
  bool EpochComplete() const;
  void FreeEntry(void* cell);

  // Guards everything below but the atomics.
  mutable std::mutex mu_;
  char* bump_ = nullptr;
  char* end_ = nullptr;
  std::vector<std::pair<void*, std::size_t>> chunks_;
  std::int64_t allocated_ = 0;

  std::atomic<std::uint64_t> epoch_{1};
  std::atomic<std::uintptr_t> entryLow_{UINTPTR_MAX};
  std::atomic<std::uintptr_t> entryHigh_{0};
  std::unordered_map<const Heap*, std::uint64_t> heaps_;  // last epoch each heap collected in
  std::vector<internal::PageHeader*> entryPages_;
  std::unordered_map<std::uintptr_t, internal::PageHeader*> entryPageMap_;
  std::vector<std::vector<void*>> entryFree_;  // free slots by size class
  std::int64_t liveEntries_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> sweepHooks_;
  std::uint64_t nextHookId_ = 1;
  // Held by the one sweep in progress, never while waiting for mu_ inside a hook.
  std::mutex sweepMu_;
};

// Whether `target` may be stored into `holder` (both cell starts, in a runtime heap or a shared
// space): a shared cell may hold only shared cells, and a runtime's cell only its own cells and
// shared ones. Null targets are always fine.
base::Status CheckStore(const void* holder, const void* target);
inline base::Status CheckStore(const void* holder, const Value& target) {
  return CheckStore(holder, target.ptr);
}

// The same check on every store that could break the rule, in debug builds only; a refused store
// is a fatal internal error.
void FailStore(const base::Error& err);
inline void DebugCheckStore([[maybe_unused]] const void* holder,
                            [[maybe_unused]] const Value& target) {
#ifndef NDEBUG
  if (auto status = CheckStore(holder, target); !status) FailStore(status.error());
#endif
}

}  // namespace zolt::gc
