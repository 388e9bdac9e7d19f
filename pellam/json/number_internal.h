// The decoder's number scan, inline so that the token's end and value stay in registers on the
// hot path: the grammar check of a number token and the conversions that are exact without the
// general routine. Internal to the json package; number.h declares the rest.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pellam::json {

struct FloatAt {
  std::int64_t end = -1;  // past the token; -1 with syntax set: malformed
  bool ok = false;        // value holds the result; false: convert the token [p, end)
  bool general = false;   // with ok false: only parseFloatGeneral can convert it
  bool syntax = false;
  double value = 0;
};

inline constexpr int kPow5Min = -342;
inline constexpr int kPow5Max = 308;
// 128-bit significands of the powers of five from kPow5Min to kPow5Max (number.cpp).
struct Pow5 {
  std::uint64_t hi, lo;
};
extern const Pow5 kPow5[];

// The one place of 128-bit arithmetic: products of 64-bit words.
__extension__ typedef unsigned __int128 Uint128;

// w × 10^q correctly rounded to a double, for w > 0 and kPow5Min <= q <= kPow5Max, by one (rarely
// two) 64×64-bit products with the power's 128-bit significand. false when the product's bits
// cannot decide the rounding or the result overflows: the general conversion then decides.
[[gnu::always_inline]] inline bool multiplyByPow10(std::uint64_t w, int q, bool negative, double* out) {
  const int lz = std::countl_zero(w);
  w <<= lz;
  const Pow5& p = kPow5[q - kPow5Min];
  Uint128 prod = static_cast<Uint128>(w) * p.hi;
  std::uint64_t hi = static_cast<std::uint64_t>(prod >> 64);
  std::uint64_t lo = static_cast<std::uint64_t>(prod);
  if ((hi & 0x1FF) == 0x1FF) {
    // The 55 leading bits may be one short: add the product with the power's next 64 bits.
    const Uint128 next = static_cast<Uint128>(w) * p.lo;
    const auto nextHi = static_cast<std::uint64_t>(next >> 64);
    lo += nextHi;
    if (lo < nextHi) ++hi;
    if (lo == ~std::uint64_t{0}) return false;  // a carry may still be missing
  }
  const int upper = static_cast<int>(hi >> 63);
  std::uint64_t mant = hi >> (upper + 9);  // 54 bits: the significand and a rounding bit
  // floor(log2(10^q)) + 1023 + 63, less the normalising shifts.
  std::int64_t e2 =
      (((152170 + 65536) * static_cast<std::int64_t>(q)) >> 16) + 1024 + 63 - lz - (1 ^ upper);
  if (e2 <= 0) {
    // Subnormal (or zero): shift down to the minimum exponent, then round.
    if (1 - e2 >= 64) {
      *out = negative ? -0.0 : 0.0;
      return true;
    }
    mant >>= 1 - e2;
    mant += mant & 1;
    mant >>= 1;
    e2 = mant < (std::uint64_t{1} << 52) ? 0 : 1;
  } else {
    // An exact midpoint between two doubles can only come from -4 <= q <= 23 with the product's
    // lower bits all zero; it rounds to even rather than up.
    if (lo <= 1 && q >= -4 && q <= 23 && (mant & 3) == 1 && (mant << (upper + 9)) == hi) {
      mant &= ~std::uint64_t{1};
    }
    mant += mant & 1;
    mant >>= 1;
    if (mant >= (std::uint64_t{1} << 53)) {
      mant = std::uint64_t{1} << 52;
      ++e2;
    }
    if (e2 > 2046) return false;  // overflow
  }
  const std::uint64_t bits = (mant & ((std::uint64_t{1} << 52) - 1)) |
                             (static_cast<std::uint64_t>(e2) << 52) |
                             (negative ? std::uint64_t{1} << 63 : 0);
  std::memcpy(out, &bits, 8);
  return true;
}

inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::uint64_t kPow10U[] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};
// Decimal digits that always fit an unsigned 64-bit mantissa.
inline constexpr int kExactDigits = 19;

inline std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The value of eight ASCII digits in a little-endian word (first digit in the lowest byte).
[[gnu::always_inline]] inline std::uint32_t eightDigits(std::uint64_t w) {
  w -= 0x3030303030303030ull;
  w = w * 10 + (w >> 8);  // each even byte: ten times its digit plus the next
  w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<std::uint32_t>(w);
}

// The high bit of each byte of w that is not an ASCII digit, exact up to the first such byte
// (borrows and carries only move upward).
[[gnu::always_inline]] inline std::uint64_t nonDigits(std::uint64_t w) {
  return ((w - 0x3030303030303030ull) | (w + 0x4646464646464646ull)) & 0x8080808080808080ull;
}

