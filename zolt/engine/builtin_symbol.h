// The Symbol built-ins: the Symbol function and its statics and well-known symbols,
// Symbol.prototype, and Function.prototype[Symbol.hasInstance].
#pragma once

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

void installSymbol(RealmState& rs);

}  // namespace zolt::engine
