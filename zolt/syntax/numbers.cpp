// Numeric literals of the lexer (decimal, radix, legacy octal and BigInt forms) and the
// number-to-text formatter.
#include "zolt/syntax/numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/utf8.h"
#include "zolt/syntax/chars.h"
#include "zolt/syntax/lexer.h"

namespace zolt::syntax {

namespace {

inline bool isDigit(unsigned char c) { return kCharClass[c] & kCharDigit; }

int radixDigit(unsigned char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  }
  return d < base ? d : -1;
}

int bitLen64(std::uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// The bit length of digits in a power-of-two base (separators skipped, leading zeros ignored).
std::int64_t radixBitLen(std::string_view digits, int bitsPer) {
  std::size_t i = 0;
  while (i < digits.size() && (digits[i] == '0' || digits[i] == '_')) i++;
  if (i == digits.size()) return 0;
  std::int64_t count = 0;
  for (std::size_t j = i; j < digits.size(); j++) count += digits[j] != '_';
  int first = radixDigit(static_cast<unsigned char>(digits[i]), 16);
  return std::int64_t(bitsPer) * (count - 1) + bitLen64(std::uint64_t(first));
}

// The value of words (least significant first) rounded to the nearest double.
double wordsToDouble(const std::vector<std::uint64_t>& w) {
  if (w.empty()) return 0;
  std::int64_t bits = std::int64_t(w.size() - 1) * 64 + bitLen64(w.back());
  if (bits <= 64) return double(w[0]);
  // Take the top 64 bits; any lower bit set makes the last one sticky so that rounding of the
  // 64-bit value to 53 bits rounds the whole number correctly.
  std::int64_t shift = bits - 64;
  auto bitAt = [&](std::int64_t i) -> std::uint64_t { return (w[i / 64] >> (i % 64)) & 1; };
  std::uint64_t top = 0;
  for (std::int64_t i = bits - 1; i >= shift; i--) top = top << 1 | bitAt(i);
  bool sticky = false;
  for (std::int64_t i = 0; i < shift / 64 && !sticky; i++) sticky = w[i] != 0;
  for (std::int64_t i = (shift / 64) * 64; i < shift && !sticky; i++) sticky = bitAt(i);
  if (sticky) top |= 1;
  return std::ldexp(double(top), int(shift));
}

}  // namespace

char* FormatNumber(double x, char* out) {
  auto put = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(x)) return put("NaN");
  if (x == 0) return put("0");
  if (std::isinf(x)) return put(x > 0 ? "Infinity" : "-Infinity");
  constexpr double kTwo53 = 9007199254740992.0;
  if (x > -kTwo53 && x < kTwo53 && x == std::trunc(x)) {
    return std::to_chars(out, out + kNumberTextMax, static_cast<std::int64_t>(x)).ptr;
  }
  char* p = out;
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  // The shortest round-trip digits in exponent form, "d.ddde+XX": the digits without the point
  // and the decimal exponent e of the first digit.
  char sci[kNumberTextMax];
  char* sciEnd = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
  char digits[24];
  int k = 0;
  const char* q = sci;
  for (; q < sciEnd && *q != 'e'; q++) {
    if (*q != '.') digits[k++] = *q;
  }
  bool negExp = q[1] == '-';
  int e = 0;
  std::from_chars(q + 2, sciEnd, e);
  if (negExp) e = -e;
  int n = e + 1;  // position of the decimal point after the first n digits
  if (k <= n && n <= 21) {
    std::memcpy(p, digits, k);
    p += k;
    std::memset(p, '0', n - k);
    return p + (n - k);
  }
  if (0 < n && n <= 21) {
    std::memcpy(p, digits, n);
    p += n;
    *p++ = '.';
    std::memcpy(p, digits + n, k - n);
    return p + (k - n);
  }
  if (-6 < n && n <= 0) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', -n);
    p += -n;
    std::memcpy(p, digits, k);
    return p + k;
  }
  *p++ = digits[0];
  if (k > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, k - 1);
    p += k - 1;
  }
  *p++ = 'e';
  *p++ = e >= 0 ? '+' : '-';
  return std::to_chars(p, out + kNumberTextMax, e >= 0 ? e : -e).ptr;
}

void AppendNumber(std::string& buf, double x) {
  char text[kNumberTextMax];
  buf.append(text, FormatNumber(x, text));
}

std::string NumberToHostString(double x) {
  char text[kNumberTextMax];
  return std::string(text, FormatNumber(x, text));
}

std::vector<std::uint64_t> PackRadixDigits(std::string_view digits, int bitsPer,
                                           std::int64_t bitLen) {
  std::vector<std::uint64_t> words(std::size_t((bitLen + 63) / 64) + 1, 0);
  std::int64_t k = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '_') continue;
    std::uint64_t d = std::uint64_t(radixDigit(static_cast<unsigned char>(digits[i]), 16));
    std::int64_t off = k * bitsPer;
    std::size_t wi = std::size_t(off / 64);
    int bi = int(off % 64);
    if (wi < words.size()) words[wi] |= d << bi;
    if (bi + bitsPer > 64 && wi + 1 < words.size()) words[wi + 1] |= d >> (64 - bi);
    k++;
  }
  while (!words.empty() && words.back() == 0) words.pop_back();
  return words;
}

