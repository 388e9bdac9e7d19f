// Calls and construction of callable proxies from the interpreter's call paths.
#pragma once

#include <span>

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// Whether the value is a callable proxy (class 24 with the function payload kind).
bool isCallableProxy(Value v);
// [[Call]] of a callable proxy under the call-depth limit; abrupt on error.
Value callProxy(RealmState& rs, Value callee, Value self, std::span<const Value> args);
// [[Construct]] of a proxy: "%s is not a constructor" unless its target was constructible.
base::Result<Value> constructProxy(RealmState& rs, Value callee, std::span<const Value> args,
                                   Value newTarget);

}  // namespace zolt::engine
