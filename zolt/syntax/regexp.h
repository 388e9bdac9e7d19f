// The regular-expression syntax check that the parser runs on every regular-expression
// literal, and the spare checker that parses hand to each other.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/regexp/syntax.h"

namespace zolt::syntax {

struct RegexFlags {
  bool ignoreCase = false;
  bool multiline = false;
  bool dotAll = false;
  bool unicode = false;
  bool unicodeSets = false;
};

// A reusable pattern syntax checker over the regular-expression engine's checking parser;
// its buffers persist between checks.
class Checker {
 public:
  // The first syntax error of the pattern, as the bare message; no error for a valid pattern.
  base::Status Check(std::span<const char16_t> pattern, const RegexFlags& flags);

 private:
  zolt::regexp::Checker c;
};

// Replaces the pattern check of every Checker, so that tests can control which patterns are
// refused; null restores the built-in check.
using CheckFunc = base::Status (*)(std::span<const char16_t> pattern, const RegexFlags& flags);
void SetCheckForTesting(CheckFunc f);

// A checker with the code-unit buffer the parser converts pattern bodies into.
struct RegexpChecker {
  Checker c;
  std::u16string units;
};

// Takes the process-wide spare checker, or makes a new one.
std::unique_ptr<RegexpChecker> AcquireRegexpChecker();
// Returns a checker to the spare slot unless its buffer grew beyond 4096 units.
void ReleaseRegexpChecker(std::unique_ptr<RegexpChecker> c);

}  // namespace zolt::syntax
