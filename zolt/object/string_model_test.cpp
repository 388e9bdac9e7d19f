// Random operations on strings of every kind against a UTF-16 model, from fixed seeds (the
// libFuzzer target string_fuzz runs the same driver on open-ended input).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "zolt/object/string_ops_testing.h"

namespace zolt::object {
namespace {

std::uint32_t envNumber(const char* name, std::uint32_t otherwise) {
  const char* env = std::getenv(name);
  return env != nullptr ? static_cast<std::uint32_t>(std::atoi(env)) : otherwise;
}

// Long runs by hand: ZOLT_STRING_MODEL_SEEDS=N runs N seeds instead of 40, from
// ZOLT_STRING_MODEL_FIRST (1); ZOLT_STRING_MODEL_TRACE=1 names each seed as it starts.
TEST(StringModel, RandomOperationsAgreeWithTheModel) {
  const std::uint32_t first = envNumber("ZOLT_STRING_MODEL_FIRST", 1);
  const std::uint32_t seeds = envNumber("ZOLT_STRING_MODEL_SEEDS", 40);
  const bool trace = envNumber("ZOLT_STRING_MODEL_TRACE", 0) != 0;
  for (std::uint32_t seed = first; seed < first + seeds; seed++) {
    if (trace) std::fprintf(stderr, "seed %u\n", seed);
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(4000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(testing::StringOps(bytes.data(), bytes.size()).Run(), "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace zolt::object
