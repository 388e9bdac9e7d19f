// The checks a compiled function passes before the interpreter first runs it: frame size,
// operands, jumps, handlers, inline caches of object literals, call-frame overlap marks and the
// kinds of registers that some instructions trust without testing them.
#pragma once

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"

namespace zolt::bytecode {

// Checks fn; the error names the first fault found, in a text that begins "bytecode: " and
// quotes fn.Name. Reads only fn and static tables, so any number of threads may verify at once.
base::Status VerifyRegisters(const Function& fn);

}  // namespace zolt::bytecode
