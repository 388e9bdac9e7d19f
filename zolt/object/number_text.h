// Number text: string to number (the StringNumericLiteral grammar, correctly rounded), number to
// string (decimal through the engine's one formatter, other radices by shortest digits), the
// process-wide cache of small integer strings, and half-precision floats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zolt/object/string.h"

namespace zolt::object {

// Whether u is JavaScript white space or a line terminator.
bool IsJSWhitespace(char16_t u);
// s without leading and trailing white space (s itself when there is none).
String* TrimJSWhitespace(gc::Heap& heap, String* s);

// ToNumber of a string.
double StringToNumber(String* s);
// The value of trimmed ASCII text under the StringNumericLiteral grammar; NaN when it is not one.
double parseNumericLiteral(std::string_view t);
// Whether t is a StrDecimalLiteral (sign, digits, point, exponent; no Infinity).
bool isStrDecimalLiteral(std::string_view t);
// Digits of radix 2, 8 or 16 (no prefix, no sign): exact up to 13 digits, correctly rounded
// beyond; NaN for no digits or any invalid one.
double parseRadixInteger(std::string_view d, int radix);
// Digits of radix 2 to 36 rounded to the nearest double (ties to even); NaN for an invalid
// digit; +Infinity for more than 1024 significant digits.
double radixToFloat(std::string_view d, int radix);
// '0'-'9' 0-9, 'a'-'z' and 'A'-'Z' 10-35, anything else 255.
int digitValue(unsigned char c);

// ToString of a number: a shared string for integers -128 ... 1023, else a new ASCII string.
String* NumberToString(gc::Heap& heap, double x);
// The cached string of an integer -128 ... 1023 (in the shared space, hash precomputed).
String* intString(int i);
// The text of Number.prototype.toString(radix) for radix 2 ... 36.
std::string NumberToStringRadix(int radix, double x);

// The shortest digits in radix r that identify positive finite v, and the position of the
// radix point: v is about 0.digits x r^point.
struct RadixDigits {
  std::string digits;
  int point;
};
RadixDigits shortestRadixDigits(int radix, double v);

// IEEE 754 binary16 conversions (round to nearest, ties to even).
std::uint16_t float64ToFloat16(double x);
double float16ToFloat64(std::uint16_t h);

}  // namespace zolt::object
