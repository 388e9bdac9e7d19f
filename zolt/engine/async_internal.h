// Async functions, async generators and async iteration: what their source files share
// (async.cpp, async_gen.cpp, async_iter.cpp, async_fromasync.cpp).
#pragma once

#include <cstdint>

#include "zolt/engine/genframe.h"
#include "zolt/engine/promise.h"

namespace zolt::engine {

inline constexpr std::uint8_t kClassAsyncGenerator = 28;
inline constexpr std::uint8_t kPayloadAsyncGenerator = 19;
inline constexpr std::uint8_t kPayloadAsyncFromSync = 20;

// What an await waits on: null when the value is delivered as a fulfilment as it is; a promise
// otherwise (a new one following a thenable through a job). kAbrupt when reading "constructor"
// failed or an interrupt came.
Value awaitTarget(RealmState& rs, Value v, object::Object*& target);

// ---- async generators (async_gen.cpp) ----
GenFrame* asyncGenData(Value v);
std::int64_t asyncGenStart(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                           std::uint32_t envDepth, std::uint32_t a, std::int64_t next);
std::int64_t asyncYield(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                        std::uint32_t envDepth, std::uint32_t word, std::int64_t next);
// The reactor operation of an async generator: an await or a `return` value settled.
Value asyncGenSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected);
// %AsyncGeneratorPrototype%'s next, return and throw.
base::Result<Value> asyncGenNext(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> asyncGenReturn(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> asyncGenThrow(Realm& realm, Value self, std::span<const Value> args);

// ---- async iteration (async_iter.cpp) ----
// GetIterator(v, async): the iterator and its next method; kAbrupt on failure.
Value asyncIterator(RealmState& rs, Value v, IterRecord& r);
// An async-from-sync iterator over a synchronous iterator and its next method.
Value newAsyncFromSyncIterator(RealmState& rs, Value it, Value next);
// The instructions AsyncIterInit to AsyncDelegate.
std::int64_t asyncIterOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, std::uint32_t pc);
// %AsyncFromSyncIteratorPrototype%'s next, return and throw.
base::Result<Value> asyncFromSyncNext(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> asyncFromSyncReturn(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> asyncFromSyncThrow(Realm& realm, Value self, std::span<const Value> args);

// Array.fromAsync (async_fromasync.cpp), installed on %Array%.
base::Result<Value> arrayFromAsync(Realm& realm, Value self, std::span<const Value> args);
void installArrayFromAsync(RealmState& rs);

}  // namespace zolt::engine
