// The realm's memory account on top of its runtime heap: the limit, the error a limit hit ends a
// run with, the statistics record, the host's charge and rebase points, and the budget pre-check
// of built-ins that know a result's size before they build it (package zolt/engine).
//
// The heap does the counting: every cell is charged by the bytes it really occupies, malloc
// memory is charged when it is taken and found again by the byte report of the marking, and live
// memory is what a collection marks (gc::Heap::MeasureLive). The account's limit is the heap's
// soft limit; a hard ceiling (limit plus headroom) sits above it.
//
// A limit hit never ends the process. It interrupts the realm: script cannot catch it, the run
// ends with an InterruptedError whose cause is a MemoryLimitError (unwrapping finds
// ErrMemoryLimit), and the realm runs again once the host calls ClearInterrupt.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "zolt/engine/engine.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {

// The sentinel every memory-limit error unwraps to.
inline const base::Error ErrMemoryLimit = base::New("memory limit exceeded");

// A limit hit: the limit, the bytes charged since the last measurement, the live bytes that
// measurement found, and the script stack at the hit (at most 10 frames; empty without script).
struct MemoryLimitError {
  std::int64_t Limit = 0;
  std::int64_t Allocated = 0;
  std::int64_t Live = 0;
  std::string Stack;
  std::string Error() const;
  base::Error Unwrap() const { return ErrMemoryLimit; }
};

// The realm's statistics. Without a limit the first eight fields are zero.
struct Stats {
  std::int64_t AllocatedBytes = 0;         // charged since the limit was set
  std::int64_t RequestAllocatedBytes = 0;  // charged since the last measurement or reset
  std::int64_t LiveBytes = 0;              // live bytes of the last measurement
  std::int64_t Objects = 0;                // object cells allocated
  std::int64_t Strings = 0;                // string cells allocated
  std::int64_t Shapes = 0;                 // shape cells allocated
  std::int64_t MemoryLimitHits = 0;
  base::Error LastMemoryLimitError;  // the latest hit until the next reset or measurement
  std::int64_t Interrupts = 0;       // interrupts ever posted to the realm
  std::int64_t ICEntries = 0;
  std::int64_t PendingJobs = 0;
  std::int64_t RegisterStackBytes = 0;
  std::int64_t HostValuesConverted = 0;  // host values lazy host objects converted when read
};

// Above zero: the realm's limit in bytes (an account is made when there is none); zero or below:
// no account and no limit. `headroom` sizes the ceiling above the limit (0: the heap's default).
void SetMemoryLimit(Realm& realm, std::int64_t limit, std::int64_t headroom = 0);
// The limit, 0 without one.
std::int64_t MemoryLimit(const Realm& realm);
// Starts a new request period: RequestAllocatedBytes from 0, the last error forgotten.
void ResetAllocation(Realm& realm);
Stats GetStats(Realm& realm);

// The host's charge of memory it takes on behalf of scripts (parsed input, result buffers): counted
// until the next measurement. With the realm interrupted afterwards (this charge or an earlier one
// hit the limit), the interruption's error.
base::Status ChargeMemory(Realm& realm, std::int64_t bytes);

// The host's rebase point between units of work: whether a measurement is due (the bytes charged
// since the last one passed the room under the limit, or the larger of half that room and half
// the live size).
bool StartRebase(Realm& realm);
// Measures when due (with `extra` roots) and answers a MemoryLimitError (Allocated 0, no Stack)
// when live memory is over the limit. Does not interrupt the realm: the host decides.
base::Status RebaseAllocation(Realm& realm, const gc::RootCallback& extra = {});

struct RealmState;

// ---- inside the engine ----

// Thrown by the heap's ceiling unwinder (gc::Heap::AllocateOrUnwind) while script runs: the
// realm is already interrupted with its limit error. The engine's entry guards catch it, restore
// the call state as after an internal fault and end the call with the interruption.
struct MemoryUnwind {};
// The error a call ended by MemoryUnwind returns: the interruption with the limit error (or,
// when the realm was interrupted for another reason first, with that interrupt's value).
base::Error memoryUnwindError(RealmState& rs);

// The budget pre-check of a result whose size is known first: true when `bytes` more would pass
// the limit even after a collection. The caller throws its own RangeError instead of allocating.
// Charges nothing, raises nothing; always false without a limit.
bool overBudget(RealmState& rs, std::int64_t bytes);
// Results at least this large are pre-checked; smaller ones are left to the allocation.
inline constexpr std::int64_t kBudgetChecked = 64 * 1024;
// overBudget for a result large enough to be pre-checked.
inline bool largeOverBudget(RealmState& rs, std::int64_t bytes) {
  return bytes > kBudgetChecked && overBudget(rs, bytes);
}

// Raises the limit hit: records a MemoryLimitError and interrupts the realm, unless one is being
// made or the realm is already interrupted. Called by the heap when a collection leaves it over
// the limit and when an allocation passes the ceiling.
void memoryLimitHit(RealmState& rs);
// The cause of the realm's current interruption when it is a limit hit (built on first use), or
// no error.
base::Error memoryCause(RealmState& rs);
// Once the host cleared the interrupt (any thread) the realm's thread forgets the pending hit and
// arms the heap's limit again, at its next entry or account operation.
void memoryEntry(RealmState& rs);

// Bytes of a native buffer that a running built-in holds across calls into script: charged when
// the scope raises them and reported by every measurement until the scope ends.
class HeldBytes {
 public:
  HeldBytes(RealmState& rs, std::int64_t bytes);
  ~HeldBytes();
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  // Replaces the scope's figure (the buffer grew or shrank).
  base::Status Set(std::int64_t bytes);

 private:
  RealmState& rs_;
  std::int64_t bytes_ = 0;
};

}  // namespace zolt::engine
