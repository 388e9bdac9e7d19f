#include "vantu/internal/vec/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#ifdef DORVEL_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace vantu::vec {
namespace {

struct Masks {
  std::vector<std::uint8_t> nonZero, evenOdd;
};

// Rasterises the same path with both rules.
template <typename Path>
Masks draw(std::int64_t w, std::int64_t h, Path path) {
  Masks m{std::vector<std::uint8_t>(std::size_t(w * h)),
          std::vector<std::uint8_t>(std::size_t(w * h))};
  Rasterizer r;
  EXPECT_TRUE(r.Reset(w, h).has_value());
  path(r);
  r.Mask(m.nonZero, w);
  EXPECT_TRUE(r.Reset(w, h).has_value());
  path(r);
  r.MaskEvenOdd(m.evenOdd, w);
  return m;
}

void square(Rasterizer& r, float x0, float y0, float x1, float y1) {
  r.MoveTo(x0, y0);
  r.LineTo(x1, y0);
  r.LineTo(x1, y1);
  r.LineTo(x0, y1);
  r.ClosePath();
}

TEST(Rasterizer, Squares) {
  Masks m = draw(4, 4, [](Rasterizer& r) { square(r, 1, 1, 3, 3); });
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 4; x++) {
      std::uint8_t want = (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? 255 : 0;
      EXPECT_EQ(m.nonZero[y * 4 + x], want) << x << "," << y;
      EXPECT_EQ(m.evenOdd[y * 4 + x], want) << x << "," << y;
    }
  }
  Masks twice = draw(4, 4, [](Rasterizer& r) {
    square(r, 1, 1, 3, 3);
    square(r, 1, 1, 3, 3);
  });
  EXPECT_EQ(twice.nonZero[5], 255);
  EXPECT_EQ(twice.evenOdd[5], 0);
  Masks half = draw(4, 4, [](Rasterizer& r) { square(r, 0.5f, 0.5f, 1.5f, 1.5f); });
  for (int i : {0, 1, 4, 5}) EXPECT_EQ(half.nonZero[i], 64);
  EXPECT_EQ(half.nonZero[2], 0);
}

TEST(Rasterizer, OpenPathsEdgesAndCurves) {
  // An open path is closed by the mask call.
  Masks open = draw(4, 4, [](Rasterizer& r) {
    r.MoveTo(1, 1);
    r.LineTo(3, 1);
    r.LineTo(3, 3);
    r.LineTo(1, 3);
  });
  EXPECT_EQ(open.nonZero[5], 255);
  // Left of column 0 accumulates into column 0; right of the last column is dropped.
  Masks left = draw(3, 1, [](Rasterizer& r) { square(r, -2, 0, 1.5f, 1); });
  EXPECT_EQ(left.nonZero[0], 255);
  EXPECT_EQ(left.nonZero[1], 128);
  EXPECT_EQ(left.nonZero[2], 0);
  Masks right = draw(3, 1, [](Rasterizer& r) { square(r, 1.5f, 0, 50, 1); });
  EXPECT_EQ(right.nonZero[0], 0);
  EXPECT_EQ(right.nonZero[1], 128);
  EXPECT_EQ(right.nonZero[2], 255);
  // A horizontal line adds nothing; a curve whose control points lie on the chord is a line.
  Masks flat = draw(4, 4, [](Rasterizer& r) {
    r.MoveTo(0, 2);
    r.LineTo(4, 2);
  });
  for (auto b : flat.nonZero) EXPECT_EQ(b, 0);
  Masks curve = draw(8, 8, [](Rasterizer& r) {
    r.MoveTo(1, 1);
    r.CubeTo(3, 1, 5, 1, 7, 1);
    r.QuadTo(7, 4, 7, 7);
    r.LineTo(1, 7);
  });
  Masks lines = draw(8, 8, [](Rasterizer& r) { square(r, 1, 1, 7, 7); });
  EXPECT_EQ(curve.nonZero, lines.nonZero);
}

