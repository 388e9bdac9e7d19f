#include "zolt/syntax/regexp.h"

#include <atomic>

namespace zolt::syntax {

namespace {
std::atomic<RegexpChecker*> spare{nullptr};

// Frees the spare checker at exit.
struct SpareOwner {
  ~SpareOwner() { delete spare.exchange(nullptr); }
} spareOwner;

std::atomic<CheckFunc> checkOverride{nullptr};
}  // namespace

void SetCheckForTesting(CheckFunc f) { checkOverride.store(f); }

base::Status Checker::Check(std::span<const char16_t> pattern, const RegexFlags& flags) {
  if (CheckFunc f = checkOverride.load()) return f(pattern, flags);
  return c.Check(pattern, {.ignoreCase = flags.ignoreCase,
                           .multiline = flags.multiline,
                           .dotAll = flags.dotAll,
                           .unicode = flags.unicode || flags.unicodeSets,
                           .unicodeSets = flags.unicodeSets});
}

std::unique_ptr<RegexpChecker> AcquireRegexpChecker() {
  if (RegexpChecker* c = spare.exchange(nullptr)) return std::unique_ptr<RegexpChecker>(c);
  return std::make_unique<RegexpChecker>();
}

void ReleaseRegexpChecker(std::unique_ptr<RegexpChecker> c) {
  if (!c || c->units.capacity() > 4096) return;
  delete spare.exchange(c.release());
}

}  // namespace zolt::syntax
