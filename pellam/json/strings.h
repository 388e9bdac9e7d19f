// The JSON string rules as the encoder and the decoder apply them: escaping and quoting,
// unescaping with replacement of invalid UTF-8, HTML escaping of JSON text, and the decimal text
// of floating-point numbers. Internal to the json package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pellam::json {

// Member keys precomputed by the encode plans: each key's storage is followed by at least 24
// readable bytes (the plans store 24 zero bytes after every key), so keys can be copied in whole
// 8-byte words. appendKeyBytes copies a key of up to 24 bytes as three words when the buffer has
// 24 bytes of room, else it takes appendPadded, which makes room for the key rounded up to whole
// words and copies those (the last one may read up to 7 bytes of the padding). Either way the
// buffer's length grows by the key's length only; the bytes past it are spare capacity.
void appendPadded(std::string& buf, std::string_view key);

inline void appendKeyBytes(std::string& buf, std::string_view key) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  const std::size_t n = buf.size();
  if (key.size() <= 24 && buf.capacity() - n >= 24) {
    buf.resize_and_overwrite(n + 24, [&](char* p, std::size_t) {
      std::memcpy(p + n, key.data(), 24);
      return n + key.size();
    });
    return;
  }
#endif
  appendPadded(buf, key);
}

// Appends s as a quoted, escaped JSON string.
void appendString(std::string& buf, std::string_view s, bool html);
// As appendString for plain ASCII texts; false (buffer unchanged) when s holds a byte of 0x80
// or above.
bool appendShortString(std::string& buf, std::string_view s, bool html);
// Handles every text: invalid UTF-8 becomes U+FFFD, U+2028/U+2029 are escaped.
void appendStringSlow(std::string& buf, std::string_view s, bool html);
// Writes the escaped form of s (no quotes) at out + pos; s must be valid UTF-8 without
// U+2028/U+2029. cap is the size of the area at out: the vector kernels store whole registers
// and need room beyond the escaped text. Returns the position after the last byte written.
std::size_t escapeTo(char* out, std::size_t cap, std::size_t pos, std::string_view s, bool html);
// The exact escaped length of s without quotes, or -1 when s must take appendStringSlow.
std::int64_t escapedLen(std::string_view s, bool html);
// Copies s to out when every byte is plain; false otherwise.
bool copyPlain(char* out, std::string_view s, bool html);
// Appends JSON text with <, >, &, U+2028 and U+2029 written as \u escapes.
void appendHTMLEscape(std::string& buf, std::string_view json);

// Appends n (at most 8) bytes of text, and c one byte, without a call into the string library
// unless the buffer grows (the hot paths of the encoder write many such small pieces).
inline void appendSmall(std::string& buf, const char* text, std::size_t n) {
  const std::size_t at = buf.size();
  buf.resize_and_overwrite(at + n, [&](char* p, std::size_t) {
    for (std::size_t k = 0; k < n; ++k) p[at + k] = text[k];
    return at + n;
  });
}
inline void appendByte(std::string& buf, char c) {
  const std::size_t at = buf.size();
  buf.resize_and_overwrite(at + 1, [&](char* p, std::size_t) {
    p[at] = c;
    return at + 1;
  });
}

// The decimal text of a finite float of 32 or 64 bits.
void appendFloat(std::string& buf, int bits, double x);
// Fixed notation with at most 15 significant digits when that reads back exactly.
bool appendShortDecimal(std::string& buf, double x);
void appendInt(std::string& buf, std::int64_t v);
void appendUint(std::string& buf, std::uint64_t v);

// Appends the decoded text of a well-formed string body.
void unquote(std::string& out, std::string_view raw);
// Writes the decoded text of a well-formed string body to out, which has room for cap bytes (the
// vector kernels stay within it). Returns the text's length, or cap + 1 when it does not fit:
// escapes only shorten a text, but replacing invalid UTF-8 lengthens it.
std::size_t unquoteTo(char* out, std::size_t cap, std::string_view raw);
// Appends b with each byte that does not begin a valid UTF-8 sequence replaced by U+FFFD.
void appendValidUTF8(std::string& out, std::string_view b);

}  // namespace pellam::json
