// Pseudo-locales: en-XA (accented, bracketed and lengthened English) and ar-XB (every word
// forced right to left), produced from source-language messages while they are formatted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::i18n {

// Whether the tag is en-XA or ar-XB (after normalisation, extensions cut off).
bool IsPseudo(std::string_view tag);

// The transformation of one formatting call. The formatter applies `text` to every piece of
// literal message text, `placeholder` to every text produced from an argument value, and
// `wrap` once to the finished message.
struct pseudoMethod {
  enum Kind { Accents, Bidi } kind;
  // Accents: characters of literal text seen so far in this call.
  std::size_t length = 0;

  std::string text(std::string_view literal);
  std::string placeholder(std::string_view value) const;
  std::string wrap(std::string_view message) const;
};

// A fresh transformation for a pseudo-locale tag; nullopt for any other tag.
std::optional<pseudoMethod> pseudoFor(std::string_view tag);

}  // namespace vantu::i18n
