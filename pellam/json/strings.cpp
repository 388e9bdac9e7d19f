#include "pellam/json/strings.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/utf8.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/escape.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/tables.h"
#include "pellam/json/number_internal.h"

namespace pellam::json {
namespace {

using jsonsimd::kPlain;
using jsonsimd::kPlainHTML;
using jsonsimd::kShortEscape;

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

inline bool plain(unsigned char c, bool html) { return html ? kPlainHTML[c] : kPlain[c]; }

// Writes the escape of one ASCII byte that is not plain; returns its length.
inline std::size_t escapeByte(char* out, unsigned char c) {
  if (char l = static_cast<char>(kShortEscape[c])) {
    out[0] = '\\';
    out[1] = l;
    return 2;
  }
  std::memcpy(out, "\\u00", 4);
  out[4] = kHex[c >> 4];
  out[5] = kHex[c & 15];
  return 6;
}

inline void appendEscapeByte(std::string& buf, unsigned char c) {
  char tmp[6];
  buf.append(tmp, escapeByte(tmp, c));
}

// Whether the 8-byte word holds a byte that is not plain.
inline bool wordNeedsWork(std::uint64_t w, bool html) {
  std::uint64_t bits = jsonsimd::StopBits(w) | (w & 0x8080808080808080ull);
  if (html) {
    auto has = [w](std::uint64_t b) {
      std::uint64_t x = w ^ (b * 0x0101010101010101ull);
      return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    };
    bits |= has('<') | has('>') | has('&');
  }
  return bits != 0;
}

// Continues an ASCII string from index i after the opening quote and a plain prefix; fails
// (restoring base_len) at a byte of 0x80 or above.
bool appendEscaped(std::string& buf, std::string_view s, std::size_t i, bool html,
                   std::size_t base_len) {
  buf.reserve(buf.size() + 6 * (s.size() - i) + 2);
  while (i < s.size()) {
    std::size_t start = i;
    while (i < s.size() && plain(static_cast<unsigned char>(s[i]), html)) ++i;
    buf.append(s.data() + start, i - start);
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      buf.resize(base_len);
      return false;
    }
    appendEscapeByte(buf, c);
    ++i;
  }
  buf.push_back('"');
  return true;
}

// The vector steps of appendStringSlow at position i (64 or more bytes left): simple blocks are
// copied with backslashes inserted; once per call, when the rest is valid UTF-8 without U+2028
// and U+2029, the escape kernel takes as much of it as it can.
void blockSteps(std::string& buf, std::string_view s, std::size_t& i, bool html, bool& tried) {
  const std::size_t n = s.size();
  jsonsimd::QuoteCount q = jsonsimd::QuoteCountBlocks(s, i, html);
  if (q.end > i) {
    const std::size_t at = buf.size();
    buf.resize(at + (q.end - i) + q.count + 136);
    jsonsimd::Positions r = jsonsimd::QuoteBlocks(buf.data(), buf.size(), s, i, at, html);
    buf.resize(r.out);
    i = r.text;
  }
  if (tried || n - i < 64) return;
  tried = true;
  if (!jsonsimd::Kernels().escape || jsonsimd::CheckUTF8(s.substr(i)) != 0) return;
  while (n - i > 31) {
    const std::size_t at = buf.size(), rest = n - i;
    buf.resize(at + rest + rest / 8 + 320);
    jsonsimd::Positions r = jsonsimd::EscapeBlocks(buf.data(), buf.size(), s, i, at, html);
    buf.resize(r.out);
    if (r.text == i) break;
    i = r.text;
  }
}

}  // namespace

