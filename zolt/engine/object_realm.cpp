#include "zolt/engine/object_realm.h"

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

object::Realm& ObjectRealm(Realm& realm) { return *realm.state().obj; }

}  // namespace zolt::engine
