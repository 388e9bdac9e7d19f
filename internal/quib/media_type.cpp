#include "internal/quib/media_type.h"

#include "base/ascii.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

namespace {

// token characters of RFC 2045: visible US-ASCII except tspecials.
bool isTokenChar(char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  constexpr std::string_view kTspecials = "()<>@,;:\\\"/[]?=";
  return kTspecials.find(c) == std::string_view::npos;
}

std::string_view token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && isTokenChar(s[n])) ++n;
  std::string_view t = s.substr(0, n);
  s.remove_prefix(n);
  return t;
}

void skipLWSP(std::string_view& s) {
  while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
}

// A quoted-string of RFC 822: '"', then qtext or quoted pairs, then '"'.
bool quotedString(std::string_view& s) {
  if (s.empty() || s[0] != '"') return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else if (s[i] == '\r') {
      return false;
    }
  }
  return false;
}

}  // namespace

std::optional<MediaType> parseMediaType(std::string_view s) {
  skipLWSP(s);
  MediaType mt;
  mt.Type = base::ascii::Lower(token(s));
  if (mt.Type.empty() || s.empty() || s[0] != '/') return std::nullopt;
  s.remove_prefix(1);
  mt.Subtype = base::ascii::Lower(token(s));
  if (mt.Subtype.empty()) return std::nullopt;
  // parameter := attribute "=" value, each after a ";".
  for (;;) {
    skipLWSP(s);
    if (s.empty()) return mt;
    if (s[0] != ';') return std::nullopt;
    s.remove_prefix(1);
    skipLWSP(s);
    if (token(s).empty() || s.empty() || s[0] != '=') return std::nullopt;
    s.remove_prefix(1);
    if (!quotedString(s) && token(s).empty()) return std::nullopt;
    mt.HasParams = true;
  }
}

}  // namespace dorvel::quib
