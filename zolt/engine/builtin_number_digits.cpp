// Decimal digits of doubles for the Number formatters, written into fixed buffers: the 64-bit
// fixed-point path of toFixed, and the standard library's correctly rounded conversions with
// exact ties turned from "to even" to "half up".
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

#include "zolt/engine/builtin_number.h"
#include "zolt/object/bigint_mag.h"

namespace zolt::engine {

namespace {

// 10^0 ... 10^19, every one exact in 64 bits.
constexpr std::array<std::uint64_t, 20> kPow10U64 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (auto& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

// The 53-bit significand of x ≥ 0 (with the hidden bit of normal numbers) and the biased
// exponent (1 for subnormals): x = m × 2^(e − 1075).
std::pair<std::uint64_t, int> significand(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  if (e == 0) return {m, 1};
  return {m | std::uint64_t{1} << 52, e};
}

char* appendU64(char* out, std::uint64_t n) { return std::to_chars(out, out + 20, n).ptr; }

// The digits of a scientific text ("d.ddde+x" or "de-x") and its exponent.
DecimalDigits fromScientific(const char* text, const char* end) {
  DecimalDigits d;
  const char* p = text;
  for (; p < end && *p != 'e'; p++) {
    if (*p != '.') d.digits[d.n++] = *p;
  }
  const char* exp = p + 1;
  if (exp < end && *exp == '+') exp++;
  std::from_chars(exp, end, d.exponent);
  return d;
}

}  // namespace

char* appendFixedExact(char* out, int f, double x) {
  auto [m, e] = significand(x);
  if (f >= 20 || e >= 1075) return nullptr;
  const object::mag::u128 prod =
      static_cast<object::mag::u128>(m) * kPow10U64[static_cast<std::size_t>(f)];
  const auto hi = static_cast<std::uint64_t>(prod >> 64);
  const auto lo = static_cast<std::uint64_t>(prod);
  std::uint64_t n = 0;
  bool roundUp = false;
  if (e <= 947) {
    n = 0;
  } else if (e <= 1010) {
    const int s = 1011 - e;
    n = hi >> s;
    roundUp = ((hi >> (s - 1)) & 1) != 0;
  } else if (e == 1011) {
    n = hi;
    roundUp = (lo >> 63) != 0;
  } else {
    const int t = e - 1011;
    if ((hi >> (64 - t)) != 0) return nullptr;
    n = (hi << t) | (lo >> (64 - t));
    roundUp = ((lo >> (63 - t)) & 1) != 0;
  }
  if (roundUp) {
    if (n == std::numeric_limits<std::uint64_t>::max()) return nullptr;
    n++;
  }
  return appendU64(out, n);
}

// x = m × 2^e with m odd, so x × 10^s is m × 5^s × 2^(e+s) for s ≥ 0 and m × 2^(e+s) / 5^-s
// otherwise. It is an integer plus one half exactly when the power of two is 2^-1 and (s < 0)
// 5^-s divides m; the quotient t is then odd, and the lower integer (t − 1) / 2 is even when
// t ≡ 1 (mod 4), with 5^s ≡ 1 (mod 4) for s ≥ 0.
bool tieRoundsDown(double x, int s) {
  auto [m, e] = significand(x);
  if (m == 0) return false;
  const int tz = std::countr_zero(m);
  m >>= tz;
  e += tz - 1075;
  if (e + s != -1) return false;
  if (s < 0) {
    if (s < -22) return false;  // 5^23 is above every 53-bit m
    std::uint64_t p = 1;
    for (int i = 0; i < -s; i++) p *= 5;
    if (m % p != 0) return false;
    m /= p;
  }
  return (m & 3) == 1;
}

char* fixedText(char* out, int f, double x) {
  const auto r = std::to_chars(out, out + kFixedTextMax, x, std::chars_format::fixed, f);
  if (tieRoundsDown(x, f)) r.ptr[-1]++;  // the last digit is even: no carry
  return r.ptr;
}

DecimalDigits roundedDigits(int p, double x) {
  char buf[kMaxDigits + 16];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, p - 1);
  DecimalDigits d = fromScientific(buf, r.ptr);
  // A tie never carries into a new digit when rounded to even downward, so the exponent read
  // is the one of the unrounded value.
  if (tieRoundsDown(x, p - 1 - d.exponent)) d.digits[d.n - 1]++;
  return d;
}

DecimalDigits shortestDigits(double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return fromScientific(buf, r.ptr);
}

char* appendExponent(char* out, int e) {
  *out++ = 'e';
  if (e >= 0) {
    *out++ = '+';
  } else {
    *out++ = '-';
    e = -e;
  }
  return appendU64(out, static_cast<std::uint64_t>(e));
}

}  // namespace zolt::engine
