// Random operations on strings of every kind against a UTF-16 model, from fixed seeds (the
// libFuzzer target string_fuzz runs the same driver on open-ended input).
#include <gtest/gtest.h>

#include <random>

#include "zolt/object/string_ops_testing.h"

namespace zolt::object {
namespace {

TEST(StringModel, RandomOperationsAgreeWithTheModel) {
  for (std::uint32_t seed = 1; seed <= 40; seed++) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(4000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(testing::StringOps(bytes.data(), bytes.size()).Run(), "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace zolt::object
