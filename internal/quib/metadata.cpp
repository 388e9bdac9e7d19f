// Metadata and documentation translations, and how a lang attribute is checked.
#include "internal/quib/metadata.h"

#include <algorithm>
#include <set>

#include "base/ascii.h"
#include "base/errorf.h"
#include "internal/quib/blocks_internal.h"
#include "internal/quib/langsubtags.h"
#include "internal/quib/locale_tags.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

namespace {

bool startsWithLetter(std::string_view s) {
  return !s.empty() && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

template <typename List>
bool hasLang(const List& list, std::string_view lang) {
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.Lang == lang; });
}

}  // namespace

bool invalidLocaleSubtags(std::string_view value) {
  if (value.find('_') != std::string_view::npos) return true;
  std::string l = base::ascii::Lower(value);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dash = l.find('-', start);
    parts.push_back(std::string_view(l).substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  if (parts[0] == "x" || l == "zh-min-nan") return false;
  if (parts.size() >= 3 && parts[1].size() == 3 && parts[2].size() == 3 && startsWithLetter(parts[1]) &&
      startsWithLetter(parts[2])) {
    return true;
  }
  std::set<std::string_view> variants, singletons;
  bool in_extensions = false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (p == "x") return false;
    if (p.size() == 1) {
      if (!singletons.insert(p).second) return true;
      in_extensions = true;
    } else if (!in_extensions && (p.size() > 4 || (p.size() == 4 && p[0] >= '0' && p[0] <= '9'))) {
      if (!variants.insert(p).second) return true;
    }
  }
  return false;
}

base::Result<std::string> parseLocaleLang(std::string_view path, std::string_view value) {
  auto refuse = [&] {
    return std::unexpected(newParseError(std::string(path) + "@lang", "expected a valid BCP 47 language tag"));
  };
  LangTagParts parts;
  bool registered =
      langsubtags::find(langsubtags::Kind::kTag, base::ascii::Lower(value)) != nullptr ||
      parseRegisteredTag(value, parts);
  if (!registered) return refuse();
  std::string canonical = vantu::i18n::Normalize(value);
  if (canonical.empty() || canonical == "und") return refuse();
  if (invalidLocaleSubtags(value)) return refuse();
  return canonical;
}

base::Result<std::string> localeLang(const XMLToken& start, std::string_view path) {
  const std::string* lang = attrValue(start, "lang");
  if (lang == nullptr) return std::unexpected(newParseError(std::string(path) + "@lang", "required attribute missing"));
  return parseLocaleLang(path, *lang);
}

base::Status parseMetadataLocale(xmlDecoder& d, const XMLToken& start, MetadataLocales& list) {
  auto lang = localeLang(start, "quib/locale");
  if (!lang) return std::unexpected(lang.error());
  if (hasLang(list, *lang)) {
    return std::unexpected(newParseError("quib/locale@lang", base::Sprintf("duplicate locale %q", *lang)));
  }
  MetadataLocale entry{*lang, {}, {}};
  if (const std::string* t = attrValue(start, "title")) entry.Title = trimSpace(*t);
  if (const std::string* t = attrValue(start, "description")) entry.Description = trimSpace(*t);
  if (auto st = expectEmpty(d, start); !st) return st;
  list.push_back(std::move(entry));
  return {};
}

namespace {

base::Status parseDocsLocale(xmlDecoder& d, const XMLToken& start, DocsLocales& list) {
  auto lang = localeLang(start, "docs/locale");
  if (!lang) return std::unexpected(lang.error());
  if (hasLang(list, *lang)) {
    return std::unexpected(newParseError("docs/locale@lang", base::Sprintf("duplicate locale %q", *lang)));
  }
  auto text = readTextBody(d, "docs/locale", skipChild);
  if (!text) return std::unexpected(text.error());
  list.push_back(DocsLocale{std::move(*lang), std::move(*text)});
  return {};
}

}  // namespace

base::Status parseDocs(xmlDecoder& d, const XMLToken&, DashboardDefinition& def) {
  auto text = readTextBody(d, "docs", [&def](xmlDecoder& dd, const XMLToken& child) -> base::Status {
    if (child.Name.Space.empty() && child.Name.Local == "locale") return parseDocsLocale(dd, child, def.DocsLocales);
    return dd.Skip();
  });
  if (!text) return std::unexpected(text.error());
  def.Docs = std::move(*text);
  return {};
}

MetadataLocale MetadataLocales::Match(std::string_view wanted) const {
  return matchLocale(*this, wanted, [](const MetadataLocale& m) -> const std::string& { return m.Lang; });
}

std::string DocsLocales::Resolve(std::string_view wanted, std::string_view fallback) const {
  DocsLocale d = matchLocale(*this, wanted, [](const DocsLocale& e) -> const std::string& { return e.Lang; });
  return d.Text.empty() ? std::string(fallback) : d.Text;
}

std::string Definition::DisplayTitle(std::string_view wanted) const {
  MetadataLocale m = Locales.Match(wanted);
  return m.Title.empty() ? Title : m.Title;
}

std::string Definition::DisplayDescription(std::string_view wanted) const {
  MetadataLocale m = Locales.Match(wanted);
  return m.Description.empty() ? Description : m.Description;
}

}  // namespace dorvel::quib