bool appendShortString(std::string& buf, std::string_view s, bool html) {
  const std::size_t base_len = buf.size();
  buf.reserve(base_len + s.size() + 34);
  const std::size_t n = s.size();
  static const bool kernel = jsonsimd::Kernels().short_strings;
  if (kernel && n > 0) {
    // The kernel stores whole registers (64 bytes at most) straight after the quote.
    // Text in other scripts is copied as it stands when it is valid UTF-8 without U+2028 and
    // U+2029 (which are escaped).
    bool copied = false;
    bool high = false;
    buf.resize_and_overwrite(base_len + 66, [&](char* p, std::size_t) {
      p[base_len] = '"';
      const int r = jsonsimd::CopyShortTextAVX2(p + base_len + 1, s, html);
      if (r < 0 || (r > 0 && jsonsimd::CheckShortUTF8(s) != 0)) {
        high = r > 0;
        return base_len + 1;
      }
      p[base_len + 1 + n] = '"';
      copied = true;
      return base_len + n + 2;
    });
    if (copied) return true;
    if (high) {
      buf.resize(base_len);
      return false;
    }
  } else {
    buf.push_back('"');
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (wordNeedsWork(jsonsimd::Load64(s.data() + i), html)) {
      return appendEscaped(buf, s, i, html, base_len);
    }
    buf.append(s.data() + i, 8);
  }
  if (i < n) {
    if (n >= 8) {
      if (wordNeedsWork(jsonsimd::Load64(s.data() + n - 8), html)) {
        return appendEscaped(buf, s, i, html, base_len);
      }
      buf.append(s.data() + i, n - i);
    } else {
      for (; i < n; ++i) {
        if (!plain(static_cast<unsigned char>(s[i]), html)) {
          return appendEscaped(buf, s, i, html, base_len);
        }
        buf.push_back(s[i]);
      }
    }
  }
  buf.push_back('"');
  return true;
}

void appendStringSlow(std::string& buf, std::string_view s, bool html) {
  buf.reserve(buf.size() + s.size() + 2);
  buf.push_back('"');
  std::size_t i = 0;
  const std::size_t n = s.size();
  bool tried_blocks = false;
  while (i < n) {
    if (n - i >= 64) blockSteps(buf, s, i, html, tried_blocks);
    std::size_t start = i;
    while (i < n && plain(static_cast<unsigned char>(s[i]), html)) ++i;
    buf.append(s.data() + start, i - start);
    if (i == n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      appendEscapeByte(buf, c);
      ++i;
      continue;
    }
    // A run of non-ASCII characters.
    std::size_t pending = i;
    while (i < n && static_cast<unsigned char>(s[i]) >= 0x80) {
      auto [r, w] = base::utf8::DecodeRune(s.substr(i));
      if (r == base::utf8::kRuneError && w == 1) {
        buf.append(s.data() + pending, i - pending);
        buf.append(kReplacement);
        i += 1;
        pending = i;
      } else if (r == 0x2028 || r == 0x2029) {
        buf.append(s.data() + pending, i - pending);
        buf.append(r == 0x2028 ? "\\u2028" : "\\u2029");
        i += w;
        pending = i;
      } else {
        i += w;
      }
    }
    buf.append(s.data() + pending, i - pending);
  }
  buf.push_back('"');
}

void appendString(std::string& buf, std::string_view s, bool html) {
  if (s.size() < 64 && appendShortString(buf, s, html)) return;
  appendStringSlow(buf, s, html);
}

std::size_t escapeTo(char* out, std::size_t cap, std::size_t pos, std::string_view s, bool html) {
  std::size_t i = 0;
  while (s.size() - i > 31) {
    jsonsimd::Positions r = jsonsimd::EscapeBlocks(out, cap, s, i, pos, html);
    if (r.text == i) break;
    i = r.text;
    pos = r.out;
  }
  for (unsigned char c : s.substr(i)) {
    if (c >= 0x80 || plain(c, html)) {
      out[pos++] = static_cast<char>(c);
    } else {
      pos += escapeByte(out + pos, c);
    }
  }
  return pos;
}

std::int64_t escapedLen(std::string_view s, bool html) {
  if (jsonsimd::Kernels().escape) return jsonsimd::EscapedLen(s, html);
  if (jsonsimd::CheckUTF8(s) != 0) return -1;
  std::int64_t n = 0;
  for (unsigned char c : s) {
    if (c >= 0x80 || plain(c, html)) {
      n += 1;
    } else {
      n += kShortEscape[c] ? 2 : 6;
    }
  }
  return n;
}

bool copyPlain(char* out, std::string_view s, bool html) {
  std::size_t done = jsonsimd::CopyPlainBlocks(out, s, html);
  if (s.size() - done >= 64) return false;
  for (unsigned char c : s.substr(done)) {
    if (!plain(c, html)) return false;
  }
  std::memcpy(out + done, s.data() + done, s.size() - done);
  return true;
}

