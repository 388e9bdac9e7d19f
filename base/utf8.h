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

}  // namespace base::utf8