TEST(Rasterizer, HostileInput) {
  Rasterizer r;
  EXPECT_FALSE(r.Reset(-1, 5).has_value());
  EXPECT_FALSE(r.Reset(1 << 20, 1 << 20).has_value());
  ASSERT_TRUE(r.Reset(16, 16).has_value());
  // Non-finite points are refused; huge coordinates cost no more than the mask is wide.
  r.MoveTo(NAN, 0);
  r.MoveTo(-1e9f, 2);
  r.LineTo(1e9f, 14);
  r.LineTo(INFINITY, 3);
  r.CubeTo(1e30f, -1e30f, -1e30f, 1e30f, 3, 5);
  r.LineTo(-1e9f, 14);
  std::vector<std::uint8_t> out(256);
  r.Mask(out, 16);
  // A path inside the mask gives the same coverage whatever was cut away around it.
  Masks inside = draw(16, 16, [](Rasterizer& q) {
    q.MoveTo(2, 2);
    q.LineTo(13.3f, 5.7f);
    q.LineTo(6.1f, 14.2f);
  });
  Masks withFar = draw(16, 16, [](Rasterizer& q) {
    q.MoveTo(2, 2);
    q.LineTo(13.3f, 5.7f);
    q.LineTo(6.1f, 14.2f);
    q.ClosePath();
    q.MoveTo(1e8f, 3);
    q.LineTo(2e8f, 9);
    q.LineTo(1.5e8f, 12);
  });
  EXPECT_EQ(inside.nonZero, withFar.nonZero);
}

#ifdef DORVEL_HAVE_FREETYPE
// The same polygon through the font engine's smooth rasteriser, with y flipped (its y points up).
std::vector<std::uint8_t> peer(FT_Library lib, int w, int h,
                               const std::vector<std::pair<float, float>>& pts, bool evenOdd) {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  for (auto [x, y] : pts) {
    points.push_back(
        FT_Vector{FT_Pos(std::lround(x * 64)), FT_Pos(std::lround((float(h) - y) * 64))});
    tags.push_back(FT_CURVE_TAG_ON);
  }
  short end = short(points.size() - 1);
  FT_Outline outline{};
  outline.n_contours = 1;
  outline.n_points = short(points.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = &end;
  outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
  std::vector<std::uint8_t> buf(std::size_t(w * h));
  FT_Bitmap bm{};
  bm.rows = unsigned(h);
  bm.width = unsigned(w);
  bm.pitch = w;
  bm.buffer = buf.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  EXPECT_EQ(FT_Outline_Get_Bitmap(lib, &outline, &bm), 0);
  return buf;
}

TEST(Rasterizer, AgreesWithFontEngineOnRandomPolygons) {
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> coord(0, 40 * 64);
  const int w = 40, h = 40;
  int twos = 0, pixels = 0;
  for (int round = 0; round < 200; round++) {
    std::vector<std::pair<float, float>> pts(3 + round % 6);
    for (auto& p : pts) p = {float(coord(rng)) / 64, float(coord(rng)) / 64};
    for (bool evenOdd : {false, true}) {
      Rasterizer r;
      ASSERT_TRUE(r.Reset(w, h).has_value());
      r.MoveTo(pts[0].first, pts[0].second);
      for (std::size_t i = 1; i < pts.size(); i++) r.LineTo(pts[i].first, pts[i].second);
      std::vector<std::uint8_t> ours(w * h);
      evenOdd ? r.MaskEvenOdd(ours, w) : r.Mask(ours, w);
      std::vector<std::uint8_t> theirs = peer(lib, w, h, pts, evenOdd);
      // The font engine accumulates areas in integer steps of 1/64 pixel and truncates them, so a
      // pixel may differ from the exact area by two levels now and then, never by more.
      int worst = 0;
      for (int i = 0; i < w * h; i++) {
        int diff = std::abs(int(ours[i]) - int(theirs[i]));
        worst = std::max(worst, diff);
        twos += diff == 2;
      }
      pixels += w * h;
      EXPECT_LE(worst, 2) << "round " << round << (evenOdd ? " even-odd" : " non-zero");
    }
  }
  EXPECT_LT(twos * 1000, pixels) << twos << " pixels differ by two levels";
  FT_Done_FreeType(lib);
}
#endif

}  // namespace
}  // namespace vantu::vec
