// Number text conversion and half-precision floats.
#include "zolt/object/number_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "zolt/object/hash.h"
#include "zolt/object/string_internal.h"
#include "zolt/syntax/numbers.h"

namespace zolt::object {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A natural number of arbitrary size in 32-bit limbs, least significant first.
class BigNat {
 public:
  explicit BigNat(std::uint64_t v = 0) {
    while (v != 0) {
      w_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }
  void mulSmall(std::uint32_t m, std::uint32_t add = 0) {
    std::uint64_t carry = add;
    for (std::uint32_t& limb : w_) {
      std::uint64_t t = std::uint64_t{limb} * m + carry;
      limb = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) w_.push_back(static_cast<std::uint32_t>(carry));
  }
  void shl(int bits) {
    if (w_.empty() || bits == 0) return;
    const int limbs = bits / 32, rest = bits % 32;
    if (rest != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : w_) {
        std::uint32_t next = limb >> (32 - rest);
        limb = limb << rest | carry;
        carry = next;
      }
      if (carry != 0) w_.push_back(carry);
    }
    w_.insert(w_.begin(), static_cast<std::size_t>(limbs), 0);
  }
  void add(const BigNat& o) {
    if (w_.size() < o.w_.size()) w_.resize(o.w_.size(), 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < w_.size(); i++) {
      std::uint64_t t = std::uint64_t{w_[i]} + (i < o.w_.size() ? o.w_[i] : 0) + carry;
      w_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
      if (carry == 0 && i >= o.w_.size()) break;
    }
    if (carry != 0) w_.push_back(static_cast<std::uint32_t>(carry));
  }
  // this -= o; requires this >= o.
  void sub(const BigNat& o) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < w_.size(); i++) {
      std::int64_t t = std::int64_t{w_[i]} - (i < o.w_.size() ? o.w_[i] : 0) - borrow;
      borrow = t < 0;
      w_[i] = static_cast<std::uint32_t>(t + (borrow << 32));
      if (borrow == 0 && i >= o.w_.size()) break;
    }
    trim();
  }
  static int cmp(const BigNat& a, const BigNat& b) {
    if (a.w_.size() != b.w_.size()) return a.w_.size() < b.w_.size() ? -1 : 1;
    for (std::size_t i = a.w_.size(); i-- > 0;) {
      if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
    }
    return 0;
  }
  int bitLen() const {
    if (w_.empty()) return 0;
    return static_cast<int>(w_.size() - 1) * 32 + std::bit_width(w_.back());
  }
  bool bit(int i) const {
    return static_cast<std::size_t>(i / 32) < w_.size() && ((w_[i / 32] >> (i % 32)) & 1) != 0;
  }
  // The nearest double, ties to even.
  double toDouble() const {
    const int bits = bitLen();
    if (bits == 0) return 0;
    if (bits > 1024) return kInf;
    const int shift = std::max(bits - 64, 0);
    std::uint64_t top = 0;
    for (int i = bits - 1; i >= shift; i--) top = top << 1 | (bit(i) ? 1 : 0);
    bool sticky = false;
    for (int i = 0; i < shift && !sticky; i++) sticky = bit(i);
    // Round the 64-bit head to 53 bits by hand, so that sticky bits below it count.
    const int headBits = std::bit_width(top);
    const int drop = std::max(headBits - 53, 0);
    std::uint64_t q = top >> drop;
    if (drop > 0) {
      const std::uint64_t rem = top & ((std::uint64_t{1} << drop) - 1);
      const std::uint64_t half = std::uint64_t{1} << (drop - 1);
      if (rem > half || (rem == half && (sticky || (q & 1) != 0))) q++;
    }
    return std::ldexp(static_cast<double>(q), drop + shift);
  }

 private:
  void trim() {
    while (!w_.empty() && w_.back() == 0) w_.pop_back();
  }
  std::vector<std::uint32_t> w_;
};

