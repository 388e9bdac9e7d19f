#include "zolt/syntax/stack_thread.h"

#include <pthread.h>

#include <exception>

namespace zolt::syntax {

namespace {
// The stack size of the current thread when RunOnLargeStack made it; 0 otherwise.
thread_local std::size_t currentStackBytes = 0;

struct Job {
  const std::function<void()>* fn;
  std::size_t stackBytes;
  std::exception_ptr error;
};

void* runJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  currentStackBytes = job->stackBytes;
  try {
    (*job->fn)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}
}  // namespace

void RunOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn) {
  if (currentStackBytes >= stackBytes) {
    fn();
    return;
  }
  Job job{&fn, stackBytes, nullptr};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, stackBytes) == 0) {
      started = pthread_create(&thread, &attr, runJob, &job) == 0;
    }
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    fn();
  } else {
    pthread_join(thread, nullptr);
  }
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace zolt::syntax
