// The language-tag service that metadata translations are checked and chosen with: Normalize
// (a tag's canonical text, "" when it is not a usable tag) and Match (the supported tag, as given,
// that best serves the first preferred tag with a good match, or ""). The package reaches the
// service only through this table, so the implementation behind it can be exchanged in one place.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvel::quib {

struct LocaleTagService {
  std::string (*Normalize)(std::string_view tag);
  std::string (*Match)(std::span<const std::string> preferred, std::span<const std::string> supported);
};

const LocaleTagService& localeTags();

// The parts of a well-formed BCP 47 tag whose subtags are all registered, lower case as written.
struct LangTagParts {
  std::string_view language;             // empty for a private-use-only tag
  std::vector<std::string_view> extlangs;
  std::string_view script;
  std::string_view region;
  std::vector<std::string_view> variants;
  std::string_view rest;  // extensions and private use, from the first singleton on
};

// Splits a tag written in the BCP 47 syntax (no white space, "-" separators) whose language,
// extended language, script, region and variant subtags are registered; false otherwise.
bool parseRegisteredTag(std::string_view tag, LangTagParts& out);

}  // namespace dorvel::quib
