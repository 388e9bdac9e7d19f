// The process-wide shared space and the cross-space store checks.
#include "zolt/gc/shared_space.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errorf.h"
#include "zolt/gc/heap.h"
#include "zolt/gc/os.h"


namespace zolt::gc {
namespace {

using internal::RoundUp;
// Entries up to a small cell take slots of the heap's small classes; bigger ones get their own
// pages and the class number kEntryClasses.
const std::size_t kEntryClasses =
    internal::kClassOfGranules[internal::kMaxSmallCell / kGranule] + 1;

// Stamps of a slot: 0 while free, an epoch while live, kCondemned from its sweep to its freeing.
constexpr std::uint64_t kFreeSlot = 0;
constexpr std::uint64_t kCondemned = UINT64_MAX;

// The collector's 16 bytes before each entry.
struct EntryPrefix {
  std::atomic<std::uint64_t> stamp;
  std::atomic<std::uint32_t> pins;
  std::uint32_t unused;
};
static_assert(sizeof(EntryPrefix) == internal::kCellPrefix);

EntryPrefix* PrefixOf(const void* entry) {
  return reinterpret_cast<EntryPrefix*>(const_cast<char*>(static_cast<const char*>(entry)) -
                                        internal::kCellPrefix);
}

}  // namespace

SharedSpace::SharedSpace() : Space(true), entryFree_(kEntryClasses) {}

SharedSpace::~SharedSpace() {
  for (auto& [memory, bytes] : chunks_) internal::UnmapPages(memory, bytes);
  for (internal::PageHeader* page : entryPages_) {
    internal::UnpoisonCell(page, std::size_t{page->spanPages} * kPageSize);
    internal::UnmapPages(page, std::size_t{page->spanPages} * kPageSize);
  }
}

SharedSpace& SharedSpace::Process() {
  // Shared cells outlive every runtime, including ones still closing at process exit.
  static SharedSpace* space = new SharedSpace();
  return *space;
}

base::Result<void*> SharedSpace::Allocate(const CellKind& kind, std::size_t bytes) {
  if (bytes > internal::kMaxCellBytes) {
    return std::unexpected(base::Errorf("gc: a shared cell of %d bytes is too large",
                                        static_cast<std::uint64_t>(bytes)));
  }
  const std::size_t size = RoundUp(std::max(bytes, sizeof(Cell)), kGranule);
  std::lock_guard lock(mu_);
  char* cell = nullptr;
  if (bump_ != nullptr && static_cast<std::size_t>(end_ - bump_) >= size) {
    cell = bump_;
    bump_ += size;
  } else {
    // A fresh page (or a run of pages for a big cell) headed like every heap page, so that the
    // owner of any shared cell is found from its address.
    const std::size_t mapped = RoundUp(internal::kFirstCellOffset + size, kPageSize);
    void* memory = internal::MapPages(mapped);
    if (memory == nullptr) {
      return std::unexpected(base::Errorf("gc: the system refused %d bytes for the shared space",
                                          static_cast<std::int64_t>(mapped)));
    }
    chunks_.emplace_back(memory, mapped);
    auto* page = ::new (memory) internal::PageHeader{};
    page->owner = this;
    page->kind = internal::PageKind::kShared;
    page->firstOffset = internal::kFirstCellOffset;
    cell = static_cast<char*>(memory) + internal::kFirstCellOffset;
    if (mapped == kPageSize) {
      bump_ = cell + size;
      end_ = static_cast<char*>(memory) + kPageSize;
    }
  }
  allocated_ += static_cast<std::int64_t>(size);
  CellAccess::SetKind(reinterpret_cast<Cell*>(cell), &kind);
  return cell;
}

std::int64_t SharedSpace::AllocatedBytes() const {
  std::lock_guard lock(mu_);
  return allocated_;
}

// ---------------------------------------------------------------------------------------------
// Reclaimable entries

// A free slot of the class (entries up to a small cell), or a run of pages of its own for a big
// entry. Called with mu_ held.
void* SharedSpace::TakeEntrySlot(std::size_t cls, std::size_t bytes) {
  if (cls < kEntryClasses && !entryFree_[cls].empty()) {
    void* slot = entryFree_[cls].back();
    entryFree_[cls].pop_back();
    return slot;
  }
  const std::size_t slotSize = cls < kEntryClasses ? internal::SmallClassSize(cls) : bytes;
  const std::size_t mapped = RoundUp(internal::kFirstCellOffset + slotSize, kPageSize);
  void* memory = internal::MapPages(mapped);
  if (memory == nullptr) return nullptr;
  auto* page = ::new (memory) internal::PageHeader{};
  page->owner = this;
  page->kind = internal::PageKind::kSharedWeak;
  page->sizeClass = static_cast<std::uint8_t>(std::min(cls, kEntryClasses));
  page->cellSize = static_cast<std::uint32_t>(slotSize);
  page->firstOffset = internal::kFirstCellOffset;
  page->spanPages = static_cast<std::uint32_t>(mapped / kPageSize);
  // A big entry has its pages to itself, however much room the rounding up leaves.
  page->cellCount =
      cls < kEntryClasses ? static_cast<std::uint32_t>((mapped - internal::kFirstCellOffset) / slotSize) : 1;
  entryPages_.push_back(page);
  const auto base = reinterpret_cast<std::uintptr_t>(memory);
  for (std::size_t off = 0; off < mapped; off += kPageSize) entryPageMap_[base + off] = page;
  entryLow_.store(std::min(entryLow_.load(), base), std::memory_order_relaxed);
  entryHigh_.store(std::max(entryHigh_.load(), base + mapped), std::memory_order_relaxed);
  char* first = static_cast<char*>(memory) + internal::kFirstCellOffset;
  internal::PoisonCell(first, mapped - internal::kFirstCellOffset);
  // Slots are handed out in address order.
  for (std::size_t i = page->cellCount; i-- > 1;) {
    entryFree_[cls].push_back(first + i * slotSize);
  }
  return first;
}

base::Result<void*> SharedSpace::AllocateEntry(const CellKind& kind, std::size_t bytes) {
  if (bytes > internal::kMaxCellBytes) {
    return std::unexpected(base::Errorf("gc: a shared entry of %d bytes is too large",
                                        static_cast<std::uint64_t>(bytes)));
  }
  const std::size_t slotBytes = RoundUp(std::max(bytes, sizeof(Cell)) + internal::kCellPrefix, kGranule);
  const std::size_t cls = slotBytes <= internal::kMaxSmallCell
                              ? internal::kClassOfGranules[slotBytes / kGranule]
                              : kEntryClasses;
  std::lock_guard lock(mu_);
  auto* slot = static_cast<char*>(TakeEntrySlot(cls, slotBytes));
  if (slot == nullptr) {
    return std::unexpected(base::Errorf("gc: the system refused %d bytes for the shared space",
                                        static_cast<std::int64_t>(slotBytes)));
  }
  internal::PageHeader* page =
      entryPageMap_.at(reinterpret_cast<std::uintptr_t>(internal::PageOf(slot)));
  const std::size_t index =
      static_cast<std::size_t>(slot - reinterpret_cast<char*>(page) - page->firstOffset) /
      page->cellSize;
  internal::UnpoisonCell(slot, page->cellSize);
  std::memset(slot, 0, page->cellSize);
  auto* prefix = ::new (slot) EntryPrefix{};
  prefix->stamp.store(Epoch(), std::memory_order_release);
  page->startBits[index / 64] |= std::uint64_t{1} << (index % 64);
  ++liveEntries_;
  allocated_ += static_cast<std::int64_t>(page->cellSize);
  void* cell = slot + internal::kCellPrefix;
  CellAccess::SetKind(static_cast<Cell*>(cell), &kind);
  return cell;
}

bool SharedSpace::IsEntry(const void* cell) const {
  if (cell == nullptr) return false;
  const internal::PageHeader* page = internal::PageOf(cell);
  return page->owner == this && page->kind == internal::PageKind::kSharedWeak;
}

bool SharedSpace::Revive(const void* entry) const {
  return Stamp(entry, Epoch()) || !IsReclaimed(entry);
}

bool SharedSpace::IsReclaimed(const void* entry) {
  return PrefixOf(entry)->stamp.load(std::memory_order_acquire) == kCondemned;
}

void SharedSpace::Pin(const void* entry) {
  PrefixOf(entry)->pins.fetch_add(1, std::memory_order_acq_rel);
}

void SharedSpace::Unpin(const void* entry) {
  PrefixOf(entry)->pins.fetch_sub(1, std::memory_order_acq_rel);
}

bool SharedSpace::Stamp(const void* entry, std::uint64_t epoch) {
  auto& stamp = PrefixOf(entry)->stamp;
  std::uint64_t seen = stamp.load(std::memory_order_acquire);
  while (seen != kCondemned && seen != kFreeSlot && seen < epoch) {
    if (stamp.compare_exchange_weak(seen, epoch, std::memory_order_acq_rel)) return true;
  }
  return false;
}

internal::PageHeader* SharedSpace::EntryPageOf(const void* address) const {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  const auto it = entryPageMap_.find(a & ~(std::uintptr_t{kPageSize} - 1));
  return it == entryPageMap_.end() ? nullptr : it->second;
}

void SharedSpace::StampConservative(const std::vector<const void*>& words, std::uint64_t epoch) {
  if (words.empty()) return;
  std::lock_guard lock(mu_);
  for (const void* word : words) {
    internal::PageHeader* page = EntryPageOf(word);
    if (page == nullptr) continue;
    const std::size_t offset =
        reinterpret_cast<std::uintptr_t>(word) - reinterpret_cast<std::uintptr_t>(page);
    if (offset < page->firstOffset) continue;
    const std::size_t index = (offset - page->firstOffset) / page->cellSize;
    if (index >= page->cellCount || !((page->startBits[index / 64] >> (index % 64)) & 1)) continue;
    Stamp(reinterpret_cast<char*>(page) + page->firstOffset + index * page->cellSize + internal::kCellPrefix,
          epoch);
  }
}

void SharedSpace::RegisterHeap(const Heap* heap) {
  std::lock_guard lock(mu_);
  // A new heap holds nothing yet: it counts as having collected in the current epoch.
  heaps_[heap] = Epoch();
}

void SharedSpace::UnregisterHeap(const Heap* heap) {
  {
    std::lock_guard lock(mu_);
    heaps_.erase(heap);
  }
}

bool SharedSpace::EpochComplete() const {
  const std::uint64_t epoch = Epoch();
  for (const auto& [heap, done] : heaps_) {
    if (done < epoch) return false;
  }
  return true;
}

bool SharedSpace::CollectionDone(const Heap* heap, std::uint64_t epoch) {
  std::lock_guard lock(mu_);
  auto it = heaps_.find(heap);
  if (it == heaps_.end()) return false;
  it->second = std::max(it->second, epoch);
  return liveEntries_ > 0 && EpochComplete();
}

std::uint64_t SharedSpace::AddSweepHook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  const std::uint64_t id = nextHookId_++;
  sweepHooks_.emplace_back(id, std::move(hook));
  return id;
}

