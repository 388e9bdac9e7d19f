// Time zones from compiled time-zone files (RFC 8536): the reader, the POSIX TZ rule that
// extends a zone past its table, and civil-field conversion.
#include "base/time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/errorf.h"
#include "base/time_internal.h"
#include "base/type_desc.h"

namespace base {

// One rule date of a TZ string: Jn (1-365, no leap day), n (0-365) or Mm.w.d, and the local
// time of day of the change in seconds.
struct TZDate {
  enum Kind { kJulian, kZeroJulian, kMonthWeek } kind = kMonthWeek;
  int day = 0, week = 0, month = 0;
  std::int32_t time = 7200;
};

// The rule of a TZ string: standard and (optional) daylight types and their change dates.
struct TZRule {
  ZoneType std;
  ZoneType dst;
  bool hasDst = false;
  TZDate start, end;
};

struct Zone::Data {
  std::string name;
  bool utc = false;
  std::vector<std::int64_t> transitions;  // ascending
  std::vector<std::uint8_t> typeIndex;    // one per transition
  std::vector<ZoneType> types;            // at least one
  bool hasRule = false;
  TZRule rule;
};

std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

namespace {

bool isLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// 1970-01-01 was a Thursday.
int weekdayOfDays(std::int64_t days) {
  return static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7);
}

// Local seconds since the epoch (in the zone's standard or daylight time) at which a rule date
// of year y takes effect.
std::int64_t ruleLocal(std::int64_t y, const TZDate& d) {
  std::int64_t days = DaysFromCivil(y, 1, 1);
  switch (d.kind) {
    case TZDate::kJulian:  // 1..365, February 29 never counted
      days += d.day - 1;
      if (isLeap(y) && d.day >= 60) ++days;
      break;
    case TZDate::kZeroJulian:
      days += d.day;
      break;
    case TZDate::kMonthWeek: {
      std::int64_t first = DaysFromCivil(y, d.month, 1);
      int wd = weekdayOfDays(first);
      std::int64_t day = first + (d.day - wd + 7) % 7 + 7 * (d.week - 1);
      static constexpr int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int len = kLen[d.month - 1] + (d.month == 2 && isLeap(y) ? 1 : 0);
      if (d.week == 5) {
        while (day >= first + len) day -= 7;
      }
      days = day;
      break;
    }
  }
  return days * 86400 + d.time;
}

const ZoneType& ruleType(const TZRule& r, std::int64_t t) {
  if (!r.hasDst) return r.std;
  // Changes of the years around t, in order; the last one at or before t decides. At equal
  // instants the start of daylight time comes last, so a rule that ends daylight time at the
  // very instant it starts again (permanent daylight time) stays in daylight time.
  std::int64_t y, days = floorDiv(t + r.std.offset, 86400);
  int m, d;
  CivilFromDays(days, y, m, d);
  struct Change {
    std::int64_t at;
    bool dst;
  };
  std::array<Change, 6> changes{};
  std::size_t n = 0;
  for (std::int64_t yy = y - 1; yy <= y + 1; ++yy) {
    changes[n++] = {ruleLocal(yy, r.start) - r.std.offset, true};
    changes[n++] = {ruleLocal(yy, r.end) - r.dst.offset, false};
  }
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return a.at != b.at ? a.at < b.at : a.dst < b.dst;
  });
  bool dst = changes[0].dst ? false : true;  // before the earliest change: its opposite
  for (const auto& c : changes) {
    if (c.at > t) break;
    dst = c.dst;
  }
  return dst ? r.dst : r.std;
}

// A reader of TZ rule text that records the first failure.
struct RuleReader {
  std::string_view s;
  std::size_t i = 0;
  bool extended;  // version 3: hours up to 167 and negative change times
  std::string err;

  bool fail(std::string msg) {
    if (err.empty()) err = std::move(msg);
    return false;
  }
  bool done() const { return i >= s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }

