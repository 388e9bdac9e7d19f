// Language tags of translations and the one rule that picks the translation for a locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "internal/quib/xml_tokenizer.h"
#include "vantu/i18n/locale.h"

namespace dorvel::quib {

// The canonical tag of the element's lang attribute; errors are reported at path + "@lang".
base::Result<std::string> localeLang(const XMLToken& start, std::string_view path);

// The canonical tag of a lang value, or "expected a valid BCP 47 language tag" at path + "@lang".
base::Result<std::string> parseLocaleLang(std::string_view path, std::string_view value);

// Whether the raw value breaks the structural rules (underscores, two extended languages, a
// repeated variant or extension singleton).
bool invalidLocaleSubtags(std::string_view value);

// The record for the wanted locale: an exact Lang first, else the language matcher's choice among
// the records' Lang values; an empty record when none fits.
template <typename R, typename LangOf>
R matchLocale(const std::vector<R>& records, std::string_view wanted, LangOf lang_of) {
  if (wanted.empty() || records.empty()) return R{};
  for (const R& r : records) {
    if (lang_of(r) == wanted) return r;
  }
  std::vector<std::string> langs;
  langs.reserve(records.size());
  for (const R& r : records) langs.emplace_back(lang_of(r));
  const std::string preferred(wanted);
  std::string best = vantu::i18n::Match(std::span<const std::string>(&preferred, 1), langs);
  if (best.empty()) return R{};
  for (const R& r : records) {
    if (lang_of(r) == best) return r;
  }
  return R{};
}

}  // namespace dorvel::quib