std::int64_t DecimalBitLen(std::string_view digits) {
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == '0') i++;
  digits.remove_prefix(i);
  if (digits.empty()) return 0;
  if (digits.size() <= 19) {
    std::uint64_t v = 0;
    for (char c : digits) v = v * 10 + std::uint64_t(c - '0');
    return bitLen64(v);
  }
  long double lead = 0;
  for (std::size_t j = 0; j < 19; j++) lead = lead * 10 + (digits[j] - '0');
  long double lg = std::log2(lead) + (long double)(digits.size() - 19) * std::log2(10.0L);
  return std::int64_t(std::floor(lg)) + 1;
}

std::int64_t Lexer::scanDigits(std::int64_t p, bool& sep) {
  bool any = false;
  for (;;) {
    unsigned char c = at(p);
    if (p < len && isDigit(c)) {
      p++;
      any = true;
      continue;
    }
    if (c == '_' && p < len) {
      if (!any) fail(p, "Numeric separators are not allowed here.");
      if (at(p + 1) == '_' && p + 1 < len)
        fail(p, "Only one underscore is allowed as numeric separator");
      if (p + 1 >= len || !isDigit(at(p + 1))) {
        fail(p, "Numeric separators are not allowed at the end of numeric literals");
      }
      sep = true;
      p++;
      continue;
    }
    return p;
  }
}

std::int64_t Lexer::scanFractionExponent(std::int64_t p, bool& sep, bool& frac) {
  if (p < len && at(p) == '.') {
    p++;
    frac = true;
    if (p < len && at(p) == '_') fail(p, "Numeric separators are not allowed here.");
    if (p < len && isDigit(at(p))) p = scanDigits(p, sep);
  }
  if (p < len && (at(p) == 'e' || at(p) == 'E')) {
    frac = true;
    p++;
    if (p < len && (at(p) == '+' || at(p) == '-')) p++;
    if (p >= len || !isDigit(at(p))) fail(start, "Invalid or unexpected token");
    p = scanDigits(p, sep);
  }
  return p;
}

void Lexer::checkAfterNumber(std::int64_t p) {
  if (p >= len) return;
  unsigned char c = at(p);
  bool ident = (kCharClass[c] & kCharIDStart) || c == '\\';
  if (c >= 0x80) {
    auto d = base::utf8::DecodeRune(std::string_view(src + p, std::size_t(len - p)));
    ident = IsIDStart(d.rune);
  }
  if (ident) fail(p, "Identifier directly after number");
}

void Lexer::finishDecimal(std::int64_t p, bool sep) {
  std::string_view text(src + start, std::size_t(p - start));
  std::string& b = ctx->buf;
  if (sep) {
    b.clear();
    for (char ch : text) {
      if (ch != '_') b.push_back(ch);
    }
    text = b;
  }
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal exponent of the first
    // significant digit.
    std::int64_t exp = 0;
    std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::int64_t x = 0;
      bool neg = text[e + 1] == '-';
      for (std::size_t i = e + 1; i < text.size(); i++) {
        if (isDigit(text[i]) && x < 100000000) x = x * 10 + (text[i] - '0');
      }
      exp = neg ? -x : x;
    }
    std::string_view mant = text.substr(0, e);
    std::size_t dot = mant.find('.');
    std::size_t first = mant.find_first_of("123456789");
    if (dot == std::string_view::npos) dot = mant.size();
    std::int64_t mag = first == std::string_view::npos ? -1000000
                       : first < dot                   ? std::int64_t(dot - first - 1)
                                                       : -std::int64_t(first - dot);
    v = mag + exp >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    fail(start, "Invalid or unexpected token");
  }
  num = v;
  tok = Token::Number;
  pos = p;
  checkAfterNumber(p);
}

void Lexer::scanNumber() {
  std::int64_t s = start;
  if (at(s) == '0') {
    unsigned char c1 = at(s + 1);
    if (s + 1 < len) {
      if (c1 == 'b' || c1 == 'B') return scanRadix(s + 2, 2);
      if (c1 == 'o' || c1 == 'O') return scanRadix(s + 2, 8);
      if (c1 == 'x' || c1 == 'X') return scanRadix(s + 2, 16);
      if (isDigit(c1)) return scanLegacyNumber();
      if (c1 == '_') fail(s + 1, "Numeric separator can not be used after leading 0.");
    }
  }
  bool sep = false, frac = false;
  std::int64_t p = s;
  if (at(s) != '.') p = scanDigits(p, sep);
  p = scanFractionExponent(p, sep, frac);
  if (p < len && at(p) == 'n') {
    if (frac) fail(s, "Invalid BigInt literal");
    std::string& b = ctx->buf;
    b.clear();
    for (std::int64_t i = s; i < p; i++) {
      if (src[i] == '_' || (b.empty() && src[i] == '0')) continue;
      b.push_back(src[i]);
    }
    if (b.empty()) b = "0";
    if (b.size() >= 315654 || (b.size() == 315653 && DecimalBitLen(b) > kMaxBigIntBits)) {
      fail(s, "Maximum BigInt size exceeded");
    }
    val = std::string_view(src + s, std::size_t(p - s)) == b ? std::string_view(src + s, b.size())
                                                             : keep(b);
    tok = Token::BigInt;
    pos = p + 1;
    checkAfterNumber(pos);
    return;
  }
  finishDecimal(p, sep);
}

