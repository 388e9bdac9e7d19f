#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/raster/raster_testing.h"

namespace vantu::raster {
namespace {

using testing::Blank;
using testing::Draw;
using testing::ImageOp;
using testing::KeepImage;
using testing::Px;

scene::Op glyphRun(std::int32_t start, std::int32_t end) {
  scene::Op op;
  op.Kind = scene::KindGlyphs;
  op.Start = start, op.End = end;
  return op;
}

scene::Glyph glyphAt(float x, float y, std::uint16_t w, std::uint16_t h, scene::Color c) {
  scene::Glyph g;
  g.X = x, g.Y = y, g.UW = w, g.VH = h, g.Color = c;
  return g;
}

TEST(Glyphs, PlacementAndOpaqueMasks) {
  // A 3 x 2 cell: full coverage on the left column, half in the middle, none on the right.
  auto atlas = testing::MaskAtlasOf(3, 2, [](std::int64_t x, std::int64_t) {
    return std::uint8_t(x == 0 ? 255 : x == 1 ? 128 : 0);
  });
  struct Case {
    float x;
    std::int64_t column;
  } cases[] = {{10.5f, 11}, {10.49f, 10}, {-0.5f, -1}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    scene::Scene s = Blank(16, 4);
    s.Clear = {0, 0, 255, 255};
    s.MaskAtlas = atlas;
    s.Glyphs = {glyphAt(c.x, 1, 3, 2, {255, 0, 0, 255})};
    s.Ops = {glyphRun(0, 1)};
    auto px = Draw(s);
    for (std::int64_t x = 0; x < 16; x++) {
      const std::uint8_t* p = Px(px, 16, x, 1);
      if (x == c.column) {
        // Full coverage writes the exact colour.
        EXPECT_EQ(p[2], 255);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[3], 255);
      } else if (x == c.column + 1) {
        EXPECT_EQ(p[2], 128);  // div255(255 * 128)
        EXPECT_EQ(p[0], 127);  // div255(255 * 127)
      } else {
        EXPECT_EQ(p[0], 255) << x;  // untouched
      }
    }
  }
}

TEST(Glyphs, MissingAtlasColourAndSubpixel) {
  auto mask = testing::MaskAtlasOf(2, 2, [](std::int64_t, std::int64_t) { return 255; });
  scene::Scene s = Blank(8, 4);
  s.MaskAtlas = mask;
  scene::Glyph colour = glyphAt(0, 0, 2, 2, {0, 0, 0, 128});
  colour.Colored = true;  // no colour atlas: skipped
  scene::Glyph plain = glyphAt(4, 0, 2, 2, {0, 255, 0, 255});
  s.Glyphs = {colour, plain};
  s.Ops = {glyphRun(0, 2)};
  auto px = Draw(s);
  EXPECT_EQ(Px(px, 8, 0, 0)[3], 0);
  EXPECT_EQ(Px(px, 8, 4, 0)[1], 255);

  // Colour glyphs take the texel, scaled by the glyph's alpha; subpixel glyphs blend per channel.
  auto ca = std::make_shared<scene::Atlas>(4, 64);
  const std::vector<std::uint8_t> texels = {200, 100, 50, 255, 0, 0, 0, 0,
                                            255, 0,   255, 0, 0, 0, 0, 0};
  ca->Put(0, 0, 2, 2, texels, 8);
  s.ColorAtlas = ca;
  scene::Glyph sub = glyphAt(4, 0, 2, 2, {255, 255, 255, 255});
  sub.Subpixel = true;
  s.Glyphs = {colour, sub};
  px = Draw(s);
  EXPECT_EQ(Px(px, 8, 0, 0)[2], 100);  // 200 * 128 / 255
  EXPECT_EQ(Px(px, 8, 0, 0)[3], 128);
  EXPECT_EQ(Px(px, 8, 1, 0)[3], 0);
  const std::uint8_t* p = Px(px, 8, 4, 1);  // texel (255, 0, 255): red and blue only
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[0], 255);
}

