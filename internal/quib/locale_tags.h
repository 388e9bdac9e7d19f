// The registered-subtag check of language tags in definition files: a tag is usable only when
// every language, extended language, script, region and variant subtag it names is in the IANA
// Language Subtag Registry compiled into the program. Canonical forms and matching come from the
// locale library (vantu/i18n).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvel::quib {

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
