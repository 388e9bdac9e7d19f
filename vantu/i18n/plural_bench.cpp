// Cardinal and ordinal category selection, ours against ICU's PluralRules on the same numbers.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vantu/i18n/plural.h"

#if defined(DORVEL_HAVE_ICU)
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#endif

namespace {

const std::vector<std::string>& numbers() {
  static const std::vector<std::string> n = {"0", "1", "2", "3", "5", "11", "21", "22", "101",
                                             "1000000", "1.5", "0.1", "2.25", "17", "112"};
  return n;
}

std::vector<vantu::i18n::Operands> operands() {
  std::vector<vantu::i18n::Operands> out;
  for (const auto& n : numbers()) out.push_back(*vantu::i18n::parseOperands(n));
  return out;
}

void BM_PluralCategory(benchmark::State& state, const char* locale) {
  auto ops = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantu::i18n::PluralCategory(locale, ops[i++ % ops.size()]));
  }
}
BENCHMARK_CAPTURE(BM_PluralCategory, en, "en");
BENCHMARK_CAPTURE(BM_PluralCategory, ru, "ru");
BENCHMARK_CAPTURE(BM_PluralCategory, ar, "ar");

void BM_OrdinalCategory(benchmark::State& state, const char* locale) {
  auto ops = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantu::i18n::OrdinalCategory(locale, ops[i++ % ops.size()]));
  }
}
BENCHMARK_CAPTURE(BM_OrdinalCategory, en, "en");
BENCHMARK_CAPTURE(BM_OrdinalCategory, it, "it");

void BM_ParseAndSelect(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto o = vantu::i18n::parseOperands(numbers()[i++ % numbers().size()]);
    benchmark::DoNotOptimize(vantu::i18n::PluralCategory("ru", *o));
  }
}
BENCHMARK(BM_ParseAndSelect);

#if defined(DORVEL_HAVE_ICU)
void BM_IcuSelect(benchmark::State& state, const char* locale, UPluralType type) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(locale), type, status));
  if (U_FAILURE(status)) {
    state.SkipWithError("icu: no plural rules");
    return;
  }
  std::vector<double> values;
  for (const auto& n : numbers()) values.push_back(std::stod(n));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rules->select(values[i++ % values.size()]));
  }
}
BENCHMARK_CAPTURE(BM_IcuSelect, cardinal_en, "en", UPLURAL_TYPE_CARDINAL);
BENCHMARK_CAPTURE(BM_IcuSelect, cardinal_ru, "ru", UPLURAL_TYPE_CARDINAL);
BENCHMARK_CAPTURE(BM_IcuSelect, cardinal_ar, "ar", UPLURAL_TYPE_CARDINAL);
BENCHMARK_CAPTURE(BM_IcuSelect, ordinal_en, "en", UPLURAL_TYPE_ORDINAL);
BENCHMARK_CAPTURE(BM_IcuSelect, ordinal_it, "it", UPLURAL_TYPE_ORDINAL);
#endif

}  // namespace