void appendHTMLEscape(std::string& buf, std::string_view s) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* rep = nullptr;
    std::size_t skip = 1;
    if (c == '<') {
      rep = "\\u003c";
    } else if (c == '>') {
      rep = "\\u003e";
    } else if (c == '&') {
      rep = "\\u0026";
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      rep = static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      skip = 3;
    }
    if (!rep) continue;
    buf.append(s.data() + start, i - start);
    buf.append(rep);
    i += skip - 1;
    start = i + 1;
  }
  buf.append(s.data() + start, s.size() - start);
}

// ---- numbers ----

namespace {

// The eight decimal digits of v < 10^8 as bytes 0 to 9, the first digit in the lowest byte:
// split into halves, quarters and single digits by multiply-and-shift in parallel lanes.
[[gnu::always_inline]] inline std::uint64_t digitBytes8(std::uint32_t v) {
  std::uint64_t y = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t z = ((y * 10486) >> 20) & 0x0000007F0000007Full;  // lane / 100
  y = z | ((y - z * 100) << 16);
  const std::uint64_t w = ((y * 103) >> 10) & 0x000F000F000F000Full;  // lane / 10
  return w | ((y - w * 10) << 8);
}

constexpr std::uint32_t kPow10u[] = {1,      10,      100,      1000,     10000,
                                     100000, 1000000, 10000000, 100000000};

// Writes the n <= 8 decimal digits of v < 10^n at p as one eight-byte store (p has room for it).
inline char* storeDigits(char* p, std::uint32_t v, int n) {
  const std::uint64_t w = (digitBytes8(v) + 0x3030303030303030ull) >> (8 * (8 - n));
  std::memcpy(p, &w, 8);
  return p + n;
}

// The number of decimal digits of 0 < v < 10^8.
inline int digitCount(std::uint32_t v) {
  const int t = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;  // floor(log10) or one less
  return t + (v >= kPow10u[t] ? 1 : 0);
}

// Writes u's digits at p, which has room for 20 bytes, and returns their end: whole numbers
// below 10^16 (all a double holds exactly, and nearly every integer in real text) go through
// the eight-digit words, larger ones through the library.
[[gnu::always_inline]] inline char* writeDigits(char* p, std::uint64_t u) {
  if (u < 10) {
    *p = static_cast<char>('0' + u);
    return p + 1;
  }
  if (u < 100000000) {
    const auto v = static_cast<std::uint32_t>(u);
    return storeDigits(p, v, digitCount(v));
  }
  if (u < 10000000000000000ull) {
    const auto hi = static_cast<std::uint32_t>(u / 100000000);
    p = storeDigits(p, hi, digitCount(hi));
    return storeDigits(p, static_cast<std::uint32_t>(u % 100000000), 8);
  }
  return std::to_chars(p, p + 20, u).ptr;
}

// Writes an integer's digits straight after the buffer's text.
template <typename Int>
void appendDigits(std::string& buf, Int v) {
  const std::size_t n = buf.size();
  buf.resize_and_overwrite(n + 21, [&](char* p, std::size_t) {
    char* q = p + n;
    std::uint64_t u = static_cast<std::uint64_t>(v);
    if constexpr (std::is_signed_v<Int>) {
      if (v < 0) {
        *q++ = '-';
        u = 0 - u;
      }
    }
    return static_cast<std::size_t>(writeDigits(q, u) - p);
  });
}

}  // namespace

void appendInt(std::string& buf, std::int64_t v) { appendDigits(buf, v); }

void appendUint(std::string& buf, std::uint64_t v) { appendDigits(buf, v); }

