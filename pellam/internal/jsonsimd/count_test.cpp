#include "pellam/internal/jsonsimd/count.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pellam/internal/jsonsimd/cpu.h"

namespace pellam::jsonsimd {
namespace {

std::vector<bool> classifiers() {
  std::vector<bool> v{false};
  if (CPUHasAVX2()) v.push_back(true);
  return v;
}

// The byte-by-byte count the block routine must reproduce.
CountResult reference(std::string_view s, int depth) {
  std::int64_t count = 1, d = depth;
  bool in_str = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_str) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_str = false;
      }
      continue;
    }
    if (c == '"') {
      in_str = true;
    } else if (c == '[' || c == '{') {
      ++d;
    } else if (c == ']' || c == '}') {
      if (d == 0) return {count, static_cast<std::int64_t>(i)};
      --d;
    } else if (c == ',' && d == 0) {
      ++count;
    }
  }
  return {-1, static_cast<std::int64_t>(s.size())};
}

TEST(CountElements, Cases) {
  struct Case {
    std::string text;
    int depth;
    std::int64_t count, end;
  };
  const Case cases[] = {
      {"1,2,3]", 0, 3, 5},
      {"]", 0, 1, 0},
      {R"("a,]}",{"b":"[,"},"\"]"])", 0, 3, 23},
      {"1],2]", 1, 2, 4},
      {R"([1,2],{"k":[3,4]}])", 0, 2, 17},
      {"1,2,3", 0, -1, 5},
  };
  for (bool vec : classifiers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      CountResult r = countElementsVia(c.text, c.depth, 0, vec);
      EXPECT_EQ(r.count, c.count);
      EXPECT_EQ(r.end, c.end);
    }
  }
}

TEST(CountElements, LongStringLimit) {
  std::string body(70000, 'x');
  std::string t = "1,\"" + std::string(1000, 'y') + body + "\",3]" + std::string(100, ' ');
  for (bool vec : classifiers()) {
    CountResult bounded = countElementsVia(t, 0, 65536, vec);
    EXPECT_EQ(bounded.count, -1);
    EXPECT_LT(bounded.end, static_cast<std::int64_t>(t.size()));
    CountResult free = countElementsVia(t, 0, 0, vec);
    EXPECT_EQ(free.count, 3);
    EXPECT_EQ(free.end, static_cast<std::int64_t>(t.size()) - 101);
  }
}

TEST(CountElements, MatchesByteCount) {
  std::mt19937 rng(5);
  // Backslashes only inside strings, as in valid JSON; string bodies hold brackets and commas.
  const char* chunks[] = {"1", ",", ",", "[", "]", "{", "}", " ", ":", "\"a\"", "\"\\\"],\"",
                          "\"\\\\\"", "\"[{,\"", "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""};
  for (int i = 0; i < 3000; ++i) {
    std::size_t len = i < 1100 ? static_cast<std::size_t>(i % 1100) : rng() % 3000;
    std::string s;
    while (s.size() < len) s += chunks[rng() % 14];
    if (rng() % 4 == 0) s += "\"" + std::string(rng() % 700, 'z') + "\",1]";
    // Sizes around the batch boundaries 64, 192, 448 and 960 come from i itself.
    int depth = static_cast<int>(rng() % 3);
    CountResult want = reference(s, depth);
    for (bool vec : classifiers()) {
      CountResult got = countElementsVia(s, depth, 0, vec);
      if (got.count != want.count || got.end != want.end) {
        ADD_FAILURE() << "vec=" << vec << " depth=" << depth << " text=" << s;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace pellam::jsonsimd
