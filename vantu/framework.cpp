#include "vantu/framework.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "vantu/app.h"
#include "vantu/mainloop_internal.h"
#include "vantu/i18n/catalog.h"
#include "vantu/locale_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

namespace {
std::atomic<Framework*> current{nullptr};
}  // namespace

void Fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

Framework::Framework(const BackendFactory& make_backend) {
  Framework* none = nullptr;
  if (!current.compare_exchange_strong(none, this, std::memory_order_acq_rel)) {
    Fatal("vantu: a second framework was made while one exists");
  }
  backend_ = make_backend();
  if (!backend_) Fatal("vantu: no platform back end");
  loop_ = std::make_unique<MainLoop>(*backend_);
  app_ = std::make_unique<Application>();
  modules_ = std::make_unique<Modules>();
  installModules(*app_, *modules_);
  i18n::SetLocaleFunc(currentLocale);
}

Framework::~Framework() {
  i18n::SetLocaleFunc(nullptr);
  if (backend_->IsMainThread()) {
    loop_->shutdown();
  } else {
    loop_->discard();
  }
  tasks_.Close();
  app_.reset();
  modules_.reset();
  loop_.reset();
  backend_.reset();
  current.store(nullptr, std::memory_order_release);
}

Framework& Framework::Current() {
  Framework* fw = current.load(std::memory_order_acquire);
  if (!fw) Fatal("vantu: the framework is used before it was made or after it ended");
  return *fw;
}

// ---- the queue ----

bool MainLoop::post(Closure fn) {
  std::size_t n;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;  // fn is destroyed after the lock is released
    pending_.push_back(std::move(fn));
    n = pending_.size();
  }
  if (n == 1) backend_.Signal();
  return true;
}

void MainLoop::drain() {
  for (;;) {
    Closure fn;
    bool more;
    {
      std::lock_guard lock(mu_);
      if (pending_.empty()) return;
      fn = std::move(pending_.front());
      pending_.pop_front();
      more = !pending_.empty();
    }
    // A nested message loop inside fn must find a wake-up that continues the drain there.
    if (more) backend_.Signal();
    try {
      Closure run = std::move(fn);  // destroyed (releasing its waiters) before a failure ends
      run();                        // the process
    } catch (const std::exception& e) {
      Fatal(std::string("vantu: a main-thread closure failed: ") + e.what());
    } catch (...) {
      Fatal("vantu: a main-thread closure failed");
    }
  }
}

bool MainLoop::stopped() {
  std::lock_guard lock(mu_);
  return closed_;
}

void MainLoop::shutdown() {
  for (;;) {
    drain();
    std::lock_guard lock(mu_);
    if (pending_.empty()) {
      closed_ = true;
      return;
    }
  }
}

void MainLoop::discard() {
  std::deque<Closure> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(pending_);
  }
}

// ---- hand-offs ----

bool isMainThread() { return Framework::Current().backend().IsMainThread(); }

platform::Backend& backend() { return Framework::Current().backend(); }

void postMain(Closure fn) { Framework::Current().mainLoop().post(std::move(fn)); }

namespace {

// One-shot done signal of onMain; shared by the waiter and the closure it handed off.
struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;  // guarded by mu
};

// Owned by the handed-off closure: fires the done signal when the closure is destroyed, which
// happens right after it ran, while a failure unwinds out of it, or when the loop drops it.
class FireOnExit {
 public:
  explicit FireOnExit(std::shared_ptr<Done> done) : done_(std::move(done)) {}
  FireOnExit(FireOnExit&& o) noexcept : done_(std::move(o.done_)) {}
  FireOnExit& operator=(FireOnExit&&) = delete;
  ~FireOnExit() {
    if (!done_) return;
    std::lock_guard lock(done_->mu);
    done_->fired = true;
    done_->cv.notify_all();
  }

 private:
  std::shared_ptr<Done> done_;
};

}  // namespace

void onMain(Closure fn) {
  Framework& fw = Framework::Current();
  if (fw.backend().IsMainThread()) {
    fn();
    return;
  }
  auto done = std::make_shared<Done>();
  bool posted =
      fw.mainLoop().post([fn = std::move(fn), guard = FireOnExit(done)]() mutable { fn(); });
  if (!posted) return;
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->fired; });
}

void offMainFailed() {
  try {
    throw;
  } catch (const std::exception& e) {
    Fatal(std::string("vantu: background work failed: ") + e.what());
  } catch (...) {
    Fatal("vantu: background work failed");
  }
}

void RunOnMain(std::move_only_function<void()> fn) { onMain(std::move(fn)); }

void requireInitialized(std::string_view operation) {
  Framework& fw = Framework::Current();
  if (fw.initialized() || !fw.backend().IsMainThread()) return;
  Fatal(std::string("vantu: ") + std::string(operation) +
        " called before App.Run; call it once the application is ready (App.WhenReady)");
}

}  // namespace vantu
