// Call-frame overlap: which Call and New instructions may lay the callee's frame over the
// caller's registers from R[A+2] on, because no such register is read after the call returns.
#pragma once

#include <cstdint>
#include <functional>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"

namespace zolt::bytecode {

// Sets bit 1 of C on every Call and New whose registers from R[A+2] on are dead after it, clears
// it on the others, and records the fingerprint of the marks in fn.overlapSum. Generators, async
// functions, functions that forward their arguments and module bodies get no marks. Returns the
// number of calls marked; 0 when the analysis cannot be done. Called once when the compiler
// finishes a function, before the function is shared.
int MarkOverlapCalls(Function& fn);

// The seeded fingerprint of everything the marks depend on (code, handlers, NumRegs and the
// four flags). Never 0; equal only within one process.
std::uint64_t overlapSum(const Function& fn);

// Checks the marks of a function that carries at least one marked call. The verifier runs it
// when the fingerprint differs from fn.overlapSum.
base::Status verifyOverlap(const Function& fn);

// The liveness analysis behind both: report(pc, dead) once per Call and New in pc order.
// Returns false, having reported nothing, when the analysis cannot be done.
bool deadAfterCalls(const Function& fn, const std::function<void(std::uint32_t, bool)>& report);

// The opcodes that write R[A] without reading it; false for invalid codes.
bool pureDest(Op op);

}  // namespace zolt::bytecode
