// The points where conversions and operators meet BigInt values. BigInt cells come with their
// own files; until they exist these answer for the only BigInts there can be (none), and the
// operations that could meet one refuse it with errNotYet instead of guessing.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "zolt/object/value.h"

namespace zolt::object {

// Internal: what an operation that needs BigInt support reports until that support exists.
inline const base::Error errBigIntNotYet = base::New("BigInt operations are not supported yet");

// Whether two BigInts have the same value.
bool bigintEquals(Value a, Value b);
// -1, 0 or 1 as a is below, equal to or above b (two BigInts).
int bigintCompare(Value a, Value b);
// Whether the BigInt b equals the number x exactly (NaN, infinities and fractions: false).
bool bigIntEqualsNumber(Value b, double x);
// b < x, or b > x when reversed: 1 true, 0 false, 255 undefined (x NaN); exact.
std::uint8_t lessBigIntNumber(Value b, bool reversed, double x);
// Whether the BigInt is zero.
bool bigintIsZero(Value b);

}  // namespace zolt::object
