// Random property operations against the ordered reference model, from fixed seeds (the
// libFuzzer target object_ops_fuzz runs the same driver on open-ended input).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "zolt/object/object_ops_testing.h"

namespace zolt::object {
namespace {

std::uint32_t objectOpsEnv(const char* name, std::uint32_t otherwise) {
  const char* env = std::getenv(name);
  return env != nullptr ? static_cast<std::uint32_t>(std::atoi(env)) : otherwise;
}

// Longer runs by hand: ZOLT_OBJECT_OPS_SEEDS=N runs N seeds instead of 30 (3 in the collector's
// stress run, which collects at every allocation).
TEST(ObjectOps, RandomOperationsAgreeWithTheModel) {
  const std::uint32_t seeds =
      objectOpsEnv("ZOLT_OBJECT_OPS_SEEDS", std::getenv("ZOLT_GC_STRESS") != nullptr ? 3 : 30);
  for (std::uint32_t seed = 1; seed <= seeds; seed++) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(3000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(testing::ObjectOps(bytes.data(), bytes.size()).Run(), "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace zolt::object
