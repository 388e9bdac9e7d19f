// Date and time formatting with CLDR Gregorian data: a date and/or time style or a skeleton,
// optionally with a forced 12- or 24-hour cycle, compiled once into a DateFormatter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "vantu/i18n/date_pattern.h"

namespace vantu::i18n {

struct localeKey;
struct localeData;

// 0 none, 1 short, 2 medium, 3 long, 4 full. Larger values are read as full.
using Style = std::uint8_t;
inline constexpr Style StyleNone = 0;
inline constexpr Style StyleShort = 1;
inline constexpr Style StyleMedium = 2;
inline constexpr Style StyleLong = 3;
inline constexpr Style StyleFull = 4;

struct DateOptions {
  Style Date = StyleNone;
  Style Time = StyleNone;
  // The fields wanted, used only when both styles are none; empty means "yMd".
  std::string Skeleton;
  // 12 or 24 forces that cycle; any other value follows the locale.
  int HourCycle = 0;

  friend bool operator==(const DateOptions&, const DateOptions&) = default;
};

class DateFormatter {
 public:
  // The text of t in its own zone.
  std::string Format(const base::Time& t) const;
  // The CLDR date pattern in use.
  const std::string& Pattern() const { return pattern; }

  const localeKey* key = nullptr;
  localeData* data = nullptr;
  std::vector<std::string> digits;  // ten digits, zero first
  std::string minus;
  std::string pattern;
  std::vector<patItem> items;
  bool hasMin = false;
  bool hasSec = false;

  void setPattern(std::string p);
  std::string datePattern(const DateOptions& opts) const;

 private:
  void write(std::string& out, const base::Time& t, const base::Civil& c) const;
  void num(std::string& out, std::int64_t value, int minDigits) const;
  void field(std::string& out, char letter, int n, const base::Time& t, const base::Civil& c) const;
  std::int64_t weekYear(const base::Civil& c) const;
  void flexiblePeriod(std::string& out, int n, const base::Time& t, const base::Civil& c) const;
  void zone(std::string& out, char letter, int n, const base::Time& t, const base::Civil& c) const;
};

// The shared formatter for a locale and options, cached.
std::shared_ptr<const DateFormatter> NewDateFormatter(std::string_view locale,
                                                      const DateOptions& opts);
// Same as NewDateFormatter(locale, opts)->Format(t).
std::string FormatDate(std::string_view locale, const base::Time& t, const DateOptions& opts);

// Every "h", "H", "k" and "K" outside quotes replaced by letter.
std::string replaceHours(std::string_view text, char letter);

// Day-period rules of a language: the period of each hour (0 am, 1 pm, 2 to 11 the flexible
// periods) and whether it has a noon period at exactly 12:00.
struct dayPeriodRules {
  int hours[24] = {};
  bool noon = false;
};
dayPeriodRules parsePeriodRules(std::string_view text);
// The rules for a record's tag or a language; nullptr when neither has any.
const dayPeriodRules* periodRules(std::string_view lang, std::string_view tag);

}  // namespace vantu::i18n
