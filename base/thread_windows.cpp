// Threads on Windows: the stack size is a reservation, committed as the thread uses it.
#include <process.h>
#include <windows.h>

#include "base/errorf.h"
#include "base/thread.h"

namespace base {

namespace {

struct Start {
  std::move_only_function<void(StopToken)> fn;
  StopToken st;
};

unsigned __stdcall threadEntry(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  internal::RunThreadBody(start->fn, std::move(start->st));
  return 0;
}

}  // namespace

void internal::JoinNativeThread(std::uintptr_t handle) {
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

Result<Thread> StartThread(std::size_t stack_bytes, std::move_only_function<void(StopToken)> fn) {
  auto impl = std::make_unique<internal::ThreadImpl>();
  auto start = std::make_unique<Start>(Start{std::move(fn), impl->stop.get_token()});
  if (stack_bytes > 0xFFFFFFFFu) {
    return std::unexpected(Errorf("base: start thread with %d-byte stack: too large", stack_bytes));
  }
  // _beginthreadex (not CreateThread) so that the C runtime's per-thread state is set up.
  std::uintptr_t h = _beginthreadex(nullptr, unsigned(stack_bytes), threadEntry, start.get(),
                                    stack_bytes ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (h == 0) {
    return std::unexpected(Errorf("base: start thread with %d-byte stack: error %d", stack_bytes,
                                  unsigned(GetLastError())));
  }
  start.release();  // owned by the new thread
  impl->handle = h;
  return Thread(std::move(impl));
}

StackBounds CurrentStackBounds() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return StackBounds{std::uintptr_t(low), std::uintptr_t(high)};
}

}  // namespace base
