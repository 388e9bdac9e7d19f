// The loop's runs: what keeps a run alive, stopping, termination, interruption, holds, host
// promises, unit errors and the task deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "zolt/eventloop/eventloop_testing.h"

namespace zolt::eventloop {
namespace {

using namespace std::chrono_literals;
using testing::LoopFixture;
using testing::OnEngineThread;

// A flag another thread waits on with a timeout (tests never sleep to wait).
class loopTestEvent {
 public:
  void Set() {
    {
      std::lock_guard lock(mu_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool Wait(std::chrono::milliseconds d = 20s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [&] { return set_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

base::Error errOf(const base::Status& st) { return st ? base::Error() : st.error(); }

TEST(Loop, ForegroundRunsEndWhenNothingKeepsThemAlive) {
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    EXPECT_TRUE(f.loop->Run());
    // A task posted by the initial task runs; one posted meanwhile from outside runs first.
    EXPECT_TRUE(f.loop->RunOnLoop([&](zolt::Runtime&) { f.lines.push_back("queued"); }));
    EXPECT_TRUE(f.loop->Run([&](zolt::Runtime&) -> base::Status {
      f.loop->RunOnLoop([&](zolt::Runtime&) { f.lines.push_back("posted"); });
      return {};
    }));
    EXPECT_EQ(f.Joined(), "queued,posted");
    // StopNoWait in the initial task: what it queued waits for the next run.
    EXPECT_TRUE(f.loop->Run([&](zolt::Runtime&) -> base::Status {
      f.loop->RunOnLoop([&](zolt::Runtime&) { f.lines.push_back("next run"); });
      f.loop->StopNoWait();
      return {};
    }));
    EXPECT_EQ(f.Joined(), "queued,posted");
    EXPECT_TRUE(f.loop->Run());
    EXPECT_EQ(f.Joined(), "queued,posted,next run");
    EXPECT_TRUE(f.loop->RunOnLoop(nullptr));
  });
}

TEST(Loop, UnitErrorsGoToOnErrorOrEndTheRun) {
  OnEngineThread([] {
    std::vector<std::string> reported;
    LoopFixture f;
    Options o;
    o.onError = [&](const base::Error& e) { reported.push_back(e.message()); };
    if (!f.Make(o)) return;
    auto st = f.RunWith(
        "post('a'); setTimeout(() => { throw new Error('boom') }, 1);"
        "setImmediate(() => log('after'))");
    EXPECT_TRUE(st);
    EXPECT_EQ(f.Joined(), "a,after");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("boom"), std::string::npos) << reported[0];
  });
  // Without onError the failing unit ends the run; the tasks it posted stay queued, in order,
  // ahead of one posted later.
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    auto st = f.RunWith("setTimeout(() => { post('x'); post('y'); throw new Error('boom') }, 1)");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("boom"), std::string::npos) << st.error().message();
    EXPECT_EQ(f.Joined(), "");
    f.loop->RunOnLoop([&](zolt::Runtime&) { f.lines.push_back("z"); });
    EXPECT_TRUE(f.loop->Run());
    EXPECT_EQ(f.Joined(), "x,y,z");
  });
}

TEST(Loop, HoldsAndHostPromisesKeepTheRunAliveUntilReleased) {
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    std::thread helper;
    auto st = f.loop->Run([&](zolt::Runtime& rt) -> base::Status {
      ReleaseFunc release = f.loop->Hold();
      auto pr = f.loop->NewPromise();
      if (!pr) return std::unexpected(pr.error());
      auto rejected = f.loop->NewPromise();
      if (!rejected) return std::unexpected(rejected.error());
      if (auto ok = rt.SetGlobal("p", pr->first); !ok) return ok;
      if (auto ok = rt.SetGlobal("q", rejected->first); !ok) return ok;
      if (auto ok = LoopFixture::RunScript(
              rt, "p.then(v => log('resolved', v)); q.catch(e => log('rejected', e.message))");
          !ok) {
        return ok;
      }
      SettleFunc settle = pr->second, reject = rejected->second;
      helper = std::thread([&f, release, settle, reject] {
        settle([](zolt::Runtime&) -> base::Result<Value> { return object::IntValue(42); });
        settle([](zolt::Runtime&) -> base::Result<Value> { return object::IntValue(7); });
        reject([](zolt::Runtime&) -> base::Result<Value> {
          return std::unexpected(base::New("host failure"));
        });
        release([&f](zolt::Runtime&) { f.lines.push_back("released"); });
        release([&f](zolt::Runtime&) { f.lines.push_back("twice"); });
      });
      return {};
    });
    helper.join();
    EXPECT_TRUE(st) << errOf(st).message();
    std::string got = f.Joined();
    EXPECT_NE(got.find("resolved 42"), std::string::npos) << got;
    EXPECT_NE(got.find("rejected host failure"), std::string::npos) << got;
    EXPECT_NE(got.find("released"), std::string::npos) << got;
    EXPECT_EQ(got.find("twice"), std::string::npos) << got;
    EXPECT_EQ(got.find(" 7"), std::string::npos) << got;
  });
}

