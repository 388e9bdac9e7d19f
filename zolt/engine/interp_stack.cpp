// The value stack, the frame array, environments and the native stack guard.
#include <algorithm>
#include <cstring>

#include "base/thread.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

namespace {

void traceEnv(void* cell, gc::Visitor& v) {
  auto* e = static_cast<Env*>(cell);
  v.VisitCell(e->parent);
  v.Visit(e->slots, e->n);
}

// Room left on the native stack when the guard trips: what the deepest native path between two
// checks needs (a sanitizer build's frames are several times larger).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kStackHeadroom = std::uintptr_t(1) << 20;
#else
constexpr std::uintptr_t kStackHeadroom = std::uintptr_t(256) << 10;
#endif

// The lowest safe stack address of the calling thread (0: unknown, no guard).
std::uintptr_t threadStackFloor() {
  thread_local std::uintptr_t floor = [] {
    const base::StackBounds b = base::CurrentStackBounds();
    if (b.low == 0 || b.high <= b.low) return std::uintptr_t(0);
    // A small stack keeps a quarter of itself in reserve rather than going unguarded.
    return b.low + std::min(kStackHeadroom, (b.high - b.low) / 4);
  }();
  return floor;
}

}  // namespace

const gc::CellKind Env::kKind{"engine.Env", &traceEnv, nullptr, 0, gc::Category::kOther};
const gc::CellKind StackArray::kKind{"engine.StackArray", nullptr, nullptr, 0,
                                     gc::Category::kOther};

void undefRegs(Value* regs, std::size_t n) {
  static constexpr Value kUndef[32] = {
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined(),
      object::Undefined(), object::Undefined(), object::Undefined(), object::Undefined()};
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, 32);
    std::memcpy(static_cast<void*>(regs), kUndef, k * sizeof(Value));
    regs += k;
    n -= k;
  }
}

Env* RealmState::newEnv(Env* parent, std::uint32_t n) {
  const std::size_t bytes = sizeof(Env) + (n > 0 ? n - 1 : 0) * sizeof(Value);
  auto mem = heap.Allocate(Env::kKind, bytes);
  if (!mem) {
    throwHost(mem.error());
    return nullptr;
  }
  // Value-initialising the record zeroes the header, where the allocator marked medium cells.
  const std::uintptr_t header = gc::CellAccess::Word(static_cast<gc::Cell*>(*mem));
  auto* e = ::new (*mem) Env();
  gc::CellAccess::Word(e) = header;
  gc::CellAccess::SetKind(e, &Env::kKind);
  e->parent = parent;
  e->n = n;
  undefRegs(e->slots, n);
  return e;
}

bool RealmState::ensureStack(std::uint32_t need) {
  // A frame without registers still needs the array to exist.
  if (need <= stackLen && stack != nullptr) return true;
  if (stack != nullptr && need <= stack->cap) {
    stackLen = need;
    return true;
  }
  std::uint64_t cap = stack == nullptr ? 0 : stack->cap;
  cap = std::max<std::uint64_t>(64, 2 * cap);
  while (cap < need) cap *= 2;
  const std::size_t bytes = sizeof(StackArray) + (cap - 1) * sizeof(Value);
  auto mem = heap.Allocate(StackArray::kKind, bytes);
  if (!mem) {
    throwHost(mem.error());
    return false;
  }
  const std::uintptr_t header = gc::CellAccess::Word(static_cast<gc::Cell*>(*mem));
  auto* s = ::new (*mem) StackArray();
  gc::CellAccess::Word(s) = header;
  gc::CellAccess::SetKind(s, &StackArray::kKind);
  s->cap = static_cast<std::uint32_t>(cap);
  // Only the values below sp belong to frames; nothing above it survives a move.
  if (stack != nullptr) std::memcpy(static_cast<void*>(s->v), stack->v, sp * sizeof(Value));
  stack = s;
  stackLen = need;
  return true;
}

bool RealmState::growFrames() {
  frames.resize(std::max<std::size_t>(16, 2 * frames.size()));
  return true;
}

bool RealmState::nativeStackOK() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here > stackFloor) return true;
  throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
  return false;
}

// Called at each outermost entry: the guard follows the thread that runs the realm.
void enterThread(RealmState& rs) { rs.stackFloor = threadStackFloor(); }

}  // namespace zolt::engine