TEST(Images, SamplingTable) {
  // A 2 x 1 image: opaque red on the left, opaque blue on the right.
  scene::Scene s = Blank(16, 2);
  scene::Image* img = KeepImage(s, 2, 1, [](std::int64_t x, std::int64_t) {
    return x == 0 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                  : std::array<std::uint8_t, 4>{0, 0, 255, 255};
  });
  auto drawOne = [&](scene::Op op) {
    scene::Scene t = Blank(16, 2);
    t.Ops = {op};
    return Draw(t);
  };
  // Magnified 8 times: the ends are the texels themselves, the middle a blend.
  auto px = drawOne(ImageOp(img, {0, 0, 16, 2}, {0, 0, 2, 1}));
  EXPECT_EQ(Px(px, 16, 0, 0)[2], 255);
  EXPECT_EQ(Px(px, 16, 15, 0)[0], 255);
  EXPECT_GT(Px(px, 16, 6, 0)[2], 0);
  EXPECT_GT(Px(px, 16, 6, 0)[0], 0);
  // Mirrored: a negative source width swaps the ends.
  px = drawOne(ImageOp(img, {0, 0, 16, 2}, {2, 0, -2, 1}));
  EXPECT_EQ(Px(px, 16, 0, 0)[0], 255);
  EXPECT_EQ(Px(px, 16, 15, 0)[2], 255);
  // Pixelated: flat texels with one transition pixel at the texel edge.
  scene::Op pix = ImageOp(img, {0, 0, 16, 2}, {0, 0, 2, 1});
  pix.Pixelated = true;
  px = drawOne(pix);
  int mixed = 0;
  for (std::int64_t x = 0; x < 16; x++) {
    const std::uint8_t* p = Px(px, 16, x, 0);
    mixed += p[0] != 0 && p[2] != 0;
    if (x < 7) {
      EXPECT_EQ(p[2], 255) << x;
    }
    if (x > 8) {
      EXPECT_EQ(p[0], 255) << x;
    }
  }
  EXPECT_LE(mixed, 1);
  // Tint: all-zero colour means none; opaque white changes nothing; grey-scale keeps alpha.
  scene::Op tinted = ImageOp(img, {0, 0, 16, 2}, {0, 0, 2, 1});
  auto plain = drawOne(tinted);
  tinted.Color = {255, 255, 255, 255};
  EXPECT_EQ(drawOne(tinted), plain);
  scene::Op grey = ImageOp(img, {0, 0, 16, 2}, {0, 0, 2, 1});
  grey.Grayscale = true;
  grey.Opacity = 0.5f;
  px = drawOne(grey);
  EXPECT_EQ(Px(px, 16, 0, 0)[3], 128);
  EXPECT_EQ(Px(px, 16, 0, 0)[0], Px(px, 16, 0, 0)[2]);
  // Pixels shorter than the size say: transparent.
  img->Pix.resize(4);
  EXPECT_EQ(drawOne(ImageOp(img, {0, 0, 16, 2}, {0, 0, 2, 1})), Draw(Blank(16, 2)));
}

TEST(Images, UnscaledCopy) {
  // A 4 x 4 icon: opaque, transparent, and translucent columns.
  scene::Scene s = Blank(24, 30);
  s.Clear = {0, 255, 0, 255};
  scene::Image* icon = KeepImage(s, 4, 4, [](std::int64_t x, std::int64_t) {
    switch (x) {
      case 0:
        return std::array<std::uint8_t, 4>{10, 20, 30, 255};
      case 1:
        return std::array<std::uint8_t, 4>{0, 0, 0, 0};
      default:
        return std::array<std::uint8_t, 4>{100, 0, 0, 128};
    }
  });
  s.Ops = {ImageOp(icon, {10, 20, 4, 4}, {0, 0, 4, 4})};
  auto px = Draw(s);
  const std::uint8_t* opaque = Px(px, 24, 10, 21);
  EXPECT_EQ((std::array<int, 4>{opaque[0], opaque[1], opaque[2], opaque[3]}),
            (std::array<int, 4>{30, 20, 10, 255}));
  EXPECT_EQ(Px(px, 24, 11, 21)[1], 255);  // transparent: untouched
  EXPECT_EQ(Px(px, 24, 12, 21)[2], 100);  // translucent: blended
  EXPECT_EQ(Px(px, 24, 12, 21)[1], 127);
  // Same bytes whichever kernel copies.
  ForcePortableKernels(true);
  EXPECT_EQ(Draw(s), px);
  ForcePortableKernels(false);
  // At half a pixel the general path samples between pixels.
  s.Ops[0].Rect.X = 10.5f;
  px = Draw(s);
  EXPECT_NE(Px(px, 24, 11, 21)[0], 30);
  // At half opacity nothing is copied.
  s.Ops[0].Rect.X = 10;
  s.Ops[0].Opacity = 0.5f;
  px = Draw(s);
  EXPECT_EQ(Px(px, 24, 10, 21)[3], 255);
  EXPECT_EQ(Px(px, 24, 10, 21)[0], 15);
  // Outside the frame: nothing drawn, nothing read.
  s.Ops[0].Rect = {1000, 1000, 4, 4};
  scene::Scene none = Blank(24, 30);
  none.Clear = s.Clear;
  EXPECT_EQ(Draw(s), Draw(none));
}

