// The runtime heap: allocation, marking, lazy sweeping and the memory account.
#include "zolt/gc/heap.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errorf.h"
#include "zolt/gc/handles.h"
#include "zolt/gc/os.h"
#include "zolt/gc/shared_space.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace zolt::gc {

const CellKind kFreedCellKind{"freed cell", nullptr, nullptr, 0, Category::kOther};

namespace internal {

void PoisonCell([[maybe_unused]] void* cell, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(cell, bytes);
#endif
}

#if defined(__SANITIZE_ADDRESS__)
void UnpoisonCell(void* cell, std::size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(cell, bytes); }
#endif

// Heads the first page of a large cell; the cell follows at `page.firstOffset`.
struct LargeHeader {
  PageHeader page;
  std::size_t cellBytes;
  std::size_t mappedBytes;
  LargeHeader* prev;
  LargeHeader* next;
};

}  // namespace internal

using internal::FreeCell;
using internal::LargeHeader;
using internal::PageHeader;
using internal::PageKind;
using internal::PoisonCell;
using internal::SizeClass;
using internal::UnpoisonCell;

namespace {

using internal::RoundUp;

// Cell sizes of the size classes: steps of 16 up to 256, then four classes per doubling.
constexpr std::array<std::uint32_t, 36> kClassSizes = {
    16,   32,   48,   64,   80,   96,   112,  128,  144,  160,  176,  192,
    208,  224,  240,  256,  320,  384,  448,  512,  640,  768,  896,  1024,
    1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192};
constexpr std::size_t kSmallClassCount = kClassSizes.size();
constexpr std::size_t kMaxSmall = internal::kMaxSmallCell;
static_assert(kClassSizes[kSmallClassCount - 1] == kMaxSmall);

// Slot sizes (prefix included) of the medium classes: eight per doubling from 8 KiB to 256 KiB.
constexpr std::array<std::uint32_t, 40> kMediumSizes = [] {
  std::array<std::uint32_t, 40> sizes{};
  std::uint32_t base = 8192;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    sizes[i] = base + (base / 8) * static_cast<std::uint32_t>(i % 8 + 1);
    if (i % 8 == 7) base *= 2;
  }
  return sizes;
}();
static_assert(kMediumSizes.back() == internal::kMaxMediumCell + internal::kCellPrefix);
constexpr std::size_t kClassCount = kSmallClassCount + kMediumSizes.size();

constexpr std::array<std::uint8_t, kMaxSmall / kGranule + 1> kClassTable = [] {
  std::array<std::uint8_t, kMaxSmall / kGranule + 1> table{};
  std::size_t cls = 0;
  for (std::size_t g = 0; g < table.size(); ++g) {
    while (kClassSizes[cls] < g * kGranule) ++cls;
    table[g] = static_cast<std::uint8_t>(cls);
  }
  return table;
}();

constexpr std::size_t kLargeOffset = RoundUp(sizeof(LargeHeader), kGranule);

// Pages of the span of a medium class: the fewest (up to 32) that waste at most a sixteenth,
// else the least wasteful, always with room for two cells.
std::uint32_t SpanPages(std::size_t slot) {
  std::uint32_t best = 0;
  std::size_t bestWaste = SIZE_MAX;
  for (std::uint32_t n = 1; n <= 32; ++n) {
    const std::size_t usable = n * kPageSize - internal::kFirstCellOffset;
    const std::size_t cells = usable / slot;
    if (cells < 2) continue;
    const std::size_t waste = n * kPageSize - cells * slot;
    if (waste * 16 <= n * kPageSize) return n;
    if (best == 0 || waste * best < bestWaste * n) {
      best = n;
      bestWaste = waste;
    }
  }
  return best;
}

std::size_t MediumClass(std::size_t bytes) {
  const std::size_t slot = bytes + internal::kCellPrefix;
  const auto* it = std::lower_bound(kMediumSizes.begin(), kMediumSizes.end(), slot);
  return kSmallClassCount + static_cast<std::size_t>(it - kMediumSizes.begin());
}
// The allocation volume between collections never drops below this.
constexpr std::int64_t kMinCollectBytes = 4 << 20;
// Empty pages kept for reuse after a sweep; the rest go back to the system.
constexpr std::size_t kKeptEmptyPages = 16;
// Empty medium spans kept per class.
constexpr std::size_t kKeptSpareSpans = 8;

// Misuse by engine code that no script can cause.
[[noreturn]] void Fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

