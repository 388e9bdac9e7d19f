#include "internal/quib/text.h"

#include "base/utf8.h"

namespace dorvel::quib {

bool isSpace(char32_t r) {
  switch (r) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// Width of the white-space character starting at s[i], or 0 when none starts there.
std::size_t spaceAt(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return isSpace(c) ? 1 : 0;
  auto d = base::utf8::DecodeRune(s.substr(i));
  return (d.width > 1 && isSpace(d.rune)) ? d.width : 0;
}

// Width of the white-space character ending just before s[end], or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
  unsigned char c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) return isSpace(c) ? 1 : 0;
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto d = base::utf8::DecodeRune(s.substr(start, end - start));
  return (d.width == end - start && isSpace(d.rune)) ? d.width : 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e) {
    std::size_t w = spaceAt(s, b);
    if (w == 0) break;
    b += w;
  }
  while (e > b) {
    std::size_t w = spaceBefore(s, e);
    if (w == 0) break;
    e -= w;
  }
  return s.substr(b, e - b);
}

std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0, start = 0;
  bool in_field = false;
  while (i < s.size()) {
    std::size_t w = spaceAt(s, i);
    if (w > 0) {
      if (in_field) out.emplace_back(s.substr(start, i - start));
      in_field = false;
      i += w;
      continue;
    }
    if (!in_field) {
      start = i;
      in_field = true;
    }
    ++i;
  }
  if (in_field) out.emplace_back(s.substr(start));
  return out;
}

}  // namespace dorvel::quib
