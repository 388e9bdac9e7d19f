// The date pattern generator: a locale's standard and available formats, bucketed by the first
// letter of their skeleton's base string, matched against a requested skeleton by field
// distance, joined when no single pattern covers both date and time, and adjusted to the
// requested widths.
#include "vantu/i18n/date_pattern.h"

#include <cstdlib>
#include <mutex>

#include "base/ascii.h"
#include "vantu/i18n/localedata.h"

namespace vantu::i18n {
namespace {

struct row {
  char letter;
  int field;
  int type;
  int minCount;
};

// Positive types are numeric forms, negative ones text forms.
constexpr row kRows[] = {
    {'G', fEra, -259, 1},
    {'G', fEra, -260, 4},
    {'G', fEra, -257, 5},
    {'y', fYear, 256, 1},
    {'Y', fYear, 272, 1},
    {'u', fYear, 288, 1},
    {'r', fYear, 304, 1},
    {'U', fYear, -259, 1},
    {'U', fYear, -260, 4},
    {'U', fYear, -257, 5},
    {'Q', fQuarter, 256, 1},
    {'Q', fQuarter, -259, 3},
    {'Q', fQuarter, -260, 4},
    {'Q', fQuarter, -257, 5},
    {'q', fQuarter, 272, 1},
    {'q', fQuarter, -275, 3},
    {'q', fQuarter, -276, 4},
    {'q', fQuarter, -273, 5},
    {'M', fMonth, 256, 1},
    {'M', fMonth, -259, 3},
    {'M', fMonth, -260, 4},
    {'M', fMonth, -257, 5},
    {'L', fMonth, 272, 1},
    {'L', fMonth, -275, 3},
    {'L', fMonth, -276, 4},
    {'L', fMonth, -273, 5},
    {'l', fMonth, 272, 1},
    {'w', fWeekOfYear, 256, 1},
    {'W', fWeekOfMonth, 256, 1},
    {'E', fWeekday, -259, 1},
    {'E', fWeekday, -260, 4},
    {'E', fWeekday, -257, 5},
    {'E', fWeekday, -258, 6},
    {'c', fWeekday, 288, 1},
    {'c', fWeekday, -291, 3},
    {'c', fWeekday, -292, 4},
    {'c', fWeekday, -289, 5},
    {'c', fWeekday, -290, 6},
    {'e', fWeekday, 272, 1},
    {'e', fWeekday, -275, 3},
    {'e', fWeekday, -276, 4},
    {'e', fWeekday, -273, 5},
    {'e', fWeekday, -274, 6},
    {'d', fDay, 256, 1},
    {'g', fDay, 272, 1},
    {'D', fDayOfYear, 256, 1},
    {'F', fDayOfWeekInMonth, 256, 1},
    {'a', fDayPeriod, -259, 1},
    {'a', fDayPeriod, -260, 4},
    {'a', fDayPeriod, -257, 5},
    {'b', fDayPeriod, -275, 1},
    {'b', fDayPeriod, -276, 4},
    {'b', fDayPeriod, -273, 5},
    {'B', fDayPeriod, -307, 1},
    {'B', fDayPeriod, -308, 4},
    {'B', fDayPeriod, -305, 5},
    {'H', fHour, 416, 1},
    {'k', fHour, 432, 1},
    {'h', fHour, 256, 1},
    {'K', fHour, 272, 1},
    {'J', fHour, 336, 1},
    {'j', fHour, 352, 1},
    {'C', fHour, 368, 1},
    {'m', fMinute, 256, 1},
    {'s', fSecond, 256, 1},
    {'A', fSecond, 272, 1},
    {'S', fFraction, 256, 1},
    {'v', fZone, -291, 1},
    {'v', fZone, -292, 4},
    {'z', fZone, -259, 1},
    {'z', fZone, -260, 4},
    {'Z', fZone, -273, 1},
    {'Z', fZone, -276, 4},
    {'Z', fZone, -275, 5},
    {'O', fZone, -275, 1},
    {'O', fZone, -276, 4},
    {'V', fZone, -275, 1},
    {'V', fZone, -276, 2},
    {'V', fZone, -277, 3},
    {'V', fZone, -278, 4},
    {'X', fZone, -273, 1},
    {'X', fZone, -275, 2},
    {'X', fZone, -276, 4},
    {'x', fZone, -273, 1},
    {'x', fZone, -275, 2},
    {'x', fZone, -276, 4},
};
static_assert(std::size(kRows) == 86);

// The last row of the letter whose minimum count is not above count; nullptr for none.
const row* canonicalIndex(char letter, int count) {
  const row* found = nullptr;
  for (const row& r : kRows) {
    if (r.letter == letter && r.minCount <= count) found = &r;
  }
  return found;
}

int bucketOf(char c) { return c >= 'a' ? 26 + (c - 'a') : c - 'A'; }

}  // namespace

std::vector<patItem> parsePattern(std::string_view p) {
  std::vector<patItem> items;
  patItem lit;
  auto flush = [&] {
    if (!lit.raw.empty()) items.push_back(std::move(lit));
    lit = patItem{};
  };
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\'') {
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        lit.text += '\'';
        lit.raw += "''";
        i += 2;
        continue;
      }
      lit.raw += '\'';
      ++i;
      while (i < p.size()) {
        if (p[i] == '\'') {
          if (i + 1 < p.size() && p[i + 1] == '\'') {
            lit.text += '\'';
            lit.raw += "''";
            i += 2;
            continue;
          }
          lit.raw += '\'';
          ++i;
          break;
        }
        lit.text += p[i];
        lit.raw += p[i];
        ++i;
      }
      continue;
    }
    if (base::ascii::IsAlpha(c)) {
      flush();
      std::size_t j = i;
      while (j < p.size() && p[j] == c) ++j;
      patItem f;
      f.ch = c;
      f.n = static_cast<int>(j - i);
      f.raw = std::string(p.substr(i, j - i));
      items.push_back(std::move(f));
      i = j;
      continue;
    }
    lit.text += c;
    lit.raw += c;
    ++i;
  }
  flush();
  return items;
}

