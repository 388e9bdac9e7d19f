// Character classes of the lexer: the ASCII class table and the Unicode identifier and space
// tests. ASCII is answered from the class table; every other code point from the generated
// Unicode tables of base/unicode.h.
#pragma once

#include <array>
#include <cstdint>

namespace zolt::syntax {

enum : std::uint8_t {
  kCharIDStart = 1,     // may start an identifier
  kCharIDContinue = 2,  // may continue an identifier
  kCharDigit = 4,       // decimal digit
};

namespace internal {
constexpr std::array<std::uint8_t, 256> makeCharClass() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; c++) t[c] = kCharIDStart | kCharIDContinue;
  for (int c = 'A'; c <= 'Z'; c++) t[c] = kCharIDStart | kCharIDContinue;
  t['$'] = t['_'] = kCharIDStart | kCharIDContinue;
  for (int c = '0'; c <= '9'; c++) t[c] = kCharIDContinue | kCharDigit;
  return t;
}
}  // namespace internal

// Class bits of each byte; bytes >= 0x80 have none.
inline constexpr std::array<std::uint8_t, 256> kCharClass = internal::makeCharClass();

// Unicode ID_Start / ID_Continue for any code point (plus '$' and '_' in ASCII).
bool IsIDStart(char32_t cp);
bool IsIDContinue(char32_t cp);
// General category Zs (space separators).
bool IsSpaceSeparator(char32_t cp);

}  // namespace zolt::syntax
