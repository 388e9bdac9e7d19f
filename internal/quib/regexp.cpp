// Regexp over RE2 wherever the build has it (re2::re2). A build without it (the Windows build
// until RE2 is compiled there) uses the C++ library's ECMAScript engine in its polynomial
// (non-backtracking) mode: it agrees with RE2 on the common syntax (classes, \d \w \s, anchors,
// counted repetition, groups, alternation) and refuses back-references, so a pattern can never
// take exponential time; patterns with many groups or large counted repetitions are still slow
// on long texts, which is why RE2 is the engine everywhere it is built.
#include "internal/quib/regexp.h"

#if DORVEL_HAVE_RE2
#include <re2/re2.h>
#else
#include <regex>
#include <string>
#endif

namespace dorvel::quib {

namespace {

#if DORVEL_HAVE_RE2

class re2Regexp final : public Regexp {
 public:
  explicit re2Regexp(std::string_view pattern)
      : re_(re2::StringPiece(pattern.data(), pattern.size()), RE2::Quiet) {}

  bool ok() const { return re_.ok(); }
  const std::string& error() const { return re_.error(); }

  bool Search(std::string_view text) const override {
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re_);
  }

 private:
  RE2 re_;
};

#else

// The pattern is searched as one whole-text match of "[\s\S]*(?:pattern)[\s\S]*", a single pass
// over the text, where a search would start over at every position. Anchors keep their meaning:
// without the multiline flag "^" and "$" only hold at the ends of the text.
class stdRegexp final : public Regexp {
 public:
  explicit stdRegexp(std::regex re) : re_(std::move(re)) {}

  bool Search(std::string_view text) const override {
    return std::regex_match(text.begin(), text.end(), re_);
  }

 private:
  std::regex re_;
};

#endif

}  // namespace

base::Result<std::shared_ptr<const Regexp>> Regexp::Compile(std::string_view pattern) {
#if DORVEL_HAVE_RE2
  auto re = std::make_shared<re2Regexp>(pattern);
  if (!re->ok()) return std::unexpected(base::New(re->error()));
  return re;
#else
  constexpr auto kFlags = std::regex::ECMAScript | std::regex_constants::__polynomial;
  try {
    // The pattern alone first, so that a stray ")" cannot close the wrapping group.
    std::regex alone(pattern.begin(), pattern.end(), kFlags);
    std::string wrapped = "[\\s\\S]*(?:";
    wrapped += pattern;
    wrapped += ")[\\s\\S]*";
    return std::make_shared<stdRegexp>(std::regex(wrapped, kFlags));
  } catch (const std::regex_error& e) {
    return std::unexpected(base::New(e.what()));
  }
#endif
}

}  // namespace dorvel::quib
