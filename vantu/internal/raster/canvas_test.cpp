#include <gtest/gtest.h>

#include <thread>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/raster/raster_testing.h"

namespace vantu::raster {
namespace {

// Counts how often the scene of a canvas is drawn: an effect whose Begin runs once per draw.
class CountingFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect&, const std::array<float, 4>&) override {
    count++;
  }
  std::array<float, 4> Color(float, float, const scene::BackdropImage*) override {
    return {0, 0, 1, 1};
  }
  int count = 0;
};

std::shared_ptr<scene::Image> canvasOf(std::int64_t w, std::int64_t h, scene::Color clear) {
  std::shared_ptr<scene::Image> c = *scene::NewCanvas(w, h);
  c->Scene->Clear = clear;
  return c;
}

scene::Op show(scene::Image* img, float x, float w) {
  return testing::ImageOp(img, {x, 0, w, w}, {0, 0, w, w});
}

TEST(Canvases, DrawnWhenChangedAndOncePerFrame) {
  auto inner = canvasOf(4, 4, {3, 2, 1, 255});
  auto counter = std::make_shared<CountingFx>();
  auto fx = std::make_shared<scene::Effect>();
  fx->Pixels = [counter] { return counter; };
  scene::EffectOp eo;
  eo.Effect = fx;
  inner->Scene->Effects = {eo};
  scene::Op effect;
  effect.Kind = scene::KindEffect;
  effect.Rect = {2, 2, 2, 2};
  inner->Scene->Ops = {effect};
  auto outer = canvasOf(8, 8, {0, 0, 0, 0});
  outer->Scene->Ops = {show(outer->Scene->Keep(inner), 0, 4)};

  scene::Scene s = testing::Blank(16, 8);
  scene::Image* shownOuter = s.Keep(outer);
  scene::Image* shownInner = s.Keep(inner);
  s.Ops = {show(shownOuter, 0, 8), show(shownInner, 8, 4), show(shownInner, 12, 4)};
  Renderer r;
  r.SetProcs(1);
  r.Render(s);
  EXPECT_EQ(counter->count, 1);  // shown three times, drawn once
  // Nested first: the outer canvas shows the inner one's pixels.
  EXPECT_EQ((std::vector<std::uint8_t>(outer->Pix.begin(), outer->Pix.begin() + 4)),
            (std::vector<std::uint8_t>{3, 2, 1, 255}));
  EXPECT_EQ(r.Frame().Pix[0], 1);  // blue first in the frame

  // Up to date: not drawn again. Dropped pixels: drawn again into a new array.
  r.Render(s);
  EXPECT_EQ(counter->count, 1);
  inner->Pix.clear();
  inner->Pix.shrink_to_fit();
  r.Render(s);
  EXPECT_EQ(counter->count, 2);
  EXPECT_EQ(inner->Pix.size(), 64u);
  // The whole-scene entry draws changed canvases too.
  inner->Changed();
  testing::Draw(s);
  EXPECT_EQ(counter->count, 3);
}

TEST(Canvases, BelongToOneThread) {
  auto c = canvasOf(2, 2, {0, 0, 0, 0});
  EXPECT_TRUE(c->ClaimCanvas());
  EXPECT_TRUE(c->ClaimCanvas());
  bool other = true;
  std::thread([&] { other = c->ClaimCanvas(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace
}  // namespace vantu::raster
