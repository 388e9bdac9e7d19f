// The language's type conversions over Value: to primitive, boolean, number, numeric, string,
// object and property key, the integer conversions, and the property helpers that accept any
// value as their base. Conversions that may fail or run script take the realm whose
// prototypes, errors and interrupt flag they use; a script exception comes back as the error.
#pragma once

#include <cstdint>

#include "zolt/object/value.h"

namespace zolt::object {

// ToBoolean: false for undefined, null, the hole, false, +0, -0, NaN, "" and the BigInt zero.
bool ToBoolean(Value v);

// ToInt32 and ToUint32 of a number.
std::int32_t ToInt32Float(double x);
std::uint32_t ToUint32Float(double x);

}  // namespace zolt::object
