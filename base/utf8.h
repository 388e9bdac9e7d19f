// UTF-8 decoding, encoding and validation with the replacement rules used across the code base:
// an invalid byte decodes as U+FFFD with width 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct Decoded {
  char32_t rune;
  std::size_t width;  // 0 only for empty input
};

// Decodes the first code point of s. Invalid or truncated sequences, surrogates and overlong
// forms yield {kRuneError, 1}; empty input yields {kRuneError, 0}.
Decoded DecodeRune(std::string_view s);

// Appends the UTF-8 form of r; surrogates and values above kMaxRune append U+FFFD.
void AppendRune(std::string& out, char32_t r);

// Whether s is entirely valid UTF-8.
bool Valid(std::string_view s);

// Whether r is a Unicode scalar value (not a surrogate, at most kMaxRune).
constexpr bool ValidRune(char32_t r) { return r <= kMaxRune && (r < 0xD800 || r > 0xDFFF); }

// The number of bytes AppendRune writes for r.
constexpr std::size_t RuneLen(char32_t r) {
  return !ValidRune(r) ? 3 : r < 0x80 ? 1 : r < 0x800 ? 2 : r < 0x10000 ? 3 : 4;
}

// The number of code points in s, each invalid byte counting as one.
std::size_t RuneCount(std::string_view s);

// s with every invalid byte replaced by U+FFFD, as DecodeRune reads it.
std::string ReplaceInvalid(std::string_view s);

}  // namespace base::utf8
