// Locale tags as plain strings: canonical form, best match among supported locales, fallback
// parents, writing direction and the languages that message catalogues declare.
// No function fails: a string that is not a usable tag yields "" (or false).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::i18n {

// The canonical BCP 47 form of a tag ("en_US.UTF-8" gives "en-US", "iw" gives "he"), or ""
// when the input is not a usable tag.
std::string Normalize(std::string_view tag);

// The supported entry, exactly as spelt in the list, that best serves the first preferred tag
// with a high or exact match; "" when no preferred tag has one.
std::string Match(std::span<const std::string> preferred, std::span<const std::string> supported);

// Whether the tag's script (given or inferred) is written right to left.
bool Direction(std::string_view tag);

// The fallback parent of a tag; "" for a bare language, the root, or a tag that is not usable.
std::string Parent(std::string_view tag);

// A copy of the languages declared by registered catalogues, in first-declared order.
std::vector<std::string> Languages();

}  // namespace vantu::i18n
