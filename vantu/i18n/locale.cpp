// Normalize, Match, Direction, Parent, chain and the declared-languages list, with the
// bounded caches that keep repeated calls cheap.
#include "vantu/i18n/locale.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "vantu/i18n/tag.h"
#include "vantu/i18n/tags_gen.h"

namespace vantu::i18n {
namespace {

// Caches are bounded by refusing new entries once this many were offered; nothing is evicted.
constexpr std::size_t kCacheLimit = 256;

struct NormalizeCache {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::string> entries;
  std::atomic<std::size_t> inserts{0};
};
NormalizeCache& normalizeCache() {
  static NormalizeCache c;
  return c;
}

struct MatchCache {
  std::mutex mu;
  std::unordered_map<std::string, std::string> entries;
};
MatchCache& matchCache() {
  static MatchCache c;
  return c;
}

struct Declared {
  std::mutex mu;
  std::vector<std::string> list;
};
Declared& declared() {
  static Declared d;
  return d;
}

void appendVarint(std::string& out, std::size_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void appendList(std::string& out, std::span<const std::string> list) {
  appendVarint(out, list.size());
  for (const auto& s : list) {
    appendVarint(out, s.size());
    out += s;
  }
}

std::string computeMatch(std::span<const std::string> preferred,
                         std::span<const std::string> supported) {
  std::vector<Tag> tags;
  std::vector<const std::string*> spelt;
  for (const auto& s : supported) {
    if (auto t = parse(s)) {
      tags.push_back(std::move(*t));
      spelt.push_back(&s);
    }
  }
  if (tags.empty()) return "";
  Matcher matcher(tags);
  for (const auto& p : preferred) {
    auto t = parse(p);
    if (!t) continue;
    auto [index, conf] = matcher.Best(*t);
    if (conf == Confidence::High || conf == Confidence::Exact) return *spelt[index];
  }
  return "";
}

// ISO 15924 codes of the scripts written right to left.
constexpr std::string_view kRightToLeft[] = {
    "Adlm", "Arab", "Aran", "Armi", "Avst", "Chrs", "Cprt", "Elym", "Hatr", "Hebr", "Hung", "Khar",
    "Lydi", "Mand", "Mani", "Mend", "Merc", "Mero", "Narb", "Nbat", "Nkoo", "Orkh", "Ougr", "Palm",
    "Phli", "Phlp", "Phnx", "Prti", "Rohg", "Samr", "Sarb", "Sogd", "Sogo", "Syrc", "Thaa", "Yezi",
};

}  // namespace

std::string Normalize(std::string_view tag) {
  auto& c = normalizeCache();
  std::string key(tag);
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.entries.find(key); it != c.entries.end()) return it->second;
  }
  auto t = parse(tag);
  std::string result = t ? t->String() : "";
  if (c.inserts.fetch_add(1, std::memory_order_relaxed) + 1 <= kCacheLimit) {
    std::unique_lock lock(c.mu);
    c.entries.insert_or_assign(std::move(key), result);
  }
  return result;
}

std::string Match(std::span<const std::string> preferred, std::span<const std::string> supported) {
  std::string key;
  appendList(key, preferred);
  appendList(key, supported);
  auto& c = matchCache();
  {
    std::lock_guard lock(c.mu);
    if (auto it = c.entries.find(key); it != c.entries.end()) return it->second;
  }
  std::string result = computeMatch(preferred, supported);
  std::lock_guard lock(c.mu);
  if (c.entries.size() < kCacheLimit) c.entries.insert_or_assign(std::move(key), result);
  return result;
}

bool Direction(std::string_view tag) {
  auto t = parse(tag);
  if (!t) return false;
  auto [script, conf] = scriptOf(*t);
  return std::find(std::begin(kRightToLeft), std::end(kRightToLeft), script) !=
         std::end(kRightToLeft);
}

std::string Parent(std::string_view tag) {
  std::string norm = Normalize(tag);
  std::string_view t = cutExtensions(norm);
  if (t.empty()) return "";
  std::string_view parent;
  if (gen::parentLocales.find(t, &parent)) return std::string(parent);
  std::size_t dash = t.find('-');
  if (dash == std::string_view::npos) return "";
  std::string_view rest = t.substr(dash + 1);
  if (rest.size() == 4 && std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      })) {
    // A tag in a script other than its language's default falls back to the root.
    if (auto lang = parseTag(t.substr(0, dash))) {
      auto [script, conf] = scriptOf(*lang);
      if (conf != Confidence::No && script != rest) return "";
    }
  }
  return std::string(t.substr(0, t.rfind('-')));
}

std::vector<std::string> chain(std::string_view tag) {
  std::vector<std::string> out;
  std::string norm = Normalize(tag);
  std::string cur(cutExtensions(norm));
  while (!cur.empty() && out.size() < 8) {
    out.push_back(cur);
    cur = Parent(cur);
  }
  return out;
}

void declare(std::string_view source, std::span<const std::string> tags) {
  auto& d = declared();
  std::lock_guard lock(d.mu);
  auto add = [&d](std::string_view s) {
    if (s.empty() || std::find(d.list.begin(), d.list.end(), s) != d.list.end()) return;
    d.list.emplace_back(s);
  };
  add(source);
  for (const auto& t : tags) add(t);
}

void resetDeclared() {
  auto& d = declared();
  std::lock_guard lock(d.mu);
  d.list.clear();
}

std::vector<std::string> Languages() {
  auto& d = declared();
  std::lock_guard lock(d.mu);
  return d.list;
}

}  // namespace vantu::i18n

namespace vantu::i18n {

std::size_t normalizeCacheSize() {
  auto& c = normalizeCache();
  std::shared_lock lock(c.mu);
  return c.entries.size();
}

std::size_t matchCacheSize() {
  auto& c = matchCache();
  std::lock_guard lock(c.mu);
  return c.entries.size();
}

}  // namespace vantu::i18n
