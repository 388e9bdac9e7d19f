#include "vantu/internal/gamut/gamut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vantu/internal/scene/colour_oracle_testing.h"

namespace vantu::gamut {
namespace {

TEST(Gamut, Conversions) {
  EXPECT_EQ(Decode(-0.5), -Decode(0.5));
  for (double x : {-0.9, -0.02, 0.0, 0.001, 0.04, 0.3, 0.75, 1.0}) {
    EXPECT_NEAR(Encode(Decode(x)), x, 1e-12) << x;
  }
  EXPECT_NEAR(Oklch(0.5, 0, -0.1)[2], 270, 1e-9);
  Triple white = Oklab(1, 1, 1);
  EXPECT_NEAR(white[0], 1, 1e-4);
  EXPECT_NEAR(white[1], 0, 1e-4);
  Triple back = LinearSRGB(white[0], white[1], white[2]);
  for (double c : back) EXPECT_NEAR(c, 1, 1e-6);
  Triple p3 = LinearSRGBToP3(0.2, 0.5, 0.7);
  Triple s = LinearP3ToSRGB(p3[0], p3[1], p3[2]);
  EXPECT_NEAR(s[0], 0.2, 1e-6);
  EXPECT_NEAR(s[2], 0.7, 1e-6);
}

TEST(Gamut, MapEdges) {
  EXPECT_EQ(Map(SRGB, 1.2, 0.1, 30), (Triple{1, 1, 1}));
  EXPECT_EQ(Map(SRGB, 0, 0.1, 30), (Triple{0, 0, 0}));
  EXPECT_EQ(Map(SRGB, -1, 0.1, 30), (Triple{0, 0, 0}));
  EXPECT_EQ(Map(SRGB, NAN, 0.1, 30), (Triple{0, 0, 0}));
  EXPECT_NO_FATAL_FAILURE(Map(DisplayP3, 0.5, NAN, INFINITY));
  // In gamut: unchanged.
  Triple lab = Oklab(0.2, 0.4, 0.6);
  Triple lch = Oklch(lab[0], lab[1], lab[2]);
  Triple m = Map(SRGB, lch[0], lch[1], lch[2]);
  EXPECT_NEAR(m[0], 0.2, 1e-6);
  EXPECT_NEAR(m[2], 0.6, 1e-6);
  // A colour inside Display P3 but outside sRGB keeps its place in P3.
  Triple p3red = LinearP3ToSRGB(0.95, 0.05, 0.05);
  Triple plab = Oklab(p3red[0], p3red[1], p3red[2]);
  Triple plch = Oklch(plab[0], plab[1], plab[2]);
  Triple inP3 = Map(DisplayP3, plch[0], plch[1], plch[2]);
  EXPECT_NEAR(inP3[0], 0.95, 1e-6);
  Triple inSRGB = Map(SRGB, plch[0], plch[1], plch[2]);
  for (double c : inSRGB) EXPECT_TRUE(c >= 0 && c <= 1);
  EXPECT_GT(p3red[0], 1);  // it really was outside sRGB
}

// The mapping agrees with an independent implementation of the same CSS algorithm.
TEST(Gamut, AgreesWithColourLibrary) {
  std::string why;
  auto out =
      testing_oracle::RunColourOracle(DORVEL_SOURCE_ROOT, "vantu/internal/gamut/gamut_oracle.mjs",
                                      "gamut_oracle.txt", testing::TempDir(), &why);
  if (!out) GTEST_SKIP() << why;
  std::ifstream in(*out);
  double L, C, h, v[6];
  int n = 0;
  double worst = 0;
  while (in >> L >> C >> h >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5]) {
    Triple s = Map(SRGB, L, C, h), p = Map(DisplayP3, L, C, h);
    for (int i = 0; i < 3; i++) {
      worst = std::max({worst, std::abs(s[i] - v[i]), std::abs(p[i] - v[3 + i])});
    }
    n++;
  }
  EXPECT_GT(n, 2000);
  // The library carries its matrices with more digits; the search lands on the same chroma.
  EXPECT_LT(worst, 1e-6) << "largest difference " << worst;
}

}  // namespace
}  // namespace vantu::gamut
