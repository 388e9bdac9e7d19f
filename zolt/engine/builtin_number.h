// The Number built-ins: the constructor, its constants and predicates, and Number.prototype with
// its exact decimal formatters (toFixed, toExponential, toPrecision round half up from the exact
// binary value).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// The number a Number method works on: this itself or the value of a Number object.
base::Result<double> thisNumberValue(Realm& realm, Value v, std::string_view method);

// Digit generators over positive finite doubles, writing into the caller's buffer (no
// allocation). Digits are exact: the standard library's conversions are correctly rounded from
// the exact binary value, and the one case where they differ from the formatters' rule (an
// exact tie, which they round to even) is detected and taken upward.

// x × 10^f rounded half up in 64-bit arithmetic, written at out; the end, or null (nothing
// written) when the value does not fit or f ≥ 20.
char* appendFixedExact(char* out, int f, double x);
// Whether x × 10^s lies exactly halfway between two integers of which the lower is even: the
// case where rounding to even goes down while the formatters round up.
bool tieRoundsDown(double x, int s);
// The text of x (below 1e21) with f fraction digits, rounded half up ("0.50", "12"), written at
// out (room for kFixedTextMax bytes); the end.
inline constexpr int kFixedTextMax = 128;
char* fixedText(char* out, int f, double x);

inline constexpr int kMaxDigits = 101;
struct DecimalDigits {
  char digits[kMaxDigits];
  int n = 0;         // digits used
  int exponent = 0;  // decimal exponent of the first digit
  std::string_view view() const { return {digits, static_cast<std::size_t>(n)}; }
};
// p significant digits of x rounded half up (1 ≤ p ≤ 101), and the decimal exponent of the first.
DecimalDigits roundedDigits(int p, double x);
// The shortest digits that convert back to x.
DecimalDigits shortestDigits(double x);
// "e+N" or "e-N" written at out; the end.
char* appendExponent(char* out, int e);

// The powers of ten of the formatters and Math: 10^n for -323 ≤ n ≤ 308 as a product or
// quotient of two table entries.
double Pow10(int n);

void installNumber(RealmState& rs);

}  // namespace zolt::engine
