// The realm's memory account (memory.h): the limit over the runtime heap, limit hits as
// interruptions, statistics, and the host's charge and rebase points.
#include "zolt/engine/memory.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "zolt/engine/interp_internal.h"
#include "zolt/engine/interp_stack.h"
#include "zolt/engine/promise.h"

namespace zolt::engine {

// Most frames a limit hit records.
constexpr std::int32_t kHitFrames = 10;

struct MemAccount {
  explicit MemAccount(RealmState& r);
  ~MemAccount();
  MemAccount(const MemAccount&) = delete;
  MemAccount& operator=(const MemAccount&) = delete;

  RealmState& rs;
  std::int64_t limit = 0;
  // The heap's figures when the account was made (its totals start there) and at the last
  // ResetAllocation.
  std::int64_t totalBase = 0;
  std::int64_t countBase[gc::kCategoryCount] = {};
  std::int64_t resetAt = 0;
  // Native buffers of running built-ins (HeldBytes): reported by every measurement.
  std::int64_t held = 0;
  std::int64_t hits = 0;
  base::Error last;
  bool hitting = false;
  // A hit interrupts the realm: its figures and frames until the error is built, then the error,
  // until the host clears the interrupt.
  bool pending = false;
  MemoryLimitError figures;
  std::vector<StackFrame> frames;
  base::Error cause;
  // The realm's count of ClearInterrupt calls when the hit was raised: once it moved on, the
  // realm's thread forgets the hit.
  std::uint64_t clearsAtHit = 0;
  std::uint64_t rootsId = 0;
};

void MemAccountDeleter::operator()(MemAccount* m) const { delete m; }

namespace {

// Bytes of a node-based map: its nodes and its bucket array.
template <typename Map>
std::int64_t mapBytes(const Map& m) {
  constexpr std::size_t kNode = sizeof(typename Map::value_type) + 2 * sizeof(void*);
  return static_cast<std::int64_t>(m.size() * kNode + m.bucket_count() * sizeof(void*));
}

// The realm's own malloc memory that grows with what scripts do: the frame list, the inline
// caches, the global bindings, the host errors, the code it ran and the cache ranges of that code.
// Compiled code made at run time reports itself through its unit cells; smaller fixed tables are
// left out.
std::int64_t realmBytes(const RealmState& rs) {
  return static_cast<std::int64_t>(rs.frames.capacity() * sizeof(FrameInfo) +
                                   rs.obj->ic.capacity() * sizeof(object::ICEntry) +
                                   rs.icUnits.capacity() * sizeof(rs.icUnits[0])) +
         mapBytes(rs.globals) + mapBytes(rs.hostErrors) + mapBytes(rs.ranCode) +
         mapBytes(rs.icTrees) + mapBytes(rs.lazyConsts);
}

}  // namespace

MemAccount::MemAccount(RealmState& r) : rs(r) {
  const gc::HeapStats st = rs.heap.Stats();
  totalBase = resetAt = st.allocatedBytes;
  std::copy(std::begin(st.allocationsByCategory), std::end(st.allocationsByCategory), countBase);
  rootsId = rs.heap.AddRoots([this](gc::Visitor& v) {
    // The frames of a hit stay reachable until its stack text is made.
    for (const StackFrame& f : frames) {
      v.VisitCell(f.Fn);
      v.VisitCell(f.Recv);
    }
    v.ReportBytes(held + realmBytes(rs));
  });
}

MemAccount::~MemAccount() {
  rs.heap.RemoveRoots(rootsId);
  rs.heap.SetLimitInterrupt({});
  rs.heap.SetCeilingUnwind({});
}

namespace {

bool interrupted(const RealmState& rs) { return rs.interrupt.load(std::memory_order_relaxed) < 0; }

// On the realm's thread: a hit the host has cleared since is forgotten, and the heap's limit
// armed again.
void settleCleared(RealmState& rs, MemAccount& m) {
  if (!m.pending || rs.interruptValue.Clears() == m.clearsAtHit) return;
  m.pending = false;
  m.cause = {};
  m.frames.clear();
  rs.heap.RearmLimit();
}

std::int64_t dueAfter(std::int64_t limit, std::int64_t live) {
  return std::max((limit - live) / 2, live / 2);
}

}  // namespace

std::string MemoryLimitError::Error() const {
  std::string out = "memory limit exceeded: " + std::to_string(Live + Allocated) + " bytes";
  if (Live != 0) {
    out += " (" + std::to_string(Live) + " retained, " + std::to_string(Allocated) +
           " allocated since)";
  } else {
    out += " allocated";
  }
  return out + ", limit " + std::to_string(Limit);
}

void SetMemoryLimit(Realm& realm, std::int64_t limit, std::int64_t headroom) {
  RealmState& rs = realm.state();
  if (limit <= 0) {
    rs.mem.reset();
    rs.heap.SetLimit(0);
    return;
  }
  if (!rs.mem) rs.mem.reset(new MemAccount(rs));
  rs.mem->limit = limit;
  rs.heap.SetLimit(limit, headroom);
  RealmState* p = &rs;
  rs.heap.SetLimitInterrupt([p] { memoryLimitHit(*p); });
  rs.heap.SetCeilingUnwind([p] {
    // Only script has an entry guard to unwind to; the host's own allocations, the stack text
    // of a hit being made and destructors run by an unwinding already under way are granted
    // past the ceiling.
    if (p->obj->callDepth <= 0 || !p->mem || p->mem->hitting || std::uncaught_exceptions() > 0) {
      return;
    }
    memoryLimitHit(*p);
    throw MemoryUnwind{};
  });
}

std::int64_t MemoryLimit(const Realm& realm) {
  const MemAccount* m = const_cast<Realm&>(realm).state().mem.get();
  return m != nullptr ? m->limit : 0;
}

void ResetAllocation(Realm& realm) {
  MemAccount* m = realm.state().mem.get();
  if (m == nullptr) return;
  m->resetAt = realm.heap().Stats().allocatedBytes;
  m->last = {};
}

Stats GetStats(Realm& realm) {
  RealmState& rs = realm.state();
  Stats s;
  if (MemAccount* m = rs.mem.get()) {
    const gc::HeapStats st = rs.heap.Stats();
    s.AllocatedBytes = st.allocatedBytes - m->totalBase;
    s.RequestAllocatedBytes = std::min(st.sinceCollection, st.allocatedBytes - m->resetAt);
    s.LiveBytes = st.liveBytes;
    s.Objects = st.allocationsByCategory[1] - m->countBase[1];
    s.Strings = st.allocationsByCategory[2] - m->countBase[2];
    s.Shapes = st.allocationsByCategory[3] - m->countBase[3];
    s.MemoryLimitHits = m->hits;
    settleCleared(rs, *m);
    if (m->pending) memoryCause(rs);
    s.LastMemoryLimitError = m->last;
  }
  s.Interrupts = realm.InterruptCount();
  s.ICEntries = static_cast<std::int64_t>(rs.obj->ic.size());
  if (rs.jobs) s.PendingJobs = static_cast<std::int64_t>(rs.jobs->queue.size() - rs.jobs->head);
  s.RegisterStackBytes = rs.stack != nullptr ? std::int64_t{16} * rs.stack->cap : 0;
  s.HostValuesConverted = rs.hostConverted;
  return s;
}

base::Status ChargeMemory(Realm& realm, std::int64_t bytes) {
  RealmState& rs = realm.state();
  if (bytes <= 0 || !rs.mem) return {};
  settleCleared(rs, *rs.mem);
  if (auto st = rs.heap.ChargeMalloc(bytes); !st) memoryLimitHit(rs);
  if (interrupted(rs)) return std::unexpected(base::Error::Typed(InterruptedError{memoryCause(rs)}));
  return {};
}

bool StartRebase(Realm& realm) {
  RealmState& rs = realm.state();
  if (!rs.mem) return false;
  const gc::HeapStats st = rs.heap.Stats();
  const std::int64_t room = rs.mem->limit - st.liveBytes;
  return st.sinceCollection > room ||
         st.sinceCollection >= dueAfter(rs.mem->limit, st.liveBytes);
}

base::Status RebaseAllocation(Realm& realm, const gc::RootCallback& extra) {
  RealmState& rs = realm.state();
  MemAccount* m = rs.mem.get();
  if (m == nullptr || !StartRebase(realm) || interrupted(rs) || m->hitting) return {};
  const std::int64_t live = rs.heap.MeasureLive(extra);
  if (live <= m->limit) return {};
  base::Error err = base::Error::Typed(MemoryLimitError{m->limit, 0, live, {}});
  ++m->hits;
  m->last = err;
  return std::unexpected(err);
}

bool overBudget(RealmState& rs, std::int64_t bytes) { return !rs.heap.Fits(bytes); }

void memoryLimitHit(RealmState& rs) {
  MemAccount* m = rs.mem.get();
  if (m == nullptr) return;
  settleCleared(rs, *m);
  if (m->hitting || interrupted(rs)) return;
  m->hitting = true;
  const gc::HeapStats st = rs.heap.Stats();
  m->figures = MemoryLimitError{m->limit, st.sinceCollection, st.liveBytes, {}};
  // Only the frames now: the heap calls this inside an allocation, where nothing may allocate.
  // Their text is made when the interruption is delivered.
  m->frames = captureStackInto(rs, nullptr, kHitFrames);
  m->cause = {};
  m->pending = true;
  m->clearsAtHit = rs.interruptValue.Clears();
  ++m->hits;
  m->hitting = false;
  // The interrupt's value is the error without its stack text; the run ends with the full one.
  rs.realm->Interrupt(base::Error::Typed(m->figures));
  // The end of the current run looks at the queue, and so sees the interrupt.
  rs.jobsPending = true;
}

base::Error memoryCause(RealmState& rs) {
  MemAccount* m = rs.mem.get();
  if (m == nullptr) return {};
  settleCleared(rs, *m);
  if (!m->pending) return {};
  if (!m->cause && !m->hitting) {
    m->hitting = true;
    MemoryLimitError e = m->figures;
    if (!m->frames.empty()) e.Stack = formatStack(rs, m->frames);
    m->frames.clear();
    m->cause = base::Error::Typed(std::move(e));
    m->last = m->cause;
    m->hitting = false;
  }
  return m->cause;
}

base::Error memoryUnwindError(RealmState& rs) {
  base::Error cause = memoryCause(rs);
  if (!cause) cause = rs.interruptValue.Latest();
  return base::Error::Typed(InterruptedError{std::move(cause)});
}

void memoryEntry(RealmState& rs) {
  if (MemAccount* m = rs.mem.get()) settleCleared(rs, *m);
}

HeldBytes::HeldBytes(RealmState& rs, std::int64_t bytes) : rs_(rs) { (void)Set(bytes); }

HeldBytes::~HeldBytes() {
  if (rs_.mem) rs_.mem->held = std::max<std::int64_t>(rs_.mem->held - bytes_, 0);
}

base::Status HeldBytes::Set(std::int64_t bytes) {
  bytes = std::max<std::int64_t>(bytes, 0);
  MemAccount* m = rs_.mem.get();
  if (m == nullptr) return {};
  const std::int64_t grow = bytes - bytes_;
  m->held = std::max<std::int64_t>(m->held + grow, 0);
  bytes_ = bytes;
  if (grow > 0) {
    if (auto st = rs_.heap.ChargeMalloc(grow); !st) {
      memoryLimitHit(rs_);
      return st;
    }
  }
  return {};
}

}  // namespace zolt::engine
