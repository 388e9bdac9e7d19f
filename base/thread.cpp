#include "base/thread.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <utility>

#include "base/errorf.h"
#include "base/log.h"

namespace base {

void internal::RunThreadBody(std::move_only_function<void(StopToken)>& fn, StopToken st) {
  try {
    fn(std::move(st));
  } catch (const std::exception& e) {
    log::Error("fatal", "error", std::string_view(e.what()));
  } catch (...) {
    log::Error("fatal", "error", std::string_view("unknown exception"));
  }
}

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    RequestStop();
    Join();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
Thread::~Thread() {
  RequestStop();
  Join();
}

bool Thread::joinable() const { return impl_ != nullptr; }

void Thread::RequestStop() {
  if (impl_) impl_->stop.request_stop();
}

void Thread::Join() {
  if (!impl_) return;
  internal::JoinNativeThread(impl_->handle);
  impl_.reset();
}

Result<Thread> StartThread(std::size_t stack_bytes, std::move_only_function<void()> fn) {
  return StartThread(stack_bytes, [fn = std::move(fn)](StopToken) mutable { fn(); });
}

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
  if (count_ < 0) {
    // As with a double unlock, continuing would hide the caller's bug.
    log::Error("fatal", "error", std::string_view("base: negative WaitGroup counter"));
    std::abort();
  }
  if (count_ == 0) zero_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  zero_.wait(lock, [&] { return count_ == 0; });
}

struct TaskGroup::Task {
  Thread thread;
  std::atomic<bool> done{false};
};

Status TaskGroup::Go(std::move_only_function<void(StopToken)> fn, std::size_t stack_bytes) {
  std::lock_guard lock(mu_);
  if (closed_) return std::unexpected(New("base: task group closed"));
  // Finished tasks are joined here so that a long-lived group does not accumulate them.
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if ((*it)->done.load(std::memory_order_acquire)) {
      (*it)->thread.Join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  auto task = std::make_shared<Task>();
  auto body = [fn = std::move(fn), task = std::weak_ptr<Task>(task)](StopToken st) mutable {
    internal::RunThreadBody(fn, std::move(st));
    if (auto t = task.lock()) t->done.store(true, std::memory_order_release);
  };
  auto thread = StartThread(stack_bytes, std::move(body));
  if (!thread) return std::unexpected(Errorf("base: start task: %w", thread.error()));
  task->thread = std::move(*thread);
  tasks_.push_back(std::move(task));
  return {};
}

void TaskGroup::Close() {
  std::list<std::shared_ptr<Task>> tasks;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t->thread.RequestStop();
  for (auto& t : tasks) t->thread.Join();
}

void TaskGroup::Wait() {
  std::list<std::shared_ptr<Task>> tasks;
  {
    std::lock_guard lock(mu_);
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t->thread.Join();
}

}  // namespace base