void SharedSpace::RemoveSweepHook(std::uint64_t id) {
  // Waits for a sweep in progress, which may be running the hook.
  std::lock_guard sweeping(sweepMu_);
  std::lock_guard lock(mu_);
  std::erase_if(sweepHooks_, [&](const auto& entry) { return entry.first == id; });
}

std::size_t SharedSpace::SweepEntries() {
  std::unique_lock sweeping(sweepMu_, std::try_to_lock);
  if (!sweeping.owns_lock()) return 0;
  std::vector<void*> condemned;
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(mu_);
    if (!EpochComplete()) return 0;
    const std::uint64_t finished = epoch_.fetch_add(1, std::memory_order_acq_rel);
    for (internal::PageHeader* page : entryPages_) {
      char* base = reinterpret_cast<char*>(page) + page->firstOffset;
      for (std::size_t i = 0; i < page->cellCount; ++i) {
        if (!((page->startBits[i / 64] >> (i % 64)) & 1)) continue;
        char* cell = base + i * page->cellSize + internal::kCellPrefix;
        EntryPrefix* prefix = PrefixOf(cell);
        std::uint64_t seen = prefix->stamp.load(std::memory_order_acquire);
        if (seen >= finished || prefix->pins.load(std::memory_order_acquire) != 0) continue;
        // Fails when a lookup revived the entry meanwhile.
        if (prefix->stamp.compare_exchange_strong(seen, kCondemned, std::memory_order_acq_rel)) {
          condemned.push_back(cell);
        }
      }
    }
    if (condemned.empty()) return 0;
    for (auto& [id, hook] : sweepHooks_) hooks.push_back(hook);
  }
  // The tables drop what was condemned; no lookup can return those entries afterwards.
  for (auto& hook : hooks) hook();
  for (void* cell : condemned) {
    const CellKind* kind = static_cast<Cell*>(cell)->kind();
    if (kind->finalize != nullptr) kind->finalize(cell);
  }
  std::lock_guard lock(mu_);
  for (void* cell : condemned) FreeEntry(cell);
  return condemned.size();
}

