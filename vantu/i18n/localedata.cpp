// The locale data store over the generated data sets. Each set is one raw deflate stream of
// fixed parts: slot entries (3 bytes, big-endian: slot << 15 | string number), one length byte
// per string, and the string bytes; a range table beside it gives each locale's entries. A
// locale's record takes its own entries first and then those of its ancestors.
#include "vantu/i18n/localedata.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "vantu/i18n/locale.h"
#include "vantu/i18n/localedata_gen.h"
#include "vantu/i18n/pseudo.h"
#include "vantu/i18n/tag.h"

namespace vantu::i18n {
namespace {

// Weekday codes of the "fw" key, Sunday first.
constexpr std::string_view kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

[[noreturn]] void dataBroken(std::string_view cause) {
  std::fprintf(stderr, "i18n: the formatting data does not inflate: %.*s\n",
               static_cast<int>(cause.size()), cause.data());
  std::abort();
}

std::vector<std::string_view> splitSpace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find(' ', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// One inflated slot data set.
struct SlotSet {
  std::string_view entries;
  std::vector<std::size_t> offsets;  // string i is bytes[offsets[i], offsets[i + 1])
  std::string_view bytes;
  const unsigned char* ranges = nullptr;

  std::size_t rangeAt(std::size_t i) const {
    return static_cast<std::size_t>(ranges[2 * i]) | static_cast<std::size_t>(ranges[2 * i + 1]) << 8;
  }
};

SlotSet makeSlotSet(std::string_view entries, std::string_view lengths, std::string_view bytes,
                    const unsigned char* ranges) {
  SlotSet s{entries, {0}, bytes, ranges};
  for (unsigned char len : lengths) s.offsets.push_back(s.offsets.back() + len);
  return s;
}

struct Tables {
  std::vector<std::string> parts;
  std::vector<std::string_view> names;  // index 0 is the root ("")
  std::vector<std::size_t> parents;
  SlotSet core;
  std::vector<std::string_view> hourKeys;
  std::vector<std::string_view> weekKeys;
};

const Tables& loadTables() {
  static const Tables* tables = [] {
    auto* t = new Tables;
    t->parts = unpack(gen::coreSet, gen::coreParts);
    t->names.push_back("");
    for (auto n : splitSpace(t->parts[0])) t->names.push_back(n);
    const std::string& p = t->parts[1];
    for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
      t->parents.push_back(static_cast<unsigned char>(p[i]) << 8 | static_cast<unsigned char>(p[i + 1]));
    }
    t->core = makeSlotSet(t->parts[2], t->parts[3], t->parts[4], gen::coreRanges);
    t->hourKeys = splitSpace(gen::hourKeys);
    t->weekKeys = splitSpace(gen::weekKeys);
    if (t->names.size() != kLocaleCount || t->parents.size() != kLocaleCount) {
      dataBroken("locale list of the wrong size");
    }
    return t;
  }();
  return *tables;
}

struct Dates {
  std::vector<std::string> parts;
  SlotSet set;
};

const Dates& loadDates() {
  static const Dates* dates = [] {
    loadTables();
    auto* d = new Dates;
    d->parts = unpack(gen::dateSet, gen::dateParts);
    d->set = makeSlotSet(d->parts[0], d->parts[1], d->parts[2], gen::dateRanges);
    return d;
  }();
  return *dates;
}

struct Currencies {
  std::vector<std::string> parts;
  SlotSet set;
  std::vector<std::string_view> overrides;
  std::vector<std::string_view> regionPairs;  // "CV:CVE"
  std::vector<std::string_view> codes;
};

const Currencies& loadCurrencies() {
  static const Currencies* currencies = [] {
    loadTables();
    auto* c = new Currencies;
    c->parts = unpack(gen::currencySet, gen::currencyParts);
    c->set = makeSlotSet(c->parts[0], c->parts[1], c->parts[2], gen::currencyRanges);
    c->overrides = splitSpace(c->parts[5]);
    c->regionPairs = splitSpace(c->parts[6]);
    c->codes = splitSpace(c->parts[7]);
    if (c->parts[8].size() != c->codes.size()) dataBroken("currency digits do not match the codes");
    return c;
  }();
  return *currencies;
}

// Fills the slots of locale i from a data set: its own entries first, then each ancestor's,
// a slot taking the first value it meets (an empty string is a value).
void fillSlots(std::size_t i, const SlotSet& set, std::span<std::string> slots) {
  const Tables& t = loadTables();
  std::vector<bool> seen(slots.size());
  while (true) {
    for (std::size_t e = set.rangeAt(i); e < set.rangeAt(i + 1); ++e) {
      auto b = [&](std::size_t k) { return static_cast<unsigned char>(set.entries[3 * e + k]); };
      std::uint32_t value = static_cast<std::uint32_t>(b(0)) << 16 | b(1) << 8 | b(2);
      std::size_t slot = value >> 15, n = value & 0x7FFF;
      if (slot >= slots.size() || seen[slot] || n + 1 >= set.offsets.size()) continue;
      seen[slot] = true;
      slots[slot] = std::string(set.bytes.substr(set.offsets[n], set.offsets[n + 1] - set.offsets[n]));
    }
    if (i == 0) break;
    i = t.parents[i];
  }
}

std::array<std::atomic<localeData*>, kLocaleCount>& records() {
  static std::array<std::atomic<localeData*>, kLocaleCount> r{};
  return r;
}

struct KeyMap {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::unique_ptr<localeKey>> keys;
};
KeyMap& keyMap() {
  static KeyMap* m = new KeyMap;
  return *m;
}

std::size_t findLocale(std::string_view name) {
  const auto& names = loadTables().names;
  auto it = std::lower_bound(names.begin() + 1, names.end(), name);
  return it != names.end() && *it == name ? static_cast<std::size_t>(it - names.begin()) : 0;
}

void readUnicodeExtension(std::string_view ext, localeKey& k) {
  std::vector<std::string_view> subtags;
  for (std::size_t i = 0; i <= ext.size();) {
    std::size_t j = ext.find('-', i);
    if (j == std::string_view::npos) j = ext.size();
    subtags.push_back(ext.substr(i, j - i));
    i = j + 1;
  }
  for (std::size_t i = 1; i + 1 < subtags.size(); ++i) {
    std::string_view key = subtags[i], value = subtags[i + 1];
    if (key == "fw") {
      for (int d = 0; d < 7; ++d)
        if (value == kDays[d]) k.firstDay = d;
    } else if (key == "hc") {
      if (value == "h11") k.hourCycle = 'K';
      if (value == "h12") k.hourCycle = 'h';
      if (value == "h23") k.hourCycle = 'H';
      if (value == "h24") k.hourCycle = 'k';
    } else if (key == "nu") {
      k.latn = value == "latn";
    }
  }
}

std::unique_ptr<localeKey> makeKey(std::string_view locale) {
  auto k = std::make_unique<localeKey>();
  auto tag = parse(locale);
  if (tag) {
    readUnicodeExtension(extensionOf(*tag, 'u'), *k);
    if (IsPseudo(tag->String())) tag = parseTag("en");
  }
  std::string search = "en";
  if (tag) {
    std::string canon(cutExtensions(tag->String()));
    if (canon != "und") search = canon;
  }
  k->lang = tag ? tag->lang : "und";
  std::vector<std::string> candidates;
  if (tag) {
    auto [region, rconf] = regionOf(*tag);
    if (rconf != Confidence::No) k->region = region;
    if (rconf == Confidence::Exact) k->tagRegion = region;
    auto [script, sconf] = scriptOf(*tag);
    if (sconf != Confidence::Exact && sconf != Confidence::No) {
      auto bare = parseTag(tag->lang);
      if (bare && scriptOf(*bare).first != script) {
        if (auto composed = compose(tag->lang, script, k->tagRegion)) {
          candidates.push_back(composed->String());
        }
      }
    }
  }
  candidates.push_back(search);
  for (const auto& candidate : candidates) {
    for (const auto& name : chain(candidate)) {
      if (std::size_t i = findLocale(name); i != 0) {
        k->data = i;
        return k;
      }
    }
  }
  k->data = findLocale("en");
  k->lang = "en";
  return k;
}

template <typename T>
std::size_t findKey(const std::vector<std::string_view>& keys, const T& key) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key);
  return it != keys.end() && *it == key ? static_cast<std::size_t>(it - keys.begin()) : keys.size();
}

}  // namespace

