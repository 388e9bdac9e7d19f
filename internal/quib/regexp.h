// Regular expressions in RE2 syntax for the patterns of selection actions: compiled once, then
// searched from any number of threads at once.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"

namespace dorvel::quib {

class Regexp {
 public:
  virtual ~Regexp() = default;

  // Compiles pattern; the error's text is the engine's own description of what is wrong.
  static base::Result<std::shared_ptr<const Regexp>> Compile(std::string_view pattern);

  // Whether the expression matches anywhere in text. Safe to call concurrently.
  virtual bool Search(std::string_view text) const = 0;
};

}  // namespace dorvel::quib
