// The process-wide shared space and the cross-space store checks.
#include "zolt/gc/shared_space.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errorf.h"
#include "zolt/gc/heap.h"
#include "zolt/gc/os.h"

namespace zolt::gc {
namespace {

constexpr std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
constexpr std::size_t kFirstOffset = RoundUp(sizeof(internal::PageHeader), kGranule);

}  // namespace

SharedSpace::SharedSpace() : Space(true) {}

SharedSpace::~SharedSpace() {
  for (auto& [memory, bytes] : chunks_) internal::UnmapPages(memory, bytes);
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
    const std::size_t mapped = RoundUp(kFirstOffset + size, kPageSize);
    void* memory = internal::MapPages(mapped);
    if (memory == nullptr) {
      return std::unexpected(base::Errorf("gc: the system refused %d bytes for the shared space",
                                          static_cast<std::int64_t>(mapped)));
    }
    chunks_.emplace_back(memory, mapped);
    auto* page = ::new (memory) internal::PageHeader{};
    page->owner = this;
    page->kind = internal::PageKind::kShared;
    page->firstOffset = kFirstOffset;
    cell = static_cast<char*>(memory) + kFirstOffset;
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

base::Status CheckStore(const void* holder, const void* target) {
  if (target == nullptr || holder == nullptr) return {};
  const Space* from = internal::PageOf(holder)->owner;
  const Space* to = internal::PageOf(target)->owner;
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
