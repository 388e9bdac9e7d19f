// Random operations on strings of every kind against a UTF-16 model, from fixed seeds (the
// libFuzzer target string_fuzz runs the same driver on open-ended input).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "zolt/object/string_ops_testing.h"

namespace zolt::object {
namespace {

// ZOLT_STRING_MODEL_SEEDS=N runs N seeds instead of 40 (long runs by hand).
TEST(StringModel, RandomOperationsAgreeWithTheModel) {
  const char* env = std::getenv("ZOLT_STRING_MODEL_SEEDS");
  const std::uint32_t seeds = env != nullptr ? static_cast<std::uint32_t>(std::atoi(env)) : 40;
  for (std::uint32_t seed = 1; seed <= seeds; seed++) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(4000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(testing::StringOps(bytes.data(), bytes.size()).Run(), "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace zolt::object
