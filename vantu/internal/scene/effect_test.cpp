#include "vantu/internal/scene/effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vantu/internal/scene/surface.h"
#include "vantu/internal/scene/text.h"

namespace vantu::scene {
namespace {

TEST(Effect, BackdropOf) {
  struct Case {
    float blur;
    std::int64_t down;
    float sigma;
    std::int64_t radius;
  } cases[] = {
      {0, 1, 0, 0},      {-3, 1, 0, 0},         {3.99f, 1, 3.9795f, 12},
      {4, 2, 1.979f, 6}, {100, 8, 12.497f, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blur);
    Backdrop d = BackdropOf(1000, 1000, 400, 400, 10, 10, c.blur);
    EXPECT_EQ(d.Down, c.down);
    EXPECT_NEAR(d.Sigma, c.sigma, 1e-3);
    EXPECT_EQ(d.Radius, c.radius);
    std::int64_t m = d.Down * (d.Radius + 1);
    EXPECT_EQ(d.Area, (IRect{400 - m, 400 - m, 410 + m, 410 + m}));
  }
  // Clipped to the target.
  Backdrop d = BackdropOf(100, 50, -5, 40, 20, 20, 0);
  EXPECT_EQ(d.Area, (IRect{0, 39, 16, 50}));
  Backdrop four;
  four.Area = IRect{0, 0, 10, 10};
  four.Down = 4;
  std::int64_t w, h;
  four.Size(&w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(ImageArea(10, 10, 8, 2, -4, 3), (IRect{4, 2, 8, 5}));
}

TEST(Effect, PackAndInstances) {
  ShaderLayout l{{0, 6}, 8};
  auto out = l.Pack({}, {0x11223344u, 0xaabbccddu});
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0], 0x44);
  EXPECT_EQ(out[3], 0x11);
  EXPECT_EQ(out[6], 0xdd);
  EXPECT_EQ(out[7], 0xcc);  // the two high bytes fall off the end

  EffectOp e;
  e.InstanceWords = 5;
  e.Instances.resize(20);
  EXPECT_EQ(e.InstanceCount(), 0);
  e.InstanceWords = 8;
  EXPECT_EQ(e.InstanceCount(), 2);
  float one = 1.5f;
  std::memcpy(&e.Instances[8], &one, 4);
  e.Instances[14] = 77;
  EXPECT_EQ(e.InstanceRect(1)[0], 1.5f);
  EXPECT_EQ(e.InstanceData(1), (std::vector<std::uint32_t>{77, 0}));
  EXPECT_TRUE(e.InstanceData(2).empty());
}

TEST(Effect, Same) {
  auto fx = std::make_shared<Effect>();
  EffectOp a;
  a.Effect = fx;
  a.Uniforms = {1, 2};
  EffectOp b = a;
  EXPECT_TRUE(a.Same(b));
  b.Images[2] = *NewImageRGBA(1, 1);
  EXPECT_FALSE(a.Same(b));
  b = a;
  b.Effect = std::make_shared<Effect>();
  EXPECT_FALSE(a.Same(b));
  b = a;
  b.Params[4][3] = NAN;
  EXPECT_FALSE(b.Same(b));
}

TEST(Effect, SampleAndDistance) {
  BackdropImage bi;
  bi.Area = IRect{0, 0, 1, 1};
  bi.W = bi.H = 1;
  bi.Pix = {0.25f, 0.5f, 0.75f, 1};
  auto c = bi.Sample(0.5f, 0.5f);
  EXPECT_EQ(c[0], 0.25f);
  EXPECT_EQ(c[2], 0.75f);
  EXPECT_FLOAT_EQ(SDRoundRect({0, 0, 10, 10}, 5, 5, {0, 0, 0, 0}), -5);
  EXPECT_FLOAT_EQ(SDRoundRect({0, 0, 10, 10}, 13, 5, {0, 0, 0, 0}), 3);
  EXPECT_EQ(BlurWeight(3, 0), 1);
  EXPECT_FLOAT_EQ(BlurWeight(1, 1), std::exp(-0.5f));
}

TEST(Surface, YUV) {
  auto black = YUVToRGB(YUVMatrix::YUV601, 16.0f / 255, 128.0f / 255, 128.0f / 255);
  auto white = YUVToRGB(YUVMatrix::YUV601, 235.0f / 255, 128.0f / 255, 128.0f / 255);
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(black[i], 0, 1e-5);
    EXPECT_NEAR(white[i], 1, 1e-5);
  }
  auto fb = YUVToRGB(YUVMatrix::YUV601Full, 0, 0.5019608f, 0.5019608f);
  auto fw = YUVToRGB(YUVMatrix::YUV601Full, 1, 0.5019608f, 0.5019608f);
  EXPECT_NEAR(fb[1], 0, 1e-5);
  EXPECT_NEAR(fw[1], 1, 1e-5);
  auto a = YUVToRGB(YUVMatrix(7), 0.3f, 0.6f, 0.4f);
  auto b = YUVToRGB(YUVMatrix::YUV709Full, 0.3f, 0.6f, 0.4f);
  EXPECT_EQ(a, b);
}

