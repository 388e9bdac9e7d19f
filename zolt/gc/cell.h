// Managed cells: the header every cell begins with, the descriptor of a cell kind, and the page
// layout shared by the runtime heap and the shared space.
#pragma once

#include <cstddef>
#include <cstdint>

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
  static constexpr std::uintptr_t kBitsMask = 7;

  std::uintptr_t word_;
};

// The allocator's access to a cell header.
struct CellAccess {
  static void SetKind(Cell* cell, const CellKind* kind) {
    cell->word_ = reinterpret_cast<std::uintptr_t>(kind);
  }
  static std::uintptr_t& Word(Cell* cell) { return cell->word_; }
  static constexpr std::uintptr_t kMarkBit = Cell::kMarkBit;
};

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

enum class PageKind : std::uint8_t { kSmall, kLarge, kShared };

// Lies at the start of every 64 KiB page (and of the first page of a large cell).
struct PageHeader {
  Space* owner;
  PageKind kind;
  std::uint8_t sizeClass;
  bool needsSweep;
  std::uint32_t cellSize;
  std::uint32_t cellCount;
  std::uint32_t firstOffset;
  // One bit per 16-byte granule: set where an allocated cell starts (small pages).
  std::uint64_t startBits[kGranulesPerPage / 64];
};

inline PageHeader* PageOf(const void* cellStart) {
  return reinterpret_cast<PageHeader*>(reinterpret_cast<std::uintptr_t>(cellStart) &
                                       ~(std::uintptr_t{kPageSize} - 1));
}

}  // namespace internal
}  // namespace zolt::gc
