// TextEncoder and TextDecoder (UTF-8 only), installed together as late globals.
#pragma once

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// Creates both constructors and prototypes and binds the two globals.
void installText(RealmState& rs);

}  // namespace zolt::engine
