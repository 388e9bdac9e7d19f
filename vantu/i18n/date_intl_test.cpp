// Date formatting compared with Node's Intl over the cases in testdata/dates_intl.txt (written
// by tools/intl/dates.mjs). Where our rules decide differently, the case is listed in
// kDiffers with the reason.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/time.h"
#include "vantu/i18n/date.h"

namespace vantu::i18n {
namespace {

struct intlCase {
  std::string locale;
  std::int64_t ms = 0;
  std::string zone;
  DateOptions opts;
  std::string desc;
  std::string want;
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    std::size_t j = line.find('\t', i);
    out.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return out;
    i = j + 1;
  }
}

std::vector<intlCase> readCases() {
  std::ifstream in(std::string(DORVEL_TESTDATA) + "/dates_intl.txt");
  std::vector<intlCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    auto f = splitTabs(line);
    if (f.size() != 5) continue;
    intlCase c{f[0], std::stoll(f[1]), f[2], {}, f[3], f[4]};
    std::istringstream opts(f[3]);
    std::string o;
    while (opts >> o) {
      std::string v = o.substr(2);
      if (o.starts_with("d=")) c.opts.Date = static_cast<Style>(std::stoi(v));
      if (o.starts_with("t=")) c.opts.Time = static_cast<Style>(std::stoi(v));
      if (o.starts_with("s=")) c.opts.Skeleton = v;
      if (o.starts_with("hc=")) c.opts.HourCycle = std::stoi(o.substr(3));
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// Why a case is expected to differ from Intl.
constexpr const char* kZoneName =
    "z and zzzz print the localized GMT form; Intl prints the zone's specific name (EST, India "
    "Standard Time)";
constexpr const char* kZeroOffset =
    "a zero offset prints the GMT zero format (GMT); Intl's offset styles print GMT+0 or "
    "GMT+00:00";
constexpr const char* kDayPeriodNames =
    "the CLDR JSON data gives ko and ps their own abbreviated AM and PM names (\uC624\uC804 "
    "\uC624\uD6C4, \u063A.\u0645. \u063A.\u0648.); Intl prints AM and PM";
constexpr const char* kAppendedZone =
    "a zone field appended to a time pattern is joined with a space; Intl uses the locale's "
    "append pattern, which for fa puts it in parentheses";

constexpr const char* kHaitian =
    "Node's ICU has no ht data and formats it as English; the CLDR data gives ht the data of its "
    "parent fr-HT";

struct knownDifference {
  const char* locale;
  const char* zone;
  const char* desc;
  const char* reason;
};
const knownDifference kDiffers[] = {
    {"fa", "Asia/Kolkata", "s=jmmO", kAppendedZone},
    {"fa", "Asia/Kolkata", "s=jmmOOOO", kAppendedZone},
    {"ko", "America/New_York", "s=jmm", kDayPeriodNames},
    {"ko", "America/New_York", "s=jmmss", kDayPeriodNames},
    {"ko", "America/New_York", "t=3", kDayPeriodNames},
    {"ko", "Asia/Kolkata", "d=2 t=1", kDayPeriodNames},
    {"ko", "Asia/Kolkata", "s=jmm hc=12", kDayPeriodNames},
    {"ko", "Asia/Kolkata", "s=jmmO", kDayPeriodNames},
    {"ko", "Asia/Kolkata", "s=jmmOOOO", kDayPeriodNames},
    {"ko", "Asia/Kolkata", "t=1", kDayPeriodNames},
    {"ko", "Asia/Kolkata", "t=2", kDayPeriodNames},
    {"ko", "Europe/Berlin", "t=1 hc=12", kDayPeriodNames},
    {"ko", "UTC", "d=4 t=4", kDayPeriodNames},
    {"de", "UTC", "s=jmmO", kZeroOffset},
    {"de", "UTC", "s=jmmOOOO", kZeroOffset},
    {"fr-CA", "UTC", "s=jmmO", kZeroOffset},
    {"fr-CA", "UTC", "s=jmmOOOO", kZeroOffset},
    {"he", "UTC", "s=jmmO", kZeroOffset},
    {"he", "UTC", "s=jmmOOOO", kZeroOffset},
    {"pl", "UTC", "s=jmmO", kZeroOffset},
    {"pl", "UTC", "s=jmmOOOO", kZeroOffset},
    {"pt", "UTC", "s=jmmO", kZeroOffset},
    {"pt", "UTC", "s=jmmOOOO", kZeroOffset},
    {"uk", "UTC", "s=jmmO", kZeroOffset},
    {"uk", "UTC", "s=jmmOOOO", kZeroOffset},
    {"zh", "UTC", "s=jmmO", kZeroOffset},
    {"zh", "UTC", "s=jmmOOOO", kZeroOffset},
    {"ar-EG", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"bn", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"de", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"de-CH", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"el", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"en", "America/New_York", "t=3", kZoneName},
    {"en", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"en-GB", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"en-IN", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"es", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"es-MX", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"fa", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"fr", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"fr-CA", "America/New_York", "t=3", kZoneName},
    {"fr-CA", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"he", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"hi", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"it", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"ja", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"ko", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"nl", "America/New_York", "t=3", kZoneName},
    {"nl", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"pl", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"pt", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"pt-PT", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"ru", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"sv", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"th", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"tr", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"uk", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"vi", "America/New_York", "t=3", kZoneName},
    {"vi", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"zh", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"zh-Hant", "America/New_York", "t=3", kZoneName},
    {"zh-Hant", "Asia/Kolkata", "d=1 t=4", kZoneName},
    {"ht", "UTC", "s=yMMMEd", kHaitian},
    {"ht", "UTC", "d=4 t=3", kHaitian},
    {"ko", "UTC", "d=4 t=3", kDayPeriodNames},
    {"ko", "UTC", "s=jmm hc=12", kDayPeriodNames},
    {"ko-CN", "UTC", "s=jmm hc=12", kDayPeriodNames},
    {"ko-KP", "UTC", "d=4 t=3", kDayPeriodNames},
    {"ko-KP", "UTC", "s=jmm hc=12", kDayPeriodNames},
    {"ps", "UTC", "s=jmm hc=12", kDayPeriodNames},
    {"ps-PK", "UTC", "d=4 t=3", kDayPeriodNames},
    {"ps-PK", "UTC", "s=jmm hc=12", kDayPeriodNames},
};

const knownDifference* differs(const intlCase& c) {
  for (const auto& d : kDiffers) {
    if (c.locale == d.locale && c.zone == d.zone && c.desc == d.desc) return &d;
  }
  return nullptr;
}

TEST(DateIntlTest, MatchesIntl) {
  auto cases = readCases();
  ASSERT_GT(cases.size(), 200u);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.locale << " " << c.ms << " " << c.zone << " " << c.desc << " pattern "
                 << NewDateFormatter(c.locale, c.opts)->Pattern());
    auto zone = c.zone == "UTC" ? base::Result<base::Zone>(base::UTC()) : base::LoadZone(c.zone);
    ASSERT_TRUE(zone.has_value()) << c.zone;
    base::Time t = base::Time::Unix(c.ms / 1000, (c.ms % 1000) * 1000000, *zone);
    std::string got = FormatDate(c.locale, t, c.opts);
    if (const knownDifference* d = differs(c)) {
      EXPECT_NE(got, c.want) << "listed as differing (" << d->reason << ") but matches";
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

}  // namespace
}  // namespace vantu::i18n
