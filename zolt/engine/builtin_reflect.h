// The Proxy constructor with Proxy.revocable, and the Reflect namespace: the script-facing
// surface over the object model's proxies and internal methods.
#pragma once

#include <span>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// ProxyCreate: a new proxy over target and handler, which must both be objects (revoked proxies
// included).
base::Result<Value> proxyCreate(Realm& realm, Value target, Value handler);

// Defines a built-in global as an own data property of the global object: writable and
// configurable (no attributes while the shared template is built). Leaves the cold-global
// bookkeeping alone.
void defineGlobalBinding(RealmState& rs, std::string_view name, Value v);

// The Reflect object and its global binding (one of installers.def).
void installReflect(RealmState& rs);
// The Proxy constructor and its global binding (the late installer of "Proxy").
void installProxyGlobal(RealmState& rs);

}  // namespace zolt::engine
