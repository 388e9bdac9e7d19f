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

// Number of currency slots: patterns and separators of the default and Latin systems (0-7),
// unit patterns per plural category (8-13), and the overrides of nine currencies (14-22).
inline constexpr std::size_t kCurrencySlotCount = 23;

// The currency slots of the locale at a list index, filled through its parent chain.
std::array<std::string, kCurrencySlotCount> currencySlots(std::size_t index);

// The symbol and narrow symbol of a currency for the locale at a list index ("" where no
// locale of the chain has one); both empty for an unknown code.
std::pair<std::string, std::string> currencySymbols(std::size_t index, std::string_view code);

// The fraction digits of an ISO 4217 code (2 for an unknown code).
int currencyDigits(std::string_view code);

// The currency a region uses when it is one of the nine with overrides; "" otherwise.
std::string_view regionCurrency(std::string_view region);

// The position of a code among the nine override currencies (CVE EEK ESP EUR GRD ITL LUF
// PTE TRY), or -1.
int overrideIndex(std::string_view code);

// Fills out[k] with the string at symbol-record position base + k for the locale at a list
// index, taking the locale's own records first and then its ancestors'.
void fillRecords(std::size_t index, std::span<const unsigned char> offsets, std::string_view bytes,
                 std::size_t base, std::span<std::string> out);

// Inflates a raw deflate stream and cuts it into parts of the given lengths; stops the
// process when the data does not inflate (it is part of the program).
std::vector<std::string> unpack(std::span<const unsigned char> compressed,
                                std::span<const std::size_t> lengths);

}  // namespace vantu::i18n
