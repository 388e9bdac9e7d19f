#include "base/utf16.h"

#include "base/utf8.h"

namespace base::utf16 {

Decoded DecodeRune(std::u16string_view s) {
  if (s.empty()) return {utf8::kRuneError, 0};
  char16_t c = s[0];
  if (!IsSurrogate(c)) return {c, 1};
  if (IsHighSurrogate(c) && s.size() > 1 && IsLowSurrogate(s[1])) {
    return {CombineSurrogates(c, s[1]), 2};
  }
  return {utf8::kRuneError, 1};
}

void AppendRune(std::u16string& out, char32_t r) {
  if (!utf8::ValidRune(r)) r = utf8::kRuneError;
  if (r < 0x10000) {
    out.push_back(char16_t(r));
  } else {
    r -= 0x10000;
    out.push_back(char16_t(0xD800 + (r >> 10)));
    out.push_back(char16_t(0xDC00 + (r & 0x3FF)));
  }
}

bool Valid(std::u16string_view s) {
  while (!s.empty()) {
    auto d = DecodeRune(s);
    if (d.width == 1 && IsSurrogate(s[0])) return false;
    s.remove_prefix(d.width);
  }
  return true;
}

std::size_t RuneCount(std::u16string_view s) {
  std::size_t n = 0;
  for (; !s.empty(); ++n) s.remove_prefix(DecodeRune(s).width);
  return n;
}

std::u16string FromUTF8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto d = utf8::DecodeRune(s);
    AppendRune(out, d.rune);
    s.remove_prefix(d.width);
  }
  return out;
}

std::string ToUTF8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3 / 2);
  while (!s.empty()) {
    auto d = DecodeRune(s);
    utf8::AppendRune(out, d.rune);
    s.remove_prefix(d.width);
  }
  return out;
}

}  // namespace base::utf16
