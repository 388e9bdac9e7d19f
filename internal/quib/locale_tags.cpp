#include "internal/quib/locale_tags.h"

#include <algorithm>

#include "base/ascii.h"
#include "internal/quib/langsubtags.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

using base::ascii::IsAlnum;
using base::ascii::IsAlpha;
using base::ascii::IsDigit;
using base::ascii::Lower;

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

bool allOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

bool registered(Kind kind, std::string_view subtag) {
  return langsubtags::find(kind, Lower(subtag)) != nullptr;
}

// Splits at "-"; false for an empty part.
bool splitParts(std::string_view tag, std::vector<std::string_view>& parts) {
  std::size_t start = 0;
  for (;;) {
    std::size_t dash = tag.find('-', start);
    std::string_view p = tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (p.empty() || !allOf(p, IsAlnum)) return false;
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
  if (lang.size() > 8 || lang.size() == 4 || !allOf(lang, IsAlpha) ||
      !registered(Kind::kLanguage, lang)) {
    return false;
  }
  out.language = lang;
  ++i;
  if (lang.size() <= 3) {
    while (i < parts.size() && out.extlangs.size() < 3 && parts[i].size() == 3 &&
           allOf(parts[i], IsAlpha)) {
      if (!registered(Kind::kExtlang, parts[i])) return false;
      out.extlangs.push_back(parts[i++]);
    }
  }
  if (i < parts.size() && parts[i].size() == 4 && allOf(parts[i], IsAlpha)) {
    if (!registered(Kind::kScript, parts[i])) return false;
    out.script = parts[i++];
  }
  if (i < parts.size() && ((parts[i].size() == 2 && allOf(parts[i], IsAlpha)) ||
                           (parts[i].size() == 3 && allOf(parts[i], IsDigit)))) {
    if (!registered(Kind::kRegion, parts[i])) return false;
    out.region = parts[i++];
  }
  while (i < parts.size() && ((parts[i].size() >= 5 && parts[i].size() <= 8) ||
                              (parts[i].size() == 4 && IsDigit(parts[i][0])))) {
    if (!registered(Kind::kVariant, parts[i])) return false;
    out.variants.push_back(parts[i++]);
  }
  if (i < parts.size()) {
    if (!validRest(parts, i)) return false;
    out.rest = tag.substr(static_cast<std::size_t>(parts[i].data() - tag.data()));
  }
  return true;
}

}  // namespace dorvel::quib
