// Number text of the engine: the one number-to-text formatter (used by the compiler's constant
// folding, the object model and host conversions) and the big-number helpers of the
// numeric-literal scanner, exposed for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::syntax {

// Room that FormatNumber needs; the longest text it writes is 25 bytes
// ("-0.0000012345678901234567").
inline constexpr std::size_t kNumberTextMax = 32;

// Writes the decimal text of x exactly as JavaScript's Number-to-String conversion spells it
// (NaN, 0 for both zeros, Infinity, -Infinity, integers below 2^53 in full, otherwise the
// shortest round-trip digits laid out in fixed notation for exponents -7 < e < 21 and in
// exponent notation, 1e+21 or 1.5e-7, beyond). out has room for kNumberTextMax bytes; the
// result is the end of the text written.
char* FormatNumber(double x, char* out);

// Appends the text FormatNumber writes for x to buf.
void AppendNumber(std::string& buf, double x);

// The text FormatNumber writes for x, as a string.
std::string NumberToHostString(double x);

// The largest BigInt literal has a magnitude below 2 to this power.
inline constexpr std::int64_t kMaxBigIntBits = 1048576;

// The bit length of the integer that decimal digits denote (0 for zero).
std::int64_t DecimalBitLen(std::string_view digits);

// The integer that digits of a power-of-two base denote, as 64-bit words (least significant
// first, no zero words at the top); "_" separators are skipped.
std::vector<std::uint64_t> PackRadixDigits(std::string_view digits, int bitsPer,
                                           std::int64_t bitLen);

}  // namespace zolt::syntax
