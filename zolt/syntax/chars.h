// Character classes of the lexer: the ASCII class table and the Unicode identifier and space
// tests. The non-ASCII tests are an interim approximation until the shared generated Unicode
// tables are wired in; every caller goes through these functions so the switch is one place.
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

// Unicode ID_Start / ID_Continue for any code point.
bool IsIDStart(char32_t cp);
bool IsIDContinue(char32_t cp);
// General category Zs (space separators).
bool IsSpaceSeparator(char32_t cp);

}  // namespace zolt::syntax
