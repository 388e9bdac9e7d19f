#include "zolt/syntax/tokens.h"

#include <array>

namespace zolt::syntax {

namespace {

constexpr std::array<std::string_view, 116> kTexts = {
#define ZOLT_TOKEN_TEXT(name, num, text) text,
    ZOLT_TOKENS(ZOLT_TOKEN_TEXT)
#undef ZOLT_TOKEN_TEXT
};

// Open-addressed table of the 46 keywords, keyed by length and first two bytes.
struct KeywordTable {
  static constexpr std::size_t kSize = 128;
  std::array<std::string_view, kSize> names{};
  std::array<Token, kSize> kinds{};

  static constexpr std::size_t hash(std::string_view s) {
    return (std::size_t(s[0]) * 31 + std::size_t(s[1]) * 7 + s.size() * 13 +
            std::size_t(s[s.size() - 1])) %
           kSize;
  }
  constexpr KeywordTable() {
    for (int k = int(Token::Await); k <= int(Token::Static); k++) {
      std::string_view s = kTexts[k];
      std::size_t h = hash(s);
      while (!names[h].empty()) h = (h + 1) % kSize;
      names[h] = s;
      kinds[h] = Token(k);
    }
  }
  constexpr Token find(std::string_view s) const {
    for (std::size_t h = hash(s);; h = (h + 1) % kSize) {
      if (names[h].empty()) return Token::Ident;
      if (names[h] == s) return kinds[h];
    }
  }
};
constexpr KeywordTable kKeywords;

}  // namespace

std::string_view TokenText(Token t) {
  auto i = std::size_t(t);
  return i < kTexts.size() ? kTexts[i] : std::string_view();
}

std::string String(Token t) {
  std::string_view s = TokenText(t);
  if (s.empty()) return "token(" + std::to_string(int(t)) + ")";
  return std::string(s);
}

Token LookupKeyword(std::string_view name) {
  if (name.size() < 2 || name.size() > 10 || name[0] < 'a' || name[0] > 'y') return Token::Ident;
  return kKeywords.find(name);
}

std::string_view LegacyMessage(std::uint8_t code) {
  switch (code) {
    case kLegacyOctalLiteral:
      return "Octal literals are not allowed in strict mode.";
    case kLegacyLeadingZero:
      return "Decimals with leading zeros are not allowed in strict mode.";
    case kLegacyOctalEscape:
      return "Octal escape sequences are not allowed in strict mode.";
    case kLegacyEightNine:
      return "\\8 and \\9 are not allowed in strict mode.";
  }
  return "";
}

}  // namespace zolt::syntax