bool appendShortDecimal(std::string& buf, double x) {
  double mag = std::fabs(x);
  if (!(mag >= 1e-6 && mag < 1e15)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &mag, 8);
  std::int64_t b = static_cast<std::int64_t>(bits >> 52);
  int e = static_cast<int>((b * 78913 - 80727999) >> 18);
  int c = 14 - e;
  auto scale = [](double m, int k) { return k >= 0 ? m * kPow10[k] : m / kPow10[-k]; };
  if (c < -22 || c > 22) return false;
  double d = scale(mag, c);
  if (d >= 1e15) {
    c = 13 - e;
    if (c < -22 || c > 22) return false;
    d = scale(mag, c);
  }
  double md = std::floor(d + 0.5);
  if (!(md >= 1e14 && md < 1e15)) return false;
  auto m = static_cast<std::uint64_t>(md);
  double back = c >= 0 ? md / kPow10[c] : md * kPow10[-c];
  if (back != mag) return false;
  // The 15 digits, eight at a time: the first word holds a leading zero and seven digits.
  const std::uint64_t hi = digitBytes8(static_cast<std::uint32_t>(m / 100000000));
  const std::uint64_t lo = digitBytes8(static_cast<std::uint32_t>(m % 100000000));
  char digits[48] = {};  // room for the 16-byte copies below
  const std::uint64_t hiText = hi + 0x3030303030303030ull, loText = lo + 0x3030303030303030ull;
  std::memcpy(digits, &hiText, 8);
  std::memcpy(digits + 8, &loText, 8);
  // Trailing zero digits are the top zero bytes of the words (the last digit is the top byte).
  const int zeros = lo != 0 ? std::countl_zero(lo) >> 3 : 8 + (std::countl_zero(hi) >> 3);
  const int t = 15 - zeros;
  if (t <= 15 - c) return false;
  const char* d15 = digits + 1;
  const std::size_t at = buf.size();
  buf.resize_and_overwrite(at + 40, [&](char* p, std::size_t) {
    char* o = p + at;
    if (x < 0) *o++ = '-';
    if (c < 15) {
      std::memcpy(o, d15, 16);  // 15 - c digits wanted; the rest is overwritten or cut off
      o += 15 - c;
      *o++ = '.';
      std::memcpy(o, d15 + (15 - c), 16);
      o += t - (15 - c);
    } else {
      std::memcpy(o, "0.0000000", 9);  // "0." and c - 15 zeros (c is at most 22)
      o += 2 + (c - 15);
      std::memcpy(o, d15, 16);
      o += t;
    }
    return static_cast<std::size_t>(o - p);
  });
  return true;
}

namespace {

// Writes the shortest round-tripping digits of a value in [1e-6, 1e21) in plain notation,
// padding with zeros where the digits end before the decimal point. Fixed-notation to_chars
// would print the exact binary value instead (2^63 as 9223372036854775808), which is longer
// than the shortest text whenever the value is an integer past the mantissa's reach.
template <class F>
void appendPlain(std::string& buf, F x) {
  char tmp[48];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::scientific);
  const char* p = tmp;
  if (*p == '-') buf.push_back(*p++);
  // p: d[.ddd]e±XX
  char digits[24];
  int n = 0;
  const char* q = p;
  for (; *q != 'e'; ++q)
    if (*q != '.') digits[n++] = *q;
  int e = 0;
  std::from_chars(q + (q[1] == '+' ? 2 : 1), r.ptr, e);
  if (e >= n - 1) {
    buf.append(digits, static_cast<std::size_t>(n));
    buf.append(static_cast<std::size_t>(e - (n - 1)), '0');
  } else if (e >= 0) {
    buf.append(digits, static_cast<std::size_t>(e + 1));
    buf.push_back('.');
    buf.append(digits + e + 1, static_cast<std::size_t>(n - e - 1));
  } else {
    buf.append("0.");
    buf.append(static_cast<std::size_t>(-e - 1), '0');
    buf.append(digits, static_cast<std::size_t>(n));
  }
}

// Fixed notation's shortest digits of a finite x with 1e-6 <= |x| < 2^53 (or 0), written straight
// after the buffer's text: at most a sign, 16 integer digits, a point and 23 more digits.
void appendFixed(std::string& buf, double x) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  const std::size_t n = buf.size();
  buf.resize_and_overwrite(n + 48, [&](char* p, std::size_t cap) {
    return static_cast<std::size_t>(
        std::to_chars(p + n, p + cap, x, std::chars_format::fixed).ptr - p);
  });
#else
  char tmp[64];
  const auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::fixed);
  buf.append(tmp, r.ptr);
#endif
}

}  // namespace

