// JSON.parse and JSON.stringify.
#pragma once

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// The deepest nesting of objects and arrays that parse, stringify and the reviver walk accept.
inline constexpr int kMaxJSONDepth = 10000;

void installJSON(RealmState& rs);

}  // namespace zolt::engine
