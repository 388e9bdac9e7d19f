// Async functions and async iteration: the start, return path and body-wide rejection handler
// of an async function, await, yield and yield* in async generators, and the stepping and
// closing of async iterators.
#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

void funcState::asyncYield(int) { unsupported(nullptr, "async generator"); }
void funcState::asyncYieldStar(int) { unsupported(nullptr, "async generator"); }

}  // namespace zolt::compiler
