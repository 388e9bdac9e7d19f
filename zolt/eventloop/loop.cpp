// The loop's runs: entering and leaving a run, the turn (timers, tasks, immediates), waiting,
// the task deadline, stopping and termination, holds and host promises.
#include <algorithm>
#include <iterator>
#include <utility>

#include "base/numconv.h"
#include "zolt/engine/memory.h"
#include "zolt/eventloop/loop_internal.h"
#include "zolt/gc/handles.h"

namespace zolt::eventloop {

using object::Value;

// ---- runRecord ----

void runRecord::finish(base::Error e) {
  {
    std::lock_guard lock(mu);
    err = std::move(e);
    done = true;
  }
  cv.notify_all();
}

base::Error runRecord::wait() {
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done; });
  return err;
}

// ---- loopState ----

std::int64_t loopState::now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - epoch).count();
}

Clock::time_point loopState::at(std::int64_t when) const {
  return epoch + std::chrono::nanoseconds(when);
}

bool loopState::halted() {
  if (!err) err = checkInterrupt(*realm);
  return static_cast<bool>(err) || stop || terminated;
}

bool loopState::alive() const { return background || refs > 0 || holds > 0 || !tasks.empty(); }

void loopState::push(const std::shared_ptr<timer>& t) {
  t->seq = ++seq;
  timers.push(t);
  if (!t->active) {
    t->active = true;
    if (t->ref) ++refs;
  }
}

void loopState::clearTimer(timer& t) {
  if (t.cleared || terminated) return;
  t.cleared = true;
  if (t.index >= 0) timers.remove(t.index);
  if (t.active) {
    t.active = false;
    if (t.ref) --refs;
  }
  if (t.registered) {
    t.registered = false;
    ids->erase(t.id);
  }
  t.fn = object::Undefined();
  t.args.clear();
}

std::vector<Task> loopState::drop() {
  for (auto& t : timers.drain()) t->active = false;
  for (auto& im : immediates) {
    im->pending = false;
    im->ref = false;
  }
  ids.reset();
  immediates.clear();
  batch.clear();
  refs = 0;
  return std::exchange(tasks, {});
}

void loopState::compact() {
  std::erase_if(pending, [](const std::shared_ptr<pendingPromise>& p) { return p->settled; });
  compactAt = pending.size() * 2 + 64;
}

bool loopState::post(Task task) {
  {
    std::lock_guard lock(mu);
    if (terminated) return false;
    tasks.push_back(std::move(task));
  }
  signal();
  return true;
}

void loopState::release(bool* released, Task task) {
  {
    std::lock_guard lock(mu);
    if (*released) return;
    *released = true;
    --holds;
    if (!terminated && task) tasks.push_back(std::move(task));
  }
  // A task that was not queued is destroyed here, outside mu.
  signal();
}

void loopState::roots(gc::Visitor& v) {
  v.Visit(timeoutProto);
  v.Visit(immediateProto);
  std::lock_guard lock(mu);
  if (terminated) return;
  for (const auto& t : timers.items()) {
    v.Visit(t->fn);
    v.Visit(t->self);
    v.Visit(t->args.data(), t->args.size());
  }
  for (const auto* list : {&immediates, &batch}) {
    for (const auto& im : *list) {
      if (!im->pending) continue;
      v.Visit(im->fn);
      v.Visit(im->self);
      v.Visit(im->args.data(), im->args.size());
    }
  }
  compact();
  for (const auto& p : pending) v.Visit(p->p);
}

