// Promises and the realm's job queue as the rest of the engine uses them: the promise record,
// settling and resolving, reactions (also for engine components that wait on a promise without
// script callbacks), the two promise jobs and appending jobs to the queue (builtin_promise.cpp,
// jobs.cpp).
//
// Conventions: operations return undefined (or their result) and kAbrupt with the completion
// raised in the realm, like the rest of the interpreter.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "zolt/engine/host.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

inline constexpr std::uint8_t kClassPromise = 23;
inline constexpr std::uint8_t kPayloadPromise = 5;

enum PromiseState : std::uint8_t { kPending = 0, kFulfilled = 1, kRejected = 2 };


// An engine component that waits on a promise: its reaction calls this with the settlement,
// from a reaction job. Returns undefined or kAbrupt (an interrupt or an internal failure; script
// throws are the component's own business).
using PromiseSettled = Value (*)(RealmState& rs, gc::Cell* reactor, Value value, bool rejected);

// One registered reaction. While registered on a pending promise the reactions form a ring
// through `next` (the promise keeps the newest). A reaction either has a reactor (an engine
// component) or handlers and a capability: the promise to settle with the handler's outcome and,
// for a foreign capability, its resolve and reject functions (undefined for a built-in promise,
// which is settled directly).
struct PromiseReaction : gc::Cell {
  static const gc::CellKind kKind;
  PromiseReaction* next = nullptr;
  Value capPromise = object::Undefined();
  Value capResolve = object::Undefined();
  Value capReject = object::Undefined();
  Value onFulfilled = object::Undefined();
  Value onRejected = object::Undefined();
  gc::Cell* reactor = nullptr;
  PromiseSettled settled = nullptr;
};

// The payload of a promise object (class 23, payload kind 5).
struct PromiseData : gc::Cell {
  static const gc::CellKind kKind;
  Value result = object::Undefined();
  PromiseReaction* last = nullptr;  // newest reaction while pending
  std::uint8_t state = kPending;
  bool handled = false;  // a reaction was ever registered
  bool host = false;     // made by the host-facing API
  bool resolved = false; // the host-facing API has settled it
  bool derived = false;  // made by then for its reaction
};

// One queued job. The kind follows from which field is set: reaction (a reaction job), else
// promise (a resolve-thenable job: fn is the thenable's then, arg the thenable), else a
// callback job (fn called with no arguments).
struct Job {
  PromiseReaction* reaction = nullptr;
  object::Object* promise = nullptr;
  object::Object* fn = nullptr;
  Value arg = object::Undefined();
  bool rejected = false;
};

// The realm's job queue and the promise machinery's per-realm state (made on first need; traced
// from the realm through its own root callback).
struct JobState {
  explicit JobState(RealmState& r);
  ~JobState();
  JobState(const JobState&) = delete;
  JobState& operator=(const JobState&) = delete;

  RealmState& rs;
  std::vector<Job> queue;  // entries from head on are pending
  std::size_t head = 0;
  bool draining = false;
  Value result = object::Undefined();  // the outermost entry's result while its jobs drain
  // The async function frame the running job resumes (the await fast path looks at it).
  gc::Cell* af = nullptr;
  std::function<void(object::Object* promise, PromiseRejectionOperation op)> tracker;
  // Guards of the promise fast paths: where a property was last found holding the intrinsic
  // value (shape and slot), and the shapes of Object.prototype and Array.prototype last seen
  // without a "then".
  struct Guard {
    object::Shape* shape = nullptr;
    std::uint32_t slot = 0;
  };
  Guard ctorGuard, speciesGuard, thenGuard;
  object::Shape* objectThen = nullptr;
  object::Shape* arrayThen = nullptr;
  std::uint64_t rootsId = 0;

  bool pending() const { return head < queue.size(); }
  bool empty() const { return head >= queue.size(); }
  // Discards every queued job (storage kept up to 1024 entries).
  void drop();
};

// The realm's job state, made on first use.
JobState& jobState(RealmState& rs);

// ---- the queue (jobs.cpp) ----
void enqueueJob(RealmState& rs, const Job& job);
inline void enqueueReactionJob(RealmState& rs, PromiseReaction* r, Value v, bool rejected) {
  enqueueJob(rs, Job{r, nullptr, nullptr, v, rejected});
}
// Runs every queued job (jobs queued meanwhile included). err is the entry's own outcome: it
// wins over the jobs' errors; among those the first wins; an interrupt drops the remaining jobs
// and replaces every other error.
base::Error drainJobs(RealmState& rs, base::Error err);
// The end of an outermost entry: drains when anything is pending, keeping r rooted meanwhile.
base::Result<Value> endEntry(RealmState& rs, base::Result<Value> r);

// ---- promises (builtin_promise.cpp) ----

// The promise data of a value, or null when it is not a promise.
PromiseData* promiseData(Value v);
// Defines the global Promise in this realm when it is still cold.
void ensurePromise(RealmState& rs);
// A new pending %Promise% (null with the completion raised when memory runs out).
object::Object* newPromise(RealmState& rs);
// A new pending promise with the given prototype.
object::Object* allocPromise(RealmState& rs, object::Object* proto);
// Fulfils or rejects a pending promise (nothing once settled) and queues its reactions.
void settlePromise(RealmState& rs, object::Object* p, Value v, bool rejected);
// The resolve steps: thenables are followed through a job; undefined or kAbrupt (an interrupt).
Value resolvePromise(RealmState& rs, object::Object* p, Value resolution);
// A reaction that delivers to an engine component.
PromiseReaction* newReactorReaction(RealmState& rs, gc::Cell* reactor, PromiseSettled settled);
// Registers a reaction on a promise (queues its job at once when settled).
void performPromiseThen(RealmState& rs, object::Object* p, PromiseReaction* r);
// PromiseResolve(%Promise%, v): the promise object, or kAbrupt.
Value promiseResolve(RealmState& rs, Value v);
// Whether reading v's "then" is known to give undefined without side effects.
bool notThenable(RealmState& rs, object::Object* o);
// Whether p is a %Promise% instance whose "constructor" is known to be %Promise%.
bool plainPromise(RealmState& rs, object::Object* p);
// The thrown value of the completion in flight (a host error becomes an Error object), clearing
// it; false (completion kept) for an interrupt.
bool catchThrown(RealmState& rs, Value& out);
// A promise already rejected with the thrown value of the completion in flight, or kAbrupt.
Value rejectedWithThrown(RealmState& rs, object::Object* p);

// The two job bodies.
Value promiseReactionJob(RealmState& rs, PromiseReaction* r, Value v, bool rejected);
Value promiseResolveThenableJob(RealmState& rs, object::Object* p, Value thenable, object::Object* then);

// The native function being run (for natives that carry data in their function cell).
FunctionCell* runningNative(RealmState& rs);

// Installers of the global bindings Promise and queueMicrotask (late cold globals).
void installPromise(RealmState& rs);
void installQueueMicrotask(RealmState& rs);

}  // namespace zolt::engine
