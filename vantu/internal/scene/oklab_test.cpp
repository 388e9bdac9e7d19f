// Oklab against an independent colour-space library, run by node over a grid of colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vantu/internal/scene/colour_oracle_testing.h"
#include "vantu/internal/scene/text.h"

namespace vantu::scene {
namespace {

namespace fs = std::filesystem;

TEST(Oklab, AgreesWithColourLibrary) {
  std::string why;
  auto out =
      testing_oracle::RunColourOracle(DORVEL_SOURCE_ROOT, "vantu/internal/scene/oklab_oracle.mjs",
                                      "oklab_oracle.txt", testing::TempDir(), &why);
  if (!out) GTEST_SKIP() << why;
  std::ifstream in(*out);
  int r, g, b, n = 0;
  double L, A, B;
  double worst = 0;
  while (in >> r >> g >> b >> L >> A >> B) {
    auto ours = Oklab(Color{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255});
    worst = std::max({worst, std::abs(ours[0] - L), std::abs(ours[1] - A), std::abs(ours[2] - B)});
    n++;
  }
  EXPECT_EQ(n, 4096);
  // Both use the published transform; the library's matrices carry more digits.
  EXPECT_LT(worst, 2e-5) << "largest difference " << worst;
}

}  // namespace
}  // namespace vantu::scene