skeleton newSkeleton(std::string_view text) {
  skeleton s;
  for (const patItem& it : parsePattern(text)) {
    if (it.ch == 0) continue;
    const row* r = canonicalIndex(it.ch, it.n);
    if (r == nullptr) continue;
    s.original[r->field] = it.raw;
    s.base[r->field] = std::string(static_cast<std::size_t>(r->minCount), r->letter);
    s.typ[r->field] = r->type < 1 ? r->type : r->type + it.n;
  }
  if (s.typ[fHour] != 0) {
    char h = s.original[fHour][0];
    if (h == 'h' || h == 'K') {
      if (s.typ[fDayPeriod] == 0) {
        s.original[fDayPeriod] = "a";
        s.base[fDayPeriod] = "a";
        s.typ[fDayPeriod] = -259;
        s.addedDayPeriod = true;
      }
    } else if (s.typ[fDayPeriod] != 0) {
      s.original[fDayPeriod].clear();
      s.base[fDayPeriod].clear();
      s.typ[fDayPeriod] = 0;
    }
  }
  return s;
}

std::string skeleton::baseString() const {
  std::string out;
  for (const auto& b : base) out += b;
  return out;
}

std::string skeleton::originalString() const {
  std::string out;
  for (const auto& o : original) out += o;
  return out;
}

std::pair<int, int> skeleton::distance(const skeleton& c, int mask) const {
  int dist = 0, missing = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    int x = (mask & (1 << f)) != 0 ? typ[f] : 0;
    int y = c.typ[f];
    if (x == y) continue;
    if (x == 0) {
      dist += 0x10000;
    } else if (y == 0) {
      dist += 0x1000;
      missing |= 1 << f;
    } else {
      dist += std::abs(x - y);
    }
  }
  return {dist, missing};
}

