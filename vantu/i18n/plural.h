// CLDR plural operands and the cardinal and ordinal plural categories of every language.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"

namespace vantu::i18n {

// The plural operands of a decimal number written with its visible digits (UTS #35).
struct Operands {
  std::uint64_t I = 0;  // integer digits of the absolute value
  std::int64_t V = 0;   // visible fraction digits, trailing zeros included
  std::int64_t W = 0;   // visible fraction digits, trailing zeros removed
  std::uint64_t F = 0;  // visible fraction digits as an integer
  std::uint64_t T = 0;  // visible fraction digits as an integer, trailing zeros removed
  std::int64_t C = 0;   // exponent of a compact or scientific form

  friend bool operator==(const Operands&, const Operands&) = default;
};

// Categories in the order of CLDR's keywords.
enum PluralCategoryValue : int { Zero = 0, One = 1, Two = 2, Few = 3, Many = 4, Other = 5 };

// Cardinal category (0 zero to 5 other) of a number for a locale.
int PluralCategory(std::string_view locale, const Operands& o);
// Ordinal category (0 zero to 5 other) of a position for a locale.
int OrdinalCategory(std::string_view locale, const Operands& o);

// The operands of a decimal text such as "1.50", "-3", "1e3" or "1.2c6".
base::Result<Operands> parseOperands(std::string_view s);

// The value of ASCII digits; more than 18 significant digits keep the last 18 plus 10^18.
std::uint64_t digitsValue(std::string_view digits);

// The rule-set number of a locale in a sorted tag list (0 when no prefix of it is listed).
int pluralRuleOf(std::string_view locale, std::span<const std::string_view> tags,
                 std::span<const std::uint8_t> sets);

}  // namespace vantu::i18n
