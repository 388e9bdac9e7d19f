// Lookup tables of the JSON string rules, computed at compile time and read-only.
#pragma once

#include <array>
#include <cstdint>

namespace pellam::jsonsimd {

namespace detail {

constexpr std::array<std::uint8_t, 256> makeHexDigit() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = 0xFF;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(i);
  for (int i = 0; i < 6; ++i) {
    t['a' + i] = static_cast<std::uint8_t>(10 + i);
    t['A' + i] = static_cast<std::uint8_t>(10 + i);
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> makeUnescapeLetter() {
  std::array<std::uint8_t, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = 0x08;
  t['f'] = 0x0C;
  t['n'] = 0x0A;
  t['r'] = 0x0D;
  t['t'] = 0x09;
  return t;
}

constexpr std::array<std::uint8_t, 256> makeShortEscape() {
  std::array<std::uint8_t, 256> t{};
  t[0x08] = 'b';
  t[0x09] = 't';
  t[0x0A] = 'n';
  t[0x0C] = 'f';
  t[0x0D] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}

// Bytes that a JSON string may hold unescaped: 0x20 to 0x7F except the quotation mark and the
// backslash (and, for the HTML form, <, > and &).
constexpr std::array<bool, 256> makePlain(bool html) {
  std::array<bool, 256> t{};
  for (int i = 0x20; i < 0x80; ++i) t[i] = i != '"' && i != '\\';
  if (html) t['<'] = t['>'] = t['&'] = false;
  return t;
}

// Token terminators after a number or literal.
constexpr std::array<bool, 256> makeTerminator() {
  std::array<bool, 256> t{};
  for (char c : {'\t', '\n', '\r', ' ', '"', ',', ':', '[', ']', '{', '}'}) {
    t[static_cast<unsigned char>(c)] = true;
  }
  return t;
}

}  // namespace detail

inline constexpr auto kHexDigit = detail::makeHexDigit();
inline constexpr auto kUnescapeLetter = detail::makeUnescapeLetter();
inline constexpr auto kShortEscape = detail::makeShortEscape();
inline constexpr auto kPlain = detail::makePlain(false);
inline constexpr auto kPlainHTML = detail::makePlain(true);
inline constexpr auto kTerminator = detail::makeTerminator();

inline constexpr bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace pellam::jsonsimd