void patternGenerator::add(std::string_view pattern, std::string_view skeletonText, bool override) {
  skeleton s = newSkeleton(skeletonText.empty() ? pattern : skeletonText);
  std::string base = s.baseString();
  if (base.empty() || !base::ascii::IsAlpha(base[0])) return;
  auto& bucket = (*buckets)[static_cast<std::size_t>(bucketOf(base[0]))];
  bool withSkeleton = !skeletonText.empty();
  for (const auto& e : bucket) {
    if (e.base == base) {
      if (!override && !(e.specified && !withSkeleton)) return;
      break;
    }
  }
  std::string written = s.originalString();
  for (const auto& e : bucket) {
    if (e.skel.originalString() == written) {
      if (!override || (withSkeleton && e.specified)) return;
      break;
    }
  }
  for (auto& e : bucket) {
    if (e.base == base && e.skel.typ == s.typ) {
      e.pattern = std::string(pattern);
      e.specified = withSkeleton;
      return;
    }
  }
  bucket.push_back(dtpEntry{std::string(pattern), std::move(s), std::move(base), withSkeleton});
}

std::string patternGenerator::mapHourMetacharacters(std::string_view sk) const {
  if (sk.find_first_of("jJC") == std::string_view::npos) return std::string(sk);
  std::string out;
  std::size_t i = 0;
  while (i < sk.size()) {
    char c = sk[i];
    if (c == 'j' || c == 'C') {
      std::size_t j = i;
      while (j < sk.size() && sk[j] == c) ++j;
      int extra = static_cast<int>(j - i) - 1;
      char hour = defaultHour;
      if (c == 'C' && hour != 'H' && hour != 'k') hour = 'h';
      int periods = (hour == 'H' || hour == 'k') ? 0 : extra < 2 ? 1 : extra / 2 + 3;
      out.append(static_cast<std::size_t>(periods), 'a');
      out.append(extra % 2 == 1 ? 2 : 1, hour);
      i = j;
      continue;
    }
    out += c == 'J' ? 'H' : c;
    ++i;
  }
  return out;
}

patternGenerator::match patternGenerator::bestRawDist(const skeleton& s, int mask) const {
  match best;
  best.dist = 0x7FFFFFFF;
  for (const auto& bucket : *buckets) {
    for (const auto& e : bucket) {
      auto [dist, missing] = s.distance(e.skel, mask);
      if (best.entry == nullptr || dist < best.dist ||
          (dist == best.dist && missing > best.missing)) {
        best = {&e, dist, missing};
        if (dist == 0) return best;
      }
    }
  }
  return best;
}

std::string patternGenerator::adjustFieldTypes(std::string_view pattern, const dtpEntry& entry,
                                               const skeleton& r) const {
  std::string out;
  for (const patItem& it : parsePattern(pattern)) {
    const row* rw = it.ch == 0 ? nullptr : canonicalIndex(it.ch, it.n);
    if (rw == nullptr || r.original[rw->field].empty()) {
      out += it.raw;
      continue;
    }
    int f = rw->field;
    const std::string& req = r.original[f];
    char q = req[0];
    int k = static_cast<int>(req.size());
    if (q == 'E' && k < 3) k = 3;
    int len = k;
    if (f == fMinute || f == fSecond) {
      len = it.n;
    } else if (entry.specified && q != 'c' && q != 'e') {
      bool sameLength = static_cast<int>(entry.skel.original[f].size()) == k;
      bool oneNumeric = (rw->type > 0) != (entry.skel.typ[f] > 0);
      if (sameLength || oneNumeric) len = it.n;
    }
    char letter = q;
    if (f == fMonth || f == fWeekday || f == fHour) letter = it.ch;
    if (f == fYear && q != 'Y') letter = it.ch;
    if (f == fHour) {
      char d = defaultHour;
      if (q == d || (q == 'h' && d == 'K') || (q == 'H' && d == 'k') || (q == 'k' && d == 'H') ||
          (q == 'K' && d == 'h')) {
        letter = d;
      }
    }
    out.append(static_cast<std::size_t>(len), letter);
  }
  return out;
}

std::string patternGenerator::bestAppending(const skeleton& s, int mask) const {
  if (mask == 0) return "";
  match m = bestRawDist(s, mask);
  if (m.entry == nullptr) return "";
  std::string out = adjustFieldTypes(m.entry->pattern, *m.entry, s);
  int missing = m.missing, previous = mask;
  while (missing != 0 && missing != previous) {
    previous = missing;
    match next = bestRawDist(s, missing);
    if (next.entry == nullptr || (missing & ~next.missing) == 0) break;
    out += ' ';
    out += adjustFieldTypes(next.entry->pattern, *next.entry, s);
    missing = next.missing;
  }
  return out;
}