void appendFloat(std::string& buf, int bits, double x) {
  double mag = std::fabs(x);
  bool exp_form;
  if (bits == 32) {
    auto f = static_cast<float>(mag);
    exp_form = f != 0 && (f < 1e-6f || f >= 1e21f);
  } else {
    exp_form = mag != 0 && (mag < 1e-6 || mag >= 1e21);
  }
  char tmp[64];
  std::to_chars_result r;
  if (!exp_form) {
    if (bits == 64) {
      if (mag < 1e15 && x == std::trunc(x) && !(x == 0 && std::signbit(x))) {
        appendInt(buf, static_cast<std::int64_t>(x));
        return;
      }
      if (appendShortDecimal(buf, x)) return;
      if (mag < 0x1p53) {
        // Below 2^53 every integer is exact, so fixed notation's shortest digits are the ones
        // wanted; past it they would spell out the exact binary value.
        appendFixed(buf, x);
        return;
      }
      appendPlain(buf, x);
    } else {
      auto f = static_cast<float>(x);
      if (std::fabs(f) < 0x1p24f) {
        r = std::to_chars(tmp, tmp + sizeof tmp, f, std::chars_format::fixed);
        buf.append(tmp, r.ptr);
        return;
      }
      appendPlain(buf, f);
    }
    return;
  }
  if (bits == 32) {
    r = std::to_chars(tmp, tmp + sizeof tmp, static_cast<float>(x), std::chars_format::scientific);
  } else {
    r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::scientific);
  }
  std::size_t len = static_cast<std::size_t>(r.ptr - tmp);
  // e-07 becomes e-7.
  if (len >= 4 && tmp[len - 4] == 'e' && tmp[len - 3] == '-' && tmp[len - 2] == '0') {
    tmp[len - 2] = tmp[len - 1];
    --len;
  }
  buf.append(tmp, len);
}

// ---- precomputed member keys ----

void appendPadded(std::string& buf, std::string_view key) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  const std::size_t n = buf.size(), words = (key.size() + 7) / 8 * 8;
  buf.resize_and_overwrite(n + words, [&](char* p, std::size_t) {
    if (words != 0) std::memcpy(p + n, key.data(), words);
    return n + key.size();
  });
#else
  buf.append(key);
#endif
}

// ---- decoding ----

namespace {

// A fixed output area for decoding in place: behaves as the appending end of a string and
// remembers when the text would not fit (replacing invalid UTF-8 can lengthen a text).
class Area {
 public:
  Area(char* p, std::size_t cap) : p_(p), cap_(cap) {}
  char* data() { return p_; }
  std::size_t size() const { return n_; }
  std::size_t capacity() const { return cap_; }
  bool over() const { return over_; }
  void resize(std::size_t n) { n_ = n; }  // callers stay within what was written
  void append(const char* s, std::size_t k) {
    if (over_ || k > cap_ - n_) {
      over_ = true;
      return;
    }
    if (k != 0) std::memcpy(p_ + n_, s, k);
    n_ += k;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void push_back(char c) { append(&c, 1); }

 private:
  char* p_;
  std::size_t cap_;
  std::size_t n_ = 0;
  bool over_ = false;
};

template <typename Out>
void appendRune(Out& out, char32_t r) {
  if constexpr (std::is_same_v<Out, std::string>) {
    base::utf8::AppendRune(out, r);
  } else {
    std::string t;  // at most 4 bytes: no allocation
    base::utf8::AppendRune(t, r);
    out.append(t);
  }
}

template <typename Out>
void validUTF8Into(Out& out, std::string_view b) {
  std::size_t i = 0;
  while (i < b.size()) {
    std::size_t start = i;
    while (i < b.size() && static_cast<unsigned char>(b[i]) < 0x80) ++i;
    out.append(b.data() + start, i - start);
    if (i == b.size()) break;
    auto [r, w] = base::utf8::DecodeRune(b.substr(i));
    if (r == base::utf8::kRuneError && w == 1) {
      out.append(kReplacement);
    } else {
      out.append(b.data() + i, w);
    }
    i += w;
  }
}

inline std::uint32_t hex4(const char* p) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 4) | jsonsimd::kHexDigit[static_cast<unsigned char>(p[k])];
  return v;
}

