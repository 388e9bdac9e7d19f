// Threads on POSIX systems: pthreads with an explicit stack size.
#include <pthread.h>
#include <unistd.h>

#include <cstring>

#include "base/errorf.h"
#include "base/thread.h"

namespace base {

namespace {

struct Start {
  std::move_only_function<void(StopToken)> fn;
  StopToken st;
};

extern "C" void* threadEntry(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  internal::RunThreadBody(start->fn, std::move(start->st));
  return nullptr;
}

}  // namespace

void internal::JoinNativeThread(std::uintptr_t handle) {
  pthread_join(static_cast<pthread_t>(handle), nullptr);
}

Result<Thread> StartThread(std::size_t stack_bytes, std::move_only_function<void(StopToken)> fn) {
  auto impl = std::make_unique<internal::ThreadImpl>();
  auto start = std::make_unique<Start>(Start{std::move(fn), impl->stop.get_token()});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = 0;
  if (stack_bytes > 0) {
    std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::size_t size = (stack_bytes + page - 1) / page * page;
    if (size < std::size_t(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    rc = pthread_attr_setstacksize(&attr, size);
  }
  pthread_t id{};
  if (rc == 0) rc = pthread_create(&id, &attr, threadEntry, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(Errorf("base: start thread with %d-byte stack: %s", stack_bytes,
                                  std::string_view(std::strerror(rc))));
  }
  start.release();  // owned by the new thread
  impl->handle = static_cast<std::uintptr_t>(id);
  return Thread(std::move(impl));
}

StackBounds CurrentStackBounds() {
  // A thread's stack never moves, and asking the system is slow (it reads the thread's CPU
  // affinity, and the process's memory map on the main thread), while parsers and engines ask at
  // every entry: asked once per thread.
  thread_local const StackBounds bounds = [] {
    StackBounds b;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
    void* addr = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      b.low = reinterpret_cast<std::uintptr_t>(addr);
      b.high = b.low + size;
    }
    pthread_attr_destroy(&attr);
    return b;
  }();
  return bounds;
}

}  // namespace base
