// The saved frame of a suspended call: generators, async function calls and async generators
// keep their registers and resume position in one (generator.cpp), and the async machinery
// built on it (async.cpp, async_gen.cpp, async_iter.cpp).
#pragma once

#include <cstdint>

#include "zolt/engine/iter_internal.h"

namespace zolt::engine {

struct PromiseReaction;

// States of a saved frame. The last two only occur in async code: waiting at an await, and an
// async generator whose body has ended (or that was asked to return before it started) while it
// awaits a `return` value or serves its remaining requests.
enum GenState : std::uint8_t {
  kSuspendedStart = 0,
  kSuspendedYield = 1,
  kExecuting = 2,
  kCompleted = 3,
  kAwaiting = 4,
  kDrainingQueue = 5,
};

// A frame's registers while suspended, where it resumes and what it hands out. Async calls also
// keep the reaction that serves every await (its reactor is the frame), the call's promise (async
// functions) and the request queue (async generators).
struct GenFrame : gc::Cell {
  static const gc::CellKind kKind;
  FunctionCell* fd = nullptr;
  Value self = object::Undefined();
  Env* env = nullptr;  // the environment at the last suspension
  Value out = object::Undefined();
  PromiseReaction* re = nullptr;
  Value promise = object::Undefined();
  gc::Cell* queue = nullptr;
  std::uint32_t pc = 0;  // bits 0-23 the resume instruction, 24-31 the environment depth
  std::uint8_t recv = 0;
  std::uint8_t state = kSuspendedStart;
  std::uint32_t nregs = 0;
  Value regs[1];  // nregs values (at least one is allocated)
};

// The frame of a generator object, else null.
GenFrame* genData(Value v);
// A new frame for a call of fn with this (null with the completion raised).
GenFrame* newGenFrame(RealmState& rs, FunctionCell* fn, Value self);
// A completed frame keeps nothing: state completed, environment, this and registers dropped.
void release(GenFrame* g);
// Saves the running frame's registers and position, hands out `out` and signals the suspension.
std::int64_t suspend(RealmState& rs, GenFrame* g, std::uint32_t base, Env* env,
                     std::uint32_t envDepth, std::uint32_t resumeAt, Value out);
// Copies a saved frame back onto the value stack and runs it with the resumption value and mode
// (undefined next, false return, true throw).
Value resumeFrame(RealmState& rs, GenFrame* g, Value value, Value mode);
// yield*: the inner iterator and its next method.
Value delegateIterator(RealmState& rs, Value v, IterRecord& r);
// The async function, async generator and async iteration instructions (async.cpp).
std::int64_t asyncOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                     std::uint32_t& envDepth, Value self, std::uint32_t pc);

}  // namespace zolt::engine
