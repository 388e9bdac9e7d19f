// BCP 47 language tags inside the i18n package: parsing with the default canonicalisation,
// likely subtags with a confidence, composing tags, and the language-matching distance.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::i18n {

// How sure an inferred subtag or a match is, weakest first.
enum class Confidence : std::uint8_t { No, Low, High, Exact };

// A parsed tag. Fields hold canonical case; an absent language is "und".
struct Tag {
  std::string lang = "und";
  std::string script;  // "" or four letters, title case
  std::string region;  // "" or two letters / three digits, upper case
  std::vector<std::string> variants;
  std::string ext;  // extensions and private use, canonical, without the leading "-"

  // The canonical string of the whole tag.
  std::string String() const;
};

// Parses a well-formed BCP 47 tag (case-insensitive) and applies the default
// canonicalisation: deprecated, legacy and overlong language, script, region and variant codes
// are replaced by their preferred values; macrolanguages are left alone.
std::optional<Tag> parseTag(std::string_view s);

// Builds a tag from language, script and region (script and region may be empty) and
// canonicalises it as parseTag does.
std::optional<Tag> compose(std::string_view lang, std::string_view script, std::string_view region);

// Fills the missing language, script and region from likely-subtags data; nullopt when the
// data knows nothing about the tag.
std::optional<Tag> maximize(const Tag& t);

// The tag's subtags, given or inferred, each with the confidence of the answer.
std::pair<std::string, Confidence> languageOf(const Tag& t);
std::pair<std::string, Confidence> scriptOf(const Tag& t);  // "Zzzz", No when unknown
std::pair<std::string, Confidence> regionOf(const Tag& t);  // "ZZ", No when unknown

// The extension that starts with the singleton, such as "u-fw-mon"; empty when absent.
std::string_view extensionOf(const Tag& t, char singleton);

// The lenient parse every operation of the package goes through: trims white space, drops
// an encoding (".UTF-8"), maps POSIX script modifiers ("@latin") and accepts "_" separators.
// "", "C", "POSIX" and "und" fail.
std::optional<Tag> parse(std::string_view s);

// The tag cut just before the "-" that precedes its first singleton subtag.
std::string_view cutExtensions(std::string_view tag);

// The tag without extensions followed by its parents, at most 8 entries, root excluded.
std::vector<std::string> chain(std::string_view tag);

// Appends the source and then each tag to the declared-languages list, skipping empty
// strings and those already present.
void declare(std::string_view source, std::span<const std::string> tags);
// Empties the declared-languages list (tests).
void resetDeclared();

// Ranks supported tags for one desired tag by CLDR language-matching distance.
class Matcher {
 public:
  explicit Matcher(std::span<const Tag> supported);
  // The index of the best supported tag and the confidence of the match; index 0 with
  // confidence No when nothing is close enough (or the list is empty).
  std::pair<std::size_t, Confidence> Best(const Tag& desired) const;

 private:
  struct Entry {
    Tag max;
    bool paradigm;
  };
  std::vector<Entry> supported_;
};

// The CLDR distance between two maximized tags (language, script and region levels).
int matchDistance(const Tag& desired, const Tag& supported);

}  // namespace vantu::i18n

namespace vantu::i18n {
// Entries held by the normalisation and match caches (for tests of their bounds).
std::size_t normalizeCacheSize();
std::size_t matchCacheSize();
}  // namespace vantu::i18n