std::string patternGenerator::bestPattern(std::string_view skeletonText) const {
  skeleton s = newSkeleton(mapHourMetacharacters(skeletonText));
  match m = bestRawDist(s, 0xFFFF);
  if (m.entry == nullptr) return "";
  if (m.missing == 0 && m.dist < 0x10000) return adjustFieldTypes(m.entry->pattern, *m.entry, s);
  int requested = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    if (s.typ[f] != 0) requested |= 1 << f;
  }
  std::string date = bestAppending(s, requested & 0x3FF);
  std::string time = bestAppending(s, requested & 0xFC00);
  if (date.empty()) return time;
  if (time.empty()) return date;
  std::size_t style = 3;
  if (s.base[fMonth].size() == 4) {
    style = s.typ[fWeekday] != 0 ? 0 : 1;
  } else if (s.base[fMonth].size() == 3) {
    style = 2;
  }
  std::string out;
  std::string_view join = dateTime[style];
  for (std::size_t i = 0; i < join.size(); ++i) {
    if (join.substr(i, 3) == "{1}") {
      out += date;
      i += 2;
    } else if (join.substr(i, 3) == "{0}") {
      out += time;
      i += 2;
    } else {
      out += join[i];
    }
  }
  return out;
}

std::string patternSkeleton(std::string_view pattern) {
  skeleton s = newSkeleton(pattern);
  std::string out = s.originalString();
  if (s.addedDayPeriod) {
    if (auto at = out.find('a'); at != std::string::npos) out.erase(at, 1);
  }
  return out;
}

namespace {

// The 62 skeletons of the available formats, in slot order from slot 214.
constexpr std::string_view kSkeletons[] = {
    "E",       "EEEEd",      "EHm",    "EHms",   "Ed",        "Eh",     "Ehm",      "Ehms",
    "H",       "HHmm",       "HHmmss", "Hm",     "Hms",       "Hmsv",   "Hmsvvvv",  "Hmv",
    "Hmvvvv",  "Hv",         "M",      "MEEEEd", "MEd",       "MMM",    "MMMEEEEd", "MMMEd",
    "MMMM",    "MMMMEEEEd",  "MMMMEd", "MMMMd",  "MMMMdd",    "MMMd",   "MMMdd",    "MMd",
    "MMdd",    "Md",         "Mdd",    "d",      "h",         "hm",     "hms",      "hmsv",
    "hmsvvvv", "hmv",        "hmvvvv", "hv",     "mmss",      "ms",     "y",        "yM",
    "yMEEEEd", "yMEd",       "yMM",    "yMMM",   "yMMMEEEEd", "yMMMEd", "yMMMM",    "yMMMMEEEEd",
    "yMMMMEd", "yMMMMccccd", "yMMMMd", "yMMMd",  "yMMdd",     "yMd",
};
static_assert(std::size(kSkeletons) == 62);

struct generatorSlot {
  std::once_flag once;
  patternGenerator gen;
};

}  // namespace

const patternGenerator& generator(localeData& data) {
  static generatorSlot slots[kLocaleCount];
  generatorSlot& slot = slots[data.index];
  std::call_once(slot.once, [&] {
    data.withDates();
    const auto& v = data.v;
    patternGenerator& g = slot.gen;
    for (char c : std::string_view("GyQMwWEDFdaHmsSv")) g.add(std::string_view(&c, 1), "", false);
    for (std::size_t s = 0; s < 4; ++s) {
      g.add(v[170 + s], "", false);
      g.add(v[174 + s], "", false);
    }
    for (std::size_t i = 0; i < std::size(kSkeletons); ++i) {
      if (!v[214 + i].empty()) g.add(v[214 + i], kSkeletons[i], true);
    }
    for (std::size_t s = 0; s < 4; ++s)
      g.dateTime[s] = v[182 + s].empty() ? v[178 + s] : v[182 + s];
  });
  return slot.gen;
}

}  // namespace vantu::i18n
