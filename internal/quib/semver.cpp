#include "internal/quib/semver.h"

namespace dorvel::quib {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A numeric part: 0, or a non-zero digit followed by digits.
bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return s.size() == 1 || s[0] != '0';
}

// Dot-separated non-empty identifiers; numeric ones without leading zeros when strict_numbers.
bool identifiers(std::string_view s, bool strict_numbers) {
  for (;;) {
    std::size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!isIdentChar(c)) return false;
      all_digits = all_digits && isDigit(c);
    }
    if (strict_numbers && all_digits && !numeric(id)) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

bool validSemver(std::string_view v) {
  std::string_view build;
  if (std::size_t plus = v.find('+'); plus != std::string_view::npos) {
    build = v.substr(plus + 1);
    v = v.substr(0, plus);
    if (!identifiers(build, false)) return false;
  }
  if (std::size_t dash = v.find('-'); dash != std::string_view::npos) {
    if (!identifiers(v.substr(dash + 1), true)) return false;
    v = v.substr(0, dash);
  }
  for (int part = 0; part < 3; ++part) {
    std::size_t dot = v.find('.');
    if ((part < 2) != (dot != std::string_view::npos)) return false;
    if (!numeric(v.substr(0, dot))) return false;
    if (dot != std::string_view::npos) v.remove_prefix(dot + 1);
  }
  return true;
}

}  // namespace dorvel::quib
