// Runs a function with a chosen amount of stack: on the calling thread when it has that much
// left below the current frame, else on a new thread that the caller waits for.
#pragma once

#include <cstddef>
#include <functional>

#include "base/error.h"

namespace zolt::syntax {

// Returned (wrapped) when neither the calling thread nor a new one has the stack a parse needs.
inline const base::Error ErrNotEnoughStack = base::New("not enough stack");

// Runs fn with stackBytes of stack below it: directly when the calling thread has that much left
// (runtime threads are made large enough, so their parses start no thread), else on a new thread
// with that stack, joined before returning. An exception escaping fn is rethrown on the calling
// thread. Fails with ErrNotEnoughStack, without running fn, when no such thread can be made.
base::Status RunWithStack(std::size_t stackBytes, const std::function<void()>& fn);

// RunWithStack for callers that have no error path (tests, benchmarks): runs fn directly when no
// thread can be made. The parser's stack floor still stops deep nesting with an error there.
void RunOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn);

// Whether the calling thread has stackBytes of stack left below the current frame.
bool HasStack(std::size_t stackBytes);

}  // namespace zolt::syntax
