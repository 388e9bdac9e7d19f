// Managed cells: the header every cell begins with, the descriptor of a cell kind, and the page
// layout shared by the runtime heap and the shared space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace zolt::gc {

class Visitor;

// Memory account categories a kind charges its cells to.
enum class Category : std::uint8_t { kOther = 0, kObject = 1, kString = 2, kShape = 3 };
inline constexpr int kCategoryCount = 4;

// Describes one kind of cell. Descriptors are static and live for the process.
//  - trace visits every Value and cell pointer the cell holds, side arrays it owns included;
//    null for leaf kinds.
//  - finalize releases what the cell owns outside the managed heap; it runs once, after the
//    collection that found the cell dead (or when the heap closes), never runs script and never
//    allocates in the heap being collected. Null when the kind owns nothing.
//  - size is the byte size of the kind's cells, or 0 when each allocation states it.
struct alignas(8) CellKind {
  const char* name;
  void (*trace)(void* cell, Visitor& visitor);
  void (*finalize)(void* cell);
  std::uint32_t size;
  Category category;
};

// The header every cell begins with: its kind and the collector's mark bit packed in one word.
// Derive cell types from it; constructors of cell types must not allocate in a heap.
class Cell {
 public:
  // Deliberately leaves the header alone: the allocator writes it around construction.
  Cell() {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  const CellKind* kind() const { return reinterpret_cast<const CellKind*>(word_ & ~kBitsMask); }

 private:
  friend class Heap;
  friend class Visitor;
  friend class SharedSpace;
  friend struct CellAccess;

  static constexpr std::uintptr_t kMarkBit = 1;
  // Set on cells of medium spans, whose span header pointer sits in the 16 bytes before them.
  static constexpr std::uintptr_t kMediumBit = 2;
  static constexpr std::uintptr_t kBitsMask = 7;

  std::uintptr_t word_;
};

// The kind written into the header of a cell the collector has freed while it sits in the
// quarantine of a stress or sanitizer run, so that a dangling use fails its kind check.
extern const CellKind kFreedCellKind;

// Whether `cell` was freed by a collection and is still quarantined (debugging aid).
inline bool IsFreedCell(const Cell* cell) { return cell->kind() == &kFreedCellKind; }

// The allocator's access to a cell header.
struct CellAccess {
  // Keeps the medium bit, which the allocator set and construction must not lose.
  static void SetKind(Cell* cell, const CellKind* kind) {
    cell->word_ = reinterpret_cast<std::uintptr_t>(kind) | (cell->word_ & Cell::kMediumBit);
  }
  static std::uintptr_t& Word(Cell* cell) { return cell->word_; }
  static constexpr std::uintptr_t kMarkBit = Cell::kMarkBit;
  static constexpr std::uintptr_t kMediumBit = Cell::kMediumBit;
};

// Constructs a T (a Cell with `static const CellKind kKind`) in storage the allocator has just
// returned with the header written. The allocator's header bits (the medium-span mark) are read
// before the constructor runs and set again after it: value-initialising a T whose default
// constructor is not user-provided (`T()`, members with default initialisers) zeroes the whole
// object, header included, and a medium cell without its mark sends the collector to a wrong
// span header.
template <typename T, typename... Args>
T* ConstructCell(void* storage, Args&&... args) {
  std::uintptr_t word = 0;
  std::memcpy(&word, storage, sizeof word);
  T* cell = ::new (storage) T(std::forward<Args>(args)...);
  CellAccess::Word(cell) = reinterpret_cast<std::uintptr_t>(&T::kKind) | (word & CellAccess::kMediumBit);
  return cell;
}

// Cells start on 16-byte boundaries inside 64 KiB pages aligned to their size.
inline constexpr std::size_t kPageSize = 64 * 1024;
inline constexpr std::size_t kGranule = 16;
inline constexpr std::size_t kGranulesPerPage = kPageSize / kGranule;

// A heap space: the runtime heap or the process-wide shared space. Every page names its space,
// which is how a cell's owner is found from its address.
class Space {
 public:
  explicit Space(bool shared) : shared_(shared) {}
  bool IsShared() const { return shared_; }

 private:
  bool shared_;
};

namespace internal {

// kSmall: one 64 KiB page of one size class. kMedium: a span of several pages of one size class
// (cells above kMaxSmallCell). kLarge: one cell with pages of its own. kShared: immortal cells of
// a shared space. kSharedWeak: reclaimable entries of a shared space (one size class per page
// run).
enum class PageKind : std::uint8_t { kSmall, kMedium, kLarge, kShared, kSharedWeak };

// Bytes before each medium cell (and each shared weak entry) that the collector keeps for itself.
inline constexpr std::size_t kCellPrefix = 16;

// Lies at the start of every 64 KiB page, of the first page of a medium span and of the first
// page of a large cell.
struct PageHeader {
  Space* owner;
  PageKind kind;
  std::uint8_t sizeClass;
  bool needsSweep;
  std::uint32_t cellSize;  // slot size, prefix included
  std::uint32_t cellCount;
  std::uint32_t firstOffset;
  std::uint32_t quarantined;  // freed slots of this page held in the heap's quarantine
  std::uint32_t spanPages;    // pages of a medium span or a shared weak run
  // Small pages: one bit per 16-byte granule, set where an allocated cell starts. Medium spans
  // and shared weak runs: one bit per slot index.
  std::uint64_t startBits[kGranulesPerPage / 64];
};

inline constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Where the first cell of a page starts: past its header, on a granule boundary.
inline constexpr std::size_t kFirstCellOffset = RoundUp(sizeof(PageHeader), kGranule);

inline PageHeader* PageOf(const void* cellStart) {
  return reinterpret_cast<PageHeader*>(reinterpret_cast<std::uintptr_t>(cellStart) &
                                       ~(std::uintptr_t{kPageSize} - 1));
}

// The header of the page or span holding a cell, given the cell's start. Medium cells may start
// on any page of their span, so they record the span header just before themselves.
inline PageHeader* HeaderOf(const void* cellStart) {
  const std::uintptr_t word = *static_cast<const std::uintptr_t*>(cellStart);
  if ((word & CellAccess::kMediumBit) != 0) {
    return *reinterpret_cast<PageHeader* const*>(static_cast<const char*>(cellStart) - kCellPrefix);
  }
  return PageOf(cellStart);
}

}  // namespace internal
}  // namespace zolt::gc
