// Whether selected text fits a selection action: length bounds, the kind of text, the pattern.
#include <boost/url/parse.hpp>

#include "base/ascii.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "internal/quib/actions.h"
#include "internal/quib/mail_address.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

using base::ascii::EqualFold;

namespace {

bool hasSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, w] = base::utf8::DecodeRune(s);
    if (isSpace(r)) return true;
    s.remove_prefix(w);
  }
  return false;
}

bool isWord(std::string_view s) {
  bool letterOrDigit = false;
  while (!s.empty()) {
    auto [r, w] = base::utf8::DecodeRune(s);
    if (isSpace(r)) return false;
    // An invalid byte decodes to U+FFFD, which is neither.
    letterOrDigit = letterOrDigit || base::unicode::IsLetter(r) || base::unicode::IsDigit(r);
    s.remove_prefix(w);
  }
  return letterOrDigit;
}

bool isURL(std::string_view s) {
  if (hasSpace(s)) return false;
  auto u = boost::urls::parse_uri(boost::core::string_view(s.data(), s.size()));
  if (!u) return false;
  std::string_view scheme(u->scheme().data(), u->scheme().size());
  bool hasHost = !u->encoded_host().empty();
  if (EqualFold(scheme, "http") || EqualFold(scheme, "https")) return hasHost;
  // The opaque part: what follows "scheme:" when it does not begin with "/".
  std::string_view rest = s.substr(scheme.size() + 1);
  return hasHost || (!rest.empty() && rest[0] != '/');
}

bool isEmail(std::string_view s) {
  if (hasSpace(s) || s.find_first_of("<>,") != std::string_view::npos) return false;
  if (!isAddrSpec(s)) return false;
  std::size_t at = s.rfind('@');
  return at != 0 && s.substr(at + 1).find('.') != std::string_view::npos;
}

bool looksLikeCode(std::string_view s) {
  if (s.find_first_of("{}[]();=<>`") != std::string_view::npos) return true;
  for (std::string_view seq : {"=>", "::", "->", "//"}) {
    if (s.find(seq) != std::string_view::npos) return true;
  }
  // An indented line after the first.
  for (std::size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', nl + 1)) {
    std::string_view line = s.substr(nl + 1);
    if (line.starts_with("  ") || line.starts_with('\t')) return true;
  }
  return false;
}

bool kindMatches(const SelectionActionMatch& kind, std::string_view s) {
  if (kind.empty() || kind == "any") return true;
  if (kind == "word") return isWord(s);
  if (kind == "url") return isURL(s);
  if (kind == "email") return isEmail(s);
  if (kind == "code") return looksLikeCode(s);
  return false;
}

}  // namespace

bool SelectionAction::Matches(std::string_view selected) const {
  std::string_view s = trimSpace(selected);
  if (s.empty()) return false;
  const std::size_t count = base::utf8::RuneCount(s);
  const auto lo = static_cast<std::size_t>(MinLength > 0 ? MinLength : 1);
  const auto hi = static_cast<std::size_t>(MaxLength > 0 ? MaxLength : 4000);
  if (count < lo || count > hi) return false;
  if (!kindMatches(Match, s)) return false;
  if (Pattern.empty()) return true;
  if (Compiled) return Compiled->Search(s);
  auto re = Regexp::Compile(Pattern);
  return re && (*re)->Search(s);
}

}  // namespace dorvel::quib