void powMul(BigNat& x, int radix, int times) {
  for (int i = 0; i < times; i++) x.mulSmall(static_cast<std::uint32_t>(radix));
}

BigNat sum(const BigNat& a, const BigNat& b) {
  BigNat t = a;
  t.add(b);
  return t;
}

// The decimal magnitude of a valid decimal literal's first significant digit plus its exponent;
// tells overflow from underflow when from_chars reports the value out of range.
std::int64_t decimalMagnitude(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
  std::int64_t pos = 0;  // digits before the point, counted from the first significant one
  bool seen = false, point = false;
  std::int64_t leadingFraction = 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; i++) {
    if (t[i] == '.') {
      point = true;
    } else if (t[i] != '0' || seen) {
      seen = true;
      if (!point) pos++;
    } else if (point) {
      leadingFraction++;
    }
  }
  std::int64_t exp = 0;
  if (i < t.size()) {
    std::string_view e = t.substr(i + 1);
    bool neg = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
    for (char c : e) exp = std::min<std::int64_t>(exp * 10 + (c - '0'), 1000000000);
    if (neg) exp = -exp;
  }
  return (pos > 0 ? pos : -leadingFraction) + exp;
}

std::array<std::atomic<String*>, 1152> gIntStrings{};

String* newIntString(int i) {
  char text[8];
  char* end = std::to_chars(text, text + sizeof text, i).ptr;
  std::string_view t(text, static_cast<std::size_t>(end - text));
  String* s = internal::sharedASCII(t, fold32(strHash64(t)));
  s->json = 1;
  s->flags |= flagConst;
  String* expected = nullptr;
  std::atomic<String*>& slot = gIntStrings[static_cast<std::size_t>(i + 128)];
  if (!slot.compare_exchange_strong(expected, s, std::memory_order_acq_rel)) return expected;
  return s;
}

}  // namespace

bool IsJSWhitespace(char16_t u) {
  if (u < 0x80) return (u >= 0x09 && u <= 0x0D) || u == 0x20;
  return u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
         u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

String* TrimJSWhitespace(gc::Heap& heap, String* s) {
  const std::int32_t n = s->Len();
  std::int32_t a = 0, b = n;
  while (a < b && IsJSWhitespace(s->At(a))) a++;
  while (b > a && IsJSWhitespace(s->At(b - 1))) b--;
  return s->Substring(heap, a, b);
}

int digitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 255;
}

