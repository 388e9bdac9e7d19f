// Regexp for the Windows build until RE2 is compiled there from its sources: the C++ library's
// ECMAScript engine in its polynomial (non-backtracking) mode, which agrees with RE2 on the
// common syntax (classes, \d \w \s, anchors, counted repetition, groups, alternation) and refuses
// back-references, so a pattern can never take exponential time.
#include <regex>
#include <string>

#include "internal/quib/regexp.h"

namespace dorvel::quib {

namespace {

class stdRegexp final : public Regexp {
 public:
  explicit stdRegexp(std::regex re) : re_(std::move(re)) {}

  bool Search(std::string_view text) const override {
    return std::regex_search(text.begin(), text.end(), re_);
  }

 private:
  std::regex re_;
};

}  // namespace

base::Result<std::shared_ptr<const Regexp>> Regexp::Compile(std::string_view pattern) {
  try {
    std::regex re(pattern.begin(), pattern.end(),
                  std::regex::ECMAScript | std::regex_constants::__polynomial);
    return std::make_shared<stdRegexp>(std::move(re));
  } catch (const std::regex_error& e) {
    return std::unexpected(base::New(e.what()));
  }
}

}  // namespace dorvel::quib
