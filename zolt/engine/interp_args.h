// Rest parameters, arguments objects and kept arguments: what frame entry and the rare-operation
// handler do for them.
#pragma once

#include <cstdint>
#include <span>

#include "zolt/engine/interp_internal.h"
#include "zolt/object/arguments.h"

namespace zolt::engine {

// Fills the arguments register of a frame being entered (the stack pointer
// already covers its registers). Abrupt when an allocation fails. The registers are addressed
// through the stack, since an allocation may run a collection; no register pointer taken before
// the call is used after it.
Value enterArguments(RealmState& rs, const bytecode::Function& code, std::uint32_t base,
                     std::span<const Value> args);

// The object model's view of an environment (the same layout).
object::EnvRecord* envRecord(Env* e);

// MapArguments, ArgsLen, ArgsGet and ApplyArguments: the next pc, or -1 with an abrupt
// completion. Calls may move the value stack: registers are re-read from it after each one.
std::int64_t argumentsOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                         std::uint32_t pc);

}  // namespace zolt::engine