bool isStrDecimalLiteral(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++, digits++;
  if (i < t.size() && t[i] == '.') {
    i++;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++, digits++;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    i++;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
    std::size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++, expDigits++;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

double radixToFloat(std::string_view d, int radix) {
  std::size_t skip = 0;
  while (skip + 1 < d.size() && d[skip] == '0') skip++;
  d.remove_prefix(skip);
  if (d.size() > 1024) return kInf;
  if (radix == 10) {
    double v = 0;
    auto r = std::from_chars(d.data(), d.data() + d.size(), v);
    if (r.ptr != d.data() + d.size()) return kNaN;
    if (r.ec == std::errc::result_out_of_range) return kInf;
    return v;
  }
  BigNat x;
  for (char c : d) {
    int v = digitValue(static_cast<unsigned char>(c));
    if (v >= radix) return kNaN;
    x.mulSmall(static_cast<std::uint32_t>(radix), static_cast<std::uint32_t>(v));
  }
  return x.toDouble();
}

double parseRadixInteger(std::string_view d, int radix) {
  if (d.empty()) return kNaN;
  for (char c : d) {
    if (digitValue(static_cast<unsigned char>(c)) >= radix) return kNaN;
  }
  if (d.size() > 13) return radixToFloat(d, radix);
  std::uint64_t v = 0;
  for (char c : d) v = v * radix + digitValue(static_cast<unsigned char>(c));
  return static_cast<double>(v);
}

double parseNumericLiteral(std::string_view t) {
  if (t == "Infinity" || t == "+Infinity") return kInf;
  if (t == "-Infinity") return -kInf;
  if (t.size() > 2 && t[0] == '0') {
    const char p = static_cast<char>(t[1] | 0x20);
    if (p == 'b') return parseRadixInteger(t.substr(2), 2);
    if (p == 'o') return parseRadixInteger(t.substr(2), 8);
    if (p == 'x') return parseRadixInteger(t.substr(2), 16);
  }
  if (!isStrDecimalLiteral(t)) return kNaN;
  const bool neg = t[0] == '-';
  std::string_view body = t[0] == '+' || t[0] == '-' ? t.substr(1) : t;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone: decide between overflow and underflow.
    v = decimalMagnitude(body) > 0 ? kInf : 0.0;
  }
  return neg ? -v : v;
}

double StringToNumber(String* s) {
  FlatView v = s->Flat();
  std::int32_t a = 0, b = v.n;
  while (a < b && IsJSWhitespace(v.at(a))) a++;
  while (b > a && IsJSWhitespace(v.at(b - 1))) b--;
  if (a == b) return 0;
  if (v.ascii()) return parseNumericLiteral(v.ascii_bytes().substr(a, b - a));
  // UTF-16 content whose trimmed text is all ASCII (white space was the only wider part).
  std::string text;
  text.reserve(static_cast<std::size_t>(b - a));
  for (std::int32_t i = a; i < b; i++) {
    if (v.units[i] >= 0x80) return kNaN;
    text.push_back(static_cast<char>(v.units[i]));
  }
  return parseNumericLiteral(text);
}

String* intString(int i) {
  String* s = gIntStrings[static_cast<std::size_t>(i + 128)].load(std::memory_order_acquire);
  return s != nullptr ? s : newIntString(i);
}

String* NumberToString(gc::Heap& heap, double x) {
  if (x >= -128 && x < 1024 && x == std::trunc(x)) return intString(static_cast<int>(x));
  char text[syntax::kNumberTextMax];
  char* end = syntax::FormatNumber(x, text);
  return asciiString(heap, {text, static_cast<std::size_t>(end - text)});
}

RadixDigits shortestRadixDigits(int radix, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const int be = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t f = bits & ((std::uint64_t{1} << 52) - 1);
  int e;
  if (be == 0) {
    e = -1074;
  } else {
    f |= std::uint64_t{1} << 52;
    e = be - 1075;
  }
  BigNat R(f), S(1), Mm(1);
  if (e < 0) {
    S.shl(-e);
  } else {
    R.shl(e);
    Mm.shl(e);
  }
  BigNat Mp = Mm;
  if (f == std::uint64_t{1} << 52 && be > 1) {
    Mp.shl(1);
    R.shl(2);
    S.shl(2);
  } else {
    R.shl(1);
    S.shl(1);
  }
  const bool inclusive = (f & 1) == 0;
  int k = static_cast<int>(std::ceil(std::log(v) / std::log(radix) - 1e-10));
  if (k < 0) {
    powMul(R, radix, -k);
    powMul(Mm, radix, -k);
    powMul(Mp, radix, -k);
  } else {
    powMul(S, radix, k);
  }
  const auto r32 = static_cast<std::uint32_t>(radix);
  for (;;) {
    int c = BigNat::cmp(sum(R, Mp), S);
    if (c > 0 || (inclusive && c == 0)) {
      S.mulSmall(r32);
      k++;
    } else {
      break;
    }
  }
  for (;;) {
    BigNat t = sum(R, Mp);
    t.mulSmall(r32);
    int c = BigNat::cmp(t, S);
    if (c < 0 || (!inclusive && c == 0)) {
      R.mulSmall(r32);
      Mm.mulSmall(r32);
      Mp.mulSmall(r32);
      k--;
    } else {
      break;
    }
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string digits;
  int paritySum = 0;
  bool first = true;
  for (;;) {
    R.mulSmall(r32);
    Mm.mulSmall(r32);
    Mp.mulSmall(r32);
    int q = 0;
    while (BigNat::cmp(R, S) >= 0) {
      R.sub(S);
      q++;
    }
    if (first && q == 0) {
      first = false;
      k--;
      continue;
    }
    first = false;
    const int lc = BigNat::cmp(R, Mm);
    const bool low = lc < 0 || (inclusive && lc == 0);
    const int hc = BigNat::cmp(sum(R, Mp), S);
    const bool high = hc > 0 || (inclusive && hc == 0);
    if (!low && !high) {
      digits.push_back(kDigits[q]);
      paritySum += q;
      continue;
    }
    int last = q;
    if (high && !low) {
      last = q + 1;
    } else if (high && low) {
      BigNat twice = R;
      twice.shl(1);
      const int tc = BigNat::cmp(twice, S);
      // On a tie, round half to even: the parity of the digits so far including q.
      const bool odd = radix % 2 == 0 ? (q & 1) != 0 : ((paritySum + q) & 1) != 0;
      if (tc > 0 || (tc == 0 && odd)) last = q + 1;
    }
    if (last == radix) return {"1", k + 1};
    digits.push_back(kDigits[last]);
    return {digits, k};
  }
}

std::string NumberToStringRadix(int radix, double x) {
  if (x != x) return "NaN";
  if (x == 0) return "0";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  if (radix == 10) return syntax::NumberToHostString(x);
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  const bool neg = x < 0;
  const double ax = std::fabs(x);
  if (ax < 9007199254740992.0 && ax == std::trunc(ax)) {
    auto u = static_cast<std::uint64_t>(ax);
    while (u != 0) {
      out.push_back(kDigits[u % radix]);
      u /= radix;
    }
    if (neg) out.push_back('-');
    std::reverse(out.begin(), out.end());
    return out;
  }
  RadixDigits rd = shortestRadixDigits(radix, ax);
  const int k = static_cast<int>(rd.digits.size());
  const int p = rd.point;
  if (neg) out.push_back('-');
  if (p >= k) {
    out += rd.digits;
    out.append(static_cast<std::size_t>(p - k), '0');
  } else if (p > 0) {
    out.append(rd.digits, 0, static_cast<std::size_t>(p));
    out.push_back('.');
    out.append(rd.digits, static_cast<std::size_t>(p));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-p), '0');
    out += rd.digits;
  }
  return out;
}

