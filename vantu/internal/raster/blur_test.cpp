#include <gtest/gtest.h>

#include <cmath>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/raster/raster_testing.h"

namespace vantu::raster {
namespace {

std::shared_ptr<scene::Image> blurSource(std::int64_t w, std::int64_t h,
                                         std::array<std::uint8_t, 4> (*f)(std::int64_t,
                                                                          std::int64_t)) {
  std::shared_ptr<scene::Image> img = *scene::NewImageRGBA(w, h);
  for (std::int64_t y = 0; y < h; y++) {
    for (std::int64_t x = 0; x < w; x++) {
      auto c = f(x, y);
      for (int k = 0; k < 4; k++) img->Pix[std::size_t((y * w + x) * 4 + k)] = c[std::size_t(k)];
    }
  }
  return img;
}

std::array<std::uint8_t, 4> opaqueWhite(std::int64_t, std::int64_t) { return {255, 255, 255, 255}; }

TEST(Blur, Parameters) {
  struct Case {
    float blur;
    std::int64_t down, radius;
    float sigma;
  } cases[] = {{0.5f, 1, 2, 0.4082f}, {1, 1, 3, 0.9574f}, {4, 2, 6, 1.9791f},
               {8, 4, 6, 1.9791f},    {100, 8, 38, 12.4967f}};
  scene::Image img;
  img.W = img.H = 100;
  for (const Case& c : cases) {
    scene::Backdrop b = scene::ImageBlur(img, {0, 0, 100, 100}, c.blur);
    EXPECT_EQ(b.Down, c.down) << c.blur;
    EXPECT_EQ(b.Radius, c.radius) << c.blur;
    EXPECT_NEAR(b.Sigma, c.sigma, 1e-3) << c.blur;
  }
  // Blur 8 of a 10 x 10 source: a 3 x 3 copy whose source rectangle is 2.5 pixels square.
  auto src = blurSource(10, 10, opaqueWhite);
  auto out = BlurImage(*src, {0, 0, 10, 10}, 8, nullptr, 1);
  EXPECT_EQ(out->img->W, 3);
  EXPECT_EQ(out->img->H, 3);
  EXPECT_FLOAT_EQ(out->src.W, 2.5f);
  // Short pixels: an empty copy.
  src->Pix.resize(10);
  EXPECT_EQ(BlurImage(*src, {0, 0, 10, 10}, 8, nullptr, 1)->img->W, 0);
}

TEST(Blur, EdgesFadeAndUniformAreasStay) {
  // Radius 1: the end pixels of a uniform line become (1 + w1) / (1 + 2 w1).
  auto src = blurSource(5, 3, opaqueWhite);
  const float blur = 0.4f;
  scene::Backdrop b = scene::ImageBlur(*src, {0, 0, 5, 3}, blur);
  ASSERT_EQ(b.Radius, 1);
  const float w1 = scene::BlurWeight(1, b.Sigma);
  auto out = BlurImage(*src, {0, 0, 5, 3}, blur, nullptr, 1);
  const std::uint8_t* mid = out->img->Pix.data() + (1 * 5 + 2) * 4;
  const std::uint8_t* end = out->img->Pix.data() + (1 * 5 + 0) * 4;
  EXPECT_EQ(mid[3], 255);
  EXPECT_EQ(end[3], to8((1 + w1) / (1 + 2 * w1)));

  // A uniform opaque area whose taps all lie inside it keeps its exact bytes.
  scene::Scene s = testing::Blank(40, 40);
  scene::Image* flat = testing::KeepImage(s, 40, 40, [](std::int64_t, std::int64_t) {
    return std::array<std::uint8_t, 4>{200, 100, 50, 255};
  });
  scene::Op op = testing::ImageOp(flat, {0, 0, 40, 40}, {0, 0, 40, 40});
  op.Blur = 2;
  s.Ops = {op};
  auto px = testing::Draw(s);
  const std::uint8_t* p = testing::Px(px, 40, 20, 20);
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{50, 100, 200, 255}));
}

// A blurred step edge against the exact Gaussian integral of the requested blur, away from the
// image's own borders (where the blur fades to transparent).
TEST(Blur, WithinBoundOfGaussianIntegral) {
  auto src = blurSource(64, 64, [](std::int64_t x, std::int64_t) {
    return x < 32 ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                  : std::array<std::uint8_t, 4>{0, 0, 0, 0};
  });
  for (float blur : {1.0f, 4.0f}) {
    auto out = BlurImage(*src, {0, 0, 64, 64}, blur, nullptr, 1);
    const std::int64_t down = 64 / out->img->W;
    double worst = 0;
    for (std::int64_t i = 0; i < out->img->W; i++) {
      const double centre = (double(i) + 0.5) * double(down);
      if (std::fabs(centre - 32) > 3 * double(blur) + 2) continue;
      const double exact = 0.5 * std::erfc((centre - 32) / (double(blur) * std::sqrt(2.0)));
      const std::int64_t row = out->img->H / 2;
      const double got = out->img->Pix[std::size_t((row * out->img->W + i) * 4 + 3)] / 255.0;
      worst = std::max(worst, std::fabs(got - exact));
    }
    EXPECT_LT(worst, 0.02) << blur;
  }
}

TEST(Blur, TeamAndCallerAgree) {
  auto src = blurSource(700, 400, [](std::int64_t x, std::int64_t y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y), 0, 255};
  });
  Team team;
  auto alone = BlurImage(*src, {3, 2, 690, 390}, 3, nullptr, 1);
  auto shared = BlurImage(*src, {3, 2, 690, 390}, 3, &team, 8);
  EXPECT_EQ(alone->img->Pix, shared->img->Pix);
}

}  // namespace
}  // namespace vantu::raster
