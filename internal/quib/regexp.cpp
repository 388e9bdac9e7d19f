// Regexp over RE2: linear-time matching, so no pattern can make a search slow.
#include "internal/quib/regexp.h"

#include <re2/re2.h>

namespace dorvel::quib {

namespace {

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

}  // namespace

base::Result<std::shared_ptr<const Regexp>> Regexp::Compile(std::string_view pattern) {
  auto re = std::make_shared<re2Regexp>(pattern);
  if (!re->ok()) return std::unexpected(base::New(re->error()));
  return re;
}

}  // namespace dorvel::quib