  bool name(std::string& out) {
    if (peek() == '<') {
      std::size_t j = s.find('>', i + 1);
      if (j == std::string_view::npos) return fail("unterminated <name>");
      out = std::string(s.substr(i + 1, j - i - 1));
      i = j + 1;
      for (char c : out) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') {
          return fail("bad character in zone name");
        }
      }
    } else {
      std::size_t j = i;
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
      out = std::string(s.substr(i, j - i));
      i = j;
    }
    if (out.size() < 3) return fail("zone name shorter than three characters");
    return true;
  }

  bool number(int maxValue, int& out) {
    std::size_t j = i;
    int v = 0;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && j - i < 4) {
      v = v * 10 + (s[j] - '0');
      ++j;
    }
    if (j == i) return fail("number expected");
    if (v > maxValue) return fail("number out of range");
    i = j;
    out = v;
    return true;
  }

  // [+-]hh[:mm[:ss]] in seconds.
  bool clock(int maxHours, bool signAllowed, std::int32_t& out) {
    int sign = 1;
    if (peek() == '+' || peek() == '-') {
      if (!signAllowed) return fail("sign not allowed");
      if (peek() == '-') sign = -1;
      ++i;
    }
    int h = 0, m = 0, sec = 0;
    if (!number(maxHours, h)) return false;
    if (peek() == ':') {
      ++i;
      if (!number(59, m)) return false;
      if (peek() == ':') {
        ++i;
        if (!number(59, sec)) return false;
      }
    }
    out = sign * (h * 3600 + m * 60 + sec);
    return true;
  }

  bool date(TZDate& d) {
    if (peek() == 'J') {
      ++i;
      d.kind = TZDate::kJulian;
      if (!number(365, d.day)) return false;
      if (d.day < 1) return fail("Julian day out of range");
    } else if (peek() == 'M') {
      ++i;
      d.kind = TZDate::kMonthWeek;
      if (!number(12, d.month) || d.month < 1) return fail("month out of range");
      if (peek() != '.') return fail("'.' expected");
      ++i;
      if (!number(5, d.week) || d.week < 1) return fail("week out of range");
      if (peek() != '.') return fail("'.' expected");
      ++i;
      if (!number(6, d.day)) return false;
    } else {
      d.kind = TZDate::kZeroJulian;
      if (!number(365, d.day)) return false;
    }
    d.time = 7200;
    if (peek() == '/') {
      ++i;
      if (!clock(extended ? 167 : 24, extended, d.time)) return false;
    }
    return true;
  }

  bool rule(TZRule& r) {
    std::int32_t off = 0;
    if (!name(r.std.abbrev) || !clock(24, true, off)) return false;
    r.std.offset = -off;  // TZ offsets are west of UTC
    if (done()) return true;
    r.hasDst = true;
    r.dst.isDst = true;
    if (!name(r.dst.abbrev)) return false;
    r.dst.offset = r.std.offset + 3600;
    if (!done() && peek() != ',') {
      if (!clock(24, true, off)) return false;
      r.dst.offset = -off;
    }
    if (done()) {
      // No dates: the customary United States rules.
      r.start = {TZDate::kMonthWeek, 0, 2, 3, 7200};
      r.end = {TZDate::kMonthWeek, 0, 1, 11, 7200};
      return true;
    }
    if (peek() != ',') return fail("',' expected");
    ++i;
    if (!date(r.start)) return false;
    if (peek() != ',') return fail("',' expected");
    ++i;
    if (!date(r.end)) return false;
    if (!done()) return fail("unexpected text after the rule");
    return true;
  }
};

Result<TZRule> parseRule(std::string_view zone, std::string_view text, bool extended) {
  RuleReader rd{text, 0, extended, {}};
  TZRule r;
  if (!rd.rule(r)) {
    return std::unexpected(
        Errorf("base: zone %q: bad TZ rule %q: %s", std::string(zone), std::string(text), rd.err));
  }
  return r;
}

