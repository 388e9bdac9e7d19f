// Built-ins installed on first use: cold globals, key tables and deferred installs.
#include "zolt/engine/intrinsics.h"

namespace zolt::engine {

void clearColdGlobal(RealmState&, String*) {}

void makeLateGlobalsCold(RealmState&) {}

}  // namespace zolt::engine