namespace {

std::uint64_t roundShift(std::uint64_t v, int shift) {
  const std::uint64_t q = v >> shift;
  const std::uint64_t rem = v & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return rem > half || (rem == half && (q & 1) != 0) ? q + 1 : q;
}

}  // namespace

std::uint16_t float64ToFloat16(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto sign = static_cast<std::uint16_t>((bits >> 48) & 0x8000);
  if (x != x) return sign | 0x7E00;
  if (std::isinf(x)) return sign | 0x7C00;
  const int be = static_cast<int>((bits >> 52) & 0x7FF);
  const double ax = std::fabs(x);
  if (be == 0 || ax < 0x1p-25) return sign;
  const std::uint64_t sig = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
  if (ax < 0x1p-14) return static_cast<std::uint16_t>(sign | roundShift(sig, 1051 - be));
  const std::int64_t r =
      std::int64_t{be - 1009} * 1024 + static_cast<std::int64_t>(roundShift(sig, 42));
  if (r >= 0x7C00) return sign | 0x7C00;
  return static_cast<std::uint16_t>(sign | r);
}

double float16ToFloat64(std::uint16_t h) {
  const int exp = (h >> 10) & 0x1F;
  const int frac = h & 0x3FF;
  const double sign = (h & 0x8000) != 0 ? -1.0 : 1.0;
  if (exp == 31) return frac != 0 ? kNaN : sign * kInf;
  if (exp == 0) return sign * std::ldexp(frac, -24);
  return sign * std::ldexp(frac + 1024, exp - 25);
}

}  // namespace zolt::object