// Big-endian reader over the file's bytes.
struct Bytes {
  std::string_view d;
  std::size_t pos = 0;
  bool has(std::size_t n) const { return pos <= d.size() && d.size() - pos >= n; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(d[pos++]);
    return v;
  }
  std::int64_t i64() {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = v << 8 | static_cast<unsigned char>(d[pos++]);
    return static_cast<std::int64_t>(v);
  }
};

struct Header {
  char version = 0;
  std::uint32_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
  std::size_t blockSize(int timeBytes) const {
    return std::size_t{time} * timeBytes + time + std::size_t{type} * 6 + chars +
           std::size_t{leap} * (timeBytes + 4) + isstd + isut;
  }
};

// Reads a header and checks that the data block after it, whose times are timeBytes wide, is
// all there.
Result<Header> readHeader(const std::string& zone, Bytes& b, int timeBytes) {
  if (!b.has(44) || b.d.substr(b.pos, 4) != "TZif") {
    return std::unexpected(Errorf("base: zone %q: not a compiled time-zone file", zone));
  }
  Header h;
  h.version = b.d[b.pos + 4];
  if (h.version != 0 && (h.version < '2' || h.version > '4')) {
    return std::unexpected(Errorf("base: zone %q: unknown file version %d", zone,
                                  static_cast<int>(static_cast<unsigned char>(h.version))));
  }
  b.pos += 20;
  h.isut = b.u32();
  h.isstd = b.u32();
  h.leap = b.u32();
  h.time = b.u32();
  h.type = b.u32();
  h.chars = b.u32();
  if (h.type == 0 || h.type > 256) {
    return std::unexpected(Errorf("base: zone %q: %d local time types (want 1 to 256)", zone,
                                  static_cast<std::int64_t>(h.type)));
  }
  if (h.chars == 0) {
    return std::unexpected(Errorf("base: zone %q: no abbreviation characters", zone));
  }
  if ((h.isut != 0 && h.isut != h.type) || (h.isstd != 0 && h.isstd != h.type)) {
    return std::unexpected(
        Errorf("base: zone %q: standard/UT indicator counts do not match the type count", zone));
  }
  if (h.time > (1u << 24) || h.chars > (1u << 16) || h.leap > (1u << 16)) {
    return std::unexpected(Errorf("base: zone %q: counts too large", zone));
  }
  if (!b.has(h.blockSize(timeBytes))) {
    return std::unexpected(Errorf("base: zone %q: file is truncated", zone));
  }
  return h;
}

}  // namespace

