#include "zolt/regexp/unicode.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/unicode.h"
#include "zolt/regexp/unicode_tables.h"

namespace zolt::regexp {

namespace {

struct Reader {
  std::string_view b;
  std::size_t i = 0;
  bool more() const { return i < b.size(); }
  std::uint32_t next() {
    std::uint32_t v = 0;
    for (int shift = 0; shift < 35 && i < b.size(); shift += 7) {
      auto byte = static_cast<std::uint8_t>(b[i++]);
      v |= std::uint32_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
    return v;
  }
  std::int32_t signedNext() {
    std::uint32_t u = next();
    return (u & 1) ? -std::int32_t((u + 1) / 2) : std::int32_t(u / 2);
  }
};

template <typename Row>
const Row* lookup(std::span<const Row> rows, std::string_view key, std::string_view Row::*col) {
  auto it = std::lower_bound(rows.begin(), rows.end(), key,
                             [col](const Row& r, std::string_view k) { return r.*col < k; });
  return it != rows.end() && (*it).*col == key ? &*it : nullptr;
}

std::pair<std::string_view, bool> lookupAlias(std::span<const tables::AliasRow> t,
                                              std::string_view name) {
  const auto* r = lookup(t, name, &tables::AliasRow::alias);
  return r ? std::pair{r->name, true} : std::pair{std::string_view(), false};
}

template <typename Row>
const Row* lookupTable(std::span<const Row> t, std::string_view name) {
  return lookup(t, name, &Row::name);
}

struct PropertyCache {
  std::mutex mu;
  std::unordered_map<std::string, Set> sets;
};
PropertyCache& propertyCache() {
  static PropertyCache* c = new PropertyCache;
  return *c;
}

template <typename F>
Set cachedSet(const std::string& key, F build) {
  PropertyCache& c = propertyCache();
  std::lock_guard lock(c.mu);
  auto it = c.sets.find(key);
  if (it == c.sets.end()) it = c.sets.emplace(key, build()).first;
  return it->second;
}

std::vector<std::vector<std::int32_t>> decodeSequences(std::string_view b) {
  std::vector<std::vector<std::int32_t>> out;
  Reader r{b};
  while (r.more()) {
    std::uint32_t n = r.next();
    std::vector<std::int32_t> s;
    for (std::uint32_t i = 0; i < n; i++) s.push_back(std::int32_t(r.next()));
    out.push_back(std::move(s));
  }
  return out;
}

CaseMap buildCaseMap(std::string_view data, bool asciiToLower) {
  CaseMap m;
  m.asciiToLower = asciiToLower;
  Reader r{data};
  std::int64_t base = 0;
  while (r.more()) {
    std::int64_t key = base + r.next();
    std::int64_t value = key + r.signedNext();
    m.from.push_back(std::int32_t(key));
    m.to.push_back(std::int32_t(value));
    base = key + 1;
  }
  std::map<std::int32_t, std::vector<std::int32_t>> groups;  // ascending images
  for (std::size_t i = 0; i < m.from.size(); i++) groups[m.to[i]].push_back(m.from[i]);
  std::vector<std::pair<std::int32_t, std::int32_t>> recorded;
  for (auto& [t, keys] : groups) {
    if (!std::binary_search(m.from.begin(), m.from.end(), t)) keys.push_back(t);
    std::sort(keys.begin(), keys.end());
    if (keys.size() < 2) continue;
    auto cls = std::int32_t(m.classes.size());
    for (std::int32_t c : keys) recorded.emplace_back(c, cls);
    m.classes.push_back(std::move(keys));
  }
  std::sort(recorded.begin(), recorded.end());
  for (const auto& [c, cls] : recorded) {
    m.members.push_back(c);
    m.memberClass.push_back(cls);
  }
  if (asciiToLower) {
    for (std::int32_t c : m.from) m.changed.Add(c, c);
    m.changed.Normalize();
  }
  return m;
}

}  // namespace

Set DecodeRanges(std::string_view packed) {
  Set s;
  Reader r{packed};
  std::int64_t base = 0;
  while (r.more()) {
    std::int64_t lo = base + r.next();
    std::int64_t hi = lo + r.next();
    s.Add(std::int32_t(lo), std::int32_t(hi));
    base = hi + 1;
  }
  return s;
}

std::pair<Set, bool> GeneralCategorySet(std::string_view value) {
  auto [canon, ok] = lookupAlias(tables::kGcAliases, value);
  if (!ok) return {{}, false};
  const auto* row = lookupTable(tables::kGcSets, canon);
  if (!row) return {{}, false};
  return {cachedSet("gc=" + std::string(canon), [row] { return DecodeRanges(row->ranges); }), true};
}

std::pair<Set, bool> ScriptSet(std::string_view value, bool extensions) {
  auto [canon, ok] = lookupAlias(tables::kScriptAliases, value);
  if (!ok) return {{}, false};
  const auto* row = lookupTable(tables::kScriptSets, canon);
  if (!row) return {{}, false};
  Set sc = cachedSet("sc=" + std::string(canon), [row] { return DecodeRanges(row->ranges); });
  if (!extensions) return {sc, true};
  auto number = std::uint32_t(row - tables::kScriptSets.data());
  return {cachedSet("scx=" + std::string(canon),
                    [&] {
                      Set overridden, ext;
                      Reader r{tables::kScriptExtensions};
                      std::int64_t base = 0;
                      while (r.more()) {
                        std::int64_t lo = base + r.next();
                        std::int64_t hi = lo + r.next();
                        base = hi + 1;
                        std::uint32_t n = r.next();
                        bool has = false;
                        for (std::uint32_t i = 0; i < n; i++) has |= r.next() == number;
                        overridden.Add(std::int32_t(lo), std::int32_t(hi));
                        if (has) ext.Add(std::int32_t(lo), std::int32_t(hi));
                      }
                      return sc.Subtract(overridden.Normalize()).Union(ext.Normalize());
                    }),
          true};
}

std::pair<Set, bool> BinaryPropertySet(std::string_view name) {
  auto [canon, ok] = lookupAlias(tables::kBinaryAliases, name);
  if (!ok) return {{}, false};
  if (canon == "ASCII") return {Set::Range(0, 0x7F), true};
  if (canon == "Any") return {Set::Range(0, kMaxRune), true};
  if (canon == "Assigned") {
    Set cn = GeneralCategorySet("Cn").first;
    return {cachedSet("Assigned", [&] { return cn.Complement(); }), true};
  }
  const auto* row = lookupTable(tables::kBinarySets, canon);
  if (!row) return {{}, false};
  return {cachedSet(std::string(canon), [row] { return DecodeRanges(row->ranges); }), true};
}

std::pair<const StringProperty*, bool> StringPropertySet(std::string_view name) {
  bool all = name == "RGI_Emoji";
  const tables::StringPropertyRow* row = nullptr;
  if (!all) {
    row = lookupTable(tables::kStringProperties, name);
    if (!row) return {nullptr, false};
  }
  struct Cache {
    std::mutex mu;
    std::map<std::string, std::unique_ptr<StringProperty>, std::less<>> props;
  };
  static Cache* cache = new Cache;
  std::lock_guard lock(cache->mu);
  auto it = cache->props.find(name);
  if (it != cache->props.end()) return {it->second.get(), true};
  auto p = std::make_unique<StringProperty>();
  for (const auto& r : tables::kStringProperties) {
    if (!all && &r != row) continue;
    p->chars = p->chars.Union(DecodeRanges(r.ranges));
    for (auto& s : decodeSequences(r.seqs)) p->seqs.push_back(std::move(s));
  }
  std::sort(p->seqs.begin(), p->seqs.end());
  p->seqs.erase(std::unique(p->seqs.begin(), p->seqs.end()), p->seqs.end());
  const StringProperty* out = p.get();
  cache->props.emplace(std::string(name), std::move(p));
  return {out, true};
}

bool IsIDStart(std::int32_t c) {
  return c >= 0 && c <= kMaxRune && base::unicode::IsIDStart(char32_t(c));
}

bool IsIDContinue(std::int32_t c) {
  return c >= 0 && c <= kMaxRune && base::unicode::IsIDContinue(char32_t(c));
}

const CaseMap& SimpleFolding() {
  static const CaseMap* m = new CaseMap(buildCaseMap(tables::kSimpleFolding, true));
  return *m;
}

const CaseMap& CanonNonUnicode() {
  static const CaseMap* m = new CaseMap(buildCaseMap(tables::kNonUnicodeCase, false));
  return *m;
}

std::int32_t CaseMap::Canonicalize(std::int32_t c) const {
  if (c <= 127) {
    if (asciiToLower) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return c >= 'a' && c <= 'z' ? c - 32 : c;
  }
  auto it = std::lower_bound(from.begin(), from.end(), c);
  return it != from.end() && *it == c ? to[std::size_t(it - from.begin())] : c;
}

Set CaseMap::Closure(const Set& s) const {
  Set add;
  std::size_t m = 0;
  for (std::size_t i = 0; i < s.Pairs() && m < members.size(); i++) {
    m = std::size_t(std::lower_bound(members.begin() + std::ptrdiff_t(m), members.end(), s.Lo(i)) -
                    members.begin());
    for (; m < members.size() && members[m] <= s.Hi(i); m++) {
      for (std::int32_t c : classes[std::size_t(memberClass[m])]) add.Add(c, c);
    }
  }
  if (add.Empty()) return s;
  return s.Union(add.Normalize());
}

Set CaseMap::SimpleFoldSet(const Set& s) const {
  Set out;
  for (std::size_t i = 0; i < s.Pairs(); i++) {
    out.Add(s.Lo(i), s.Hi(i));
    auto it = std::lower_bound(from.begin(), from.end(), s.Lo(i));
    for (; it != from.end() && *it <= s.Hi(i); ++it) {
      std::int32_t t = to[std::size_t(it - from.begin())];
      out.Add(t, t);
    }
  }
  out.Normalize();
  return out.Subtract(changed);
}

}  // namespace zolt::regexp
