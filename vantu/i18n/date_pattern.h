// The date pattern generator: the tokenizer for CLDR date patterns, skeletons with their
// distance, and one generator per locale that turns a skeleton ("yMMMd", "jmm") into the
// locale's best pattern adjusted to the requested field widths.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::i18n {

struct localeData;

// One item of a date pattern: a field (letter and count) or a literal (ch == 0).
struct patItem {
  char ch = 0;
  int n = 0;
  std::string text;  // a literal's text with the quoting removed
  std::string raw;   // the item as written
};

std::vector<patItem> parsePattern(std::string_view pattern);

// The 16 date-time fields by number.
enum dateField {
  fEra,
  fYear,
  fQuarter,
  fMonth,
  fWeekOfYear,
  fWeekOfMonth,
  fWeekday,
  fDayOfYear,
  fDayOfWeekInMonth,
  fDay,
  fDayPeriod,
  fHour,
  fMinute,
  fSecond,
  fFraction,
  fZone,
  kFieldCount
};

struct skeleton {
  std::array<int, kFieldCount> typ{};
  std::array<std::string, kFieldCount> original;
  std::array<std::string, kFieldCount> base;
  bool addedDayPeriod = false;

  std::string baseString() const;
  std::string originalString() const;
  // Distance from this requested skeleton (only the fields in mask count) to a candidate, and
  // the mask of requested fields the candidate lacks.
  std::pair<int, int> distance(const skeleton& candidate, int mask) const;
};

skeleton newSkeleton(std::string_view text);

struct dtpEntry {
  std::string pattern;
  skeleton skel;
  std::string base;
  bool specified = false;
};

using dtpBuckets = std::array<std::vector<dtpEntry>, 52>;

struct patternGenerator {
  // Shared by every copy; never modified once the generator is built.
  std::shared_ptr<dtpBuckets> buckets = std::make_shared<dtpBuckets>();
  char defaultHour = 'H';
  std::array<std::string, 4> dateTime;  // full, long, medium, short

  void add(std::string_view pattern, std::string_view skeletonText, bool override);
  // The best pattern for a skeleton text; "" when nothing matches.
  std::string bestPattern(std::string_view skeletonText) const;

  struct match {
    const dtpEntry* entry = nullptr;
    int dist = 0;
    int missing = 0;
  };
  match bestRawDist(const skeleton& s, int mask) const;
  std::string bestAppending(const skeleton& s, int mask) const;
  std::string mapHourMetacharacters(std::string_view skeletonText) const;
  std::string adjustFieldTypes(std::string_view pattern, const dtpEntry& entry,
                               const skeleton& requested) const;
};

// The locale record's generator, built once.
const patternGenerator& generator(localeData& data);

// The skeleton text made of a pattern's fields ("h:mm a" gives "ahmm", "h:mm" gives "hmm").
std::string patternSkeleton(std::string_view pattern);

}  // namespace vantu::i18n