Result<Zone> ParseTZif(std::string_view name, std::string_view data) {
  std::string zone(name);
  Bytes b{data};
  auto h1 = readHeader(zone, b, 4);
  if (!h1) return std::unexpected(h1.error());
  Header h = *h1;
  int timeBytes = 4;
  if (h.version != 0) {
    // Skip the 32-bit block; the 64-bit block after the second header is authoritative.
    b.pos += h.blockSize(4);
    auto h2 = readHeader(zone, b, 8);
    if (!h2) return std::unexpected(h2.error());
    if (h2->version != h.version) {
      return std::unexpected(Errorf("base: zone %q: second header has version %d, first %d", zone,
                                    static_cast<int>(static_cast<unsigned char>(h2->version)),
                                    static_cast<int>(static_cast<unsigned char>(h.version))));
    }
    h = *h2;
    timeBytes = 8;
  }
  if (h.leap != 0) {
    return std::unexpected(Errorf("base: zone %q: leap-second records are not supported", zone));
  }
  auto d = std::make_shared<Zone::Data>();
  d->name = zone;
  d->transitions.resize(h.time);
  for (auto& t : d->transitions) {
    t = timeBytes == 8 ? b.i64() : static_cast<std::int32_t>(b.u32());
  }
  for (std::size_t k = 1; k < d->transitions.size(); ++k) {
    if (d->transitions[k] <= d->transitions[k - 1]) {
      return std::unexpected(Errorf("base: zone %q: transition times are not ascending", zone));
    }
  }
  d->typeIndex.resize(h.time);
  for (auto& ti : d->typeIndex) {
    ti = static_cast<std::uint8_t>(b.d[b.pos++]);
    if (ti >= h.type) {
      return std::unexpected(Errorf("base: zone %q: transition names type %d of %d", zone,
                                    static_cast<int>(ti), static_cast<std::int64_t>(h.type)));
    }
  }
  std::vector<std::uint8_t> abbrIndex(h.type);
  d->types.resize(h.type);
  for (std::size_t k = 0; k < h.type; ++k) {
    auto off = static_cast<std::int32_t>(b.u32());
    int dst = static_cast<unsigned char>(b.d[b.pos++]);
    abbrIndex[k] = static_cast<std::uint8_t>(b.d[b.pos++]);
    if (off < -89999 || off > 93599) {
      return std::unexpected(Errorf("base: zone %q: UT offset %d out of range", zone, off));
    }
    if (dst > 1) {
      return std::unexpected(Errorf("base: zone %q: daylight flag %d is not 0 or 1", zone, dst));
    }
    d->types[k].offset = off;
    d->types[k].isDst = dst == 1;
  }
  std::string_view chars = b.d.substr(b.pos, h.chars);
  b.pos += h.chars;
  for (std::size_t k = 0; k < h.type; ++k) {
    std::size_t end = abbrIndex[k] < chars.size() ? chars.find('\0', abbrIndex[k]) : chars.npos;
    if (end == std::string_view::npos) {
      return std::unexpected(
          Errorf("base: zone %q: abbreviation index %d is not a terminated string", zone,
                 static_cast<int>(abbrIndex[k])));
    }
    d->types[k].abbrev = std::string(chars.substr(abbrIndex[k], end - abbrIndex[k]));
  }
  for (std::size_t k = 0; k < h.isstd + h.isut; ++k) {
    if (static_cast<unsigned char>(b.d[b.pos++]) > 1) {
      return std::unexpected(Errorf("base: zone %q: indicator is not 0 or 1", zone));
    }
  }
  if (h.version != 0) {
    // Footer: newline, TZ rule text (possibly empty), newline.
    if (!b.has(2) || b.d[b.pos] != '\n') {
      return std::unexpected(Errorf("base: zone %q: footer is missing", zone));
    }
    std::size_t end = b.d.find('\n', b.pos + 1);
    if (end == std::string_view::npos) {
      return std::unexpected(Errorf("base: zone %q: footer is not terminated", zone));
    }
    std::string_view text = b.d.substr(b.pos + 1, end - b.pos - 1);
    if (!text.empty()) {
      auto r = parseRule(zone, text, h.version >= '3');
      if (!r) return std::unexpected(r.error());
      d->hasRule = true;
      d->rule = std::move(*r);
    }
  }
  return Zone(std::move(d));
}

Result<Zone> ParseTZRule(std::string_view name, std::string_view rule) {
  auto r = parseRule(name, rule, true);
  if (!r) return std::unexpected(r.error());
  auto d = std::make_shared<Zone::Data>();
  d->name = std::string(name);
  d->types.push_back(r->std);
  d->hasRule = true;
  d->rule = std::move(*r);
  return Zone(std::move(d));
}

namespace {
std::shared_ptr<const Zone::Data> utcData() {
  static const std::shared_ptr<const Zone::Data> data = [] {
    auto d = std::make_shared<Zone::Data>();
    d->name = "UTC";
    d->utc = true;
    d->types.push_back(ZoneType{0, false, "UTC"});
    return d;
  }();
  return data;
}
}  // namespace

Zone::Zone() : data_(utcData()) {}
const std::string& Zone::Name() const { return data_->name; }
bool Zone::IsUTC() const { return data_->utc; }

