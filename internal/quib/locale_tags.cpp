#include "internal/quib/locale_tags.h"

#include <algorithm>

#include "internal/quib/langsubtags.h"

namespace dorvel::quib {

namespace langsubtags {

const SubtagEntry* find(Kind kind, std::string_view lower) {
  auto t = table(kind);
  auto it = std::lower_bound(t.begin(), t.end(), lower,
                             [](const SubtagEntry& e, std::string_view s) { return e.subtag < s; });
  return it != t.end() && it->subtag == lower ? &*it : nullptr;
}

}  // namespace langsubtags

namespace {

using langsubtags::Kind;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool registered(Kind kind, std::string_view subtag) { return langsubtags::find(kind, lower(subtag)) != nullptr; }

// Splits at "-"; false for an empty part.
bool splitParts(std::string_view tag, std::vector<std::string_view>& parts) {
  std::size_t start = 0;
  for (;;) {
    std::size_t dash = tag.find('-', start);
    std::string_view p = tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (p.empty() || !allOf(p, isAlnum)) return false;
    parts.push_back(p);
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
  }
}

// Checks extensions and private use from parts[i] on.
bool validRest(const std::vector<std::string_view>& parts, std::size_t i) {
  while (i < parts.size()) {
    std::string_view singleton = parts[i];
    if (singleton.size() != 1) return false;
    bool priv = singleton == "x" || singleton == "X";
    std::size_t min = priv ? 1 : 2;
    std::size_t n = 0;
    for (++i; i < parts.size() && (priv || parts[i].size() > 1); ++i, ++n) {
      if (parts[i].size() < min || parts[i].size() > 8) return false;
    }
    if (n == 0) return false;
    if (priv) return i == parts.size();
  }
  return true;
}

}  // namespace

bool parseRegisteredTag(std::string_view tag, LangTagParts& out) {
  std::vector<std::string_view> parts;
  if (!splitParts(tag, parts)) return false;
  out = {};
  std::size_t i = 0;
  if (parts[0].size() == 1) {  // private use only
    if (parts[0] != "x" && parts[0] != "X") return false;
    out.rest = tag;
    return validRest(parts, 0);
  }
  std::string_view lang = parts[0];
  if (lang.size() > 8 || lang.size() == 4 || !allOf(lang, isAlpha) || !registered(Kind::kLanguage, lang)) {
    return false;
  }
  out.language = lang;
  ++i;
  if (lang.size() <= 3) {
    while (i < parts.size() && out.extlangs.size() < 3 && parts[i].size() == 3 && allOf(parts[i], isAlpha)) {
      if (!registered(Kind::kExtlang, parts[i])) return false;
      out.extlangs.push_back(parts[i++]);
    }
  }
  if (i < parts.size() && parts[i].size() == 4 && allOf(parts[i], isAlpha)) {
    if (!registered(Kind::kScript, parts[i])) return false;
    out.script = parts[i++];
  }
  if (i < parts.size() && ((parts[i].size() == 2 && allOf(parts[i], isAlpha)) ||
                           (parts[i].size() == 3 && allOf(parts[i], isDigit)))) {
    if (!registered(Kind::kRegion, parts[i])) return false;
    out.region = parts[i++];
  }
  while (i < parts.size() && ((parts[i].size() >= 5 && parts[i].size() <= 8) ||
                              (parts[i].size() == 4 && isDigit(parts[i][0])))) {
    if (!registered(Kind::kVariant, parts[i])) return false;
    out.variants.push_back(parts[i++]);
  }
  if (i < parts.size()) {
    if (!validRest(parts, i)) return false;
    out.rest = tag.substr(static_cast<std::size_t>(parts[i].data() - tag.data()));
  }
  return true;
}

namespace {

std::string preferredOr(Kind kind, std::string_view subtag) {
  std::string l = lower(subtag);
  if (const auto* e = langsubtags::find(kind, l); e != nullptr && !e->preferred.empty()) {
    return std::string(e->preferred);
  }
  return l;
}

// A stand-in for the locale library's canonicalisation, enough for definition files: registry
// preferred values for deprecated subtags, extended languages and legacy whole tags, then the
// case conventions (language lower, script title, region upper).
std::string normalizeTag(std::string_view tag, int depth = 0) {
  std::string l = lower(tag);
  // A legacy or redundant whole tag with a preferred value (i-klingon, zh-min-nan) is replaced
  // by it; one without is usable only when it also parses as an ordinary tag.
  if (const auto* e = langsubtags::find(Kind::kTag, l); e != nullptr && !e->preferred.empty()) {
    return depth > 0 ? "" : normalizeTag(e->preferred, depth + 1);
  }
  LangTagParts p;
  if (!parseRegisteredTag(tag, p)) return "";
  if (p.language.empty()) return lower(p.rest);
  std::string out = p.extlangs.empty() ? preferredOr(Kind::kLanguage, p.language)
                                       : preferredOr(Kind::kExtlang, p.extlangs[0]);
  for (std::size_t i = 1; i < p.extlangs.size(); ++i) out += "-" + lower(p.extlangs[i]);
  if (!p.script.empty()) {
    std::string s = lower(p.script);
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    out += "-" + s;
  }
  if (!p.region.empty()) {
    std::string r = preferredOr(Kind::kRegion, p.region);
    for (char& c : r) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out += "-" + r;
  }
  for (std::string_view v : p.variants) out += "-" + preferredOr(Kind::kVariant, v);
  if (!p.rest.empty()) out += "-" + lower(p.rest);
  return out;
}

std::string_view languageOf(std::string_view canonical) { return canonical.substr(0, canonical.find('-')); }

std::string_view scriptOf(std::string_view canonical) {
  std::size_t dash = canonical.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view s = canonical.substr(dash + 1, 4);
  bool script = s.size() == 4 && allOf(s, isAlpha) &&
                (dash + 5 == canonical.size() || canonical[dash + 5] == '-');
  return script ? s : std::string_view();
}

// A stand-in matcher: the first preferred tag that equals a supported tag, or else shares its
// language with one (and its script where both name one), picks that supported tag.
std::string matchTags(std::span<const std::string> preferred, std::span<const std::string> supported) {
  std::vector<std::string> canon;
  canon.reserve(supported.size());
  for (const std::string& s : supported) canon.push_back(normalizeTag(s));
  for (const std::string& want_raw : preferred) {
    std::string want = normalizeTag(want_raw);
    if (want.empty()) continue;
    for (std::size_t i = 0; i < canon.size(); ++i) {
      if (canon[i] == want) return supported[i];
    }
    for (std::size_t i = 0; i < canon.size(); ++i) {
      if (canon[i].empty() || languageOf(canon[i]) != languageOf(want)) continue;
      std::string_view a = scriptOf(canon[i]), b = scriptOf(want);
      if (a.empty() || b.empty() || a == b) return supported[i];
    }
  }
  return "";
}

const LocaleTagService kService{
    [](std::string_view tag) { return normalizeTag(tag); },
    matchTags,
};

}  // namespace

const LocaleTagService& localeTags() { return kService; }

}  // namespace dorvel::quib