template <typename Out>
void unquoteScalar(Out& out, std::string_view raw) {
  std::size_t i = 0;
  const std::size_t n = raw.size();
  while (i < n) {
    std::size_t start = i;
    bool high = false;
    while (i < n && raw[i] != '\\') {
      high |= static_cast<unsigned char>(raw[i]) >= 0x80;
      ++i;
    }
    std::string_view run = raw.substr(start, i - start);
    if (high && !base::utf8::Valid(run)) {
      validUTF8Into(out, run);
    } else {
      out.append(run);
    }
    if (i == n) break;
    char l = raw[i + 1];
    if (l != 'u') {
      out.push_back(static_cast<char>(jsonsimd::kUnescapeLetter[static_cast<unsigned char>(l)]));
      i += 2;
      continue;
    }
    std::uint32_t cp = hex4(raw.data() + i + 2);
    i += 6;
    if (cp >= 0xD800 && cp < 0xE000) {
      if (cp < 0xDC00 && i + 6 <= n && raw[i] == '\\' && raw[i + 1] == 'u') {
        std::uint32_t lo = jsonsimd::kHexDigit[static_cast<unsigned char>(raw[i + 2])] < 16
                               ? hex4(raw.data() + i + 2)
                               : 0;
        bool digits = true;
        for (int k = 2; k < 6; ++k) {
          digits &= jsonsimd::kHexDigit[static_cast<unsigned char>(raw[i + k])] < 16;
        }
        if (digits && lo >= 0xDC00 && lo < 0xE000) {
          appendRune(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
          i += 6;
          continue;
        }
      }
      out.append(kReplacement);
      continue;
    }
    appendRune(out, cp);
  }
}

// Decodes the string body with the unescape kernel; false (out unchanged) when the decoded text
// is not valid UTF-8, so that the scalar path can replace the offending bytes. Every raw byte
// gives at most one decoded byte here, so a fixed area of the raw length always suffices.
template <typename Out>
bool unquoteBlocks(Out& out, std::string_view raw) {
  const std::size_t base = out.size(), n = raw.size();
  if constexpr (std::is_same_v<Out, std::string>) {
    out.resize(base + n + 128);  // decoding never lengthens; the kernel stores whole registers
  }
  const std::size_t cap = std::is_same_v<Out, std::string> ? out.size() : out.capacity();
  std::size_t c = 0, o = base;
  bool high = false;
  for (;;) {
    jsonsimd::Unescaped r = jsonsimd::UnescapeBlocks(out.data(), cap, raw, c, o);
    c = r.content;
    o = r.out;
    high |= r.high;
    if (n - c < 34) break;
    // A \u escape left to us (a surrogate, or one near the end of the kernel's window).
    // A high surrogate is decoded together with the escape after it, which may be its partner.
    std::size_t e = c + 6;
    if (raw[c + 1] == 'u' && (hex4(raw.data() + c + 2) & 0xFC00) == 0xD800 && e + 6 <= n &&
        raw[e] == '\\' && raw[e + 1] == 'u') {
      e += 6;
    }
    std::string tmp;
    unquoteScalar(tmp, raw.substr(c, e - c));
    std::memcpy(out.data() + o, tmp.data(), tmp.size());
    o += tmp.size();
    c = e;
  }
  for (int k = 0; k < 3 && c > 0 && (static_cast<unsigned char>(raw[c]) & 0xC0) == 0x80 &&
                  (static_cast<unsigned char>(raw[c - 1]) & 0x80);
       ++k) {
    --c;
    --o;
  }
  out.resize(o);
  unquoteScalar(out, raw.substr(c));
  if (high && (jsonsimd::CheckUTF8(std::string_view(out.data(), out.size()).substr(base)) & 1)) {
    out.resize(base);
    return false;
  }
  return true;
}

}  // namespace

void appendValidUTF8(std::string& out, std::string_view b) { validUTF8Into(out, b); }

void unquote(std::string& out, std::string_view raw) {
  if (raw.size() >= 64 && jsonsimd::Kernels().escape && unquoteBlocks(out, raw)) return;
  unquoteScalar(out, raw);
}

std::size_t unquoteTo(char* out, std::size_t cap, std::string_view raw) {
  if (raw.size() >= 64 && raw.size() <= cap && jsonsimd::Kernels().escape) {
    Area a(out, cap);
    if (unquoteBlocks(a, raw)) return a.over() ? cap + 1 : a.size();
  }
  Area a(out, cap);
  unquoteScalar(a, raw);
  return a.over() ? cap + 1 : a.size();
}

}  // namespace pellam::json