// Settle and release functions stay safe after the loop is gone.
TEST(Loop, SettleAndReleaseAfterTheLoopIsGone) {
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    SettleFunc settle;
    ReleaseFunc release;
    ASSERT_TRUE(f.loop->Run([&](zolt::Runtime&) -> base::Status {
      auto pr = f.loop->NewPromise();
      if (!pr) return std::unexpected(pr.error());
      settle = pr->second;
      release = f.loop->Hold();
      f.loop->StopNoWait();
      return {};
    }));
    f.loop.reset();
    std::thread([&] {
      settle(nullptr);
      release([](zolt::Runtime&) { ADD_FAILURE() << "ran after the loop was gone"; });
    }).join();
  });
}

TEST(Loop, TaskOverItsDeadlineEndsTheRunWithErrTaskTimedOut) {
  OnEngineThread([] {
    LoopFixture f;
    Options o;
    o.taskTimeout = 50ms;
    if (!f.Make(o)) return;
    std::optional<base::Context> seen;
    auto st = f.loop->Run([&](zolt::Runtime& rt) -> base::Status {
      f.loop->RunOnLoop([&](zolt::Runtime& rt) {
        seen = f.loop->TaskContext();
        (void)LoopFixture::RunScript(rt, "for (;;) {}");
      });
      (void)rt;
      return {};
    });
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrTaskTimedOut)) << st.error().message();
    EXPECT_NE(base::As<zolt::InterruptedError>(st.error()), nullptr);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->Done());
    EXPECT_TRUE(base::Is(seen->Cause(), ErrTaskTimedOut));
    EXPECT_FALSE(f.loop->TaskContext().has_value());
    // The interruption stays until the owner clears it.
    auto again = f.loop->Run();
    ASSERT_FALSE(again);
    EXPECT_TRUE(base::Is(again.error(), ErrTaskTimedOut));
    f.rt->ClearInterrupt();
    EXPECT_TRUE(f.loop->Run());
  });
}

TEST(Loop, StopAndTerminateFromOtherThreadsAndFromTheLoop) {
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    EXPECT_FALSE(f.loop->Stop());  // no run yet: the last run's error, none
    // Stop from another thread lets the unit finish; Run and Stop both report no error.
    loopTestEvent started;
    std::thread stopper;
    auto st = f.loop->Run([&](zolt::Runtime&) -> base::Status {
      f.loop->Hold();  // never released: only Stop ends this run
      stopper = std::thread([&] {
        started.Wait();
        EXPECT_FALSE(f.loop->Stop());
      });
      started.Set();
      return {};
    });
    stopper.join();
    EXPECT_TRUE(st);
    // Stop on the loop's own thread does not wait: it names the misuse and the run ends.
    base::Error fromTask;
    st = f.loop->Run([&](zolt::Runtime&) -> base::Status {
      fromTask = f.loop->Stop();
      return {};
    });
    EXPECT_TRUE(st);
    EXPECT_TRUE(base::Is(fromTask, ErrStopOnLoopThread)) << fromTask.message();
    // Terminate from a task ends the run with ErrTerminated instead of waiting for itself.
    st = f.loop->Run([&](zolt::Runtime&) -> base::Status {
      f.loop->Terminate();
      return {};
    });
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrTerminated));
    f.loop->Terminate();
    f.rt->ClearInterrupt();
    EXPECT_TRUE(base::Is(errOf(f.loop->Run()), ErrTerminated));
    EXPECT_TRUE(base::Is(errOf(f.loop->Start()), ErrTerminated));
    EXPECT_FALSE(f.loop->RunOnLoop([](zolt::Runtime&) {}));
    EXPECT_FALSE(f.loop->RunOnLoop(nullptr));
    EXPECT_TRUE(base::Is(f.loop->Stop(), ErrTerminated));
  });
}

