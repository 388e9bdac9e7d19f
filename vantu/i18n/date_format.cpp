// Date formatters: the pattern chosen from the locale's styles or its pattern generator, split
// into items once, and written field by field with the locale's names and digits.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "vantu/i18n/date.h"
#include "vantu/i18n/localedata.h"

namespace vantu::i18n {
namespace {

// Name widths of months, day periods and eras: 0 abbreviated, 1 narrow, 2 wide.
int nameWidth(int n) { return n == 4 ? 2 : n == 5 ? 1 : 0; }

// The ten digits of a numbering system's digit slot, one UTF-8 character each.
std::vector<std::string> splitDigits(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  if (out.size() != 10) {
    out.clear();
    for (char c = '0'; c <= '9'; ++c) out.emplace_back(1, c);
  }
  return out;
}

std::string joinPattern(std::string_view join, std::string_view date, std::string_view time) {
  std::string out;
  for (std::size_t i = 0; i < join.size(); ++i) {
    if (join.compare(i, 3, "{1}") == 0) {
      out += date;
      i += 2;
    } else if (join.compare(i, 3, "{0}") == 0) {
      out += time;
      i += 2;
    } else {
      out += join[i];
    }
  }
  return out;
}

std::string cacheKey(std::string_view locale, const DateOptions& o) {
  std::string k(locale);
  k += '\0';
  k += static_cast<char>(o.Date);
  k += static_cast<char>(o.Time);
  k += std::to_string(o.HourCycle);
  k += '\0';
  k += o.Skeleton;
  return k;
}

struct formatterCache {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const DateFormatter>> map;
};

formatterCache& cache() {
  static formatterCache* c = new formatterCache;  // lives for the process
  return *c;
}

// The languages with day-period rules, sorted, and their rule texts.
struct periodLanguage {
  std::string_view lang;
  std::string_view rules;
};
constexpr periodLanguage kPeriodLanguages[] = {
    {"zh", "6:720-780 7:780-1140 8:1140-1440 2@0 4:300-480 5:480-720 10:0-300"},
};

int readInt(std::string_view s) {
  int v = 0;
  if (s.empty()) return 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > 100000) return 0;
  }
  return v;
}

}  // namespace

std::string replaceHours(std::string_view text, char letter) {
  std::string out(text);
  bool quoted = false;
  for (char& c : out) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && (c == 'h' || c == 'H' || c == 'k' || c == 'K')) {
      c = letter;
    }
  }
  return out;
}

dayPeriodRules parsePeriodRules(std::string_view text) {
  dayPeriodRules r;
  for (int h = 0; h < 24; ++h) r.hours[h] = h < 12 ? 0 : 1;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view item = text.substr(i, j - i);
    i = j + 1;
    if (item.empty()) continue;
    if (auto at = item.find('@'); at != std::string_view::npos) {
      if (readInt(item.substr(0, at)) == 3 && item.substr(at + 1) == "720") r.noon = true;
      continue;
    }
    auto colon = item.find(':');
    auto dash = item.find('-');
    if (colon == std::string_view::npos || dash == std::string_view::npos || dash < colon) continue;
    int p = readInt(item.substr(0, colon));
    int a = readInt(item.substr(colon + 1, dash - colon - 1));
    int b = readInt(item.substr(dash + 1));
    int end = b > a ? b : b + 1440;
    for (int m = a; m < end; m += 60) r.hours[(m / 60) % 24] = p;
  }
  return r;
}

const dayPeriodRules* periodRules(std::string_view lang, std::string_view tag) {
  static const auto* parsed = [] {
    auto* v = new std::vector<dayPeriodRules>;
    for (const auto& l : kPeriodLanguages) v->push_back(parsePeriodRules(l.rules));
    return v;
  }();
  auto find = [](std::string_view name) -> int {
    auto it =
        std::lower_bound(std::begin(kPeriodLanguages), std::end(kPeriodLanguages), name,
                         [](const periodLanguage& p, std::string_view n) { return p.lang < n; });
    if (it == std::end(kPeriodLanguages) || it->lang != name) return -1;
    return static_cast<int>(it - std::begin(kPeriodLanguages));
  };
  int at = find(tag);
  if (at < 0) at = find(lang);
  return at < 0 ? nullptr : &(*parsed)[static_cast<std::size_t>(at)];
}

void DateFormatter::setPattern(std::string p) {
  pattern = std::move(p);
  items = parsePattern(pattern);
  hasMin = hasSec = false;
  for (const auto& it : items) {
    if (it.ch == 'm') hasMin = true;
    if (it.ch == 's') hasSec = true;
  }
}