// Called with mu_ held.
void SharedSpace::FreeEntry(void* cell) {
  char* slot = static_cast<char*>(cell) - internal::kCellPrefix;
  internal::PageHeader* page = EntryPageOf(slot);
  const std::size_t index =
      static_cast<std::size_t>(slot - reinterpret_cast<char*>(page) - page->firstOffset) /
      page->cellSize;
  page->startBits[index / 64] &= ~(std::uint64_t{1} << (index % 64));
  --liveEntries_;
  allocated_ -= static_cast<std::int64_t>(page->cellSize);
  PrefixOf(cell)->stamp.store(kFreeSlot, std::memory_order_release);
  if (page->sizeClass >= kEntryClasses) {
    // A big entry's pages go back to the system.
    const std::size_t bytes = std::size_t{page->spanPages} * kPageSize;
    const auto base = reinterpret_cast<std::uintptr_t>(page);
    for (std::size_t off = 0; off < bytes; off += kPageSize) entryPageMap_.erase(base + off);
    std::erase(entryPages_, page);
    internal::UnpoisonCell(page, bytes);
    internal::UnmapPages(page, bytes);
    return;
  }
  internal::PoisonCell(cell, page->cellSize - internal::kCellPrefix);
  entryFree_[page->sizeClass].push_back(slot);
}

std::int64_t SharedSpace::LiveEntries() const {
  std::lock_guard lock(mu_);
  return liveEntries_;
}

// ---------------------------------------------------------------------------------------------
// Store checks

base::Status CheckStore(const void* holder, const void* target) {
  if (target == nullptr || holder == nullptr) return {};
  const Space* from = internal::HeaderOf(holder)->owner;
  const Space* to = internal::HeaderOf(target)->owner;
  if (to->IsShared()) {
    if (from->IsShared() && from != to) {
      return std::unexpected(
          base::New("gc: a cell of another shared space stored into a shared cell"));
    }
    return {};
  }
  if (from->IsShared()) {
    return std::unexpected(base::New("gc: a runtime cell stored into a shared cell"));
  }
  if (from != to) {
    return std::unexpected(base::New("gc: a cell of another runtime stored into a runtime cell"));
  }
  return {};
}

void FailStore(const base::Error& err) {
  std::fprintf(stderr, "engine: %s\n", err.message().c_str());
  std::abort();
}

}  // namespace zolt::gc
