// The two pseudo-locale transformations.
#include "vantu/i18n/pseudo.h"

#include <array>

#include "base/utf8.h"
#include "vantu/i18n/locale.h"
#include "vantu/i18n/tag.h"

namespace vantu::i18n {
namespace {

constexpr char32_t kLowerAccents[26] = {
    U'å', U'ƀ', U'ç', U'ð', U'é', U'ƒ', U'ĝ', U'ĥ', U'î', U'ĵ', U'ķ', U'ļ', U'ɱ',
    U'ñ', U'ö', U'þ', U'ǫ', U'ŕ', U'š', U'ţ', U'û', U'ṽ', U'ŵ', U'ẋ', U'ý', U'ž',
};
constexpr char32_t kUpperAccents[26] = {
    U'Å', U'Ɓ', U'Ç', U'Ð', U'É', U'Ƒ', U'Ĝ', U'Ĥ', U'Î', U'Ĵ', U'Ķ', U'Ļ', U'Ṁ',
    U'Ñ', U'Ö', U'Þ', U'Ǫ', U'Ŕ', U'Š', U'Ţ', U'Û', U'Ṽ', U'Ŵ', U'Ẋ', U'Ý', U'Ž',
};

constexpr std::array<std::string_view, 20> kFiller = {
    "one",     "two",     "three",    "four",     "five",    "six",       "seven",
    "eight",   "nine",    "ten",      "eleven",   "twelve",  "thirteen",  "fourteen",
    "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
};

constexpr std::string_view kRLM = "\u200F";
constexpr std::string_view kRLO = "\u202E";
constexpr std::string_view kPDF = "\u202C";

// Unicode White_Space.
bool isWhiteSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

}  // namespace

bool IsPseudo(std::string_view tag) {
  std::string norm = Normalize(tag);
  std::string_view t = cutExtensions(norm);
  return t == "ar-XB" || t == "en-XA";
}

std::optional<pseudoMethod> pseudoFor(std::string_view tag) {
  std::string norm = Normalize(tag);
  std::string_view t = cutExtensions(norm);
  if (t == "en-XA") return pseudoMethod{pseudoMethod::Accents};
  if (t == "ar-XB") return pseudoMethod{pseudoMethod::Bidi};
  return std::nullopt;
}

std::string pseudoMethod::text(std::string_view literal) {
  std::string out;
  if (kind == Accents) {
    for (std::size_t i = 0; i < literal.size();) {
      auto [r, width] = base::utf8::DecodeRune(literal.substr(i));
      if (r >= 'a' && r <= 'z') {
        base::utf8::AppendRune(out, kLowerAccents[r - 'a']);
      } else if (r >= 'A' && r <= 'Z') {
        base::utf8::AppendRune(out, kUpperAccents[r - 'A']);
      } else {
        out.append(literal.substr(i, width));  // kept byte for byte, invalid UTF-8 included
      }
      ++length;
      i += width;
    }
    return out;
  }
  // Bidi: white space is copied, every other run is forced right to left.
  std::size_t i = 0;
  while (i < literal.size()) {
    auto first = base::utf8::DecodeRune(literal.substr(i));
    bool space = isWhiteSpace(first.rune);
    std::size_t end = i;
    while (end < literal.size()) {
      auto d = base::utf8::DecodeRune(literal.substr(end));
      if (isWhiteSpace(d.rune) != space) break;
      end += d.width;
    }
    if (space) {
      out.append(literal.substr(i, end - i));
    } else {
      out.append(kRLM).append(kRLO).append(literal.substr(i, end - i)).append(kPDF).append(kRLM);
    }
    i = end;
  }
  return out;
}

std::string pseudoMethod::placeholder(std::string_view value) const {
  if (kind == Accents) return std::string(value);
  std::string out(kRLM);
  out.append(value).append(kRLM);
  return out;
}

std::string pseudoMethod::wrap(std::string_view message) const {
  if (kind == Bidi) return std::string(message);
  std::string out = "[";
  out.append(message);
  // Lengthen by about 40 % of the literal characters, rounded up, in whole filler words.
  std::size_t need = (2 * length + 4) / 5;
  std::size_t total = 0;
  for (std::size_t k = 0; total < need; ++k) {
    std::string_view word = kFiller[k % kFiller.size()];
    out.append(" ").append(word);
    total += word.size() + 1;
  }
  out += ']';
  return out;
}

}  // namespace vantu::i18n
