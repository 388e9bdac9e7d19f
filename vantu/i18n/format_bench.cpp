// Number formatting and catalogue formatting, ours against ICU's number formatter and message
// format on the same values and the same message.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vantu/i18n/catalog.h"
#include "vantu/i18n/number.h"

#if defined(DORVEL_HAVE_ICU)
#include <unicode/msgfmt.h>
#include <unicode/numberformatter.h>
#endif

namespace {

using namespace vantu::i18n;

const std::vector<double>& values() {
  static const std::vector<double> v = {0,      1,           -1,  1234.5,      0.001,
                                        42.125, 1234567.891, 0.5, -98765.4321, 7};
  return v;
}

NumberOptions usd() {
  NumberOptions o;
  o.Currency = CurrencyOf("USD");
  return o;
}

// The one-call form: cache lookup for the (locale, options) pair, then formatting.
void BM_FormatNumber(benchmark::State& state, const char* locale, NumberOptions o) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatNumber(locale, values()[i++ % values().size()], o));
  }
}
BENCHMARK_CAPTURE(BM_FormatNumber, decimal_en, "en", NumberOptions{});
BENCHMARK_CAPTURE(BM_FormatNumber, decimal_de, "de", NumberOptions{});
BENCHMARK_CAPTURE(BM_FormatNumber, currency_en, "en", usd());

// A formatter held by the caller.
void BM_NumberFormatter(benchmark::State& state, const char* locale, NumberOptions o) {
  auto f = NewNumberFormatter(locale, o);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f->Format(values()[i++ % values().size()]));
  }
}
BENCHMARK_CAPTURE(BM_NumberFormatter, decimal_en, "en", NumberOptions{});
BENCHMARK_CAPTURE(BM_NumberFormatter, decimal_ar, "ar-SA", NumberOptions{});
BENCHMARK_CAPTURE(BM_NumberFormatter, currency_en, "en", usd());

std::shared_ptr<Catalog> benchCatalog() {
  static std::shared_ptr<Catalog> c = [] {
    auto made = NewCatalog(
        MemTree({{"en.json", R"({"files": "{n, plural, one {# file} other {# files}} selected",
                                 "title": "Save changes to the document?"})"},
                 {"de.json", R"({"files": "{n, plural, one {# Datei} other {# Dateien}} ausgewählt",
                                 "title": "Änderungen am Dokument sichern?"})"}}),
        "en");
    return *made;
  }();
  return c;
}

// A cached text (no arguments): one read lock and one map lookup.
void BM_CatalogFormatCached(benchmark::State& state) {
  auto c = benchCatalog();
  for (auto _ : state) benchmark::DoNotOptimize(c->Format("de", "title"));
}
BENCHMARK(BM_CatalogFormatCached);

// With an argument: lookup, plural choice and number formatting on every call.
void BM_CatalogFormatArgs(benchmark::State& state) {
  auto c = benchCatalog();
  MessageArgs args{{"n", 1234}};
  for (auto _ : state) benchmark::DoNotOptimize(c->Format("de", "files", &args));
}
BENCHMARK(BM_CatalogFormatArgs);

#if defined(DORVEL_HAVE_ICU)
icu::number::LocalizedNumberFormatter icuFormatter(const char* locale, bool currency) {
  UErrorCode status = U_ZERO_ERROR;
  icu::CurrencyUnit usdUnit(u"USD", status);
  auto f = icu::number::NumberFormatter::withLocale(icu::Locale(locale));
  if (currency) return f.unit(usdUnit);
  return f;
}

void BM_IcuNumberFormatter(benchmark::State& state, const char* locale, bool currency) {
  auto f = icuFormatter(locale, currency);
  std::size_t i = 0;
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    f.formatDouble(values()[i++ % values().size()], status).toString(status).toUTF8String(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_IcuNumberFormatter, decimal_en, "en", false);
BENCHMARK_CAPTURE(BM_IcuNumberFormatter, decimal_ar, "ar-SA", false);
BENCHMARK_CAPTURE(BM_IcuNumberFormatter, currency_en, "en", true);

// ICU's one-call form: a formatter made for the locale on every call.
void BM_IcuFormatNumberOneCall(benchmark::State& state, const char* locale) {
  std::size_t i = 0;
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    icu::number::NumberFormatter::withLocale(icu::Locale(locale))
        .formatDouble(values()[i++ % values().size()], status)
        .toString(status)
        .toUTF8String(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_IcuFormatNumberOneCall, decimal_en, "en");

void BM_IcuMessageFormat(benchmark::State& state, bool withArg) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString pattern =
      withArg
          ? icu::UnicodeString::fromUTF8("{n, plural, one {# Datei} other {# Dateien}} ausgewählt")
          : icu::UnicodeString::fromUTF8("Änderungen am Dokument sichern?");
  icu::MessageFormat mf(pattern, icu::Locale("de"), status);
  if (U_FAILURE(status)) {
    state.SkipWithError("icu: message format");
    return;
  }
  icu::UnicodeString names[] = {u"n"};
  icu::Formattable args[] = {icu::Formattable(static_cast<int32_t>(1234))};
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeString result;
    mf.format(names, args, withArg ? 1 : 0, result, st);
    std::string out;
    result.toUTF8String(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_IcuMessageFormat, plain, false);
BENCHMARK_CAPTURE(BM_IcuMessageFormat, plural_arg, true);
#endif

}  // namespace
