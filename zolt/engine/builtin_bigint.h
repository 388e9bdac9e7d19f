// The BigInt built-ins: the BigInt function with asIntN and asUintN, and BigInt.prototype's
// toString and valueOf.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/object/bigint.h"

namespace zolt::engine {

// The BigInt a BigInt method works on: this itself or the value of a BigInt object.
base::Result<object::BigInt*> thisBigIntValue(Realm& realm, Value v, std::string_view method);

// The digits of n in radix 2 ... 36 (lower-case letters, '-' first when negative); false when
// the realm's interrupt flag ended a long conversion.
bool bigintRadixText(RealmState& rs, const object::BigInt* n, int radix, std::string& out);

// Makes the BigInt constructor over the realm's BigInt.prototype (made here when the realm has
// none) and binds the global "BigInt".
void installBigIntGlobal(RealmState& rs);
// BigInt.prototype's methods and tag, then the global (realms with their own intrinsics).
void installBigIntMethods(RealmState& rs);

}  // namespace zolt::engine
