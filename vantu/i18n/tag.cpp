// BCP 47 parsing, canonicalisation and likely subtags over the generated CLDR tables.
#include "vantu/i18n/tag.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "vantu/i18n/tags_gen.h"

namespace vantu::i18n {

using base::ascii::IsAlnum;
using base::ascii::IsAlpha;
using base::ascii::IsDigit;
using base::ascii::Lower;
using base::ascii::Upper;

namespace {

bool all(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
std::string toTitle(std::string_view s) {
  std::string r = Lower(s);
  if (!r.empty()) r[0] = Upper(r[0]);
  return r;
}

bool isLanguage(std::string_view s) {
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && all(s, IsAlpha);
}
bool isExtlang(std::string_view s) { return s.size() == 3 && all(s, IsAlpha); }
bool isScript(std::string_view s) { return s.size() == 4 && all(s, IsAlpha); }
bool isRegion(std::string_view s) {
  return (s.size() == 2 && all(s, IsAlpha)) || (s.size() == 3 && all(s, IsDigit));
}
bool isVariant(std::string_view s) {
  return (s.size() >= 5 && s.size() <= 8 && all(s, IsAlnum)) ||
         (s.size() == 4 && IsDigit(s[0]) && all(s, IsAlnum));
}

// The value stored under key in a generated table, or nullopt.
std::optional<std::string_view> find(const gen::PairTable& table, std::string_view key) {
  std::string_view v;
  if (!table.find(key, &v)) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t i = s.find(sep, start);
    out.push_back(s.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
    if (i == std::string_view::npos) break;
    start = i + 1;
  }
  return out;
}

// Canonical order of the extensions: by singleton, private use last; inside "u", the
// attributes first and the keywords sorted by key.
std::string canonicalExtensions(std::vector<std::vector<std::string>> exts,
                                std::vector<std::string> privateUse) {
  std::sort(exts.begin(), exts.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  std::string out;
  auto add = [&out](std::string_view s) {
    if (!out.empty()) out += '-';
    out += s;
  };
  for (auto& e : exts) {
    if (e.front() == "u") {
      std::size_t i = 1;
      std::vector<std::string> attrs;
      while (i < e.size() && e[i].size() != 2) attrs.push_back(e[i++]);
      std::vector<std::vector<std::string>> keywords;
      for (; i < e.size(); ++i) {
        if (e[i].size() == 2) {
          keywords.push_back({e[i]});
        } else {
          keywords.back().push_back(e[i]);
        }
      }
      std::stable_sort(keywords.begin(), keywords.end(),
                       [](const auto& a, const auto& b) { return a.front() < b.front(); });
      add("u");
      for (auto& a : attrs) add(a);
      for (auto& k : keywords)
        for (auto& s : k) add(s);
    } else {
      for (auto& s : e) add(s);
    }
  }
  for (auto& s : privateUse) add(s);
  return out;
}

// Picks one replacement from a space-separated list of regions: the likely region of the
// language when it is among them, else the first.
std::string pickRegion(std::string_view replacement, const Tag& t) {
  if (replacement.find(' ') == std::string_view::npos) return std::string(replacement);
  auto options = split(replacement, ' ');
  Tag probe;
  probe.lang = t.lang;
  probe.script = t.script;
  if (auto m = maximize(probe)) {
    for (auto o : options)
      if (o == m->region) return std::string(o);
  }
  return std::string(options.front());
}

// Applies the alias tables until nothing changes (the tables hold no cycles; the bound guards
// against data that would).
void canonicalize(Tag& t) {
  for (int round = 0; round < 8; ++round) {
    auto a = find(gen::languageAliases, t.lang);
    if (!a) break;
    auto parts = split(*a, '-');
    t.lang = std::string(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (isScript(parts[i])) {
        if (t.script.empty()) t.script = std::string(parts[i]);
      } else if (isRegion(parts[i])) {
        if (t.region.empty()) t.region = std::string(parts[i]);
      } else if (std::find(t.variants.begin(), t.variants.end(), parts[i]) == t.variants.end()) {
        t.variants.emplace_back(parts[i]);
      }
    }
  }
  if (!t.script.empty()) {
    if (auto a = find(gen::scriptAliases, t.script)) t.script = std::string(*a);
  }
  if (!t.region.empty()) {
    if (auto a = find(gen::regionAliases, t.region)) t.region = pickRegion(*a, t);
  }
  for (auto& v : t.variants) {
    if (auto a = find(gen::variantAliases, v)) v = std::string(*a);
  }
}

// Tags registered whole (irregular and grandfathered forms such as i-klingon or zh-min-nan):
// the longest alias key made of the first two or three subtags replaces them.
std::string replaceWholeTagAlias(std::string_view lowered) {
  auto parts = split(lowered, '-');
  for (std::size_t n = std::min<std::size_t>(3, parts.size()); n >= 2; --n) {
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; ++i) len += parts[i].size() + (i ? 1 : 0);
    std::string_view key = lowered.substr(0, len);
    if (key.starts_with("und-")) continue;
    if (auto a = find(gen::languageAliases, key)) {
      return std::string(*a) + std::string(lowered.substr(len));
    }
  }
  return std::string(lowered);
}

}  // namespace

std::string Tag::String() const {
  std::string s = lang;
  if (!script.empty()) s += '-' + script;
  if (!region.empty()) s += '-' + region;
  for (const auto& v : variants) s += '-' + v;
  if (!ext.empty()) s += '-' + ext;
  return s;
}

std::optional<Tag> parseTag(std::string_view input) {
  if (input.empty()) return std::nullopt;
  std::string text = replaceWholeTagAlias(Lower(input));
  auto parts = split(text, '-');
  for (auto p : parts) {
    if (p.empty() || p.size() > 8 || !all(p, IsAlnum)) return std::nullopt;
  }
  Tag t;
  std::size_t i = 0;
  if (!isLanguage(parts[0])) return std::nullopt;
  t.lang = std::string(parts[i++]);
  if (t.lang.size() <= 3 && i < parts.size() && isExtlang(parts[i])) {
    // An extended language subtag is the language itself in canonical form (zh-yue is yue).
    t.lang = std::string(parts[i++]);
    if (i < parts.size() && isExtlang(parts[i])) return std::nullopt;
  }
  if (i < parts.size() && isScript(parts[i])) t.script = toTitle(parts[i++]);
  if (i < parts.size() && isRegion(parts[i])) t.region = Upper(parts[i++]);
  while (i < parts.size() && isVariant(parts[i])) {
    std::string v(parts[i++]);
    if (std::find(t.variants.begin(), t.variants.end(), v) != t.variants.end())
      return std::nullopt;
    t.variants.push_back(std::move(v));
  }
  std::vector<std::vector<std::string>> exts;
  std::vector<std::string> privateUse;
  while (i < parts.size()) {
    std::string_view p = parts[i];
    if (p.size() != 1) return std::nullopt;
    char singleton = p[0];
    if (singleton == 'x') {
      if (i + 1 >= parts.size()) return std::nullopt;
      for (; i < parts.size(); ++i) privateUse.emplace_back(parts[i]);
      break;
    }
    for (const auto& e : exts)
      if (e.front()[0] == singleton) return std::nullopt;
    std::vector<std::string> e{std::string(p)};
    for (++i; i < parts.size() && parts[i].size() >= 2; ++i) e.emplace_back(parts[i]);
    if (e.size() == 1) return std::nullopt;
    exts.push_back(std::move(e));
  }
  canonicalize(t);
  t.ext = canonicalExtensions(std::move(exts), std::move(privateUse));
  return t;
}

std::optional<Tag> compose(std::string_view lang, std::string_view script,
                           std::string_view region) {
  std::string s(lang);
  if (!script.empty()) s += '-' + std::string(script);
  if (!region.empty()) s += '-' + std::string(region);
  auto t = parseTag(s);
  // Only the three parts may come back; anything else means a part was malformed.
  if (!t || !t->variants.empty() || !t->ext.empty()) return std::nullopt;
  return t;
}

std::optional<Tag> maximize(const Tag& t) {
  auto lookup = [](std::string_view lang, std::string_view script,
                   std::string_view region) -> std::optional<std::string_view> {
    std::array<std::string, 4> keys;
    std::size_t n = 0;
    std::string l(lang);
    if (!script.empty() && !region.empty())
      keys[n++] = l + '-' + std::string(script) + '-' + std::string(region);
    if (!region.empty()) keys[n++] = l + '-' + std::string(region);
    if (!script.empty()) keys[n++] = l + '-' + std::string(script);
    if (lang != "und" || n == 0) keys[n++] = l;
    for (std::size_t i = 0; i < n; ++i)
      if (auto p = find(gen::likelySubtags, keys[i])) return p;
    return std::nullopt;
  };
  auto p = lookup(t.lang, t.script, t.region);
  if (!p && t.lang != "und" && (!t.script.empty() || !t.region.empty())) {
    p = lookup("und", t.script, t.region);
  }
  if (!p) return std::nullopt;
  auto parts = split(*p, '-');
  Tag m = t;
  if (m.lang == "und") m.lang = std::string(parts[0]);
  if (m.script.empty() && parts.size() > 1) m.script = std::string(parts[1]);
  if (m.region.empty() && parts.size() > 2) m.region = std::string(parts[2]);
  return m;
}

std::pair<std::string, Confidence> languageOf(const Tag& t) {
  if (t.lang != "und") return {t.lang, Confidence::Exact};
  if (auto m = maximize(t)) return {m->lang, Confidence::Low};
  return {"und", Confidence::No};
}

std::pair<std::string, Confidence> scriptOf(const Tag& t) {
  if (!t.script.empty()) return {t.script, Confidence::Exact};
  if (auto m = maximize(t)) return {m->script, Confidence::Low};
  return {"Zzzz", Confidence::No};
}

std::pair<std::string, Confidence> regionOf(const Tag& t) {
  if (!t.region.empty()) return {t.region, Confidence::Exact};
  if (auto m = maximize(t)) return {m->region, Confidence::Low};
  return {"ZZ", Confidence::No};
}

std::string_view extensionOf(const Tag& t, char singleton) {
  // Subtags of one character start an extension; private use ("x") runs to the end.
  std::string_view ext = t.ext;
  std::size_t begin = std::string_view::npos;
  std::size_t pos = 0;
  while (pos <= ext.size()) {
    std::size_t end = ext.find('-', pos);
    if (end == std::string_view::npos) end = ext.size();
    std::string_view sub = ext.substr(pos, end - pos);
    if (sub.size() == 1) {
      if (begin != std::string_view::npos) return ext.substr(begin, pos - 1 - begin);
      if (sub[0] == singleton) begin = pos;
      if (sub[0] == 'x') break;
    }
    pos = end + 1;
  }
  if (begin != std::string_view::npos) return ext.substr(begin);
  return {};
}

std::string_view cutExtensions(std::string_view tag) {
  for (std::size_t i = 1; i < tag.size(); ++i) {
    if (tag[i - 1] == '-' && tag[i] != '-' && (i + 1 == tag.size() || tag[i + 1] == '-')) {
      return tag.substr(0, i - 1);
    }
  }
  return tag;
}

std::optional<Tag> parse(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return std::nullopt;
  s = s.substr(b, s.find_last_not_of(kSpace) - b + 1);
  std::string_view modifier;
  if (std::size_t at = s.find('@'); at != std::string_view::npos) {
    modifier = s.substr(at + 1);
    s = s.substr(0, at);
  }
  if (std::size_t dot = s.find('.'); dot != std::string_view::npos) s = s.substr(0, dot);
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  std::string text(s);
  std::replace(text.begin(), text.end(), '_', '-');
  auto t = parseTag(text);
  if (!t || t->String() == "und") return std::nullopt;

  static constexpr std::pair<std::string_view, std::string_view> kScriptNames[] = {
      {"arabic", "Arab"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"},
      {"hebrew", "Hebr"}, {"latin", "Latn"},
  };
  std::string mod = Lower(modifier);
  for (const auto& [name, code] : kScriptNames) {
    if (mod != name) continue;
    auto [lang, conf] = languageOf(*t);
    if (conf == Confidence::No) break;
    auto [region, rconf] = regionOf(*t);
    auto composed = compose(lang, code, rconf == Confidence::No ? "" : region);
    return composed ? composed : t;
  }
  return t;
}

}  // namespace vantu::i18n
