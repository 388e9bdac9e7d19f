// Differential test of number, percent and currency formatting against the texts Node's Intl
// gives: testdata/number_intl.tsv (30 locales crossed with every option set, written by
// number_intl.mjs) and testdata/number_intl_all.tsv (every locale of the data with a decimal, a
// percent and a euro amount, written by number_intl_all.mjs). Both sides format the values as
// exact decimal strings. Where the outputs differ because the data differs, the rows are listed
// below with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vantu/i18n/number.h"

namespace vantu::i18n {
namespace {

NumberOptions optionsOf(const std::string& text) {
  NumberOptions o;
  static const CurrencyDisplay kCode{'c', nullptr};
  static const CurrencyDisplay kNarrow{'n', nullptr};
  if (text == "-") return o;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ',')) {
    std::string key = part.substr(0, part.find('='));
    std::string val = part.find('=') == std::string::npos ? "" : part.substr(part.find('=') + 1);
    if (key == "pct") {
      o.Percent = true;
    } else if (key == "min") {
      o.MinFractionDigits = std::stoi(val);
    } else if (key == "max") {
      o.MaxFractionDigits = std::stoi(val);
    } else if (key == "even") {
      o.HalfEven = true;
    } else if (key == "int") {
      o.MinIntegerDigits = std::stoi(val);
    } else if (key == "nogroup") {
      o.NoGrouping = true;
    } else if (key == "sign") {
      o.Sign = val == "always"       ? SignAlways
               : val == "exceptZero" ? SignExceptZero
               : val == "negative"   ? SignNegative
                                     : SignNever;
    } else if (key == "cur") {
      o.Currency = CurrencyOf(val);
    } else if (key == "code") {
      o.CurrencyDisplay = &kCode;
    } else if (key == "narrow") {
      o.CurrencyDisplay = &kNarrow;
    } else if (key == "acct") {
      o.Accounting = true;
    } else {
      ADD_FAILURE() << "unknown option " << part;
    }
  }
  return o;
}

// Where the data sets differ: the CLDR JSON release the generator reads (48.2) gives fr-CH an
// apostrophe as its group separator, while Node's ICU (78.2, CLDR 48.0) carries a narrow
// no-break space. Rows of these locales must agree once that one symbol is swapped.
struct dataDifference {
  std::string locale, ours, theirs, reason;
};
const dataDifference kDifferences[] = {
    {"fr-CH", "'", "\u202F",
     "fr-CH group separator differs between CLDR JSON 48.2 and ICU's CLDR 48.0"},
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to);

// Rows where the texts differ for a reason of data, not of formatting; each must still differ.
struct listedDifference {
  std::vector<std::string> locales;
  std::string options;  // "*" for every option set
  std::string reason;
};
const listedDifference kListed[] = {
    {{"en-BE", "en-CH", "en-CZ", "en-DE", "en-DK", "en-EE", "en-ES", "en-FI",
      "en-FR", "en-GE", "en-HU", "en-IT", "en-LT", "en-LV", "en-NL", "en-NO",
      "en-PL", "en-PT", "en-RO", "en-SE", "en-SI", "en-SK", "en-UA"},
     "cur=EUR",
     "CLDR gives these locales a euro pattern without its own separators; the data set completes "
     "them from the locale (-\u20AC1.234,50), ICU from the root (-\u20AC1,234.50)"},
    {{"ht"},
     "*",
     "ht inherits from fr-HT by CLDR's parent-locale data; Node's ICU formats ht with root data"},
};

const listedDifference* listed(const std::string& locale, const std::string& options) {
  for (const auto& d : kListed) {
    if ((d.options == "*" || d.options == options) &&
        std::find(d.locales.begin(), d.locales.end(), locale) != d.locales.end()) {
      return &d;
    }
  }
  return nullptr;
}

// Our text with the fr-CH group separator swapped for ICU's, where it applies.
std::string swapped(const std::string& locale, std::string got, const std::string& want) {
  for (const auto& d : kDifferences) {
    if (d.locale == locale && got != want) got = replaceAll(got, d.ours, d.theirs);
  }
  return got;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

struct Row {
  std::string locale, value, options, want;
};

std::vector<Row> readRows(const char* file) {
  std::ifstream in(std::string(DORVEL_TESTDATA) + "/" + file);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    Row r;
    std::getline(ss, r.locale, '\t');
    std::getline(ss, r.value, '\t');
    std::getline(ss, r.options, '\t');
    std::getline(ss, r.want, '\t');
    rows.push_back(r);
  }
  return rows;
}

TEST(NumberIntl, MatchesNode) {
  auto rows = readRows("number_intl.tsv");
  ASSERT_GT(rows.size(), 300u);
  int frCH = 0;
  for (const auto& r : rows) {
    std::string ours = FormatNumber(r.locale, r.value, optionsOf(r.options));
    if (r.locale == "fr-CH" && ours != r.want) ++frCH;
    EXPECT_EQ(swapped(r.locale, ours, r.want), r.want)
        << r.locale << " " << r.value << " " << r.options;
  }
  EXPECT_GT(frCH, 0) << "the fr-CH data difference no longer shows";
}

TEST(NumberIntl, EveryLocale) {
  auto rows = readRows("number_intl_all.tsv");
  ASSERT_GT(rows.size(), 1000u);
  int agreed = 0;
  for (const auto& r : rows) {
    std::string key = r.locale + " " + r.value + " " + r.options;
    std::string got =
        swapped(r.locale, FormatNumber(r.locale, r.value, optionsOf(r.options)), r.want);
    if (const listedDifference* d = listed(r.locale, r.options)) {
      EXPECT_NE(got, r.want) << key << ": listed (" << d->reason << ") but now agrees";
      continue;
    }
    EXPECT_EQ(got, r.want) << key;
    ++agreed;
  }
  EXPECT_GT(agreed, 1200);
}

}  // namespace
}  // namespace vantu::i18n
