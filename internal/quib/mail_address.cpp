#include "internal/quib/mail_address.h"

#include "base/ascii.h"

namespace dorvel::quib {

namespace {

// atext of RFC 5322 section 3.2.3.
bool isAtext(char c) {
  if (base::ascii::IsAlnum(c)) return true;
  constexpr std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~";
  return kSpecials.find(c) != std::string_view::npos;
}

// dot-atom-text: runs of atext joined by single dots, none at either end.
bool isDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char prev = 0;
  for (char c : s) {
    if (c == '.') {
      if (prev == '.') return false;
    } else if (!isAtext(c)) {
      return false;
    }
    prev = c;
  }
  return true;
}

}  // namespace

bool isAddrSpec(std::string_view text) {
  std::size_t at = text.find('@');
  if (at == std::string_view::npos) return false;
  return isDotAtom(text.substr(0, at)) && isDotAtom(text.substr(at + 1));
}

}  // namespace dorvel::quib
