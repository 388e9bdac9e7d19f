// Oklab against an independent colour-space library, run by node over a grid of colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vantu/internal/scene/text.h"

namespace vantu::scene {
namespace {

namespace fs = std::filesystem;

TEST(Oklab, AgreesWithColourLibrary) {
  const fs::path root = DORVEL_SOURCE_ROOT;
  if (!fs::exists(root / "tools/npm/colorjs/node_modules/colorjs.io")) {
    GTEST_SKIP() << "the colour library is not installed (scripts/deps.sh)";
  }
#ifdef _WIN32
  const char* probe = "node --version > NUL 2>&1";
#else
  const char* probe = "node --version > /dev/null 2>&1";
#endif
  if (std::system(probe) != 0) GTEST_SKIP() << "node is not available";
  const fs::path out = fs::path(testing::TempDir()) / "oklab_oracle.txt";
  std::string cmd = "node \"" + (root / "vantu/internal/scene/oklab_oracle.mjs").string() +
                    "\" \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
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