std::string DateFormatter::datePattern(const DateOptions& opts) const {
  patternGenerator gen = generator(*data);
  gen.defaultHour = key->defaultHour();
  char hc = opts.HourCycle == 12 ? 'h' : opts.HourCycle == 24 ? 'H' : key->hourCycle;
  const auto& v = data->v;
  if (opts.Date != 0 || opts.Time != 0) {
    std::size_t ds = 4 - std::min<std::size_t>(opts.Date, 4);
    std::size_t ts = 4 - std::min<std::size_t>(opts.Time, 4);
    std::string p;
    if (opts.Time == 0) {
      p = v[170 + ds];
    } else if (opts.Date == 0) {
      p = v[174 + ts];
    } else {
      const std::string& join = v[182 + ds].empty() ? v[178 + ds] : v[182 + ds];
      p = joinPattern(join, v[170 + ds], v[174 + ts]);
    }
    if (opts.Time != 0 && hc != 0) {
      char first = 0;
      for (const auto& it : parsePattern(p)) {
        if (it.ch == 'H' || it.ch == 'K' || it.ch == 'h' || it.ch == 'k') {
          first = it.ch;
          break;
        }
      }
      if (first != hc) {
        p = replaceHours(gen.bestPattern(replaceHours(patternSkeleton(p), hc)), hc);
      }
    }
    return p;
  }
  std::string sk = opts.Skeleton.empty() ? std::string("yMd") : opts.Skeleton;
  if (opts.HourCycle == 0) {
    auto at = sk.find_first_of("hHkK");
    if (at != std::string::npos) hc = sk[at];
  }
  if (hc != 0) {
    std::replace(sk.begin(), sk.end(), 'j', 'h');
    sk = replaceHours(sk, hc);
  }
  std::string p = gen.bestPattern(sk);
  return hc != 0 ? replaceHours(p, hc) : p;
}

std::shared_ptr<const DateFormatter> NewDateFormatter(std::string_view locale,
                                                      const DateOptions& opts) {
  auto& c = cache();
  std::string ck = cacheKey(locale, opts);
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.map.find(ck); it != c.map.end()) return it->second;
  }
  auto f = std::make_shared<DateFormatter>();
  const localeKey& k = keyOf(locale);
  f->key = &k;
  f->data = &k.dates();
  const auto& v = f->data->v;
  bool latin = k.latn && !v[202].empty();
  f->digits = splitDigits(latin ? v[202] : v[191]);
  f->minus = latin ? v[205] : v[194];
  if (f->minus.empty()) f->minus = "-";
  f->setPattern(f->datePattern(opts));
  std::unique_lock lock(c.mu);
  if (c.map.size() > 512) c.map.clear();
  c.map[ck] = f;
  return f;
}

std::string FormatDate(std::string_view locale, const base::Time& t, const DateOptions& opts) {
  return NewDateFormatter(locale, opts)->Format(t);
}

std::string DateFormatter::Format(const base::Time& t) const {
  base::Civil c = t.Fields();
  std::string out;
  write(out, t, c);
  // CLDR puts a narrow no-break space before the day period; print an ordinary space.
  for (std::size_t at = out.find("\xE2\x80\xAF"); at != std::string::npos;
       at = out.find("\xE2\x80\xAF", at)) {
    out.replace(at, 3, " ");
  }
  return out;
}

void DateFormatter::write(std::string& out, const base::Time& t, const base::Civil& c) const {
  out.reserve(pattern.size() + 16);
  for (const auto& it : items) {
    if (it.ch == 0) {
      out += it.text;
    } else {
      field(out, it.ch, it.n, t, c);
    }
  }
}

void DateFormatter::num(std::string& out, std::int64_t value, int minDigits) const {
  std::uint64_t u = static_cast<std::uint64_t>(value);
  if (value < 0) {
    out += minus;
    u = ~u + 1;
  }
  char buf[24];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int i = len; i < minDigits; ++i) out += digits[0];
  while (len > 0) out += digits[static_cast<std::size_t>(buf[--len] - '0')];
}

std::int64_t DateFormatter::weekYear(const base::Civil& c) const {
  std::string_view region = key->region.empty() ? std::string_view("001") : key->region;
  auto [first, minDays] = weekData(region);
  if (key->firstDay >= 0) first = key->firstDay;
  std::int64_t date = base::DaysFromCivil(c.year, c.month, c.day);
  for (std::int64_t y = c.year + 1; y >= c.year - 1; --y) {
    std::int64_t jan1 = base::DaysFromCivil(y, 1, 1);
    int wd = static_cast<int>(((jan1 + 4) % 7 + 7) % 7);
    int o = (wd - first + 7) % 7;
    std::int64_t start = jan1 - o;
    if (7 - o < minDays) start += 7;
    if (date >= start) return y;
  }
  return c.year;
}

void DateFormatter::flexiblePeriod(std::string& out, int n, const base::Time& t,
                                   const base::Civil& c) const {
  int w = (n == 4 || n > 5) ? 2 : n == 5 ? 1 : 0;
  const dayPeriodRules* rules = periodRules(key->lang, data->tag);
  if (rules == nullptr) {
    field(out, 'a', n, t, c);
    return;
  }
  const auto& v = data->v;
  int period = rules->hours[c.hour];
  if (c.hour == 12 && (c.minute == 0 || !hasMin) && (c.second == 0 || !hasSec) && rules->noon &&
      !v[131 + 12 * w].empty()) {
    period = 3;
  }
  if (period <= 1 || v[128 + 12 * w + period].empty()) {
    field(out, 'a', std::min(n, 5), t, c);
    return;
  }
  out += v[128 + 12 * w + period];
}