bool EnvStress() {
  const char* v = std::getenv("ZOLT_GC_STRESS");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

inline bool TestBit(const PageHeader* page, std::size_t bit) {
  return (page->startBits[bit / 64] >> (bit % 64)) & 1;
}
inline void SetBit(PageHeader* page, std::size_t bit) {
  page->startBits[bit / 64] |= std::uint64_t{1} << (bit % 64);
}
inline void ClearBit(PageHeader* page, std::size_t bit) {
  page->startBits[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
}
inline bool TestStart(const PageHeader* page, std::size_t offset) {
  return TestBit(page, offset / kGranule);
}

// Small pages keep one start bit per granule, medium spans one per slot.
struct SlotBits {
  std::size_t first;
  std::size_t step;
};
inline SlotBits BitsOf(const PageHeader* page) {
  if (page->kind == PageKind::kMedium) return {0, 1};
  return {page->firstOffset / kGranule, page->cellSize / kGranule};
}
inline std::size_t PrefixOf(const PageHeader* page) {
  return page->kind == PageKind::kMedium ? internal::kCellPrefix : 0;
}

inline std::uintptr_t& Word(Cell* cell) { return CellAccess::Word(cell); }
inline bool IsMarked(Cell* cell) { return (Word(cell) & CellAccess::kMarkBit) != 0; }
inline bool AnyStart(const PageHeader* page) {
  for (std::uint64_t bits : page->startBits) {
    if (bits != 0) return true;
  }
  return false;
}

// The bytes a cell is charged: its slot, or for a large cell the pages committed for it.
std::size_t CellBytes(const Cell* cell) {
  const PageHeader* page = internal::HeaderOf(cell);
  if (page->kind == PageKind::kLarge) {
    return reinterpret_cast<const LargeHeader*>(page)->mappedBytes;
  }
  return page->cellSize;
}

}  // namespace

const std::array<std::uint8_t, internal::kMaxSmallCell / kGranule + 1> internal::kClassOfGranules =
    kClassTable;
std::uint32_t internal::SmallClassSize(std::size_t cls) { return kClassSizes[cls]; }

std::size_t Heap::AllocatedSize(const void* cell) {
  const PageHeader* page = internal::HeaderOf(cell);
  switch (page->kind) {
    case PageKind::kLarge:
      return reinterpret_cast<const LargeHeader*>(page)->cellBytes;
    case PageKind::kMedium:
    case PageKind::kSharedWeak:
      return page->cellSize - internal::kCellPrefix;
    case PageKind::kSmall:
      return page->cellSize;
    case PageKind::kShared:
      break;
  }
  return 0;
}

bool MarkResult::IsLive(const void* cell) const {
  if (cell == nullptr) return true;
  if (internal::HeaderOf(cell)->owner != heap_) return true;
  return IsMarked(static_cast<Cell*>(const_cast<void*>(cell)));
}

// ---------------------------------------------------------------------------------------------
// Visitor

void Visitor::VisitCell(const void* cell) {
  if (cell == nullptr) return;
  const PageHeader* page = internal::HeaderOf(cell);
  if (page->owner != heap_) {
    if (page->kind == PageKind::kSharedWeak) {
      heap_->MarkShared(cell);
      return;
    }
#ifndef NDEBUG
    if (!page->owner->IsShared())
      Fatal("engine: a cell of another runtime was reached while marking");
#endif
    return;
  }
  heap_->MarkCell(static_cast<Cell*>(const_cast<void*>(cell)));
}

void Visitor::VisitInterior(const void* address) {
  if (void* cell = heap_->FindCell(address)) heap_->MarkCell(static_cast<Cell*>(cell));
}

void Visitor::VisitConservative(const void* begin, const void* end) {
  auto p = RoundUp(reinterpret_cast<std::uintptr_t>(begin), sizeof(void*));
  const auto e = reinterpret_cast<std::uintptr_t>(end);
  for (; p + sizeof(void*) <= e; p += sizeof(void*)) {
    VisitInterior(*reinterpret_cast<void* const*>(p));
  }
}

void Visitor::ReportBytes(std::int64_t bytes) {
  if (bytes > 0) heap_->reportedBytes_ += bytes;
}

void Visitor::VisitWeak(WeakBase& slot) {
  if (slot.IsLive()) heap_->weakSlots_.push_back(&slot);
}

void Visitor::VisitEphemeron(const void* key, const Value& value) {
  VisitEphemeronCell(key, value.ptr);
}

void Visitor::VisitEphemeronCell(const void* key, const void* valueCell) {
  if (valueCell == nullptr || key == nullptr) return;
  const PageHeader* page = internal::HeaderOf(key);
  if (page->owner != heap_ || IsMarked(static_cast<Cell*>(const_cast<void*>(key)))) {
    VisitCell(valueCell);
    return;
  }
  heap_->ephemerons_.push_back({key, valueCell});
}

// ---------------------------------------------------------------------------------------------
// Construction and teardown

Heap::Heap(HeapOptions options)
    : Space(false),
      options_(options),
      persistents_(std::make_shared<internal::PersistentRegistry>()) {
  if (EnvStress()) options_.stress = true;
#if defined(__SANITIZE_ADDRESS__)
  quarantine_ = true;
#else
  quarantine_ = options_.stress;
#endif
  SetLimit(options_.limit, options_.headroom);
  classes_.resize(kClassCount);
  for (std::size_t i = 0; i < kSmallClassCount; ++i) classes_[i].cellSize = kClassSizes[i];
  for (std::size_t i = 0; i < kMediumSizes.size(); ++i) {
    classes_[kSmallClassCount + i].cellSize = kMediumSizes[i];
  }
  rootList_.prev = rootList_.next = &rootList_;
  collectAt_ = kMinCollectBytes;
  shared_ = options_.shared != nullptr ? options_.shared : &SharedSpace::Process();
  shared_->RegisterHeap(this);
  AttachThread();
  RecomputeBudget();
}

Heap::~Heap() {
  // Closing the runtime: every remaining finalizer runs, then the memory goes at once.
  finalizing_ = true;
  budget_ = 0;
  for (Cell* cell : finalizable_) cell->kind()->finalize(cell);
  finalizable_.clear();
  persistents_->Detach();
  std::vector<std::pair<void*, std::size_t>> runs;
  auto unmap = [&runs](void* page, std::size_t bytes) {
    UnpoisonCell(page, bytes);
    runs.emplace_back(page, bytes);
  };
  for (auto& batch : quarantineBatches_) {
    for (const Quarantined& q : batch) {
      if (q.page->kind == PageKind::kLarge) {
        auto* large = reinterpret_cast<LargeHeader*>(q.page);
        unmap(large, large->mappedBytes);
      }
    }
  }
  for (SizeClass& sc : classes_) {
    for (PageHeader* page : sc.pages) unmap(page, std::size_t{page->spanPages} * kPageSize);
    for (PageHeader* page : sc.spareSpans) unmap(page, std::size_t{page->spanPages} * kPageSize);
  }
  for (PageHeader* page : emptyPages_) unmap(page, kPageSize);
  while (largeList_ != nullptr) {
    LargeHeader* next = largeList_->next;
    unmap(largeList_, largeList_->mappedBytes);
    largeList_ = next;
  }
  internal::UnmapPageRuns(runs);
  shared_->UnregisterHeap(this);
}

__attribute__((noinline)) void Heap::AttachThread() {
#ifndef NDEBUG
  // The runtime moves between threads only while no thread uses it.
  if (busy_.load(std::memory_order_acquire) != 0 && owner_ != std::this_thread::get_id()) {
    Fatal("engine: AttachThread while another thread is inside the runtime's heap");
  }
#endif
  owner_ = std::this_thread::get_id();
  stackBase_ = internal::StackBase();
  // Without the system's bounds, the stack is scanned up to the caller's frame: locals of
  // frames above the one that attached are then not roots.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wframe-address"
  if (stackBase_ == nullptr) stackBase_ = __builtin_frame_address(1);
#pragma GCC diagnostic pop
  persistents_->owner.store(owner_);
}

// ---------------------------------------------------------------------------------------------
// Allocation

void* Heap::AllocateSmall(std::size_t cls) {
  if (void* cell = TakeSmall(classes_[cls])) return cell;
  return RefillAndAllocate(cls);
}

std::int64_t Heap::Ceiling() const {
  if (options_.limit <= 0) return 0;
  std::int64_t headroom = options_.headroom;
  if (headroom <= 0) headroom = std::clamp<std::int64_t>(options_.limit / 8, 256 << 10, 64 << 20);
  return options_.limit + headroom;
}

// Collects when one is due, and applies the soft limit and the hard ceiling to a charge of
// `size` bytes.
base::Status Heap::MakeRoom(std::int64_t size, const char* what) {
  bool collected = false;
  if (options_.stress || stats_.sinceCollection + size > collectAt_) {
    Collect();
    collected = true;
  }
  if (options_.limit <= 0 || Used() + size <= options_.limit) return {};
  // Past the soft limit: collect once (after the interrupt, only when the ceiling is at stake),
  // then raise the interrupt if that did not help, and refuse what would pass the ceiling.
  if (!collected && (!limitRaised_ || Used() + size > Ceiling())) Collect();
  if (Used() + size > options_.limit && !limitRaised_) {
    limitRaised_ = true;
    ++stats_.limitInterrupts;
    if (limitInterrupt_) limitInterrupt_();
  }
  if (Used() + size > Ceiling()) {
    if (pastCeiling_) {
      // No error channel: the runtime is told again, and the memory is granted.
      if (limitInterrupt_) limitInterrupt_();
      return {};
    }
    ++stats_.outOfMemory;
    RecomputeBudget();
    return std::unexpected(
        base::Errorf("gc: %s %d bytes would pass the heap ceiling of %d bytes (%d live): %w", what,
                     size, Ceiling(), stats_.liveBytes, ErrOutOfMemory));
  }
  return {};
}

base::Result<void*> Heap::AllocateSlow(const CellKind& kind, std::size_t bytes) {
  if (allocInto_ != nullptr) return allocInto_->Allocate(kind, bytes);
  [[maybe_unused]] const BusyScope busy(this);
  if (finalizing_) {
    return std::unexpected(
        base::Errorf("gc: allocation of a %s cell inside a finalizer", kind.name));
  }
  if (collecting_) Fatal("engine: allocation during a collection");
  if (bytes > internal::kMaxCellBytes) {
    ++stats_.outOfMemory;
    return std::unexpected(base::Errorf("gc: a cell of %d bytes is too large: %w",
                                        static_cast<std::uint64_t>(bytes), ErrOutOfMemory));
  }
  ProcessPendingReleases();
  bytes = std::max(bytes, sizeof(Cell));
  std::size_t cls = SIZE_MAX;
  if (bytes <= kMaxSmall) {
    cls = kClassTable[(bytes + kGranule - 1) / kGranule];
  } else if (bytes <= internal::kMaxMediumCell) {
    cls = MediumClass(bytes);
  }
  // Large cells are charged by the pages committed for them.
  const std::int64_t size =
      cls != SIZE_MAX ? classes_[cls].cellSize
                      : static_cast<std::int64_t>(RoundUp(kLargeOffset + bytes, kPageSize));
  if (auto room = MakeRoom(size, "allocating"); !room) return std::unexpected(room.error());

  void* cell = nullptr;
  if (cls < kSmallClassCount) {
    cell = AllocateSmall(cls);
  } else if (cls != SIZE_MAX) {
    if (void* slot = AllocateSmall(cls)) {
      PageHeader* span = pageMap_.at(reinterpret_cast<std::uintptr_t>(internal::PageOf(slot)));
      *static_cast<PageHeader**>(slot) = span;
      SetBit(span, static_cast<std::size_t>(static_cast<char*>(slot) -
                                            reinterpret_cast<char*>(span) - span->firstOffset) /
                       span->cellSize);
      cell = static_cast<char*>(slot) + internal::kCellPrefix;
    }
  } else {
    auto large = AllocateLarge(bytes);
    if (large) cell = *large;
  }
  if (cell == nullptr) {
    ++stats_.outOfMemory;
    return std::unexpected(
        base::Errorf("gc: the system refused %d bytes for the heap: %w", size, ErrOutOfMemory));
  }
  if (cls >= kSmallClassCount && cls != SIZE_MAX) {
    // A medium cell may start on any page of its span: its start bit is already set.
    Word(static_cast<Cell*>(cell)) =
        reinterpret_cast<std::uintptr_t>(&kind) | CellAccess::kMediumBit;
    if (kind.finalize != nullptr) finalizable_.push_back(static_cast<Cell*>(cell));
    ++stats_.allocationsByCategory[static_cast<int>(kind.category)];
    stats_.allocatedBytes += size;
    stats_.sinceCollection += size;
  } else {
    FinishAllocation(cell, kind, static_cast<std::size_t>(size));
  }
  RecomputeBudget();
  return cell;
}

base::Status Heap::ChargeExternal(std::int64_t bytes) {
  if (bytes <= 0) return {};
  if (finalizing_ || collecting_) {
    return std::unexpected(base::New("gc: external memory charged during a collection"));
  }
  if (auto room = MakeRoom(bytes, "charging"); !room) return room;
  stats_.externalBytes += bytes;
  stats_.allocatedBytes += bytes;
  stats_.sinceCollection += bytes;
  RecomputeBudget();
  return {};
}

void* Heap::AllocatePastCeiling(const CellKind& kind, std::size_t bytes) {
  if (auto cell = Allocate(kind, bytes)) return *cell;
  if (finalizing_ || collecting_) return nullptr;
  pastCeiling_ = true;
  auto cell = AllocateSlow(kind, bytes);
  pastCeiling_ = false;
  return cell ? *cell : nullptr;
}

void* Heap::AllocateOrUnwind(const CellKind& kind, std::size_t bytes) {
  if (auto cell = Allocate(kind, bytes)) return *cell;
  if (ceilingUnwind_ && !finalizing_ && !collecting_ && allocInto_ == nullptr) ceilingUnwind_();
  return AllocatePastCeiling(kind, bytes);
}

base::Status Heap::ChargeMalloc(std::int64_t bytes) {
  if (bytes <= 0) return {};
  if (finalizing_ || collecting_) return {};
  if (auto room = MakeRoom(bytes, "charging"); !room) return room;
  ++stats_.allocationsByCategory[0];
  stats_.allocatedBytes += bytes;
  stats_.sinceCollection += bytes;
  RecomputeBudget();
  return {};
}

bool Heap::Fits(std::int64_t bytes) {
  if (options_.limit <= 0) return true;
  if (bytes > options_.limit) return false;
  if (Used() + bytes <= options_.limit) return true;
  if (finalizing_ || collecting_ || allocInto_ != nullptr) return false;
  Collect();
  return Used() + bytes <= options_.limit;
}

void Heap::RearmLimit() {
  if (options_.limit > 0 && Used() > options_.limit) {
    // Still over: the next allocation collects first and decides then.
    collectAt_ = std::min(collectAt_, stats_.sinceCollection);
  }
  limitRaised_ = false;
  RecomputeBudget();
}

void Heap::CreditExternal(std::int64_t bytes) {
  bytes = std::min(std::max<std::int64_t>(bytes, 0), stats_.externalBytes);
  stats_.externalBytes -= bytes;
  const std::int64_t fromRecent = std::min(bytes, stats_.sinceCollection);
  stats_.sinceCollection -= fromRecent;
  stats_.liveBytes = std::max<std::int64_t>(stats_.liveBytes - (bytes - fromRecent), 0);
  if (!collecting_ && !finalizing_) RecomputeBudget();
}

void* Heap::RefillAndAllocate(std::size_t cls) {
  SizeClass& sc = classes_[cls];
  sc.free = nullptr;
  sc.bump = sc.end = nullptr;
  while (sc.sweepCursor < sc.pages.size()) {
    PageHeader* page = sc.pages[sc.sweepCursor++];
    if (page->needsSweep) SweepPage(page);
    LinkFree(page);
    if (sc.free != nullptr) return AllocateSmall(cls);
  }
  PageHeader* page = cls < kSmallClassCount ? NewSmallPage(cls) : NewMediumSpan(cls);
  if (page == nullptr) return nullptr;
  sc.pages.push_back(page);
  sc.sweepCursor = sc.pages.size();
  sc.bump = reinterpret_cast<char*>(page) + page->firstOffset;
  sc.end = sc.bump + std::size_t{page->cellCount} * page->cellSize;
  return AllocateSmall(cls);
}

PageHeader* Heap::NewSmallPage(std::size_t cls) {
  PageHeader* page = nullptr;
  if (!emptyPages_.empty()) {
    page = emptyPages_.back();
    emptyPages_.pop_back();
    // The free-list links of the previous size class lie inside the new cells.
    char* body = reinterpret_cast<char*>(page) + internal::kFirstCellOffset;
    UnpoisonCell(body, kPageSize - internal::kFirstCellOffset);
    std::memset(body, 0, kPageSize - internal::kFirstCellOffset);
    PoisonCell(body, kPageSize - internal::kFirstCellOffset);
  } else {
    void* memory = internal::MapPages(kPageSize);
    if (memory == nullptr) return nullptr;
    page = ::new (memory) PageHeader{};
    const auto base = reinterpret_cast<std::uintptr_t>(memory);
    pageMap_[base] = page;
    minAddress_ = std::min(minAddress_, base);
    maxAddress_ = std::max(maxAddress_, base + kPageSize);
    stats_.committedBytes += kPageSize;
    PoisonCell(reinterpret_cast<char*>(page) + internal::kFirstCellOffset, kPageSize - internal::kFirstCellOffset);
  }
  // The start bitmap of a pooled page is already clear: every cell on it was free.
  page->owner = this;
  page->kind = PageKind::kSmall;
  page->sizeClass = static_cast<std::uint8_t>(cls);
  page->needsSweep = false;
  page->cellSize = classes_[cls].cellSize;
  page->firstOffset = internal::kFirstCellOffset;
  page->spanPages = 1;
  page->cellCount = static_cast<std::uint32_t>((kPageSize - internal::kFirstCellOffset) / page->cellSize);
  return page;
}

PageHeader* Heap::NewMediumSpan(std::size_t cls) {
  if (!classes_[cls].spareSpans.empty()) {
    PageHeader* span = classes_[cls].spareSpans.back();
    classes_[cls].spareSpans.pop_back();
    return span;
  }
  const std::size_t slot = classes_[cls].cellSize;
  const std::uint32_t pages = SpanPages(slot);
  const std::size_t bytes = std::size_t{pages} * kPageSize;
  void* memory = internal::MapPages(bytes);
  if (memory == nullptr) return nullptr;
  auto* span = ::new (memory) PageHeader{};
  span->owner = this;
  span->kind = PageKind::kMedium;
  span->sizeClass = static_cast<std::uint8_t>(cls);
  span->cellSize = static_cast<std::uint32_t>(slot);
  span->firstOffset = internal::kFirstCellOffset;
  span->spanPages = pages;
  span->cellCount = static_cast<std::uint32_t>((bytes - internal::kFirstCellOffset) / slot);
  const auto base = reinterpret_cast<std::uintptr_t>(memory);
  for (std::size_t off = 0; off < bytes; off += kPageSize) pageMap_[base + off] = span;
  minAddress_ = std::min(minAddress_, base);
  maxAddress_ = std::max(maxAddress_, base + bytes);
  stats_.committedBytes += static_cast<std::int64_t>(bytes);
  PoisonCell(reinterpret_cast<char*>(span) + internal::kFirstCellOffset, bytes - internal::kFirstCellOffset);
  return span;
}

base::Result<void*> Heap::AllocateLarge(std::size_t bytes) {
  const std::size_t mapped = RoundUp(kLargeOffset + bytes, kPageSize);
  void* memory = internal::MapPages(mapped);
  if (memory == nullptr) return std::unexpected(ErrOutOfMemory);
  auto* large = ::new (memory) LargeHeader{};
  large->page.owner = this;
  large->page.kind = PageKind::kLarge;
  large->page.firstOffset = kLargeOffset;
  large->page.spanPages = static_cast<std::uint32_t>(mapped / kPageSize);
  large->cellBytes = bytes;
  large->mappedBytes = mapped;
  large->next = largeList_;
  if (largeList_ != nullptr) largeList_->prev = large;
  largeList_ = large;
  const auto base = reinterpret_cast<std::uintptr_t>(memory);
  for (std::size_t off = 0; off < mapped; off += kPageSize) pageMap_[base + off] = &large->page;
  minAddress_ = std::min(minAddress_, base);
  maxAddress_ = std::max(maxAddress_, base + mapped);
  stats_.committedBytes += static_cast<std::int64_t>(mapped);
  return static_cast<char*>(memory) + kLargeOffset;
}

void Heap::AllocateInto(SharedSpace* space) {
  allocInto_ = space;
  RecomputeBudget();
}

void Heap::RecomputeBudget() {
  if (options_.stress || allocInto_ != nullptr) {
    budget_ = 0;
    return;
  }
  std::int64_t budget = collectAt_ - stats_.sinceCollection;
  if (options_.limit > 0) {
    budget = std::min(budget, (limitRaised_ ? Ceiling() : options_.limit) - Used());
  }
  budget_ = std::max<std::int64_t>(budget, 0);
}

// ---------------------------------------------------------------------------------------------
// Sweeping

// Marked cells of the page or span lose their mark; unmarked ones are freed: zeroed at once, or
// in stress and sanitizer runs poisoned and quarantined. Free slots are kept zeroed (apart from
// the free-list link), so that allocation hands them out without clearing them.
void Heap::SweepPage(PageHeader* page) {
  char* base = reinterpret_cast<char*>(page);
  const std::size_t size = page->cellSize;
  const std::size_t prefix = PrefixOf(page);
  const SlotBits bits = BitsOf(page);
  std::size_t bit = bits.first;
  for (std::size_t i = 0; i < page->cellCount; ++i, bit += bits.step) {
    if (!TestBit(page, bit)) continue;
    char* slot = base + page->firstOffset + i * size;
    std::uintptr_t& word = Word(reinterpret_cast<Cell*>(slot + prefix));
    if ((word & CellAccess::kMarkBit) != 0) {
      word &= ~CellAccess::kMarkBit;
      continue;
    }
    ClearBit(page, bit);
    if (quarantine_) {
      if (quarantineBatches_.empty()) quarantineBatches_.emplace_back();
      Quarantine(slot + prefix, size - prefix);
      quarantineSlots_.insert(slot);
      quarantineBatches_.back().push_back({slot, page});
      ++page->quarantined;
    } else {
      UnpoisonCell(slot, size);
      std::memset(slot, 0, size);
    }
  }
  page->needsSweep = false;
}

// Links the page's free slots (quarantined ones excepted), in address order, in front of the
// class's free list.
void Heap::LinkFree(PageHeader* page) {
  SizeClass& sc = classes_[page->sizeClass];
  char* base = reinterpret_cast<char*>(page);
  const std::size_t size = page->cellSize;
  const SlotBits bits = BitsOf(page);
  FreeCell* head = sc.free;
  for (std::size_t i = page->cellCount; i-- > 0;) {
    if (TestBit(page, bits.first + i * bits.step)) continue;
    char* slot = base + page->firstOffset + i * size;
    if (page->quarantined != 0 && quarantineSlots_.contains(slot)) continue;
    auto* cell = reinterpret_cast<FreeCell*>(slot);
    UnpoisonCell(cell, sizeof(FreeCell));
    cell->next = head;
    head = cell;
    PoisonCell(cell, size);
  }
  sc.free = head;
}

// Fills a freed cell (`bytes` from its start) with a pattern under a header of kFreedCellKind
// and poisons it. A medium cell keeps its medium bit and prefix, so that the header of its span
// is still found from it.
void Heap::Quarantine(void* slot, std::size_t bytes) {
  auto* cell = static_cast<Cell*>(slot);
  const std::uintptr_t medium = Word(cell) & CellAccess::kMediumBit;
  std::memset(static_cast<char*>(slot) + sizeof(Cell), 0xDB, bytes - sizeof(Cell));
  Word(cell) = reinterpret_cast<std::uintptr_t>(&kFreedCellKind) | medium;
  PoisonCell(slot, bytes);
}

// Frees the slots of the oldest batches beyond `keep`: they return to the free lists at the next
// sweep; large cells give their pages back.
void Heap::ReleaseQuarantine(std::size_t keep) {
  while (quarantineBatches_.size() > keep) {
    for (const Quarantined& q : quarantineBatches_.front()) {
      if (q.page->kind == PageKind::kLarge) {
        UnmapLarge(reinterpret_cast<LargeHeader*>(q.page));
        continue;
      }
      quarantineSlots_.erase(q.slot);
      UnpoisonCell(q.slot, q.page->cellSize);
      std::memset(q.slot, 0, q.page->cellSize);
      PoisonCell(q.slot, q.page->cellSize);
      --q.page->quarantined;
    }
    quarantineBatches_.erase(quarantineBatches_.begin());
  }
}

// Sweeps what is left of the previous cycle before marking: free lists are dropped, and pages
// and spans without a cell (or a quarantined slot) leave their class.
void Heap::FinishSweeping() {
  for (std::size_t cls = 0; cls < classes_.size(); ++cls) {
    SizeClass& sc = classes_[cls];
    for (; sc.sweepCursor < sc.pages.size(); ++sc.sweepCursor) {
      if (sc.pages[sc.sweepCursor]->needsSweep) SweepPage(sc.pages[sc.sweepCursor]);
    }
    sc.free = nullptr;
    sc.bump = sc.end = nullptr;
    std::erase_if(sc.pages, [&](PageHeader* page) {
      if (AnyStart(page) || page->quarantined != 0) return false;
      if (page->kind == PageKind::kSmall) {
        emptyPages_.push_back(page);
      } else if (sc.spareSpans.size() < kKeptSpareSpans) {
        // Its slots are zero apart from the free-list links, which allocation overwrites.
        sc.spareSpans.push_back(page);
      } else {
        const std::size_t bytes = std::size_t{page->spanPages} * kPageSize;
        const auto base = reinterpret_cast<std::uintptr_t>(page);
        for (std::size_t off = 0; off < bytes; off += kPageSize) pageMap_.erase(base + off);
        UnpoisonCell(page, bytes);
        internal::UnmapPages(page, bytes);
        stats_.committedBytes -= static_cast<std::int64_t>(bytes);
      }
      return true;
    });
    sc.sweepCursor = sc.pages.size();
  }
  ReleasePooledPages(kKeptEmptyPages);
}

// Stress and sanitizer runs: every page is swept before the collection returns, so that what it
// freed is poisoned at once. Free lists are linked again page by page as allocation needs them
// (RefillAndAllocate): under stress one slot is taken before the next collection, and linking
// every page at every collection cost more than the marking.
void Heap::SweepEagerly() {
  ReleaseQuarantine(kQuarantineCollections);
  for (SizeClass& sc : classes_) sc.sweepCursor = 0;
  FinishSweeping();
  for (SizeClass& sc : classes_) sc.sweepCursor = 0;
}

void Heap::ReleasePooledPages(std::size_t keep) {
  while (emptyPages_.size() > keep) {
    PageHeader* page = emptyPages_.back();
    emptyPages_.pop_back();
    pageMap_.erase(reinterpret_cast<std::uintptr_t>(page));
    UnpoisonCell(page, kPageSize);
    internal::UnmapPages(page, kPageSize);
    stats_.committedBytes -= kPageSize;
  }
}

void Heap::UnmapLarge(LargeHeader* large) {
  stats_.committedBytes -= static_cast<std::int64_t>(large->mappedBytes);
  UnpoisonCell(large, large->mappedBytes);
  internal::UnmapPages(large, large->mappedBytes);
}

void Heap::SweepLarge() {
  for (LargeHeader* large = largeList_; large != nullptr;) {
    LargeHeader* next = large->next;
    Cell* cell = reinterpret_cast<Cell*>(reinterpret_cast<char*>(large) + large->page.firstOffset);
    if (IsMarked(cell)) {
      Word(cell) &= ~CellAccess::kMarkBit;
    } else {
      if (large->prev != nullptr) large->prev->next = next;
      if (next != nullptr) next->prev = large->prev;
      if (largeList_ == large) largeList_ = next;
      const auto base = reinterpret_cast<std::uintptr_t>(large);
      for (std::size_t off = 0; off < large->mappedBytes; off += kPageSize)
        pageMap_.erase(base + off);
      if (quarantine_) {
        Quarantine(cell, large->cellBytes);
        quarantineBatches_.back().push_back({large, &large->page});
      } else {
        UnmapLarge(large);
      }
    }
    large = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Lookup

void* Heap::FindCell(const void* address) const {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  if (a < minAddress_ || a >= maxAddress_) return nullptr;
  const std::uintptr_t base = a & ~(std::uintptr_t{kPageSize} - 1);
  const auto it = pageMap_.find(base);
  if (it == pageMap_.end()) return nullptr;
  PageHeader* page = it->second;
  if (page->kind == PageKind::kLarge) {
    auto* large = reinterpret_cast<LargeHeader*>(page);
    const auto cell = reinterpret_cast<std::uintptr_t>(large) + page->firstOffset;
    return a >= cell && a < cell + large->cellBytes ? reinterpret_cast<void*>(cell) : nullptr;
  }
  const auto pageBase = reinterpret_cast<std::uintptr_t>(page);
  const std::size_t offset = a - pageBase;
  if (offset < page->firstOffset) return nullptr;
  const std::size_t index = (offset - page->firstOffset) / page->cellSize;
  if (index >= page->cellCount) return nullptr;
  const std::size_t start = page->firstOffset + index * page->cellSize;
  if (page->kind == PageKind::kMedium) {
    // The prefix of a medium slot is not part of its cell.
    if (!TestBit(page, index) || offset < start + internal::kCellPrefix) return nullptr;
    return reinterpret_cast<void*>(pageBase + start + internal::kCellPrefix);
  }
  if (!TestStart(page, start)) return nullptr;
  return reinterpret_cast<void*>(pageBase + start);
}

bool Heap::Owns(const void* cell) const { return cell != nullptr && FindCell(cell) == cell; }

base::Status Heap::CheckValue(const Value& value) const {
  if (value.ptr == nullptr || Owns(value.ptr)) return {};
  if (internal::HeaderOf(value.ptr)->owner->IsShared()) return {};
  return std::unexpected(base::New("gc: the value belongs to another runtime"));
}

// ---------------------------------------------------------------------------------------------
// Marking

// A reached cell is pushed unmarked and prefetched; Drain tests and sets its mark later, when
// the cache line has had time to arrive. Cells reached several times are pushed several times.
inline void Heap::MarkCell(Cell* cell) {
  __builtin_prefetch(cell, 1);
  markStack_.push_back(cell);
}

// A reclaimable entry of the shared space is stamped with this collection's epoch (entries are
// not traced: what they refer to is immortal or pinned).
void Heap::MarkShared(const void* cell) {
  if (internal::PageOf(cell)->owner == shared_) SharedSpace::Stamp(cell, sharedEpoch_);
}

void Heap::Drain() {
  Visitor visitor(this);
  // Cells popped from the stack wait in this ring for a few turns before they are looked at, so
  // that several cache misses are in flight at once.
  constexpr std::size_t kAhead = 8;
  Cell* ring[kAhead];
  std::size_t head = 0;
  std::size_t count = 0;
  for (;;) {
    while (count < kAhead && !markStack_.empty()) {
      Cell* next = markStack_.back();
      markStack_.pop_back();
      ring[(head + count++) % kAhead] = next;
    }
    if (count == 0) break;
    Cell* cell = ring[head];
    head = (head + 1) % kAhead;
    --count;
    std::uintptr_t& word = Word(cell);
    if ((word & CellAccess::kMarkBit) != 0) continue;
    word |= CellAccess::kMarkBit;
    const CellKind* kind = cell->kind();
    const auto bytes = static_cast<std::int64_t>(CellBytes(cell));
    markedBytes_ += bytes;
    markedByCategory_[static_cast<int>(kind->category)] += bytes;
    if (kind->trace != nullptr) kind->trace(cell, visitor);
  }
}

namespace {

// Reads stack words the compiler never wrote, that AddressSanitizer may have poisoned and that
// other threads' ThreadSanitizer shadow knows nothing of, so it is not instrumented. Under
// AddressSanitizer with detect_stack_use_after_return, locals whose address is taken live on "fake"
// frames outside the stack; a word that points into one makes the scan read that frame too.
__attribute__((noinline, no_sanitize("address", "thread"))) void ScanWords(
    Heap& heap, const void* low, const void* high, void (Heap::*add)(const void*)) {
  auto p = RoundUp(reinterpret_cast<std::uintptr_t>(low), sizeof(void*));
  const auto end = reinterpret_cast<std::uintptr_t>(high);
#if defined(__SANITIZE_ADDRESS__)
  void* fake = __asan_get_current_fake_stack();
#endif
  for (; p + sizeof(void*) <= end; p += sizeof(void*)) {
    void* word = *reinterpret_cast<void* const*>(p);
    (heap.*add)(word);
#if defined(__SANITIZE_ADDRESS__)
    void* frameBegin = nullptr;
    void* frameEnd = nullptr;
    if (fake != nullptr && __asan_addr_is_in_fake_stack(fake, word, &frameBegin, &frameEnd)) {
      for (auto q = reinterpret_cast<std::uintptr_t>(frameBegin);
           q + sizeof(void*) <= reinterpret_cast<std::uintptr_t>(frameEnd); q += sizeof(void*)) {
        (heap.*add)(*reinterpret_cast<void* const*>(q));
      }
    }
#endif
  }
}

// Called from the frame that spilled the registers, so that its whole frame lies above ours.
__attribute__((noinline)) void ScanFromHere(Heap& heap, const void* stackBase,
                                            void (Heap::*add)(const void*)) {
  ScanWords(heap, __builtin_frame_address(0), stackBase, add);
}

}  // namespace

void Heap::AddStackWord(const void* word) {
  const auto a = reinterpret_cast<std::uintptr_t>(word);
  // The heap's address range may enclose pages of the shared space too: a word that misses the
  // heap's own pages is still offered to the shared entries.
  if (a >= minAddress_ && a < maxAddress_ &&
      pageMap_.contains(a & ~(std::uintptr_t{kPageSize} - 1))) {
    stackWords_.push_back(word);
    return;
  }
  if (shared_->MayHoldEntry(word)) sharedWords_.push_back(word);
}

// Gathers the words of the owning thread's stack and registers that point into the heap. Runs
// first in a collection: later the collector's own frames would hold pointers to cells it has
// looked at, dead ones included.
__attribute__((noinline)) void Heap::ScanStack() {
  stackWords_.clear();
  if (stackBase_ == nullptr) return;
  std::jmp_buf registers;
  __builtin_unwind_init();
  setjmp(registers);
  // The buffer itself may sit on a fake frame under AddressSanitizer: scan it explicitly.
  ScanWords(*this, &registers, &registers + 1, &Heap::AddStackWord);
  ScanFromHere(*this, stackBase_, &Heap::AddStackWord);
}

void Heap::ProcessEphemerons() {
  bool progress = true;
  while (progress) {
    progress = false;
    for (std::size_t i = 0; i < ephemerons_.size();) {
      Cell* key = static_cast<Cell*>(const_cast<void*>(ephemerons_[i].key));
      if (IsMarked(key)) {
        const void* value = ephemerons_[i].valueCell;
        ephemerons_[i] = ephemerons_.back();
        ephemerons_.pop_back();
        Visitor(this).VisitCell(value);
        progress = true;
      } else {
        ++i;
      }
    }
    Drain();
  }
  ephemerons_.clear();
}

void Heap::Mark(const RootCallback& extra) {
  Visitor visitor(this);
  markedBytes_ = 0;
  reportedBytes_ = 0;
  std::fill(std::begin(markedByCategory_), std::end(markedByCategory_), 0);
  for (const void* word : stackWords_) visitor.VisitInterior(word);
  stackWords_.clear();
  shared_->StampConservative(sharedWords_, sharedEpoch_);
  sharedWords_.clear();
  for (internal::RootNode* node = rootList_.next; node != &rootList_; node = node->next) {
    node->trace(node, visitor);
  }
  for (auto& [id, callback] : rootCallbacks_) callback(visitor);
  persistents_->Trace(visitor);
  if (extra) extra(visitor);
  Drain();
  ProcessEphemerons();
}

void Heap::ClearWeakSlots() {
  for (WeakBase* slot : weakSlots_) {
    if (!slot->IsLive()) continue;
    const PageHeader* page = internal::HeaderOf(slot->target_);
    if (page->owner == this && !IsMarked(static_cast<Cell*>(slot->target_))) {
      slot->target_ = nullptr;
      slot->state_ = WeakBase::State::kReclaimed;
    }
  }
  weakSlots_.clear();
}

void Heap::FinalizeDead() {
  std::erase_if(finalizable_, [&](Cell* cell) {
    if (IsMarked(cell)) return false;
    toFinalize_.push_back(cell);
    return true;
  });
}

void Heap::Collect(const RootCallback& extra) {
  [[maybe_unused]] const BusyScope busy(this);
  if (collecting_ || finalizing_) return;
  if (std::this_thread::get_id() != owner_) {
    Fatal("engine: heap collected on a thread that does not own it");
  }
  ScanStack();
  ProcessPendingReleases();
  FinishSweeping();
  collecting_ = true;
  sharedEpoch_ = shared_->BeginMarking();
  Mark(extra);
  ClearWeakSlots();
  if (!postMarkHooks_.empty()) {
    const MarkResult result(this);
    for (auto& [id, hook] : postMarkHooks_) hook(result);
  }
  FinalizeDead();

  std::copy(std::begin(markedByCategory_), std::end(markedByCategory_), stats_.liveByCategory);
  stats_.liveByCategory[0] += reportedBytes_;
  stats_.sinceCollection = 0;
  ++stats_.collections;
  for (SizeClass& sc : classes_) {
    sc.free = nullptr;
    sc.bump = sc.end = nullptr;
    sc.sweepCursor = 0;
    for (PageHeader* page : sc.pages) page->needsSweep = true;
  }
  collecting_ = false;

  // Dead cells stay intact until their pages are swept, so finalizers may still read them. An
  // empty budget sends any allocation they attempt to the slow path, which refuses it.
  finalizing_ = true;
  budget_ = 0;
  for (Cell* cell : toFinalize_) cell->kind()->finalize(cell);
  toFinalize_.clear();
  finalizing_ = false;
  // External memory still charged belongs to live cells: finalizers credited the rest.
  stats_.reportedBytes = reportedBytes_;
  stats_.liveBytes = markedBytes_ + reportedBytes_ + stats_.externalBytes;
  collectAt_ = std::max(kMinCollectBytes, stats_.liveBytes);
  if (options_.limit <= 0 || stats_.liveBytes <= options_.limit) limitRaised_ = false;
  if (quarantine_) quarantineBatches_.emplace_back();
  SweepLarge();
  if (quarantine_) SweepEagerly();
  RecomputeBudget();
  if (shared_->CollectionDone(this, sharedEpoch_)) shared_->SweepEntries();
}

std::int64_t Heap::MeasureLive(const RootCallback& extra) {
  Collect(extra);
  return stats_.liveBytes;
}

// ---------------------------------------------------------------------------------------------
// Roots and settings

std::uint64_t Heap::AddRoots(RootCallback callback) {
  const std::uint64_t id = nextRootId_++;
  rootCallbacks_.emplace_back(id, std::move(callback));
  return id;
}

void Heap::RemoveRoots(std::uint64_t id) {
  std::erase_if(rootCallbacks_, [&](const auto& entry) { return entry.first == id; });
}

void Heap::LinkRoot(internal::RootNode* node) {
  node->prev = &rootList_;
  node->next = rootList_.next;
  rootList_.next->prev = node;
  rootList_.next = node;
}

void Heap::UnlinkRoot(internal::RootNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

void Heap::ProcessPendingReleases() { persistents_->ProcessPending(); }

void Heap::SetLimit(std::int64_t limit, std::int64_t headroom) {
  options_.limit = std::max<std::int64_t>(limit, 0);
  options_.headroom = std::max<std::int64_t>(headroom, 0);
  stats_.limit = options_.limit;
  stats_.ceiling = Ceiling();
  RecomputeBudget();
}

void Heap::SetLimitInterrupt(LimitInterrupt interrupt) { limitInterrupt_ = std::move(interrupt); }

void Heap::SetCeilingUnwind(std::function<void()> unwind) { ceilingUnwind_ = std::move(unwind); }

std::uint64_t Heap::AddPostMarkHook(PostMarkHook hook) {
  const std::uint64_t id = nextRootId_++;
  postMarkHooks_.emplace_back(id, std::move(hook));
  return id;
}

void Heap::RemovePostMarkHook(std::uint64_t id) {
  std::erase_if(postMarkHooks_, [&](const auto& entry) { return entry.first == id; });
}

void Heap::SetStress(bool on) {
  options_.stress = on;
#if !defined(__SANITIZE_ADDRESS__)
  // Turning quarantine off leaves what is quarantined to be released by later sweeps.
  if (on) quarantine_ = true;
#endif
  RecomputeBudget();
}

void Heap::SetQuarantine(bool on) {
  if (!on) {
    // What is quarantined goes back to the free lists at the next sweep.
    ReleaseQuarantine(0);
  }
  quarantine_ = on;
}

HeapStats Heap::Stats() const { return stats_; }

// ---------------------------------------------------------------------------------------------
// Persistent handles

namespace internal {

PersistentRegistry::PersistentRegistry() { head_.prev = head_.next = &head_; }

PersistentRegistry::~PersistentRegistry() {
  for (PersistentNode* node = head_.next; node != &head_;) {
    PersistentNode* next = node->next;
    delete node;
    node = next;
  }
}

PersistentNode* PersistentRegistry::Add(const Value& slot) {
  auto* node = new PersistentNode{slot};
  std::lock_guard lock(mu_);
  node->prev = &head_;
  node->next = head_.next;
  head_.next->prev = node;
  head_.next = node;
  return node;
}

void PersistentRegistry::Unlink(PersistentNode* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  delete node;
}

void PersistentRegistry::Release(PersistentNode* node) {
  std::lock_guard lock(mu_);
  if (!attached_ || std::this_thread::get_id() == owner.load()) {
    Unlink(node);
  } else {
    pending_.push_back(node);
  }
}

void PersistentRegistry::ProcessPending() {
  std::lock_guard lock(mu_);
  for (PersistentNode* node : pending_) Unlink(node);
  pending_.clear();
}

void PersistentRegistry::Trace(Visitor& visitor) {
  std::lock_guard lock(mu_);
  for (PersistentNode* node = head_.next; node != &head_; node = node->next) {
    visitor.Visit(node->slot);
  }
}

void PersistentRegistry::Detach() {
  std::lock_guard lock(mu_);
  attached_ = false;
  for (PersistentNode* node : pending_) Unlink(node);
  pending_.clear();
}

}  // namespace internal
}  // namespace zolt::gc
