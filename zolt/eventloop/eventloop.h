// The event loop of one runtime (package zolt/eventloop): it runs posted host tasks, the timers
// and immediates that scripts schedule, and the settlement of host promises, one unit of work at a
// time on one thread, in the foreground (Run) or on a thread of its own (Start). Other threads
// post work, settle promises, release holds, interrupt, stop and terminate it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "base/thread.h"
#include "zolt/object/value.h"
#include "zolt/zolt.h"

namespace zolt::eventloop {

inline const base::Error ErrAlreadyRunning = base::New("eventloop: loop is already running");
inline const base::Error ErrTerminated = base::New("eventloop: loop terminated");
inline const base::Error ErrTaskTimedOut = base::New("eventloop: task timed out");
// Stop called on the loop's own thread (a task, onStop or onError): the run is asked to stop
// without waiting, since waiting there would wait for itself.
inline const base::Error ErrStopOnLoopThread =
    base::New("eventloop: Stop called on the loop's own thread; use StopNoWait");

// A unit of host work: receives the runtime on the loop's thread.
using Task = std::move_only_function<base::Status(Runtime&)>;
// Host work that cannot fail (RunOnLoop, hold releases).
using HostFunc = std::move_only_function<void(Runtime&)>;
// Produces the value that settles a host promise; an error rejects it with the error's script
// value (an interruption leaves it pending and ends the run).
using Producer = std::move_only_function<base::Result<object::Value>(Runtime&)>;
// Callable from any thread, also after the loop is gone; only the first call counts.
using SettleFunc = std::function<void(Producer)>;
using ReleaseFunc = std::function<void(HostFunc)>;

struct Options {
  // Receives the error of a unit of work that does not end the run; without it such an error
  // ends the run.
  std::function<void(const base::Error&)> onError;
  // The deadline of every unit of work; zero or negative: none.
  std::chrono::nanoseconds taskTimeout{0};
  // Called on the loop's thread when a background run ends, with the run's error.
  std::function<void(const base::Error&)> onStop;
  // Reset the allocation counter before every unit instead of measuring live memory.
  bool resetPerTask = false;
  // Called when the loop has nothing to run now but stays alive, and before it resumes work.
  std::function<void()> onIdle;
  std::function<base::Status()> onWake;
};

struct loopState;

class Loop {
 public:
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  zolt::Runtime& Runtime() const;

  // Runs the loop on this thread until nothing keeps it alive, it is stopped, or a unit fails.
  // The initial task, when given, runs first without a deadline.
  base::Status Run(Task initial = nullptr);
  // Runs the loop on a new thread (large stack) until it is stopped or fails.
  base::Status Start();
  // Asks the run in progress to stop after its current unit and waits for it; returns the
  // run's error (the last run's when none is in progress). On the loop's own thread it does not
  // wait and returns ErrStopOnLoopThread.
  base::Error Stop();
  void StopNoWait();
  // Ends the loop for good: interrupts the running unit, drops the queues and waits for the run
  // to end (without waiting on the loop's own thread).
  void Terminate();
  // Interrupts running script with the value as the cause and wakes the loop; the run ends with
  // the InterruptedError that carries it.
  void Interrupt(base::Error value);

  // Posts fn as a task; false only once the loop is terminated. Without fn it answers whether
  // the loop is not terminated.
  bool RunOnLoop(HostFunc fn);
  // Keeps the loop alive until the returned function is called (first call only); the function
  // it is given, if any, then runs as a task.
  ReleaseFunc Hold();
  // A pending promise that the returned function settles from any thread (on the loop's thread
  // only).
  base::Result<std::pair<object::Value, SettleFunc>> NewPromise();
  // While a unit runs under a positive taskTimeout: a context ending at the unit's deadline with
  // ErrTaskTimedOut as its cause (on the loop's thread only).
  std::optional<base::Context> TaskContext() const;

 private:
  friend base::Result<std::unique_ptr<Loop>> New(zolt::Runtime& rt, Options options);
  Loop() = default;

  std::shared_ptr<loopState> st_;
};

// A loop over rt, which must outlive it; installs the timer globals in rt's realm.
base::Result<std::unique_ptr<Loop>> New(zolt::Runtime& rt, Options options = {});

}  // namespace zolt::eventloop
