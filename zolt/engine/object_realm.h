// The object model's realm behind an engine realm, for packages built on the engine that make
// and inspect script objects themselves (the event loop's Timeout and Immediate objects).
#pragma once

#include "zolt/engine/engine.h"
#include "zolt/object/realm.h"

namespace zolt::engine {

object::Realm& ObjectRealm(Realm& realm);

}  // namespace zolt::engine
