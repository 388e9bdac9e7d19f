// Locale-aware formatting of numbers, percentages and money amounts from the CLDR number data
// of the locale data store. All arithmetic works on decimal digit strings, so a value is rounded
// exactly as it is written. A formatter is compiled once per locale and options and cached.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/dynamic.h"

namespace vantu::i18n {

struct localeKey;
struct localeData;
struct NumberFormatter;

// When a sign is shown.
enum SignDisplay : int {
  SignAuto = 0,        // minus for negative values, a negative value rounding to zero included
  SignNegative = 1,    // minus only when the rounded value is not zero
  SignAlways = 2,      // plus for zero and positive values
  SignExceptZero = 3,  // plus or minus, no sign for a rounded zero
  SignNever = 4,
};

struct currencyLink;

// A currency made by CurrencyOf; the zero value means none.
struct Currency {
  const std::string& Code() const { return code; }
  explicit operator bool() const { return link != nullptr; }

  std::string code;  // upper-case ISO 4217 code
  const currencyLink* link = nullptr;
};

// An ISO 4217 code: exactly three ASCII letters, upper-cased; anything else gives the zero
// Currency.
Currency CurrencyOf(std::string_view code);

// How a currency is shown: 's' symbol, 'n' narrow symbol, 'c' ISO code. names, when set, fills
// the long names of the currency per plural category (zero, one, two, few, many, other).
struct CurrencyDisplay {
  char kind = 's';
  std::function<void(const localeKey& key, std::string_view code, std::array<std::string, 6>& out)>
      names;
};

// A strategy that takes over the layout of the digits (compact or scientific forms).
struct Notation {
  bool isLong = false;
  std::function<std::string(const NumberFormatter& f, const Notation& n, bool negative,
                            std::string_view intDigits, std::string_view fracDigits)>
      format;
  std::function<void(NumberFormatter& f)> init;
};

// The zero value means plain decimal formatting.
struct NumberOptions {
  bool Percent = false;       // multiply by 100 and use the percent pattern
  bool Integer = false;       // no fraction digits
  int MinFractionDigits = 0;  // below 0 counts as 0
  int MaxFractionDigits = 0;  // 0 or below: the pattern's maximum
  int MinIntegerDigits = 0;   // padded with zeros
  bool NoGrouping = false;
  bool HalfEven = false;  // round half to even instead of half up
  SignDisplay Sign = SignAuto;
  const struct Notation* Notation = nullptr;
  struct Currency Currency;
  const struct CurrencyDisplay* CurrencyDisplay = nullptr;  // nullptr: the symbol
  bool Accounting = false;                                  // the accounting currency pattern
};

// A parsed CLDR number pattern with its symbols already replaced.
struct numberPattern {
  std::string prefix, suffix, negPrefix, negSuffix;
  int primary = 0, secondary = 0;
  int minInt = 0, minFrac = 0, maxFrac = 0;
};

// One numbering system of a locale: digits, symbols and patterns.
struct numberSystem {
  std::array<std::string, 10> digits;
  bool latin = true;
  std::string decimalSep, group, minus, plus, percentSign, exponential, infinity, nan;
  int minGrouping = 1;
  numberPattern decimal, percent;
};

// The default [0] and Latin [1] numbering systems of the record at a list index.
const std::array<const numberSystem*, 2>& numbersAt(std::size_t index);

numberPattern parseNumberPattern(std::string_view pattern, const numberSystem& sys);

// Splits a decimal text into its sign, integer digits without leading zeros ("0" when none)
// and fraction digits as written.
void splitDecimal(std::string_view s, bool& negative, std::string& intDigits,
                  std::string& fracDigits);
// Moves the decimal point two places to the right.
void shiftLeft(std::string& intDigits, std::string& fracDigits);
// Rounds to p fraction digits (half up, or half even), then trims trailing zeros down to min
// fraction digits and pads up to it.
void roundDigits(std::string& intDigits, std::string& fracDigits, std::size_t p, std::size_t min,
                 bool halfEven);

struct currencyFormat {
  numberSystem base;  // before the currency's separators
  numberSystem sys;
  std::string sign;
  numberPattern pat, bare, inner;
  std::array<std::pair<std::string, std::string>, 6> units;
  std::array<numberPattern, 6> forms;
  bool longNames = false;
};

struct NumberFormatter {
  const localeKey* key = nullptr;
  const numberSystem* sys = nullptr;
  numberPattern pat;
  NumberOptions o;
  int min = 0, max = 0;
  std::shared_ptr<const currencyFormat> cur;

  // The text of a value; values that are no number come back as their plain text.
  std::string Format(const base::Dynamic& v) const;
  // A plain decimal text: ASCII digits, an optional leading "-" or "+", an optional "." and
  // digits, no exponent.
  std::string formatDecimal(std::string_view text) const;

  // The plural category of an amount (long currency names).
  int pluralForm(std::string_view intDigits, std::string_view fracDigits, int exponent) const;
};

// The shared formatter for a locale string and options.
std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale,
                                                          const NumberOptions& o);

// One call: Format of NewNumberFormatter(locale, o).
std::string FormatNumber(std::string_view locale, const base::Dynamic& v,
                         const NumberOptions& o = {});

// Entries held by the formatter cache (for tests of its bound).
std::size_t numberCacheSize();

}  // namespace vantu::i18n