std::vector<std::string> unpack(std::span<const unsigned char> compressed,
                                std::span<const std::size_t> lengths) {
  std::size_t total = 0;
  for (auto n : lengths) total += n;
  std::string raw(total, '\0');
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) dataBroken("inflateInit2 failed");
  zs.next_in = const_cast<Bytef*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  zs.next_out = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_out = static_cast<uInt>(raw.size());
  int rc = inflate(&zs, Z_FINISH);
  std::string cause = zs.msg ? zs.msg : "stream ends early or holds more data";
  std::size_t produced = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || produced != total) dataBroken(cause);
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (auto n : lengths) {
    parts.push_back(raw.substr(pos, n));
    pos += n;
  }
  return parts;
}

std::array<std::string, kCurrencySlotCount> currencySlots(std::size_t index) {
  std::array<std::string, kCurrencySlotCount> out;
  fillSlots(index, loadCurrencies().set, out);
  return out;
}

namespace {

// Reads an unsigned variable-length integer (seven bits per byte, low group first).
std::size_t readVarint(std::string_view bytes, std::size_t& pos) {
  std::size_t v = 0;
  for (int shift = 0; pos < bytes.size() && shift < 64; shift += 7) {
    unsigned char b = static_cast<unsigned char>(bytes[pos++]);
    v |= static_cast<std::size_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  return v;
}

std::size_t readBE32(std::span<const unsigned char> b, std::size_t i) {
  return static_cast<std::size_t>(b[4 * i]) << 24 | static_cast<std::size_t>(b[4 * i + 1]) << 16 |
         static_cast<std::size_t>(b[4 * i + 2]) << 8 | b[4 * i + 3];
}

}  // namespace

void fillRecords(std::size_t index, std::span<const unsigned char> offsets, std::string_view bytes,
                 std::size_t base, std::span<std::string> out) {
  const Tables& t = loadTables();
  std::vector<bool> seen(out.size());
  while (true) {
    std::size_t pos = readBE32(offsets, index), end = readBE32(offsets, index + 1);
    std::size_t position = 0;
    while (pos < end) {
      position += readVarint(bytes, pos);
      std::size_t count = readVarint(bytes, pos);
      for (std::size_t k = 0; k < count && pos < end; ++k, ++position) {
        std::size_t nul = bytes.find('\0', pos);
        if (nul == std::string_view::npos || nul >= end) nul = end;
        if (position >= base && position < base + out.size() && !seen[position - base]) {
          seen[position - base] = true;
          out[position - base] = std::string(bytes.substr(pos, nul - pos));
        }
        pos = nul + 1;
      }
    }
    if (index == 0) break;
    index = t.parents[index];
  }
}

std::pair<std::string, std::string> currencySymbols(std::size_t index, std::string_view code) {
  const Currencies& c = loadCurrencies();
  std::size_t i = findKey(c.codes, code);
  if (i == c.codes.size()) return {};
  std::array<std::string, 2> out;
  auto offsets = std::span(reinterpret_cast<const unsigned char*>(c.parts[3].data()), c.parts[3].size());
  fillRecords(index, offsets, c.parts[4], 2 * i, out);
  return {out[0], out[1]};
}

int currencyDigits(std::string_view code) {
  const Currencies& c = loadCurrencies();
  std::size_t i = findKey(c.codes, code);
  return i == c.codes.size() ? 2 : c.parts[8][i] - '0';
}

std::string_view regionCurrency(std::string_view region) {
  for (auto pair : loadCurrencies().regionPairs) {
    std::size_t colon = pair.find(':');
    if (pair.substr(0, colon) == region) return pair.substr(colon + 1);
  }
  return {};
}

int overrideIndex(std::string_view code) {
  const auto& o = loadCurrencies().overrides;
  auto it = std::find(o.begin(), o.end(), code);
  return it == o.end() ? -1 : static_cast<int>(it - o.begin());
}

std::string_view localeName(std::size_t index) { return loadTables().names.at(index); }
std::size_t localeParent(std::size_t index) { return loadTables().parents.at(index); }

localeData& dataAt(std::size_t index) {
  auto& slot = records().at(index);
  if (localeData* d = slot.load(std::memory_order_acquire)) return *d;
  const Tables& t = loadTables();
  auto fresh = std::make_unique<localeData>();
  fresh->index = index;
  fresh->tag = std::string(t.names[index]);
  fillSlots(index, t.core, fresh->v);
  localeData* expected = nullptr;
  if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
    return *fresh.release();  // kept for the life of the process
  }
  return *expected;
}

