// The process-wide shared space: immortal cells that every runtime may refer to (atoms, well-known
// symbols, shared shapes, the frozen intrinsic template), and the checks that keep pointers from
// crossing between spaces the wrong way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/gc/value.h"

namespace zolt::gc {

// Thread-safe allocation of cells that are never swept. Shared cells may point only at shared
// cells. Tests make their own; the engine uses Process().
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
    T* cell = ::new (*mem) T(std::forward<Args>(args)...);
    CellAccess::SetKind(cell, &T::kKind);
    return cell;
  }

  // Whether `cell` (a cell start in some space) is a cell of this space.
  bool Contains(const void* cell) const {
    return cell != nullptr && internal::PageOf(cell)->owner == this;
  }
  std::int64_t AllocatedBytes() const;

 private:
  // Guards everything below.
  mutable std::mutex mu_;
  char* bump_ = nullptr;
  char* end_ = nullptr;
  std::vector<std::pair<void*, std::size_t>> chunks_;
  std::int64_t allocated_ = 0;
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