TEST(Loop, BackgroundRunsInterruptAndRestart) {
  OnEngineThread([] {
    std::mutex mu;
    std::vector<base::Error> stops;
    loopTestEvent stopped;
    base::Error fromOnStop;
    LoopFixture f;
    Options o;
    o.onStop = [&](const base::Error& e) {
      {
        std::lock_guard lock(mu);
        stops.push_back(e);
      }
      fromOnStop = errOf(f.loop->Start());
      stopped.Set();
    };
    if (!f.Make(o)) return;
    ASSERT_TRUE(f.loop->Start());
    EXPECT_TRUE(base::Is(errOf(f.loop->Start()), ErrAlreadyRunning));
    EXPECT_TRUE(base::Is(errOf(f.loop->Run()), ErrAlreadyRunning));
    loopTestEvent ran;
    ASSERT_TRUE(f.loop->RunOnLoop([&](zolt::Runtime&) { ran.Set(); }));
    ASSERT_TRUE(ran.Wait());
    // An interrupt wakes the idle loop and ends the run with the value.
    base::Error why = base::New("host says stop");
    f.loop->Interrupt(why);
    ASSERT_TRUE(stopped.Wait());
    base::Error last = f.loop->Stop();
    EXPECT_TRUE(base::Is(last, why)) << last.message();
    EXPECT_NE(base::As<zolt::InterruptedError>(last), nullptr);
    EXPECT_TRUE(base::Is(fromOnStop, ErrAlreadyRunning));
    f.rt->ClearInterrupt();
    ASSERT_TRUE(f.loop->Start());
    EXPECT_FALSE(f.loop->Stop());
    f.loop->Terminate();
    std::lock_guard lock(mu);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_FALSE(stops[1]);
  });
}

// onIdle runs when the loop has nothing to do now but stays alive; onWake before it resumes,
// and an error from it ends the run before the work that woke it.
// Memory checks between units: garbage made by many units never adds up to a limit hit, either
// by re-measuring live memory or by resetting the counter before each unit; memory kept alive
// across timers ends the run with the limit error.
TEST(Loop, MemoryChecksBetweenUnits) {
  const char* garbage =
      "let n = 0;"
      "function step() { new Array(50000).fill(n); if (++n < 400) setImmediate(step); }"
      "step()";
  for (bool reset : {false, true}) {
    OnEngineThread([&] {
      LoopFixture f;
      Options o;
      o.resetPerTask = reset;
      if (!f.Make(o)) return;
      f.rt->SetMemoryLimit(32 << 20);
      auto st = f.RunWith(garbage);
      EXPECT_TRUE(st) << (st ? "" : st.error().message()) << " reset " << reset;
      zolt::Stats stats = f.rt->Stats();
      EXPECT_EQ(stats.MemoryLimitHits, 0) << " reset " << reset;
      // Each unit starts a new request period when the counter is reset per unit.
      if (reset) {
        EXPECT_LT(stats.RequestAllocatedBytes, 8 << 20);
      }
    });
  }
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    f.rt->SetMemoryLimit(32 << 20);
    auto st = f.RunWith(
        "const kept = [];"
        "function grow() { kept.push(new Array(100000).fill(kept.length)); setTimeout(grow, 0); }"
        "grow()");
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), zolt::ErrMemoryLimit)) << st.error().message();
  });
}

TEST(Loop, IdleAndWakeHooks) {
  OnEngineThread([] {
    int idles = 0, wakes = 0;
    base::Error refuse = base::New("not now");
    std::mutex mu;  // guards idleSeen
    std::condition_variable cv;
    int idleSeen = 0;
    LoopFixture f;
    Options o;
    o.onIdle = [&] {
      ++idles;
      {
        std::lock_guard lock(mu);
        ++idleSeen;
      }
      cv.notify_all();
    };
    o.onWake = [&]() -> base::Status {
      if (++wakes == 2) return std::unexpected(refuse);
      return {};
    };
    if (!f.Make(o)) return;
    // The initial task takes a hold that another thread releases, with a task, once the loop
    // idles.
    auto runOnce = [&](const char* label) {
      ReleaseFunc release;
      std::thread helper;
      auto st = f.loop->Run([&](zolt::Runtime&) -> base::Status {
        release = f.loop->Hold();
        int seen = 0;
        {
          std::lock_guard lock(mu);
          seen = idleSeen;
        }
        helper = std::thread([&, seen, label] {
          {
            std::unique_lock lock(mu);
            cv.wait_for(lock, 20s, [&] { return idleSeen > seen; });
          }
          release([&f, label](zolt::Runtime&) { f.lines.push_back(label); });
        });
        return {};
      });
      helper.join();
      return st;
    };
    EXPECT_TRUE(runOnce("first"));
    auto st = runOnce("second");
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), refuse));
    EXPECT_EQ(f.Joined(), "first");
    EXPECT_EQ(idles, 2);
    EXPECT_EQ(wakes, 2);
    // The refused task stays queued and runs first in the next run, which never idles.
    EXPECT_TRUE(f.loop->Run());
    EXPECT_EQ(f.Joined(), "first,second");
    EXPECT_EQ(idles, 2);
  });
}
}  // namespace
}  // namespace zolt::eventloop