localeData& localeData::withDates() {
  std::call_once(datesOnce, [this] {
    const Dates& d = loadDates();
    std::array<std::string, kSlotCount> slots;
    fillSlots(index, d.set, slots);
    for (std::size_t s = 0; s < kSlotCount; ++s) {
      if (s <= 190 || s >= 214) v[s] = std::move(slots[s]);
    }
  });
  return *this;
}

localeData& localeKey::dates() const { return dataAt(data).withDates(); }

char localeKey::defaultHour() const {
  if (hourCycle != 0) return hourCycle;
  return preferredHour(lang, region.empty() ? "001" : region);
}

const localeKey& keyOf(std::string_view locale) {
  auto& m = keyMap();
  std::string key(locale);
  {
    std::shared_lock lock(m.mu);
    if (auto it = m.keys.find(key); it != m.keys.end()) return *it->second;
  }
  auto made = makeKey(locale);
  std::unique_lock lock(m.mu);
  auto [it, inserted] = m.keys.try_emplace(std::move(key), std::move(made));
  return *it->second;
}

std::pair<int, int> weekData(std::string_view region) {
  const Tables& t = loadTables();
  std::size_t i = findKey(t.weekKeys, region);
  if (i == t.weekKeys.size()) i = findKey(t.weekKeys, std::string_view("001"));
  unsigned char b = gen::weekValues[i];
  return {b & 0x0F, b >> 4};
}