TEST(Surface, RGBA) {
  Surface one;
  one.Planes[0] = {{235}, 1};
  one.Planes[1] = {{128, 128}, 2};
  auto px = one.RGBA({}, 1, 1);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 255, 255, 255}));
  EXPECT_TRUE(one.RGBA({}, 1, 0).empty());
  std::vector<std::uint8_t> dst;
  dst.reserve(64);
  const std::uint8_t* mem = dst.data();
  EXPECT_EQ(one.RGBA(std::move(dst), 1, 1).data(), mem);
  // A plane too short for the size is refused rather than read past.
  EXPECT_TRUE(one.RGBA({}, 4, 4).empty());

  // A 4x4 frame with a 2x2 chroma plane: the last column clamps its second tap.
  Surface nv;
  nv.Planes[0] = {std::vector<std::uint8_t>(16, 128), 4};
  nv.Planes[1] = {{128, 128, 255, 128, 128, 128, 255, 128}, 4};
  auto out = nv.RGBA({}, 4, 4);
  ASSERT_EQ(out.size(), 64u);
  EXPECT_EQ(out[3 * 4 + 2], out[3 * 4 + 2]);
  EXPECT_GT(out[3 * 4 + 2], out[0 * 4 + 2]);  // more blue to the right

  Surface bgra;
  bgra.Format = SurfaceFormat::BGRA;
  bgra.Planes[0] = {{1, 2, 3, 4, 99, 99, 99, 99}, 8};
  EXPECT_EQ(bgra.RGBA({}, 1, 1), (std::vector<std::uint8_t>{3, 2, 1, 4}));
}

TEST(Text, GammaAndCoverage) {
  EXPECT_EQ(GammaRatios(1.0f), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(GammaRatios(0.5f), GammaRatios(1.0f));
  EXPECT_EQ(GammaRatios(1.04f), GammaRatios(1.0f));
  EXPECT_EQ(GammaRatios(2.5f), GammaRatios(2.2f));
  EXPECT_EQ(GammaRatios(1.96f), GammaRatios(2.0f));
  EXPECT_EQ(GammaRatios(NAN), GammaRatios(1.0f));
  auto g = GammaRatios(1.8f);
  EXPECT_NEAR(g[0], 0.14805, 1e-5);
  EXPECT_NEAR(g[1], -0.89459, 1e-5);
  EXPECT_NEAR(g[2], 1.47591, 1e-5);
  EXPECT_NEAR(g[3], -0.32467, 1e-5);
  for (float c : {0.0f, 1.0f}) {
    EXPECT_FLOAT_EQ(TextCoverage(c, 0.7f, 0.5f, {0.1f, 0.2f, 0.3f}, g), c);
  }
  EXPECT_FLOAT_EQ(TextCoverage(0.3f, 0, 0, {0, 0, 0}, {0, 0, 0, 0}), 0.3f);
  // White text gets no boost from the contrast; only the extra applies.
  EXPECT_FLOAT_EQ(TextCoverage(0.3f, 5, 0, {1, 1, 1}, {0, 0, 0, 0}), 0.3f);
  auto sp = SubpixelCoverage({0.3f, 0.3f, 0.3f}, 0, 0, {0, 0, 0}, {0, 0, 0, 0});
  EXPECT_FLOAT_EQ(sp[1], 0.3f);
}

TEST(Text, Oklab) {
  auto w = Oklab({255, 255, 255, 0});
  EXPECT_NEAR(w[0], 1, 1e-4);
  EXPECT_NEAR(w[1], 0, 1e-4);
  EXPECT_NEAR(w[2], 0, 1e-4);
  auto b = Oklab({0, 0, 0, 255});
  EXPECT_EQ(b, (std::array<float, 3>{0, 0, 0}));
  EXPECT_FLOAT_EQ(toLinear(0.04045f), 0.04045f / 12.92f);
  EXPECT_NEAR(toLinear(0.5f), 0.21404114f, 1e-7);
}

}  // namespace
}  // namespace vantu::scene
