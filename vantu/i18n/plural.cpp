// Plural operands and category selection over the generated CLDR rule sets.
#include "vantu/i18n/plural.h"

#include <algorithm>
#include <charconv>

#include "base/errorf.h"
#include "vantu/i18n/locale.h"
#include "vantu/i18n/plural_gen.h"
#include "vantu/i18n/tag.h"

namespace vantu::i18n {
namespace {

constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000ull;

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::uint64_t digitsValue(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  digits = digits.substr(first);
  bool large = digits.size() > 18;
  if (large) digits = digits.substr(digits.size() - 18);
  std::uint64_t v = 0;
  for (char c : digits) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return large ? v + kTenTo18 : v;
}

base::Result<Operands> parseOperands(std::string_view input) {
  auto fail = [input] {
    return std::unexpected(base::Errorf("i18n: %q is not a decimal number", input));
  };
  std::string_view s = input;
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  if (s.starts_with('-')) s.remove_prefix(1);
  if (s.starts_with('+')) s.remove_prefix(1);

  std::int64_t exponent = 0;
  if (std::size_t e = s.find_first_of("ceCE"); e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    if (exp.starts_with('+')) exp.remove_prefix(1);  // from_chars takes only "-"
    auto [end, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    if (exp.empty() || ec != std::errc() || end != exp.data() + exp.size() || exponent < 0 ||
        exponent > 100) {
      return fail();
    }
    s = s.substr(0, e);
  }
  std::string intPart, fracPart;
  if (std::size_t dot = s.find('.'); dot == std::string_view::npos) {
    if (s.empty()) return fail();
    intPart = s;
  } else {
    intPart = s.substr(0, dot);
    fracPart = s.substr(dot + 1);
    if (fracPart.empty()) return fail();
  }
  if (!allDigits(intPart) || !allDigits(fracPart)) return fail();

  if (exponent > 0) {
    std::size_t moved = std::min<std::size_t>(static_cast<std::size_t>(exponent), fracPart.size());
    intPart += fracPart.substr(0, moved);
    fracPart.erase(0, moved);
    intPart.append(static_cast<std::size_t>(exponent) - moved, '0');
  }
  std::string_view trimmed = fracPart;
  while (!trimmed.empty() && trimmed.back() == '0') trimmed.remove_suffix(1);
  Operands o;
  o.I = digitsValue(intPart);
  o.V = static_cast<std::int64_t>(fracPart.size());
  o.W = static_cast<std::int64_t>(trimmed.size());
  o.F = digitsValue(fracPart);
  o.T = digitsValue(trimmed);
  o.C = exponent;
  return o;
}

int pluralRuleOf(std::string_view locale, std::span<const std::string_view> tags,
                 std::span<const std::uint8_t> sets) {
  std::string norm = Normalize(locale);
  std::string_view t = cutExtensions(norm);
  while (!t.empty()) {
    auto it = std::lower_bound(tags.begin(), tags.end(), t);
    if (it != tags.end() && *it == t) return sets[static_cast<std::size_t>(it - tags.begin())];
    std::size_t dash = t.rfind('-');
    if (dash == std::string_view::npos) break;
    t = t.substr(0, dash);
  }
  return 0;
}

int PluralCategory(std::string_view locale, const Operands& o) {
  return gen::cardinalRule(pluralRuleOf(locale, gen::cardinalTags, gen::cardinalSets), o);
}

int OrdinalCategory(std::string_view locale, const Operands& o) {
  return gen::ordinalRule(pluralRuleOf(locale, gen::ordinalTags, gen::ordinalSets), o);
}

}  // namespace vantu::i18n
