// CLDR enhanced language matching: distances from the ordered languageMatching rules, summed
// over the language, script and region levels of the maximized tags.
#include <algorithm>

#include "vantu/i18n/tag.h"
#include "vantu/i18n/tags_gen.h"

namespace vantu::i18n {
namespace {

// Totals below this are close enough that a reader of the desired language is well served.
constexpr int kHighBelow = 20;
// The CLDR threshold: at or above it, the supported language is no match at all.
constexpr int kNoMatchFrom = 50;

std::string_view field(std::string_view pattern, int index) {
  for (int i = 0; i < index; ++i) pattern = pattern.substr(pattern.find('-') + 1);
  return pattern.substr(0, pattern.find('-'));
}

int fieldCount(std::string_view pattern) {
  return 1 + static_cast<int>(std::count(pattern.begin(), pattern.end(), '-'));
}

bool inVariable(std::string_view name, std::string_view region) {
  std::string_view members;
  if (!gen::matchVariables.find(name, &members)) return false;
  std::string needle = " " + std::string(region) + " ";
  return members.find(needle) != std::string_view::npos;
}

bool fieldMatches(std::string_view pattern, std::string_view value) {
  if (pattern == "*") return true;
  if (pattern.starts_with("$!")) return !inVariable("$" + std::string(pattern.substr(2)), value);
  if (pattern.starts_with("$")) return inVariable(pattern, value);
  return pattern == value;
}

bool ruleMatches(std::string_view pattern, const Tag& t, int levels) {
  const std::string_view values[3] = {t.lang, t.script, t.region};
  for (int i = 0; i < levels; ++i)
    if (!fieldMatches(field(pattern, i), values[i])) return false;
  return true;
}

// The distance of the first rule with `levels` fields that matches the pair, in either
// direction unless the rule is one-way.
int levelDistance(const Tag& d, const Tag& s, int levels) {
  for (const auto& r : gen::matchRules) {
    if (fieldCount(r.desired) != levels) continue;
    if (ruleMatches(r.desired, d, levels) && ruleMatches(r.supported, s, levels))
      return r.distance;
    if (!r.oneway && ruleMatches(r.desired, s, levels) && ruleMatches(r.supported, d, levels))
      return r.distance;
  }
  return kNoMatchFrom;
}

Tag maximized(const Tag& t) {
  auto m = maximize(t);
  Tag r = m ? *m : t;
  r.variants.clear();
  r.ext.clear();
  return r;
}

}  // namespace

int matchDistance(const Tag& d, const Tag& s) {
  int total = 0;
  if (d.lang != s.lang) total += levelDistance(d, s, 1);
  if (d.script != s.script) total += levelDistance(d, s, 2);
  if (d.region != s.region) total += levelDistance(d, s, 3);
  return total;
}

Matcher::Matcher(std::span<const Tag> supported) {
  std::vector<Tag> paradigms;
  for (auto p : gen::paradigmLocales) {
    if (auto t = parseTag(p)) paradigms.push_back(maximized(*t));
  }
  for (const auto& t : supported) {
    Entry e{maximized(t), false};
    for (const auto& p : paradigms) {
      if (p.lang == e.max.lang && p.script == e.max.script && p.region == e.max.region)
        e.paradigm = true;
    }
    supported_.push_back(std::move(e));
  }
}

std::pair<std::size_t, Confidence> Matcher::Best(const Tag& desired) const {
  Tag d = maximized(desired);
  std::size_t best = 0;
  int bestDistance = kNoMatchFrom;
  bool bestParadigm = false;
  for (std::size_t i = 0; i < supported_.size(); ++i) {
    int dist = matchDistance(d, supported_[i].max);
    // Equal distances go to a paradigm locale, then to the earlier entry.
    if (dist < bestDistance || (dist == bestDistance && dist < kNoMatchFrom &&
                                supported_[i].paradigm && !bestParadigm)) {
      best = i;
      bestDistance = dist;
      bestParadigm = supported_[i].paradigm;
    }
  }
  if (bestDistance >= kNoMatchFrom) return {0, Confidence::No};
  if (bestDistance == 0) return {best, Confidence::Exact};
  return {best, bestDistance < kHighBelow ? Confidence::High : Confidence::Low};
}

}  // namespace vantu::i18n