namespace {

// ---- one unit of work ----

// Reports a unit's error: true when the run must end.
bool fail(loopState& s, base::Error e) {
  if (!e) return false;
  if (isInterruption(e) || !s.opts.onError) {
    s.err = std::move(e);
    return true;
  }
  s.opts.onError(e);
  return false;
}

template <typename F>
base::Error runTask(loopState& s, F&& unit) {
  auto errorOf = [](base::Status st) { return st ? base::Error() : st.error(); };
  if (s.opts.taskTimeout.count() <= 0) return errorOf(unit());
  const Clock::time_point deadline = Clock::now() + s.opts.taskTimeout;
  // The context reports the deadline; the loop's deadline service ends it with ErrTaskTimedOut
  // as its cause at the moment it interrupts the realm.
  auto [timed, cancelTimed] =
      base::WithDeadline(base::Context::Background(), deadline, ErrTaskTimedOut);
  auto [ctx, cancel] = base::WithCancelCause(timed);
  s.taskContext = ctx;
  engine::Realm* realm = s.realm;
  std::shared_ptr<loopState> self = s.shared_from_this();
  auto armed = s.deadlines.arm(deadline, [realm, self, cancel] {
    cancel(ErrTaskTimedOut);
    interruptRealm(*realm, ErrTaskTimedOut);
    self->signal();
  });
  base::Error e = armed ? errorOf(unit()) : armed.error();
  s.deadlines.disarm();
  cancel(base::Error());
  cancelTimed();
  s.taskContext.reset();
  return e;
}

// Whether the run must end before the next posted task: reads the atomic quit first and takes
// mu only once a stop or termination was requested.
bool haltedTask(loopState& s) {
  if (!s.quit.load(std::memory_order_acquire)) {
    if (!s.err) s.err = checkInterrupt(*s.realm);
    return static_cast<bool>(s.err);
  }
  std::lock_guard lock(s.mu);
  return s.halted();
}

// ---- memory checks between units ----
// The loop's timers, tasks and immediates are always heap roots, so the account's measurement
// (the heap's marking) sees them without a registration of their own.

// Whether a rebase is due before the next unit: always with resetPerTask, else when the account
// says a measurement is due.
bool budgetDue(loopState& s) {
  if (engine::MemoryLimit(*s.realm) <= 0) return false;
  return s.opts.resetPerTask || engine::StartRebase(*s.realm);
}

// Resets the allocation counter (resetPerTask) or measures live memory; a measurement over the
// limit interrupts the realm, and the run ends with the InterruptedError that carries it.
bool rebase(loopState& s) {
  if (s.opts.resetPerTask) {
    engine::ResetAllocation(*s.realm);
    return false;
  }
  base::Status st = engine::RebaseAllocation(*s.realm);
  if (st) return false;
  s.realm->Interrupt(st.error());
  std::lock_guard lock(s.mu);
  return s.halted();
}

// The memory check before a unit.
bool budget(loopState& s) { return budgetDue(s) && rebase(s); }

// ---- the phases of a turn; each answers true when the run must end ----

bool runTimers(loopState& s) {
  const std::int64_t t0 = s.now();
  gc::RootedVector<Value> args(*s.heap);
  bool rebased = false;
  for (;;) {
    // A due measurement comes between two timers, never twice in a row.
    if (!rebased && budgetDue(s)) {
      if (rebase(s)) return true;
      rebased = true;
      continue;
    }
    rebased = false;
    std::shared_ptr<timer> t;
    Value fn, self;
    std::int64_t started = 0;
    {
      std::lock_guard lock(s.mu);
      if (s.halted()) return true;
      if (s.timers.empty() || s.timers.top()->when > t0) return false;
      t = s.timers.pop();
      fn = t->fn;
      self = t->self;
      args.clear();
      for (const Value& a : t->args) args.push_back(a);
      started = s.now();
    }
    base::Error e = runTask(s, [&] {
      return callFunction(*s.rt, fn, self, std::span<const Value>(args.data(), args.size()));
    });
    {
      std::lock_guard lock(s.mu);
      if (t->active && !s.terminated) {
        if (t->repeat) {
          if (t->index >= 0) s.timers.remove(t->index);
          t->when = base::SaturatedAdd(started, t->delay);
          s.push(t);
        } else if (t->index < 0) {
          t->active = false;
          if (t->ref) --s.refs;
          if (t->registered) {
            t->registered = false;
            s.ids->erase(t->id);
          }
        }
      }
    }
    if (fail(s, std::move(e))) return true;
  }
}

bool runTasks(loopState& s) {
  std::vector<Task> batch;
  {
    std::lock_guard lock(s.mu);
    batch = std::move(s.tasks);
    s.tasks = std::move(s.spare);
  }
  s.spare = std::vector<Task>();
  std::size_t next = 0;
  bool ended = false;
  // Tasks that did not run go back to the front of the queue, on every way out.
  struct requeue {
    loopState& s;
    std::vector<Task>& batch;
    std::size_t& next;
    ~requeue() {
      if (next >= batch.size()) {
        batch.clear();
        if (batch.capacity() <= 64) s.spare = std::move(batch);
        return;
      }
      std::vector<Task> dropped;
      {
        std::lock_guard lock(s.mu);
        if (s.terminated) {
          dropped = std::move(batch);
        } else {
          s.tasks.insert(s.tasks.begin(), std::make_move_iterator(batch.begin() + next),
                         std::make_move_iterator(batch.end()));
        }
      }
    }
  } guard{s, batch, next};
  while (next < batch.size()) {
    if (haltedTask(s) || budget(s)) {
      ended = true;
      break;
    }
    Task task = std::move(batch[next++]);
    if (fail(s, runTask(s, [&] { return task(*s.rt); }))) {
      ended = true;
      break;
    }
  }
  return ended;
}

bool runImmediates(loopState& s) {
  {
    std::lock_guard lock(s.mu);
    s.batch = std::move(s.immediates);
    s.immediates = {};
  }
  std::size_t next = 0;
  struct requeue {
    loopState& s;
    std::size_t& next;
    ~requeue() {
      std::lock_guard lock(s.mu);
      if (!s.terminated && next < s.batch.size()) {
        s.immediates.insert(s.immediates.begin(), s.batch.begin() + next, s.batch.end());
      }
      s.batch.clear();
    }
  } guard{s, next};
  gc::RootedVector<Value> args(*s.heap);
  for (;;) {
    if (budget(s)) return true;
    Value fn, self;
    {
      std::lock_guard lock(s.mu);
      if (s.halted()) return true;
      if (next >= s.batch.size()) return false;
      std::shared_ptr<immediate> im = s.batch[next++];
      if (!im->pending) continue;
      im->pending = false;
      if (im->ref) {
        im->ref = false;
        --s.refs;
      }
      fn = std::exchange(im->fn, object::Undefined());
      self = im->self;
      args.clear();
      for (const Value& a : im->args) args.push_back(a);
      im->args.clear();
    }
    base::Error e = runTask(s, [&] {
      return callFunction(*s.rt, fn, self, std::span<const Value>(args.data(), args.size()));
    });
    if (fail(s, std::move(e))) return true;
  }
}

// ---- waiting ----

// The nanoseconds until the next timer is due: -1 when there is none. With mu held.
std::int64_t untilNextTimer(loopState& s) {
  if (s.timers.empty()) return -1;
  return std::max<std::int64_t>(0, s.timers.top()->when - s.now());
}

void block(loopState& s, std::int64_t d) {
  if (d < 0) {
    s.wake.wait();
  } else {
    s.wake.waitUntil(s.at(base::SaturatedAdd(s.now(), d)));
  }
}

bool idle(loopState& s) {
  if (s.opts.onIdle) s.opts.onIdle();
  for (;;) {
    std::int64_t d = 0;
    {
      std::lock_guard lock(s.mu);
      if (s.halted() || !s.alive()) return false;
      if (s.tasks.empty() && s.immediates.empty()) d = untilNextTimer(s);
    }
    if (d == 0) {
      if (s.opts.onWake) {
        if (auto st = s.opts.onWake(); !st) {
          s.err = st.error();
          return false;
        }
      }
      return true;
    }
    block(s, d);
  }
}

// Whether the run goes on.
bool wait(loopState& s) {
  std::int64_t d = 0;
  {
    std::lock_guard lock(s.mu);
    if (s.halted() || !s.alive()) return false;
    if (!s.tasks.empty() || !s.immediates.empty()) return true;
    d = untilNextTimer(s);
  }
  if (d == 0) return true;
  if (s.opts.onIdle || s.opts.onWake) return idle(s);
  block(s, d);
  return true;
}

base::Error runLoop(loopState& s) {
  if (engine::MemoryLimit(*s.realm) > 0) engine::ResetAllocation(*s.realm);
  while (wait(s) && !runTimers(s) && !runTasks(s) && !runImmediates(s)) {
  }
  return s.err;
}

// ---- entering and leaving a run ----

base::Status enter(loopState& s, bool background) {
  std::lock_guard lock(s.mu);
  if (s.terminated) return std::unexpected(ErrTerminated);
  if (s.cur) return std::unexpected(ErrAlreadyRunning);
  s.cur = std::make_shared<runRecord>();
  s.background = background;
  s.stop = false;
  s.lastErr = base::Error();
  s.err = base::Error();
  s.quit.store(false, std::memory_order_release);
  return {};
}

void exitRun(loopState& s, base::Error e) {
  std::vector<Task> dropped;
  std::shared_ptr<runRecord> r;
  {
    std::lock_guard lock(s.mu);
    if (s.terminated) {
      dropped = s.drop();
      s.pending.clear();
      e = ErrTerminated;
    } else {
      s.batch.clear();
      if (!s.pending.empty()) s.compact();
    }
    r = std::exchange(s.cur, nullptr);
    s.background = false;
    s.stop = false;
    s.lastErr = e;
    s.quit.store(s.terminated, std::memory_order_release);
    s.runner.store(std::thread::id(), std::memory_order_release);
  }
  r->finish(std::move(e));
}

// Leaves the run on every way out of Run, also when a fault unwinds through it.
struct exitGuard {
  loopState& s;
  base::Error e;
  bool armed = true;
  ~exitGuard() {
    if (armed) exitRun(s, e ? e : base::New("eventloop: run ended by an internal fault"));
  }
};

void releaseIfIdle(loopState& s) { afterRun(*s.rt); }

bool onLoopThread(const loopState& s) {
  return s.runner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

}  // namespace

// ---- Loop ----

base::Result<std::unique_ptr<Loop>> New(zolt::Runtime& rt, Options options) {
  std::unique_ptr<Loop> l(new Loop());
  auto st = std::make_shared<loopState>();
  st->rt = &rt;
  st->realm = &realmOf(rt);
  st->heap = &st->realm->heap();
  st->opts = std::move(options);
  st->epoch = Clock::now();
  if (auto ok = installTimers(st); !ok) return std::unexpected(ok.error());
  loopState* raw = st.get();
  st->rootsId = st->heap->AddRoots([raw](gc::Visitor& v) { raw->roots(v); });
  l->st_ = std::move(st);
  return l;
}

Loop::~Loop() {
  Terminate();
  {
    std::lock_guard lock(st_->threadMu);
    st_->thread.Join();
  }
  st_->deadlines.close();
  st_->heap->RemoveRoots(st_->rootsId);
  // Values of the prototypes are not reachable from the state once it leaves the heap's roots.
  st_->timeoutProto = object::Undefined();
  st_->immediateProto = object::Undefined();
}

zolt::Runtime& Loop::Runtime() const { return *st_->rt; }

base::Status Loop::Run(Task initial) {
  loopState& s = *st_;
  if (auto ok = enter(s, false); !ok) return ok;
  s.runner.store(std::this_thread::get_id(), std::memory_order_release);
  exitGuard guard{s, base::Error()};
  attachThread(*s.rt);
  base::Error e;
  if (initial) {
    if (auto st = initial(*s.rt); !st) e = st.error();
  }
  if (!e) e = runLoop(s);
  releaseIfIdle(s);
  {
    std::lock_guard lock(s.mu);
    if (s.terminated) e = ErrTerminated;
  }
  guard.armed = false;
  exitRun(s, e);
  if (e) return std::unexpected(e);
  return {};
}

base::Status Loop::Start() {
  loopState& s = *st_;
  if (auto ok = enter(s, true); !ok) return ok;
  std::lock_guard threadLock(s.threadMu);
  // The previous background thread has left its run; wait for its last steps.
  s.thread.Join();
  std::shared_ptr<loopState> st = st_;
  auto th = base::StartThread(base::kLargeStack, [st] {
    loopState& s = *st;
    s.runner.store(std::this_thread::get_id(), std::memory_order_release);
    exitGuard guard{s, base::Error()};
    attachThread(*s.rt);
    base::Error e = runLoop(s);
    releaseIfIdle(s);
    if (s.opts.onStop) s.opts.onStop(e);
    guard.armed = false;
    exitRun(s, e);
  });
  if (!th) {
    exitRun(s, th.error());
    return std::unexpected(th.error());
  }
  s.thread = std::move(*th);
  return {};
}

base::Error Loop::Stop() {
  loopState& s = *st_;
  if (onLoopThread(s)) {
    StopNoWait();
    return ErrStopOnLoopThread;
  }
  std::shared_ptr<runRecord> r;
  {
    std::lock_guard lock(s.mu);
    if (!s.cur) return s.lastErr;
    s.stop = true;
    s.quit.store(true, std::memory_order_release);
    r = s.cur;
  }
  s.signal();
  return r->wait();
}

void Loop::StopNoWait() {
  loopState& s = *st_;
  {
    std::lock_guard lock(s.mu);
    if (s.cur) {
      s.stop = true;
      s.quit.store(true, std::memory_order_release);
    }
  }
  s.signal();
}

void Loop::Terminate() {
  loopState& s = *st_;
  std::shared_ptr<runRecord> r;
  std::vector<Task> dropped;
  {
    std::lock_guard lock(s.mu);
    if (!s.terminated) {
      s.terminated = true;
      s.quit.store(true, std::memory_order_release);
      interruptRealm(*s.realm, ErrTerminated);
      dropped = s.drop();
    }
    r = s.cur;
  }
  dropped.clear();
  s.signal();
  if (r && !onLoopThread(s)) r->wait();
}

void Loop::Interrupt(base::Error value) {
  interruptRealm(*st_->realm, std::move(value));
  st_->signal();
}

bool Loop::RunOnLoop(HostFunc fn) {
  if (!fn) {
    std::lock_guard lock(st_->mu);
    return !st_->terminated;
  }
  return st_->post([fn = std::move(fn)](zolt::Runtime& rt) mutable -> base::Status {
    fn(rt);
    return {};
  });
}

ReleaseFunc Loop::Hold() {
  {
    std::lock_guard lock(st_->mu);
    ++st_->holds;
  }
  auto used = std::make_shared<bool>(false);
  return [st = st_, used](HostFunc fn) {
    Task task;
    if (fn) {
      task = [fn = std::move(fn)](zolt::Runtime& rt) mutable -> base::Status {
        fn(rt);
        return {};
      };
    }
    st->release(used.get(), std::move(task));
  };
}

namespace {

// Settles a host promise on the loop's thread with what the producer makes.
base::Status settlePending(zolt::Runtime& rt, loopState& s, pendingPromise& rec, Producer& prod) {
  Value v = object::Undefined();
  ValueSettle* how = &rec.resolve;
  if (prod) {
    auto r = prod(rt);
    if (r) {
      v = *r;
    } else {
      std::optional<Value> thrown = thrownValue(rt, r.error());
      if (!thrown) return std::unexpected(r.error());
      v = *thrown;
      how = &rec.reject;
    }
  }
  base::Status st = (*how)(v);
  ValueSettle resolve, reject;
  {
    std::lock_guard lock(s.mu);
    rec.settled = true;
    rec.p = object::Undefined();
    resolve = std::move(rec.resolve);
    reject = std::move(rec.reject);
  }
  return st;
}

}  // namespace

base::Result<std::pair<Value, SettleFunc>> Loop::NewPromise() {
  auto hp = newHostPromise(*st_->rt);
  if (!hp) return std::unexpected(hp.error());
  auto rec = std::make_shared<pendingPromise>();
  rec->p = hp->p;
  rec->resolve = std::move(hp->resolve);
  rec->reject = std::move(hp->reject);
  {
    std::lock_guard lock(st_->mu);
    ++st_->holds;
    if (st_->pending.size() >= st_->compactAt) st_->compact();
    st_->pending.push_back(rec);
  }
  Value p = hp->p;
  SettleFunc settle = [st = st_, rec](Producer prod) {
    Task task = [st, rec, prod = std::move(prod)](zolt::Runtime& rt) mutable {
      return settlePending(rt, *st, *rec, prod);
    };
    st->release(&rec->released, std::move(task));
  };
  return std::pair<Value, SettleFunc>(p, std::move(settle));
}

std::optional<base::Context> Loop::TaskContext() const { return st_->taskContext; }

}  // namespace zolt::eventloop
