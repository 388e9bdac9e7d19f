// Runs a function to completion on a new thread with a chosen stack size and waits for it.
#pragma once

#include <cstddef>
#include <functional>

namespace zolt::syntax {

// Runs fn on a thread with stackBytes of stack and joins it; an exception escaping fn is
// rethrown on the calling thread. Runs fn directly when the calling thread's stack is already
// that large, or when no thread can be made.
void RunOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn);

}  // namespace zolt::syntax
