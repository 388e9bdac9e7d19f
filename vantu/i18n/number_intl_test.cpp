// Differential test of number, percent and currency formatting against the texts Node's Intl
// gives (testdata/number_intl.tsv, written by testdata/number_intl.mjs). Both sides format the
// values as exact decimal strings. Where this formatter decides differently on purpose, the
// case is listed in kDifferences with the reason.
#include <gtest/gtest.h>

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
    {"fr-CH", "'", "\u202F", "fr-CH group separator differs between CLDR JSON 48.2 and ICU's CLDR 48.0"},
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

struct Row {
  std::string locale, value, options, want;
};

std::vector<Row> readRows() {
  std::ifstream in(std::string(DORVEL_TESTDATA) + "/number_intl.tsv");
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
  auto rows = readRows();
  ASSERT_GT(rows.size(), 300u);
  int swapped = 0;
  for (const auto& r : rows) {
    std::string key = r.locale + " " + r.value + " " + r.options;
    std::string got = FormatNumber(r.locale, r.value, optionsOf(r.options));
    for (const auto& d : kDifferences) {
      if (d.locale != r.locale || got == r.want) continue;
      got = replaceAll(got, d.ours, d.theirs);
      ++swapped;
    }
    EXPECT_EQ(got, r.want) << key;
  }
  EXPECT_GT(swapped, 0) << "a listed data difference no longer shows";
}

}  // namespace
}  // namespace vantu::i18n
