// JSON string kernels: the word-at-a-time scan for bytes that need escaping, and the escaped
// writers for bytes, UTF-16 units and UTF-8 output.
#include "zolt/engine/json_quote.h"

#include <bit>
#include <cstring>

namespace zolt::engine {

namespace {

constexpr std::uint64_t rep(std::uint8_t b) { return 0x0101010101010101ull * b; }

constexpr char kHex[] = "0123456789abcdef";

// The letter of a byte's short escape, or 0.
constexpr char shortEscape(unsigned char c) {
  switch (c) {
    case 0x08:
      return 'b';
    case 0x09:
      return 't';
    case 0x0A:
      return 'n';
    case 0x0C:
      return 'f';
    case 0x0D:
      return 'r';
    case 0x22:
      return '"';
    case 0x5C:
      return '\\';
    default:
      return 0;
  }
}

inline std::uint64_t load(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The top bit of every byte that needs attention; bytes above the lowest hit may show false
// hits (a borrow), so only the lowest one counts.
inline std::uint64_t attention(std::uint64_t w, std::uint64_t mask) {
  const std::uint64_t below = (w - rep(0x20)) & ~w;
  const std::uint64_t quote = ((w ^ rep(0x22)) - rep(0x01)) & (w ^ rep(0xDD));
  const std::uint64_t slash = ((w ^ rep(0x5C)) - rep(0x01)) & (w ^ rep(0xA3));
  return (below | quote | slash | (mask & w)) & rep(0x80);
}

inline bool needs(unsigned char c, std::uint64_t mask) {
  return c < 0x20 || c == '"' || c == '\\' || (c & static_cast<unsigned char>(mask)) != 0;
}

// Writes the escape of a byte below 0x20, the quote or the backslash.
template <typename Out>
void escapeByte(Out& out, unsigned char c) {
  if (const char e = shortEscape(c)) {
    out.push_back('\\');
    out.push_back(static_cast<typename Out::value_type>(e));
    return;
  }
  const typename Out::value_type esc[6] = {'\\',
                                           'u',
                                           '0',
                                           '0',
                                           static_cast<typename Out::value_type>(kHex[c >> 4]),
                                           static_cast<typename Out::value_type>(kHex[c & 0xF])};
  out.append(esc, 6);
}

template <typename Out>
void escapeUnit(Out& out, char16_t c) {
  const typename Out::value_type esc[6] = {
      '\\',
      'u',
      static_cast<typename Out::value_type>(kHex[(c >> 12) & 0xF]),
      static_cast<typename Out::value_type>(kHex[(c >> 8) & 0xF]),
      static_cast<typename Out::value_type>(kHex[(c >> 4) & 0xF]),
      static_cast<typename Out::value_type>(kHex[c & 0xF])};
  out.append(esc, 6);
}

template <typename Out>
void quoteBytes(Out& out, std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const std::size_t j = jsonScan(s, i, 0);
    if constexpr (sizeof(typename Out::value_type) == 1) {
      out.append(s.data() + i, j - i);
    } else {
      out.append(s.begin() + static_cast<std::ptrdiff_t>(i),
                 s.begin() + static_cast<std::ptrdiff_t>(j));
    }
    if (j == n) break;
    escapeByte(out, static_cast<unsigned char>(s[j]));
    i = j + 1;
  }
}

inline bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::size_t jsonScan(std::string_view s, std::size_t start, std::uint64_t mask) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = start;
  if (n - i > 7) {
    if (const std::uint64_t t = attention(load(p + i), mask)) return i + (std::countr_zero(t) >> 3);
    i += 8;
  }
  while (n - i > 31) {
    const std::uint64_t a = attention(load(p + i), mask);
    const std::uint64_t b = attention(load(p + i + 8), mask);
    const std::uint64_t c = attention(load(p + i + 16), mask);
    const std::uint64_t d = attention(load(p + i + 24), mask);
    if ((a | b | c | d) != 0) {
      if (a) return i + (std::countr_zero(a) >> 3);
      if (b) return i + 8 + (std::countr_zero(b) >> 3);
      if (c) return i + 16 + (std::countr_zero(c) >> 3);
      return i + 24 + (std::countr_zero(d) >> 3);
    }
    i += 32;
  }
  while (n - i > 7) {
    if (const std::uint64_t t = attention(load(p + i), mask)) return i + (std::countr_zero(t) >> 3);
    i += 8;
  }
  for (; i < n; i++) {
    if (needs(static_cast<unsigned char>(p[i]), mask)) return i;
  }
  return n;
}

template <typename Out>
void quoteASCII(Out& out, std::string_view s) {
  quoteBytes(out, s);
}

template <typename Out>
void quoteUTF16(Out& out, std::u16string_view s) {
  const std::size_t n = s.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; i++) {
    const char16_t c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\' && (c & 0xF800) != 0xD800) continue;
    if (isHigh(c) && i + 1 < n && isLow(s[i + 1])) {
      i++;
      continue;
    }
    out.append(s.data() + run, i - run);
    if (c < 0x80) {
      escapeByte(out, static_cast<unsigned char>(c));
    } else {
      escapeUnit(out, c);
    }
    run = i + 1;
  }
  out.append(s.data() + run, n - run);
}

template <typename Out>
void quoteUTF8(Out& out, std::u16string_view s) {
  const std::size_t n = s.size();
  out.reserve(out.size() + n + n / 2 + 1);
  for (std::size_t i = 0; i < n; i++) {
    const char16_t c = s[i];
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') {
        escapeByte(out, static_cast<unsigned char>(c));
      } else {
        out.push_back(static_cast<char>(c));
      }
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (isHigh(c) && i + 1 < n && isLow(s[i + 1])) {
      const char32_t cp =
          0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      const char b[4] = {
          static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
      out.append(b, 4);
      i++;
    } else if ((c & 0xF800) == 0xD800) {
      escapeUnit(out, c);
    } else {
      const char b[3] = {static_cast<char>(0xE0 | (c >> 12)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
      out.append(b, 3);
    }
  }
}

template void quoteASCII(std::string&, std::string_view);
template void quoteASCII(std::u16string&, std::string_view);
template void quoteASCII(TextSink<char>&, std::string_view);
template void quoteASCII(TextSink<char16_t>&, std::string_view);
template void quoteUTF16(std::u16string&, std::u16string_view);
template void quoteUTF16(TextSink<char16_t>&, std::u16string_view);
template void quoteUTF8(std::string&, std::u16string_view);
template void quoteUTF8(TextSink<char>&, std::u16string_view);

std::int64_t jsonQuotedLenUTF16(std::u16string_view s) {
  std::int64_t len = static_cast<std::int64_t>(s.size()) + 2;
  for (std::size_t i = 0; i < s.size(); i++) {
    const char16_t c = s[i];
    if (c < 0x20 || c == '"' || c == '\\') {
      len += shortEscape(static_cast<unsigned char>(c)) != 0 ? 1 : 5;
    } else if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
      i++;
    } else if ((c & 0xF800) == 0xD800) {
      len += 5;
    }
  }
  return len;
}

std::int64_t jsonQuotedLenASCII(std::string_view s) {
  std::int64_t len = static_cast<std::int64_t>(s.size()) + 2;
  for (std::size_t i = jsonScan(s, 0); i < s.size(); i = jsonScan(s, i + 1)) {
    len += shortEscape(static_cast<unsigned char>(s[i])) != 0 ? 1 : 5;
  }
  return len;
}

}  // namespace zolt::engine
