// The Boolean constructor and Boolean.prototype's toString and valueOf.
#pragma once

#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// The boolean a Boolean method works on: this itself or the value of a Boolean object.
base::Result<bool> thisBooleanValue(Realm& realm, Value v, std::string_view method);

void installBoolean(RealmState& rs);

}  // namespace zolt::engine
