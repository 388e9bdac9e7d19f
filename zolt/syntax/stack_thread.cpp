#include "zolt/syntax/stack_thread.h"

#include <cstdint>
#include <exception>

#include "base/thread.h"

namespace zolt::syntax {

namespace {
// The stack size of the current thread when RunOnLargeStack made it; 0 otherwise.
thread_local std::size_t madeWithStackBytes = 0;
}  // namespace

void RunOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn) {
  // A thread this function made with enough stack, or one with that much left below the
  // current frame, runs fn itself.
  base::StackBounds bounds = base::CurrentStackBounds();
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (madeWithStackBytes >= stackBytes ||
      (here > bounds.low && here <= bounds.high && here - bounds.low >= stackBytes)) {
    fn();
    return;
  }
  std::exception_ptr error;
  auto thread = base::StartThread(stackBytes, [&] {
    madeWithStackBytes = stackBytes;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (!thread) {
    fn();
    return;
  }
  thread->Join();
  if (error) std::rethrow_exception(error);
}

}  // namespace zolt::syntax