TEST(Images, NV12Taps) {
  // A 4 x 2 frame: luma ramps across, chroma is one pair per 2 x 2 block.
  scene::Scene s = Blank(4, 2);
  auto img = std::make_shared<scene::Image>();
  img->W = 4, img->H = 2;
  auto sf = std::make_shared<scene::Surface>();
  sf->Format = scene::SurfaceFormat::NV12;
  sf->Matrix = scene::YUVMatrix::YUV709Full;
  sf->Planes[0] = {{16, 80, 160, 235, 16, 80, 160, 235}, 4};
  sf->Planes[1] = {{90, 200, 160, 60}, 4};
  img->Surface = sf;
  s.Ops = {ImageOp(s.Keep(img), {0, 0, 4, 2}, {0, 0, 4, 2})};
  auto px = Draw(s);
  // Pixel centres fall on luma texels; chroma is sampled at half the coordinates.
  // Chroma column taps (clamped to the plane) and their weights for each pixel centre.
  const float lumas[4] = {16, 80, 160, 235}, right[4] = {0, 0.25f, 0.75f, 1};
  for (int x = 0; x < 4; x++) {
    const Color4 want = SampleNV12(*img, *sf, float(x) + 0.5f, 0.5f, {0, 0, 4, 2});
    const float f = right[x];
    std::array<float, 3> direct = scene::YUVToRGB(sf->Matrix, lumas[x] / 255,
                                                  ((1 - f) * 90 + f * 160) / 255,
                                                  ((1 - f) * 200 + f * 60) / 255);
    EXPECT_NEAR(want[0], direct[0], 1e-5) << x;
    EXPECT_NEAR(want[2], direct[2], 1e-5) << x;
    EXPECT_EQ(Px(px, 4, x, 0)[2], to8(want[0])) << x;
    EXPECT_EQ(Px(px, 4, x, 0)[3], 255);
  }
  // A chroma plane too short for the frame reads zeros instead of past its end.
  sf->Planes[1].Pix.resize(1);
  Draw(s);
}

TEST(Images, HostileGeometry) {
  scene::Scene s = Blank(8, 8);
  scene::Image* img = KeepImage(s, 2, 2, [](std::int64_t, std::int64_t) {
    return std::array<std::uint8_t, 4>{255, 255, 255, 255};
  });
  // A non-finite source draws nothing; a source so large that pixel centres land 1e30 image
  // pixels away samples the clamped edge instead of overflowing, directly and turned.
  scene::Op nan = ImageOp(img, {0, 0, 8, 8}, {NAN, 0, 2, 2});
  scene::Op far = ImageOp(img, {0, 0, 8, 8}, {0, 0, 1e30f, 1e30f});
  scene::Op farTurned = far;
  farTurned.Transform = scene::Rotation(10);
  scene::Op glyphs;
  glyphs.Kind = scene::KindGlyphs;
  glyphs.Start = -5, glyphs.End = 1000;  // a range beyond the glyph list
  s.Ops = {nan, far, farTurned, glyphs};
  auto px = Draw(s);
  EXPECT_EQ(px.size(), 8u * 8 * 4);
}

TEST(Kernels, MaskAndCopyTwins) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  for (int round = 0; round < 50; round++) {
    const std::int64_t n = 1 + round % 23;
    std::vector<std::uint8_t> dst(std::size_t(n * 4)), src(std::size_t(n * 4));
    std::vector<std::uint8_t> cov(static_cast<std::size_t>(n));
    for (auto& b : dst) b = std::uint8_t(byte(rng));
    for (std::int64_t i = 0; i < n; i++) {
      const int kind = pick(rng);  // opaque, transparent, translucent runs
      const std::uint8_t a = kind == 0 ? 255 : kind == 1 ? 0 : std::uint8_t(byte(rng));
      for (int k = 0; k < 3; k++) src[std::size_t(i * 4 + k)] = std::uint8_t(byte(rng) * a / 255);
      src[std::size_t(i * 4 + 3)] = a;
      cov[std::size_t(i)] = kind == 0 ? 255 : kind == 1 ? 0 : std::uint8_t(byte(rng));
    }
    const std::uint8_t colour[4] = {std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                                    std::uint8_t(byte(rng)), 255};
    auto a = dst, b = dst, c = dst, d = dst;
    ForcePortableKernels(false);
    MixMaskRow(a.data(), cov.data(), n, colour);
    CopyImageRow(c.data(), src.data(), n);
    ForcePortableKernels(true);
    MixMaskRow(b.data(), cov.data(), n, colour);
    CopyImageRow(d.data(), src.data(), n);
    ForcePortableKernels(false);
    ASSERT_EQ(a, b) << round;
    ASSERT_EQ(c, d) << round;
  }
}

}  // namespace
}  // namespace vantu::raster
