// The job queue: one first-in, first-out list of promise jobs, await continuations and
// queueMicrotask callbacks per realm, drained only when the outermost entry into the realm
// returns (or when a host's HoldJobs group ends).
#include "zolt/engine/jobs.h"

#include <algorithm>

#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/module_internal.h"
#include "zolt/engine/promise.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

namespace {

// Storage up to this many entries is kept across drains; a larger one is released.
constexpr std::size_t kKeepQueue = 1024;

Value runJob(RealmState& rs, const Job& j) {
  if (j.reaction != nullptr) return promiseReactionJob(rs, j.reaction, j.arg, j.rejected);
  if (j.promise != nullptr) return promiseResolveThenableJob(rs, j.promise, j.arg, j.fn);
  return rs.callValue(object::ObjectValue(j.fn), object::Undefined(), {});
}

bool isInterrupt(const base::Error& err) { return base::As<InterruptedError>(err) != nullptr; }

// The interrupt error that ends a drain.
base::Error interruptError(RealmState& rs) {
  rs.interrupted();
  return rs.takeError();
}

base::Result<Value> queueMicrotask(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value f = object::Arg(args, 0);
  if (!object::IsCallableValue(f)) {
    return std::unexpected(
        TypeError(realm, "queueMicrotask: " + DisplayString(f) + " is not a function"));
  }
  enqueueJob(rs, Job{nullptr, nullptr, asObject(f), object::Undefined(), false});
  return object::Undefined();
}

}  // namespace

void JobStateDeleter::operator()(JobState* j) const { delete j; }

JobState::JobState(RealmState& r) : rs(r) {
  rootsId = rs.heap.AddRoots([this](gc::Visitor& v) {
    for (std::size_t i = head; i < queue.size(); i++) {
      const Job& j = queue[i];
      v.VisitCell(j.reaction);
      v.VisitCell(j.promise);
      v.VisitCell(j.fn);
      v.Visit(j.arg);
    }
    v.Visit(result);
    v.VisitCell(af);
    v.VisitCell(ctorGuard.shape);
    v.VisitCell(speciesGuard.shape);
    v.VisitCell(thenGuard.shape);
    v.VisitCell(objectThen);
    v.VisitCell(arrayThen);
    v.ReportBytes(static_cast<std::int64_t>(queue.capacity() * sizeof(Job)));
  });
}

JobState::~JobState() {
  if (rootsId != 0) rs.heap.RemoveRoots(rootsId);
}

void JobState::drop() {
  if (queue.capacity() > kKeepQueue) {
    std::vector<Job>().swap(queue);
  } else {
    queue.clear();
  }
  head = 0;
}

JobState& jobState(RealmState& rs) {
  if (!rs.jobs) rs.jobs.reset(new JobState(rs));
  return *rs.jobs;
}

void enqueueJob(RealmState& rs, const Job& job) {
  jobState(rs).queue.push_back(job);
  rs.jobsPending = true;
}

base::Error drainJobs(RealmState& rs, base::Error err) {
  JobState& js = jobState(rs);
  if (js.draining) return err;
  rs.jobsPending = false;
  clearKeptObjects(rs);
  if (js.empty()) {
    js.result = object::Undefined();
    if (rs.interrupt.load(std::memory_order_relaxed) < 0 && !isInterrupt(err)) {
      return interruptError(rs);
    }
    return err;
  }
  if (isInterrupt(err)) {
    js.result = object::Undefined();
    js.drop();
    stopModules(rs, err);
    return err;
  }
  js.draining = true;
  base::Error held = std::move(err);
  while (js.head < js.queue.size()) {
    if (rs.interrupt.load(std::memory_order_relaxed) < 0) {
      held = interruptError(rs);
      js.drop();
      stopModules(rs, held);
      break;
    }
    Job j = js.queue[js.head];
    js.queue[js.head] = Job{};
    js.head++;
    if (js.head == js.queue.size()) {
      js.queue.clear();
      js.head = 0;
    } else if (js.head >= kKeepQueue && js.queue.size() <= 2 * js.head) {
      // Most of the storage is consumed: move the pending entries to the front.
      js.queue.erase(js.queue.begin(), js.queue.begin() + static_cast<std::ptrdiff_t>(js.head));
      js.head = 0;
    }
    const bool failed = IsAbrupt(runJob(rs, j));
    // Each job is a run of its own: the WeakRef targets it read are released when it ends.
    clearKeptObjects(rs);
    if (failed) {
      base::Error e = rs.takeError();
      if (isInterrupt(e)) {
        held = std::move(e);
        js.drop();
        stopModules(rs, held);
        break;
      }
      if (!held) held = std::move(e);
    }
  }
  js.draining = false;
  js.af = nullptr;
  js.result = object::Undefined();
  if (js.queue.capacity() > kKeepQueue && js.empty()) std::vector<Job>().swap(js.queue);
  rs.jobsPending = js.pending();
  if (rs.interrupt.load(std::memory_order_relaxed) < 0 && !isInterrupt(held)) {
    return interruptError(rs);
  }
  return held;
}

base::Result<Value> endEntry(RealmState& rs, base::Result<Value> r) {
  if (rs.obj->callDepth != 0 || !rs.jobsPending) return r;
  JobState& js = jobState(rs);
  if (js.draining) return r;
  base::Error err;
  if (r) {
    js.result = *r;
  } else {
    err = std::move(r.error());
  }
  const Value keep = js.result;
  base::Error out = drainJobs(rs, std::move(err));
  if (out) return std::unexpected(std::move(out));
  return keep;
}

void HoldJobs(Realm& realm) { realm.state().obj->callDepth++; }

base::Error ReleaseJobs(Realm& realm, base::Error err) {
  RealmState& rs = realm.state();
  if (rs.obj->callDepth > 0) rs.obj->callDepth--;
  if (rs.obj->callDepth != 0 || !rs.jobsPending) return err;
  return drainJobs(rs, std::move(err));
}

void DropJobs(Realm& realm) {
  RealmState& rs = realm.state();
  if (rs.obj->callDepth != 0 || !rs.jobs) return;
  rs.jobsPending = false;
  clearKeptObjects(rs);
  rs.jobs->af = nullptr;
  rs.jobs->drop();
  stopModules(rs, base::New("the host dropped the jobs this module waited on"));
}

std::size_t PendingJobs(Realm& realm) {
  RealmState& rs = realm.state();
  return rs.jobs ? rs.jobs->queue.size() - rs.jobs->head : 0;
}

void installQueueMicrotask(RealmState& rs) {
  object::Object* f = newNativeFunctionObject(rs, builtinAtom("queueMicrotask"), 1, &queueMicrotask);
  bindGlobal(rs, "queueMicrotask", object::ObjectValue(f));
}

}  // namespace zolt::engine
