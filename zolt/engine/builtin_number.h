// The Number built-ins: the constructor, its constants and predicates, and Number.prototype with
// its exact decimal formatters (toFixed, toExponential, toPrecision round half up from the exact
// binary value).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/object/bigint.h"

namespace zolt::engine {

// The number a Number method works on: this itself or the value of a Number object.
base::Result<double> thisNumberValue(Realm& realm, Value v, std::string_view method);

// Digit generators over positive finite doubles.
// x × 10^f rounded half up in 64-bit arithmetic, appended to out; false (nothing appended) when
// the value does not fit or f ≥ 20.
bool appendFixedExact(std::string& out, int f, double x);
// x × 10^e truncated, or rounded half up with round, as a magnitude.
object::Magnitude decimalScale(int e, bool round, double x);
// 10^e.
object::Magnitude pow10Big(int e);
// The k with 10^k ≤ x < 10^(k+1).
int decimalExponent(double x);
struct DecimalDigits {
  std::string digits;
  int exponent;
};
// p significant digits of x rounded half up, and the decimal exponent of the first.
DecimalDigits roundedDigits(int p, double x);
// The shortest digits that convert back to x.
DecimalDigits shortestDigits(double x);
// "e+N" or "e-N".
void appendExponent(std::string& out, int e);

// The powers of ten of the formatters and Math: 10^n for -323 ≤ n ≤ 308 as a product or
// quotient of two table entries.
double Pow10(int n);

void installNumber(RealmState& rs);

}  // namespace zolt::engine
