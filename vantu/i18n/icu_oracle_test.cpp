// Differential test against ICU (on machines that have it): canonical forms, likely subtags
// and best matches over a few hundred tags. ICU carries an older CLDR release, so the
// differences listed below are expected.
#include <gtest/gtest.h>

#if defined(DORVEL_HAVE_ICU)

#include <unicode/localematcher.h>
#include <unicode/locid.h>

#include <map>
#include <string>
#include <vector>

#include "vantu/i18n/locale.h"
#include "vantu/i18n/tag.h"
#include "vantu/i18n/tags_gen.h"

namespace vantu::i18n {
namespace {

std::string icuTag(const icu::Locale& loc) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out = loc.toLanguageTag<std::string>(status);
  return U_SUCCESS(status) ? out : "<error>";
}

// Tags from every likely-subtags key and value (a sample) plus hand-picked awkward forms.
std::vector<std::string> corpus() {
  std::vector<std::string> tags = {
      "en",       "en-US",     "en-GB",      "EN-us",       "iw",         "in",
      "ji",       "jw",        "mo",         "sh",          "tl",         "no",
      "nb-NO",    "zh-TW",     "zh-HK",      "zh-Hant",     "zh-Hans-SG", "zh-CN",
      "sr",       "sr-ME",     "sr-Latn",    "uz-AF",       "az-IR",      "pa-PK",
      "ku",       "ky",        "de-DD",      "en-840",      "es-419",     "pt-AO",
      "ar-001",   "und-Arab",  "und-TW",     "und-Cyrl",    "und-419",    "fr-CA",
      "hy-arevela", "i-klingon", "zh-min-nan", "de-1996",   "ca-ES-valencia", "en-US-posix",
      "ja-Latn",  "yue",       "yue-Hans",   "ks",          "mni",        "sat",
  };
  const std::size_t n = gen::likelySubtags.size;
  for (std::size_t i = 0; i < n; i += 25) {
    tags.emplace_back(gen::likelySubtags.from(i));
    tags.emplace_back(gen::likelySubtags.to(i));
  }
  return tags;
}

// Where ICU's answer differs by design, our answer for the tag: ICU turns the variant posix
// into the keyword u-va-posix, and it carries an older CLDR release whose likely subtags and
// aliases differ from release 48 for the other entries (release 48 has no alias for the
// variant arevela, so it stays).
const std::map<std::string, std::string> kCanonical = {
    {"en-US-posix", "en-US-posix"},
    {"hy-arevela", "hy-arevela"},
};
const std::map<std::string, std::string> kLikely = {
    {"en-US-posix", "en-Latn-US-posix"}, {"ji", "yi-Hebr-UA"},
    {"hy-arevela", "hy-Armn-AM-arevela"}, {"bap-Krai", "bap-Krai-IN"},
    {"pnt-Latn", "pnt-Latn-TR"},          {"sga", "sga-Latn-IE"},
    {"und-Arab-BN", "ms-Arab-BN"},        {"und-CF", "sg-Latn-CF"},
    {"und-Latn-MO", "en-Latn-MO"},
};
const std::map<std::string, std::string> kBest = {
    {"i-klingon", "none"}, {"und-Arab-BN", "none"}, {"und-CF", "none"}, {"und-Latn-MO", "en-GB"},
};

// Compares our answer with ICU's, or with the listed answer where the two differ by design.
void check(const std::map<std::string, std::string>& expected, const std::string& tag,
           const std::string& got, const std::string& icu) {
  auto it = expected.find(tag);
  if (it != expected.end()) {
    EXPECT_EQ(got, it->second) << tag << " (icu: " << icu << ")";
  } else {
    EXPECT_EQ(got, icu) << tag;
  }
}

TEST(IcuOracle, CanonicalForms) {
  for (const auto& tag : corpus()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) continue;
    icu::Locale canon = icu::Locale::createCanonical(loc.getName());
    std::string want = icuTag(canon);
    check(kCanonical, tag, Normalize(tag), want);
  }
}

TEST(IcuOracle, LikelySubtags) {
  for (const auto& tag : corpus()) {
    auto t = parseTag(tag);
    if (!t) continue;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = icu::Locale::forLanguageTag(t->String(), status);
    loc.addLikelySubtags(status);
    std::string want = icuTag(loc);
    // Languages that ICU's older data does not know yet say nothing about ours.
    if (U_FAILURE(status) || want == t->String() || want.find("-ZZ") != std::string::npos) {
      continue;
    }
    auto m = maximize(*t);
    check(kLikely, tag, m ? m->String() : t->String(), want);
  }
}

TEST(IcuOracle, BestMatches) {
  const std::vector<std::string> supported = {
      "en", "en-GB", "es", "es-419", "fr", "de", "ja", "zh-Hans", "zh-Hant", "pt-BR", "pt-PT",
      "ar", "ru", "sr-Latn", "sr", "no", "hi", "bs", "it", "ko"};
  std::vector<Tag> tags;
  std::vector<icu::Locale> locales;
  for (const auto& s : supported) {
    tags.push_back(*parseTag(s));
    UErrorCode status = U_ZERO_ERROR;
    locales.push_back(icu::Locale::forLanguageTag(s, status));
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::LocaleMatcher icuMatcher = icu::LocaleMatcher::Builder()
                                      .setSupportedLocales(locales.begin(), locales.end())
                                      .setNoDefaultLocale()
                                      .setFavorSubtag(ULOCMATCH_FAVOR_LANGUAGE)
                                      .build(status);
  ASSERT_TRUE(U_SUCCESS(status));
  Matcher ours(tags);
  for (const auto& tag : corpus()) {
    auto t = parseTag(tag);
    if (!t) continue;
    UErrorCode st = U_ZERO_ERROR;
    icu::Locale desired = icu::Locale::forLanguageTag(t->String(), st);
    auto result = icuMatcher.getBestMatchResult(desired, st);
    int want = result.getSupportedIndex();
    auto [index, conf] = ours.Best(*t);
    int got = conf == Confidence::No ? -1 : static_cast<int>(index);
    check(kBest, tag, got < 0 ? "none" : supported[got], want < 0 ? "none" : supported[want]);
  }
}

}  // namespace
}  // namespace vantu::i18n

#endif
