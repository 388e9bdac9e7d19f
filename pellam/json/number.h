// Number decoding: JSON number tokens into integer and floating-point targets with exact range,
// rounding and error behaviour, and the check of number texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/type_desc.h"
#include "pellam/json/number_internal.h"

namespace pellam::json {

// Whether b is exactly one JSON number.
bool isValidNumber(std::string_view b);

struct IntScan {
  std::int64_t end = -1;  // -1: syntax error (no digit, or a leading zero before a digit)
  bool literal = false;   // no fraction or exponent
  bool negative = false;
  int digits = 0;
  std::uint64_t magnitude = 0;  // valid when literal and digits <= 18
};
// Scans the number token at pos for an integer target.
IntScan scanInt(std::string_view s, std::size_t pos);

// Stores the integer token into dst of integer kind `kind`; false when the token is not an
// integer literal or out of the target's range (dst unchanged).
bool storeInt(std::string_view token, base::Kind kind, void* dst);
// The same for a scanned token (fast path up to 18 digits, else storeInt).
bool storeScannedInt(const IntScan& scan, std::string_view token, base::Kind kind, void* dst);

// Converts a whole valid number token; false when out of range for the width (overflow).
// Underflow gives a zero of the token's sign.
bool parseFloatAt(std::string_view token, int bits, double* out);
// The fast path of parseFloatAt; false sends to the general conversion.
bool fastFloat(std::string_view token, int bits, double* out);
// parseFloatAt without its fast path, for tokens floatAt marked general.
bool parseFloatGeneral(std::string_view token, int bits, double* out);
// Converts the token [p, r.end) that floatAt (number_internal.h) scanned but did not convert (r.ok false).
inline bool convertScanned(const FloatAt& r, std::string_view token, int bits, double* out) {
  return r.general ? parseFloatGeneral(token, bits, out) : parseFloatAt(token, bits, out);
}

// Float text of the ",string" option: decimal or hexadecimal (binary exponent) with an optional
// sign, or inf, infinity, nan in any letter case. false on a parse failure.
bool parseFloatText(std::string_view text, int bits, double* out);

}  // namespace pellam::json
