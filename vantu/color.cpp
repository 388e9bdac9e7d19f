// Colour texts accepted by windows, menus and themes: #rgb, #rgba, #rrggbb, #rrggbbaa,
// rgb()/rgba() with numbers or percentages, "transparent", and light-dark(light, dark).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "base/errorf.h"
#include "vantu/app_internal.h"

namespace vantu {

namespace {

constexpr std::string_view kSpace = " \t\n\r\f\v";

std::string_view trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

std::string lowerTrim(std::string_view s) {
  std::string out(trim(s));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

base::Error invalidColor(std::string_view text) {
  return base::Errorf("vantu: invalid color %q", std::string(text));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

base::Result<std::uint8_t> colorComponent(std::string_view text, bool is_alpha) {
  bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || std::isnan(v)) {
    return std::unexpected(base::Errorf("vantu: invalid color component %q", std::string(text)));
  }
  if (percent) {
    v = v / 100 * 255;
  } else if (is_alpha) {
    v *= 255;
  }
  v = std::clamp(v, 0.0, 255.0);
  return static_cast<std::uint8_t>(std::round(v));
}

base::Result<Color> parseColor(std::string_view text) {
  std::string s = lowerTrim(text);
  if (s == "transparent") return Color{};
  if (s.starts_with('#')) {
    std::string digits = s.substr(1);
    if (digits.size() == 3 || digits.size() == 4) {
      std::string twice;
      for (char c : digits) twice.append(2, c);
      digits = twice;
    }
    if (digits.size() == 6) digits += "ff";
    if (digits.size() != 8) return std::unexpected(invalidColor(s));
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
      int hi = hexDigit(digits[2 * i]), lo = hexDigit(digits[2 * i + 1]);
      if (hi < 0 || lo < 0) return std::unexpected(invalidColor(s));
      b[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Color{b[0], b[1], b[2], b[3]};
  }
  if (s.starts_with("rgb")) {
    std::size_t open = s.find('('), close = s.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      return std::unexpected(invalidColor(s));
    }
    std::string_view inside = std::string_view(s).substr(open + 1, close - open - 1);
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < inside.size()) {
      std::size_t b = inside.find_first_not_of(", /", i);
      if (b == std::string_view::npos) break;
      std::size_t e = inside.find_first_of(", /", b);
      if (e == std::string_view::npos) e = inside.size();
      parts.push_back(inside.substr(b, e - b));
      i = e;
    }
    if (parts.size() != 3 && parts.size() != 4) return std::unexpected(invalidColor(s));
    std::uint8_t c[4] = {0, 0, 0, 255};
    for (std::size_t k = 0; k < parts.size(); ++k) {
      auto v = colorComponent(parts[k], k == 3);
      if (!v) return std::unexpected(invalidColor(s));
      c[k] = *v;
    }
    return Color{c[0], c[1], c[2], c[3]};
  }
  return std::unexpected(invalidColor(s));
}

base::Result<std::pair<Color, Color>> parseBackground(std::string_view text) {
  std::string s = lowerTrim(text);
  constexpr std::string_view kOpen = "light-dark(";
  if (!s.starts_with(kOpen)) {
    auto c = parseColor(s);
    if (!c) return std::unexpected(c.error());
    return std::pair{*c, *c};
  }
  if (!s.ends_with(')')) return std::unexpected(invalidColor(text));
  std::string_view inside = std::string_view(s).substr(kOpen.size());
  inside.remove_suffix(1);
  int depth = 0;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    char ch = inside[i];
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (ch != ',' || depth != 0) continue;
    auto light = parseColor(inside.substr(0, i));
    auto dark = parseColor(inside.substr(i + 1));
    if (light && dark) return std::pair{*light, *dark};
  }
  return std::unexpected(invalidColor(text));
}

}  // namespace vantu
