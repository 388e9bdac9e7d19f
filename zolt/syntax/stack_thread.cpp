#include "zolt/syntax/stack_thread.h"

#include <cstdint>
#include <exception>

#include "base/errorf.h"
#include "base/thread.h"

namespace zolt::syntax {

namespace {
// The stack size of the current thread when RunOnLargeStack made it; 0 otherwise.
thread_local std::size_t madeWithStackBytes = 0;
}  // namespace

bool HasStack(std::size_t stackBytes) {
  // A thread RunWithStack made with enough stack, or one with that much left below the current
  // frame.
  if (madeWithStackBytes >= stackBytes) return true;
  base::StackBounds bounds = base::CurrentStackBounds();
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return here > bounds.low && here <= bounds.high && here - bounds.low >= stackBytes;
}

void RunOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn) {
  if (!RunWithStack(stackBytes, fn)) fn();
}

base::Status RunWithStack(std::size_t stackBytes, const std::function<void()>& fn) {
  if (HasStack(stackBytes)) {
    fn();
    return {};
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
    return std::unexpected(base::Errorf("syntax: %w: %w", ErrNotEnoughStack, thread.error()));
  }
  thread->Join();
  if (error) std::rethrow_exception(error);
  return {};
}

}  // namespace zolt::syntax
