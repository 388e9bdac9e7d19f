#include "pellam/json/number.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "base/ascii.h"
#include "pellam/internal/jsonsimd/validate.h"

namespace pellam::json {

using base::ascii::IsDigit;

namespace {

constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Ranges by kind.
struct Range {
  std::int64_t min;
  std::uint64_t max;
  bool is_signed;
};

Range rangeOf(base::Kind k) {
  switch (k) {
    case base::Kind::kInt8:
      return {-128, 127, true};
    case base::Kind::kInt16:
      return {-32768, 32767, true};
    case base::Kind::kInt32:
      return {-2147483648LL, 2147483647, true};
    case base::Kind::kInt64:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
              true};
    case base::Kind::kUint8:
      return {0, 255, false};
    case base::Kind::kUint16:
      return {0, 65535, false};
    case base::Kind::kUint32:
      return {0, 4294967295u, false};
    default:
      return {0, std::numeric_limits<std::uint64_t>::max(), false};
  }
}

void storeSigned(base::Kind k, void* dst, std::int64_t v) {
  switch (k) {
    case base::Kind::kInt8:
      *static_cast<std::int8_t*>(dst) = static_cast<std::int8_t>(v);
      break;
    case base::Kind::kInt16:
      *static_cast<std::int16_t*>(dst) = static_cast<std::int16_t>(v);
      break;
    case base::Kind::kInt32:
      *static_cast<std::int32_t*>(dst) = static_cast<std::int32_t>(v);
      break;
    default:
      *static_cast<std::int64_t*>(dst) = v;
      break;
  }
}

void storeUnsigned(base::Kind k, void* dst, std::uint64_t v) {
  switch (k) {
    case base::Kind::kUint8:
      *static_cast<std::uint8_t*>(dst) = static_cast<std::uint8_t>(v);
      break;
    case base::Kind::kUint16:
      *static_cast<std::uint16_t*>(dst) = static_cast<std::uint16_t>(v);
      break;
    case base::Kind::kUint32:
      *static_cast<std::uint32_t*>(dst) = static_cast<std::uint32_t>(v);
      break;
    default:
      *static_cast<std::uint64_t*>(dst) = v;
      break;
  }
}

// Stores a value given by sign and magnitude when it fits the kind.
bool storeChecked(base::Kind k, void* dst, bool negative, std::uint64_t mag) {
  Range r = rangeOf(k);
  if (!r.is_signed) {
    if (negative || mag > r.max) return false;
    storeUnsigned(k, dst, mag);
    return true;
  }
  if (negative) {
    if (mag > static_cast<std::uint64_t>(-(r.min + 1)) + 1) return false;
    storeSigned(k, dst, static_cast<std::int64_t>(0 - mag));
    return true;
  }
  if (mag > r.max) return false;
  storeSigned(k, dst, static_cast<std::int64_t>(mag));
  return true;
}

}  // namespace

bool isValidNumber(std::string_view b) {
  if (b.empty()) return false;
  return jsonsimd::NumberEnd(b, 0) == static_cast<std::int64_t>(b.size());
}

IntScan scanInt(std::string_view s, std::size_t pos) {
  IntScan r;
  std::size_t i = pos;
  if (i < s.size() && s[i] == '-') {
    r.negative = true;
    ++i;
  }
  std::size_t start = i;
  while (i < s.size() && IsDigit(s[i])) {
    if (r.digits < 19) r.magnitude = r.magnitude * 10 + static_cast<std::uint64_t>(s[i] - '0');
    ++r.digits;
    ++i;
  }
  if (r.digits == 0 || (s[start] == '0' && r.digits > 1)) return r;
  if (i < s.size() && (s[i] == '.' || s[i] == 'e' || s[i] == 'E')) {
    r.end = jsonsimd::NumberEnd(s, pos);
    return r;
  }
  r.literal = true;
  r.end = static_cast<std::int64_t>(i);
  return r;
}

bool storeInt(std::string_view token, base::Kind kind, void* dst) {
  if (token.empty()) return false;
  bool negative = token[0] == '-';
  std::string_view digits = negative ? token.substr(1) : token;
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
  }
  std::uint64_t mag = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return false;
  return storeChecked(kind, dst, negative, mag);
}

bool storeScannedInt(const IntScan& scan, std::string_view token, base::Kind kind, void* dst) {
  if (!scan.literal || scan.digits > 18) return storeInt(token, kind, dst);
  return storeChecked(kind, dst, scan.negative, scan.magnitude);
}

// 128-bit significands of the powers of five (see number_pow5.inc).
const Pow5 kPow5[] = {
#include "pellam/json/number_pow5.inc"
};
static_assert(std::size(kPow5) == kPow5Max - kPow5Min + 1);

