// Date formatting, pattern generation and zone conversion, ours against ICU's DateFormat,
// DateTimePatternGenerator and Calendar on the same instants.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "vantu/i18n/date.h"
#include "vantu/i18n/localedata.h"

#if defined(DORVEL_HAVE_ICU)
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#endif

namespace {

using vantu::i18n::DateOptions;

constexpr const char* kZone = "America/New_York";

// Instants spread over a few years, seconds since 1970.
std::vector<std::int64_t> instants() {
  std::vector<std::int64_t> out;
  for (int i = 0; i < 64; ++i) out.push_back(1577836800 + std::int64_t{i} * 1234567);
  return out;
}

struct benchCase {
  const char* locale;
  DateOptions opts;
};

// Each case names the same pattern choice for both sides: styles, or a skeleton.
const benchCase kCases[] = {
    {"en", {.Date = 2, .Time = 1, .Skeleton = "", .HourCycle = 0}},
    {"de", {.Date = 4, .Time = 0, .Skeleton = "", .HourCycle = 0}},
    {"ja", {.Date = 0, .Time = 0, .Skeleton = "yMMMEd", .HourCycle = 0}},
    {"ar-EG", {.Date = 1, .Time = 2, .Skeleton = "", .HourCycle = 0}},
};

void BM_Format(benchmark::State& state) {
  const benchCase& c = kCases[state.range(0)];
  auto zone = base::LoadZone(kZone);
  if (!zone) {
    state.SkipWithError("no zone");
    return;
  }
  std::vector<base::Time> times;
  for (auto s : instants()) times.push_back(base::Time::Unix(s, 0, *zone));
  auto f = vantu::i18n::NewDateFormatter(c.locale, c.opts);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f->Format(times[i++ % times.size()]));
  state.SetLabel(c.locale);
}
BENCHMARK(BM_Format)->DenseRange(0, 3);

// FormatDate: the cached formatter is looked up on every call.
void BM_FormatDate(benchmark::State& state) {
  const benchCase& c = kCases[state.range(0)];
  auto zone = base::LoadZone(kZone);
  std::vector<base::Time> times;
  for (auto s : instants()) times.push_back(base::Time::Unix(s, 0, *zone));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantu::i18n::FormatDate(c.locale, times[i++ % times.size()], c.opts));
  }
  state.SetLabel(c.locale);
}
BENCHMARK(BM_FormatDate)->DenseRange(0, 3);

void BM_BestPattern(benchmark::State& state) {
  const char* skeletons[] = {"yMMMEd", "jmm", "yMMMMdjmm", "MMMMdd"};
  auto& data = vantu::i18n::dataAt(vantu::i18n::keyOf("en").data);
  vantu::i18n::patternGenerator g = vantu::i18n::generator(data);
  g.defaultHour = 'h';
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.bestPattern(skeletons[i++ % 4]));
}
BENCHMARK(BM_BestPattern);

void BM_Fields(benchmark::State& state) {
  auto zone = base::LoadZone(kZone);
  std::vector<base::Time> times;
  for (auto s : instants()) times.push_back(base::Time::Unix(s, 0, *zone));
  times.push_back(base::Time::Unix(4102444800, 0, *zone));  // past the table: the footer rule
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(times[i++ % times.size()].Fields());
}
BENCHMARK(BM_Fields);

#if defined(DORVEL_HAVE_ICU)
std::unique_ptr<icu::DateFormat> icuFormat(const benchCase& c) {
  icu::Locale loc(c.locale);
  std::unique_ptr<icu::DateFormat> f;
  auto style = [](int s) {
    return s == 0 ? icu::DateFormat::kNone
                  : static_cast<icu::DateFormat::EStyle>(icu::DateFormat::kShort - (s - 1));
  };
  if (c.opts.Date != 0 || c.opts.Time != 0) {
    f.reset(icu::DateFormat::createDateTimeInstance(style(c.opts.Date), style(c.opts.Time), loc));
  } else {
    UErrorCode status = U_ZERO_ERROR;
    f.reset(icu::DateFormat::createInstanceForSkeleton(
        icu::UnicodeString::fromUTF8(c.opts.Skeleton), loc, status));
    if (U_FAILURE(status)) f.reset();
  }
  if (f) f->adoptTimeZone(icu::TimeZone::createTimeZone(kZone));
  return f;
}

void BM_IcuFormat(benchmark::State& state) {
  const benchCase& c = kCases[state.range(0)];
  auto f = icuFormat(c);
  if (!f) {
    state.SkipWithError("icu: no formatter");
    return;
  }
  std::vector<UDate> times;
  for (auto s : instants()) times.push_back(static_cast<UDate>(s) * 1000.0);
  std::size_t i = 0;
  for (auto _ : state) {
    icu::UnicodeString text;
    f->format(times[i++ % times.size()], text);
    std::string utf8;
    text.toUTF8String(utf8);  // our result is UTF-8 text, so count the conversion
    benchmark::DoNotOptimize(utf8);
  }
  state.SetLabel(c.locale);
}
BENCHMARK(BM_IcuFormat)->DenseRange(0, 3);

void BM_IcuBestPattern(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> g(
      icu::DateTimePatternGenerator::createInstance(icu::Locale("en"), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("icu: no generator");
    return;
  }
  const icu::UnicodeString skeletons[] = {u"yMMMEd", u"jmm", u"yMMMMdjmm", u"MMMMdd"};
  std::size_t i = 0;
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    benchmark::DoNotOptimize(g->getBestPattern(skeletons[i++ % 4], st));
  }
}
BENCHMARK(BM_IcuBestPattern);

void BM_IcuFields(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar cal(icu::TimeZone::createTimeZone(kZone), status);
  std::vector<UDate> times;
  for (auto s : instants()) times.push_back(static_cast<UDate>(s) * 1000.0);
  times.push_back(4102444800.0 * 1000.0);
  std::size_t i = 0;
  for (auto _ : state) {
    UErrorCode st = U_ZERO_ERROR;
    cal.setTime(times[i++ % times.size()], st);
    benchmark::DoNotOptimize(cal.get(UCAL_HOUR_OF_DAY, st));
    benchmark::DoNotOptimize(cal.get(UCAL_DAY_OF_MONTH, st));
  }
}
BENCHMARK(BM_IcuFields);
#endif

}  // namespace