void Lexer::scanRadix(std::int64_t digits, int base) {
  std::int64_t s = start;
  int bitsPer = base == 2 ? 1 : base == 8 ? 3 : 4;
  std::uint64_t v = 0;
  bool overflow = false;
  std::int64_t count = 0;
  std::int64_t p = digits;
  for (;;) {
    if (p >= len) break;
    unsigned char c = at(p);
    int d = radixDigit(c, base);
    if (d >= 0) {
      if (!overflow) {
        if (v > (std::numeric_limits<std::uint64_t>::max() >> bitsPer)) {
          overflow = true;
        } else {
          v = v << bitsPer | std::uint64_t(d);
        }
      }
      count++;
      p++;
      continue;
    }
    if (c == '_') {
      if (count == 0 || p + 1 >= len || radixDigit(at(p + 1), base) < 0) {
        fail(p, "Numeric separators are not allowed here.");
      }
      p++;
      continue;
    }
    break;
  }
  if (count == 0) fail(s, "Invalid or unexpected token");
  if (p < len && isDigit(at(p))) fail(s, "Invalid or unexpected token");
  std::string_view text(src + digits, std::size_t(p - digits));
  if (p < len && at(p) == 'n') {
    std::string& b = ctx->buf;
    if (!overflow) {
      b = std::to_string(v);
    } else {
      std::int64_t bits = radixBitLen(text, bitsPer);
      if (bits > kMaxBigIntBits) fail(s, "Maximum BigInt size exceeded");
      b = "0x";
      if (base == 16) {
        std::size_t i = 0;
        while (i < text.size() && (text[i] == '0' || text[i] == '_')) i++;
        for (; i < text.size(); i++) {
          char ch = text[i];
          if (ch == '_') continue;
          b.push_back(ch >= 'A' && ch <= 'F' ? char(ch - 'A' + 'a') : ch);
        }
      } else {
        auto words = PackRadixDigits(text, bitsPer, bits);
        static constexpr char kHex[] = "0123456789abcdef";
        bool started = false;
        for (std::size_t wi = words.size(); wi-- > 0;) {
          for (int sh = 60; sh >= 0; sh -= 4) {
            int nib = int((words[wi] >> sh) & 15);
            if (!started && nib == 0) continue;
            started = true;
            b.push_back(kHex[nib]);
          }
        }
      }
    }
    val = keep(b);
    tok = Token::BigInt;
    pos = p + 1;
    checkAfterNumber(pos);
    return;
  }
  if (!overflow) {
    num = double(v);
  } else {
    std::int64_t bits = radixBitLen(text, bitsPer);
    num = bits > 1024 ? std::numeric_limits<double>::infinity()
                      : wordsToDouble(PackRadixDigits(text, bitsPer, bits));
  }
  tok = Token::Number;
  pos = p;
  checkAfterNumber(p);
}

void Lexer::scanLegacyNumber() {
  std::int64_t s = start;
  std::int64_t p = s + 1;
  bool octal = true;
  while (p < len && (isDigit(at(p)) || at(p) == '_')) {
    if (at(p) == '_') fail(p, "Numeric separator can not be used after leading 0.");
    if (at(p) > '7') octal = false;
    p++;
  }
  if (octal) {
    noteLegacy(kLegacyOctalLiteral, s);
    std::string_view text(src + s + 1, std::size_t(p - s - 1));
    std::int64_t bits = radixBitLen(text, 3);
    if (bits <= 53) {
      std::uint64_t v = 0;
      for (char ch : text) v = v * 8 + std::uint64_t(ch - '0');
      num = double(v);
    } else {
      num = bits > 1024 ? std::numeric_limits<double>::infinity()
                        : wordsToDouble(PackRadixDigits(text, 3, bits));
    }
    if (p < len && at(p) == 'n') fail(s, "Invalid BigInt literal");
    tok = Token::Number;
    pos = p;
    checkAfterNumber(p);
    return;
  }
  noteLegacy(kLegacyLeadingZero, s);
  bool sep = false, frac = false;
  p = scanFractionExponent(p, sep, frac);
  if (p < len && at(p) == 'n') fail(s, "Invalid BigInt literal");
  finishDecimal(p, sep);
}

}  // namespace zolt::syntax
