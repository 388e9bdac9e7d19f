// CLDR enhanced language matching: distances from the ordered languageMatching rules, summed
// over the language, script and region levels of the maximized tags.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "vantu/i18n/tag.h"
#include "vantu/i18n/tags_gen.h"

namespace vantu::i18n {
namespace {

// Totals below this are close enough that a reader of the desired language is well served.
constexpr int kHighBelow = 20;
// The CLDR threshold: at or above it, the supported language is no match at all.
constexpr int kNoMatchFrom = 50;

// One field of a rule pattern: "*", a literal subtag, or a region variable ("$enUS"), maybe
// negated ("$!enUS"), whose member list is " R1 R2 ... ".
struct Field {
  enum Kind : std::uint8_t { Any, Literal, InSet, NotInSet } kind = Any;
  std::string_view text;  // the literal, or the variable's member list
};

struct Rule {
  int levels;
  Field desired[3];
  Field supported[3];
  int distance;
  bool oneway;
};

Field parseField(std::string_view f) {
  if (f == "*") return {};
  if (f.starts_with('$')) {
    bool negated = f.starts_with("$!");
    std::string name = "$" + std::string(f.substr(negated ? 2 : 1));
    std::string_view members;
    if (!gen::matchVariables.find(name, &members)) members = {};
    return {negated ? Field::NotInSet : Field::InSet, members};
  }
  return {Field::Literal, f};
}

int parsePattern(std::string_view pattern, Field (&out)[3]) {
  int n = 0;
  while (n < 3) {
    std::size_t dash = pattern.find('-');
    out[n++] = parseField(pattern.substr(0, dash));
    if (dash == std::string_view::npos) break;
    pattern = pattern.substr(dash + 1);
  }
  return n;
}

const std::vector<Rule>& rules() {
  static const std::vector<Rule> parsed = [] {
    std::vector<Rule> out;
    for (const auto& r : gen::matchRules) {
      Rule rule{};
      rule.levels = parsePattern(r.desired, rule.desired);
      parsePattern(r.supported, rule.supported);
      rule.distance = r.distance;
      rule.oneway = r.oneway;
      out.push_back(rule);
    }
    return out;
  }();
  return parsed;
}

bool inMembers(std::string_view members, std::string_view region) {
  for (std::size_t pos = members.find(region); pos != std::string_view::npos;
       pos = members.find(region, pos + 1)) {
    if (pos > 0 && members[pos - 1] == ' ' && pos + region.size() < members.size() &&
        members[pos + region.size()] == ' ') {
      return true;
    }
  }
  return false;
}

bool fieldMatches(const Field& f, std::string_view value) {
  switch (f.kind) {
    case Field::Any:
      return true;
    case Field::Literal:
      return f.text == value;
    case Field::InSet:
      return !value.empty() && inMembers(f.text, value);
    case Field::NotInSet:
      return value.empty() || !inMembers(f.text, value);
  }
  return false;
}

bool ruleMatches(const Field (&pattern)[3], const Tag& t, int levels) {
  const std::string_view values[3] = {t.lang, t.script, t.region};
  for (int i = 0; i < levels; ++i)
    if (!fieldMatches(pattern[i], values[i])) return false;
  return true;
}

// The distance of the first rule with `levels` fields that matches the pair, in either
// direction unless the rule is one-way.
int levelDistance(const Tag& d, const Tag& s, int levels) {
  for (const auto& r : rules()) {
    if (r.levels != levels) continue;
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
