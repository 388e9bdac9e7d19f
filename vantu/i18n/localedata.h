// The locale data store: compressed CLDR data inflated on first use, locale records with
// their text slots, and the region questions (first weekday, hour cycle, weekday and AM/PM
// names) that the UI toolkit asks.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::i18n {

// A user's region preferences.
struct Region {
  std::string Locale;    // a tag string
  int FirstWeekday = 0;  // 0 Sunday to 6 Saturday
  int HourCycle = 24;    // 12 or 24

  // The locale's language joined with this record's region and preferences, such as
  // en-CH-u-fw-mon-hc-h23.
  std::string FormatLocale(std::string_view locale) const;
};

// First day of the week for a locale, 0 (Sunday) to 6 (Saturday).
int FirstWeekday(std::string_view locale);
// 12 or 24.
int HourCycle(std::string_view locale);
// The normalised locale with its first weekday and hour cycle.
Region RegionFor(std::string_view locale);
// Seven weekday names, Sunday first. Width 1 abbreviated, 2 short, 3 narrow, else wide;
// standAlone picks the stand-alone context.
std::array<std::string, 7> Weekdays(std::string_view locale, int width, bool standAlone);
// The AM and PM names. Widths 1 and 2 abbreviated, 3 narrow, else wide.
std::pair<std::string, std::string> DayPeriods(std::string_view locale, int width);

// Number of locales in the store; index 0 is the root.
inline constexpr std::size_t kLocaleCount = 430;
// Number of text slots of a locale record.
inline constexpr std::size_t kSlotCount = 276;

// One locale's record, built on first use and kept for the life of the process.
struct localeData {
  std::size_t index = 0;
  std::string tag;
  std::array<std::string, kSlotCount> v;
  std::once_flag datesOnce;

  // Fills the date slots once, then returns the record.
  localeData& withDates();
};

// A caller's locale string resolved to its record and the preferences its tag carries.
struct localeKey {
  std::size_t data = 0;
  char hourCycle = 0;  // 'K', 'h', 'H' or 'k'; 0 when the tag asks for none
  int firstDay = -1;
  bool latn = false;
  std::string region;
  std::string tagRegion;
  std::string lang;

  localeData& dates() const;
  // The hour letter the locale prefers: "H", "h", "K" or "k".
  char defaultHour() const;
};

// The cached key for a locale string.
const localeKey& keyOf(std::string_view locale);
// The record at a list index (below kLocaleCount).
localeData& dataAt(std::size_t index);
// The locale name at a list index ("" for the root) and the parent index.
std::string_view localeName(std::size_t index);
std::size_t localeParent(std::size_t index);

// First day of the week (0 Sunday) and minimal days in the first week for a region code.
std::pair<int, int> weekData(std::string_view region);
// "H" or "h" for a language and region.
char preferredHour(std::string_view lang, std::string_view region);

// Inflates a raw deflate stream and cuts it into parts of the given lengths; stops the
// process when the data does not inflate (it is part of the program).
std::vector<std::string> unpack(std::span<const unsigned char> compressed,
                                std::span<const std::size_t> lengths);

}  // namespace vantu::i18n