// The value of the word's first k digits, 0 <= k < 8.
[[gnu::always_inline]] inline std::uint64_t digitsValue(std::uint64_t w, int k) {
  // Move the k digits to the top and fill the bytes below with zero digits.
  const std::uint64_t v =
      eightDigits((w << ((64 - 8 * k) & 63)) | (0x3030303030303030ull >> (8 * k)));
  return k == 0 ? 0 : v;
}

inline bool isDigitByte(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Reads the digits at b[i] on: a word at a time while eight bytes remain (a word of digits adds
// eight, the first non-digit ends the run), the last few bytes one by one. The mantissa wraps
// past 19 digits; callers then take the general conversion.
[[gnu::always_inline]] inline std::size_t scanDigits(const char* b, std::size_t i, std::size_t n,
                                                    std::uint64_t& mant, int& count) {
  while (n - i >= 8) {
    const std::uint64_t w = loadWord(b + i);
    const std::uint64_t nd = nonDigits(w);
    if (nd != 0) {
      const int k = std::countr_zero(nd) >> 3;
      mant = mant * kPow10U[k] + digitsValue(w, k);
      count += k;
      return i + static_cast<std::size_t>(k);
    }
    mant = mant * 100000000 + eightDigits(w);
    count += 8;
    i += 8;
  }
  while (i < n && isDigitByte(b[i])) {
    mant = mant * 10 + static_cast<std::uint64_t>(b[i] - '0');
    ++count;
    ++i;
  }
  return i;
}

// The fast float path over the input: checks the token's grammar and converts the common
// exact cases; bits is 32 or 64.
[[gnu::always_inline]] inline FloatAt floatAt(std::string_view s, std::size_t p, int bits) {
  FloatAt r;
  const char* const b = s.data();
  const std::size_t n = s.size();
  std::size_t i = p;
  const bool negative = i < n && b[i] == '-';
  i += negative ? 1 : 0;
  const std::size_t start = i;
  std::uint64_t mant = 0;
  int total = 0;
  if (n - i >= 2 && b[i] == '0' && b[i + 1] == '.') {
    // A fraction below one (coordinates, weights): its integer part is the lone zero.
    total = 1;
    ++i;
  } else {
    i = scanDigits(b, i, n, mant, total);
  }
  if (total == 0 || (b[start] == '0' && total > 1)) {
    r.syntax = true;
    return r;
  }
  int f = 0;
  if (i < n && b[i] == '.') {
    i = scanDigits(b, i + 1, n, mant, f);
    if (f == 0) {
      r.syntax = true;
      return r;
    }
  }
  bool exponent = false;
  int e10 = 0;
  if (i < n && (b[i] | 0x20) == 'e') {
    exponent = true;
    ++i;
    bool eneg = false;
    if (i < n && (b[i] == '+' || b[i] == '-')) eneg = b[i++] == '-';
    const std::size_t digits = i;
    while (i < n && isDigitByte(b[i])) {
      if (e10 < 100000) e10 = e10 * 10 + (b[i] - '0');
      ++i;
    }
    if (i == digits) {
      r.syntax = true;
      return r;
    }
    if (eneg) e10 = -e10;
  }
  r.end = static_cast<std::int64_t>(i);
  if (total + f > kExactDigits) {
    r.general = true;  // too many digits for the quick conversions
    return r;
  }
  if (bits == 32) {
    if (exponent) return r;
    if (mant > (1ull << 53) || f > 22) {
      r.general = true;
      return r;
    }
    const double v = static_cast<double>(mant) / kPow10[f];
    std::uint64_t vb;
    std::memcpy(&vb, &v, 8);
    if ((vb & 0x1FFFFFFF) == 0x10000000) return r;  // rounding twice could go wrong
    const double x = static_cast<double>(static_cast<float>(v));
    r.value = negative ? -x : x;
    r.ok = true;
    return r;
  }
  const int q = e10 - f;
  if (mant == 0) {
    r.value = negative ? -0.0 : 0.0;
    r.ok = true;
    return r;
  }
  if (mant <= (1ull << 53) && q >= -22 && q <= 22) {
    // Both operands exact: one correctly rounded operation.
    const double d = static_cast<double>(mant);
    const double v = q < 0 ? d / kPow10[-q] : d * kPow10[q];
    r.value = negative ? -v : v;
    r.ok = true;
    return r;
  }
  if (q >= kPow5Min && q <= kPow5Max && multiplyByPow10(mant, q, negative, &r.value)) {
    r.ok = true;
    return r;
  }
  r.general = true;
  return r;
}

}  // namespace pellam::json