char preferredHour(std::string_view lang, std::string_view region) {
  const Tables& t = loadTables();
  std::string joined = std::string(lang) + "-" + std::string(region);
  for (std::string_view key : {std::string_view(joined), region, std::string_view("001")}) {
    std::size_t i = findKey(t.hourKeys, key);
    if (i != t.hourKeys.size()) return gen::hourLetters[i];
  }
  return 'H';
}

int FirstWeekday(std::string_view locale) {
  const localeKey& k = keyOf(locale);
  if (k.firstDay >= 0) return k.firstDay;
  return weekData(k.region.empty() ? "001" : k.region).first;
}

int HourCycle(std::string_view locale) {
  char h = keyOf(locale).defaultHour();
  return h == 'K' || h == 'h' ? 12 : 24;
}

Region RegionFor(std::string_view locale) {
  return Region{Normalize(locale), FirstWeekday(locale), HourCycle(locale)};
}

std::array<std::string, 7> Weekdays(std::string_view locale, int width, bool standAlone) {
  int w = width == 1 ? 0 : width == 2 ? 2 : width == 3 ? 1 : 3;
  std::size_t first = 72 + 28 * (standAlone ? 1 : 0) + 7 * static_cast<std::size_t>(w);
  const localeData& d = keyOf(locale).dates();
  std::array<std::string, 7> out;
  for (std::size_t i = 0; i < 7; ++i) out[i] = d.v[first + i];
  return out;
}

std::pair<std::string, std::string> DayPeriods(std::string_view locale, int width) {
  std::size_t w = width == 1 || width == 2 ? 0 : width == 3 ? 1 : 2;
  const localeData& d = keyOf(locale).dates();
  return {d.v[128 + 12 * w], d.v[129 + 12 * w]};
}

std::string Region::FormatLocale(std::string_view locale) const {
  auto s = parse(locale);
  if (!s || IsPseudo(s->String())) s = parseTag("en");
  if (auto r = parse(Locale)) {
    auto [region, rconf] = regionOf(*r);
    if (rconf == Confidence::Exact) {
      std::string script;
      auto [sScript, sconf] = scriptOf(*s);
      if (sconf != Confidence::No) {
        bool keep = sconf == Confidence::Exact;
        if (!keep) {
          auto probe = compose(s->lang, "", region);
          keep = !probe || scriptOf(*probe).first != sScript;
        }
        if (keep) script = sScript;
      }
      if (auto composed = compose(s->lang, script, region)) s = composed;
    }
  }
  std::string out(cutExtensions(s->String()));
  if (HourCycle == 12 || HourCycle == 24) {
    out += "-u-fw-";
    out += kDays[((FirstWeekday % 7) + 7) % 7];
    out += HourCycle == 12 ? "-hc-h12" : "-hc-h23";
  }
  return out;
}

}  // namespace vantu::i18n
