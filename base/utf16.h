// UTF-16: surrogate pairs, decoding and encoding, and conversion to and from UTF-8. A lone
// surrogate is invalid and decodes as U+FFFD; invalid UTF-8 bytes convert to U+FFFD each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf16 {

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point of a surrogate pair; callers check the halves first.
constexpr char32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

struct Decoded {
  char32_t rune;
  std::size_t width;  // in code units; 0 only for empty input
};

// Decodes the first code point of s: a pair, a single unit, or {U+FFFD, 1} for a lone surrogate.
Decoded DecodeRune(std::u16string_view s);

// Appends r as one or two code units; surrogates and values above U+10FFFF append U+FFFD.
void AppendRune(std::u16string& out, char32_t r);

// Whether s holds no lone surrogate.
bool Valid(std::u16string_view s);

// The number of code points in s, each lone surrogate counting as one.
std::size_t RuneCount(std::u16string_view s);

// Conversions; invalid input becomes U+FFFD as described above.
std::u16string FromUTF8(std::string_view s);
std::string ToUTF8(std::u16string_view s);

// Text at the Windows API boundary, where wchar_t is a UTF-16 code unit (Windows builds only).
std::wstring ToWide(std::string_view s);
std::string FromWide(std::wstring_view s);

}  // namespace base::utf16
