// Big-number helpers of the numeric-literal scanner, exposed for tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zolt::syntax {

// The largest BigInt literal has a magnitude below 2 to this power.
inline constexpr std::int64_t kMaxBigIntBits = 1048576;

// The bit length of the integer that decimal digits denote (0 for zero).
std::int64_t DecimalBitLen(std::string_view digits);

// The integer that digits of a power-of-two base denote, as 64-bit words (least significant
// first, no zero words at the top); "_" separators are skipped.
std::vector<std::uint64_t> PackRadixDigits(std::string_view digits, int bitsPer,
                                           std::int64_t bitLen);

}  // namespace zolt::syntax