bool fastFloat(std::string_view t, int bits, double* out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && t[i] == '-') {
    negative = true;
    ++i;
  }
  std::uint64_t mant = 0;
  int digits = 0;
  std::int64_t exp = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++digits) {
    if (digits < 20) mant = mant * 10 + static_cast<std::uint64_t>(t[i] - '0');
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && IsDigit(t[i]); ++i, ++digits) {
      if (digits < 20) mant = mant * 10 + static_cast<std::uint64_t>(t[i] - '0');
      --exp;
    }
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    std::int64_t e = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i) {
      if (e < 10000) e = e * 10 + (t[i] - '0');
    }
    exp += eneg ? -e : e;
  }
  if (digits > 19) return false;
  double v;
  if (bits == 32) {
    if (mant > (1u << 24) || exp < -10 || exp > 10) return false;
    float f = static_cast<float>(mant);
    f = exp >= 0 ? f * kPow10f[exp] : f / kPow10f[-exp];
    v = f;
  } else {
    if (mant > (1ull << 53) || exp < -22 || exp > 22) return false;
    double d = static_cast<double>(mant);
    v = exp >= 0 ? d * kPow10[exp] : d / kPow10[-exp];
  }
  *out = negative ? -v : v;
  return true;
}

namespace {

// For an out-of-range result: whether the token's magnitude is huge (overflow) rather than tiny.
bool isHuge(std::string_view t) {
  std::size_t i = t[0] == '-' ? 1 : 0;
  std::int64_t lead = 0;  // decimal exponent of the first non-zero digit, relative
  bool found = false;
  std::int64_t int_digits = 0;
  std::size_t k = i;
  for (; k < t.size() && IsDigit(t[k]); ++k) {
    if (!found && t[k] != '0') {
      found = true;
      lead = int_digits;
    }
    ++int_digits;
  }
  std::int64_t pos = int_digits;  // digits before the point
  if (k < t.size() && t[k] == '.') {
    std::int64_t fd = 0;
    for (++k; k < t.size() && IsDigit(t[k]); ++k) {
      ++fd;
      if (!found && t[k] != '0') {
        found = true;
        lead = int_digits + fd - 1;
      }
    }
  }
  if (!found) return false;
  std::int64_t e = 0;
  bool eneg = false;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) eneg = t[k++] == '-';
    for (; k < t.size() && IsDigit(t[k]); ++k) {
      if (e < 100000000) e = e * 10 + (t[k] - '0');
    }
  }
  // The first significant digit stands at 10^(pos - lead - 1 + exponent).
  std::int64_t mag = pos - lead - 1 + (eneg ? -e : e);
  return mag > 0;
}

}  // namespace

bool parseFloatAt(std::string_view t, int bits, double* out) {
  if (fastFloat(t, bits, out)) return true;
  return parseFloatGeneral(t, bits, out);
}

bool parseFloatGeneral(std::string_view t, int bits, double* out) {
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (bits == 32) {
    float f = 0;
    auto r = std::from_chars(b, e, f);
    if (r.ec == std::errc::result_out_of_range) {
      if (isHuge(t)) return false;
      f = t[0] == '-' ? -0.0f : 0.0f;
    } else if (r.ec != std::errc()) {
      return false;
    }
    *out = f;
    return true;
  }
  double d = 0;
  auto r = std::from_chars(b, e, d);
  if (r.ec == std::errc::result_out_of_range) {
    if (isHuge(t)) return false;
    d = t[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return false;
  }
  *out = d;
  return true;
}

bool parseFloatText(std::string_view text, int bits, double* out) {
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::string l = base::ascii::Lower(t);
  double v;
  if (l == "inf" || l == "infinity") {
    v = std::numeric_limits<double>::infinity();
  } else if (l == "nan") {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    std::chars_format fmt = std::chars_format::general;
    if (l.starts_with("0x")) {
      fmt = std::chars_format::hex;
      t.remove_prefix(2);
      if (t.empty() || t[0] == '+' || t[0] == '-') return false;
    }
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    std::from_chars_result r;
    if (bits == 32) {
      float f = 0;
      r = std::from_chars(b, e, f, fmt);
      v = f;
    } else {
      r = std::from_chars(b, e, v, fmt);
    }
    if (r.ptr != e) return false;
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow reports infinity (which the caller refuses); underflow is zero.
      v = fmt == std::chars_format::general && !isHuge(t) ? 0.0
                                                          : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
      return false;
    }
  }
  *out = negative ? -v : v;
  return true;
}

}  // namespace pellam::json