void DateFormatter::zone(std::string& out, char letter, int n, const base::Time& t,
                         const base::Civil& c) const {
  const auto& v = data->v;
  bool shortForm = n < 4 && letter != 'V';
  std::int32_t offset = c.offset;
  if ((letter == 'z' || letter == 'v') && offset == 0 &&
      (t.Location().IsUTC() || t.Location().Name() == "UTC")) {
    out += shortForm ? v[190] : v[189];
    return;
  }
  if (offset == 0) {
    out += v[187];
    return;
  }
  std::string_view hf = v[188];
  std::size_t semi = hf.find(';');
  std::string_view part =
      offset < 0 ? (semi == std::string_view::npos ? hf : hf.substr(semi + 1)) : hf.substr(0, semi);
  std::int64_t abs = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
  std::int64_t hours = abs / 3600, minutes = abs % 3600 / 60;
  if (shortForm && minutes == 0) {
    std::size_t mm = part.find("mm");
    if (mm != std::string_view::npos) {
      std::size_t h = part.rfind('H', mm);
      if (h != std::string_view::npos) part = part.substr(0, h + 1);
    }
  }
  std::string expanded;
  for (std::size_t i = 0; i < part.size();) {
    if (part[i] == 'H') {
      while (i < part.size() && part[i] == 'H') ++i;
      num(expanded, hours, shortForm ? 1 : 2);
    } else if (part.compare(i, 2, "mm") == 0) {
      num(expanded, minutes, 2);
      i += 2;
    } else {
      expanded += part[i++];
    }
  }
  std::string_view gmt = v[186];
  std::size_t at = gmt.find("{0}");
  if (at == std::string_view::npos) {
    out += gmt;
  } else {
    out += gmt.substr(0, at);
    out += expanded;
    out += gmt.substr(at + 3);
  }
}

void DateFormatter::field(std::string& out, char letter, int n, const base::Time& t,
                          const base::Civil& c) const {
  const auto& v = data->v;
  auto firstDay = [&] {
    if (key->firstDay >= 0) return key->firstDay;
    return weekData(key->region.empty() ? std::string_view("001") : key->region).first;
  };
  switch (letter) {
    case 'G':
      out += v[164 + 2 * nameWidth(n) + (c.year > 0 ? 1 : 0)];
      return;
    case 'y':
    case 'Y': {
      std::int64_t y = letter == 'y' ? c.year : weekYear(c);
      if (y <= 0) y = 1 - y;
      if (n == 2) {
        num(out, y % 100, 2);
      } else {
        num(out, y, n);
      }
      return;
    }
    case 'u':
      num(out, n == 2 ? c.year % 100 : c.year, n);
      return;
    case 'M':
    case 'L':
      if (n <= 2) {
        num(out, c.month, n);
      } else {
        out += v[(letter == 'L' ? 36 : 0) + (c.month - 1) + 12 * nameWidth(n)];
      }
      return;
    case 'd':
      num(out, c.day, n);
      return;
    case 'D':
      num(out, c.yearDay, n);
      return;
    case 'E':
    case 'e':
    case 'c': {
      if (letter != 'E' && n <= 2) {
        num(out, (c.weekday - firstDay() + 7) % 7 + 1, n);
        return;
      }
      int w = n == 4 ? 3 : n == 5 ? 1 : n == 6 ? 2 : 0;
      out += v[(letter == 'c' ? 100 : 72) + 7 * w + c.weekday];
      return;
    }
    case 'a':
    case 'b':
      out += v[128 + 12 * nameWidth(n) + (c.hour >= 12 ? 1 : 0)];
      return;
    case 'B':
      flexiblePeriod(out, n, t, c);
      return;
    case 'h':
      num(out, c.hour % 12 == 0 ? 12 : c.hour % 12, n);
      return;
    case 'H':
      num(out, c.hour, n);
      return;
    case 'K':
      num(out, c.hour % 12, n);
      return;
    case 'k':
      num(out, c.hour == 0 ? 24 : c.hour, n);
      return;
    case 'm':
      num(out, c.minute, n);
      return;
    case 's':
      num(out, c.second, n);
      return;
    case 'S': {
      char nine[10];
      int ns = c.nanosecond;
      for (int i = 8; i >= 0; --i) {
        nine[i] = static_cast<char>('0' + ns % 10);
        ns /= 10;
      }
      for (int i = 0; i < n; ++i)
        out += digits[i < 9 ? static_cast<std::size_t>(nine[i] - '0') : 0];
      return;
    }
    case 'O':
    case 'V':
    case 'X':
    case 'Z':
    case 'v':
    case 'x':
    case 'z':
      zone(out, letter, n, t, c);
      return;
    default:
      out.append(static_cast<std::size_t>(n), letter);
  }
}

}  // namespace vantu::i18n