const ZoneType& Zone::Lookup(std::int64_t t) const {
  const Data& d = *data_;
  // The rule arithmetic (a day and a year either side of t) stays in range for any Time.
  t = std::clamp(t, Time::kMinSeconds, Time::kMaxSeconds);
  const auto& tr = d.transitions;
  if (tr.empty()) return d.hasRule ? ruleType(d.rule, t) : d.types[0];
  if (t < tr.front()) return d.types[0];
  auto it = std::upper_bound(tr.begin(), tr.end(), t);
  std::size_t k = static_cast<std::size_t>(it - tr.begin()) - 1;
  if (k + 1 == tr.size() && d.hasRule) return ruleType(d.rule, t);
  return d.types[d.typeIndex[k]];
}

Zone UTC() { return Zone(); }

Zone FixedZone(std::string name, std::int32_t offset) {
  auto d = std::make_shared<Zone::Data>();
  d->name = std::move(name);
  d->types.push_back(ZoneType{offset, false, d->name});
  return Zone(std::move(d));
}

bool internal::ValidZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '+' &&
          c != '-') {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

Result<Zone> LoadZoneFrom(std::string_view dir, std::string_view name) {
  if (!internal::ValidZoneName(name)) {
    return std::unexpected(Errorf("base: invalid zone name %q", std::string(name)));
  }
  if (name == "UTC") return UTC();
  std::string path = std::string(dir) + "/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Errorf("base: unknown zone %q", std::string(name)));
  std::ostringstream buf;
  buf << in.rdbuf();
  return ParseTZif(name, buf.str());
}

Time Time::Unix(std::int64_t seconds, std::int64_t nanoseconds, Zone zone) {
  std::int64_t carry = nanoseconds / 1000000000;
  std::int64_t ns = nanoseconds % 1000000000;
  if (ns < 0) {
    ns += 1000000000;
    --carry;
  }
  seconds =
      std::clamp(std::clamp(seconds, kMinSeconds, kMaxSeconds) + carry, kMinSeconds, kMaxSeconds);
  return Time(seconds, static_cast<int>(ns), std::move(zone));
}

Time Time::Now(Zone zone) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return Unix(0, ns, std::move(zone));
}

Time Time::FromCivil(std::int64_t year, int month, int day, int hour, int minute, int second,
                     int nanosecond, Zone zone) {
  // Normalise the month, then count everything else as seconds from the first of that month.
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  // Years far enough past the range of Time that the day, hour and offset fields cannot bring
  // the result back into it; the result saturates either way.
  constexpr std::int64_t kYearLimit = 150'000'000'000;
  year = std::clamp(year, -kYearLimit, kYearLimit) + floorDiv(m0, 12);
  m0 -= floorDiv(m0, 12) * 12;
  std::int64_t local = (DaysFromCivil(year, static_cast<int>(m0) + 1, 1) + day - 1) * 86400 +
                       std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  // Try the offset in force a day before and a day after; the first that maps back wins.
  std::int64_t guess = local - zone.Lookup(local - 86400).offset;
  if (guess + zone.Lookup(guess).offset != local) {
    std::int64_t other = local - zone.Lookup(local + 86400).offset;
    if (other + zone.Lookup(other).offset == local) guess = other;
  }
  return Unix(guess, nanosecond, std::move(zone));
}

Civil Time::Fields() const {
  Civil c;
  const ZoneType& t = zone_.Lookup(sec_);
  std::int64_t local = sec_ + t.offset;
  std::int64_t days = floorDiv(local, 86400);
  std::int64_t rem = local - days * 86400;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.nanosecond = nsec_;
  c.weekday = weekdayOfDays(days);
  c.yearDay = static_cast<int>(days - DaysFromCivil(c.year, 1, 1)) + 1;
  c.offset = t.offset;
  c.isDst = t.isDst;
  c.abbrev = t.abbrev;
  return c;
}

std::string BaseTypeName(TypeTag<Time>) { return "base::Time"; }

const TypeDesc* BaseDescribe(TypeTag<Time>) {
  static const TypeDesc d = detail::MakeRecord<Time>("base::Time", {});
  return &d;
}

}  // namespace base
