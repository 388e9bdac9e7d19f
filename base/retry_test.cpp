#include "base/retry.h"

#include <gtest/gtest.h>

#include <expected>
#include <vector>

namespace base {
namespace {

using ms = std::chrono::milliseconds;

TEST(Retry, PausesDoubleUpToTheCapUntilSuccessOrAFinalError) {
  struct Case {
    const char* name;
    Backoff backoff;
    std::vector<int> results;  // 0 succeeds, 1 is transient, 2 is final; past the end: 1
    bool ok;
    std::vector<ms> pauses;
  } cases[] = {
      {"first call succeeds", {.attempts = 5, .first = ms(1)}, {0}, true, {}},
      {"transient then success", {.attempts = 5, .first = ms(5)}, {1, 1, 0}, true, {ms(5), ms(10)}},
      {"attempts used up", {.attempts = 3, .first = ms(5)}, {}, false, {ms(5), ms(10)}},
      {"final error stops at once", {.attempts = 5, .first = ms(5)}, {1, 2}, false, {ms(5)}},
      {"capped",
       {.attempts = 6, .first = ms(1), .cap = ms(3)},
       {},
       false,
       {ms(1), ms(2), ms(3), ms(3), ms(3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    std::vector<ms> pauses;
    auto r = RetryWithBackoff(
        c.backoff,
        [&]() -> std::expected<void, int> {
          int v = calls < c.results.size() ? c.results[calls] : 1;
          ++calls;
          if (v == 0) return {};
          return std::unexpected(v);
        },
        [](int e) { return e == 1; }, [&](ms d) { pauses.push_back(d); });
    EXPECT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(pauses, c.pauses);
  }
}

}  // namespace
}  // namespace base
