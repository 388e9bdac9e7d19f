#include <gtest/gtest.h>

#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/gpu/gpu_testing.h"

namespace vantu::gpu {
namespace {

scene::Op cullFill(float x, float y, float w, float h, std::uint8_t alpha = 255) {
  return testing::FillOp(x, y, w, h, {9, 9, 9, alpha});
}

std::vector<bool> culledOf(std::vector<scene::Op> ops, bool noCull = false) {
  scene::Scene s;
  s.Width = 800;
  s.Height = 600;
  s.Ops = std::move(ops);
  Builder b;
  b.NoCull = noCull;
  b.Build(s, [](scene::Image&) -> Texture { return 0; });
  return b.culled();
}

TEST(CullTest, Occluders) {
  using V = std::vector<bool>;
  auto whole = cullFill(0, 0, 800, 600);
  EXPECT_EQ(culledOf({whole}), V{false});
  EXPECT_EQ(culledOf({cullFill(5, 5, 5, 5), whole}, true), (V{false, false}));
  // Same rectangle, away from the window edges: the occluder is inset by 2, the covered fill
  // grown by 1.
  EXPECT_EQ(culledOf({cullFill(100, 100, 100, 100), cullFill(100, 100, 100, 100)}),
            (V{false, false}));
  EXPECT_EQ(culledOf({cullFill(110, 110, 80, 80), cullFill(100, 100, 100, 100)}), (V{true, false}));
  scene::Op shadow;
  shadow.Kind = scene::KindShadow;
  shadow.Rect = {10, 10, 50, 50};
  shadow.Blur = 4;
  EXPECT_EQ(culledOf({shadow, cullFill(1, 1, 5, 5), whole}), (V{true, true, false}));

  struct {
    const char* name;
    void (*change)(scene::Op&);
  } none[] = {
      {"alpha 254", [](scene::Op& o) { o.Color.A = 254; }},
      {"paint", [](scene::Op& o) { o.Paint = scene::PaintLinear; }},
      {"transform", [](scene::Op& o) { o.Transform = scene::Translation(0.5f, 0); }},
      {"half opacity", [](scene::Op& o) { o.Opacity = 0.5f; }},
  };
  for (const auto& c : none) {
    SCOPED_TRACE(c.name);
    auto op = whole;
    c.change(op);
    EXPECT_EQ(culledOf({cullFill(5, 5, 5, 5), op}), (V{false, false}));
  }
}

TEST(CullTest, BackdropEffectIsABarrier) {
  scene::Scene s;
  s.Width = 800;
  s.Height = 600;
  auto e = std::make_shared<scene::Effect>();
  e->Backdrop = true;
  s.Effects.emplace_back().Effect = e;
  scene::Op eff;
  eff.Kind = scene::KindEffect;
  eff.Rect = {0, 0, 100, 100};
  s.Ops = {cullFill(5, 5, 5, 5), eff, cullFill(0, 0, 800, 600)};
  Builder b;
  b.Build(s, [](scene::Image&) -> Texture { return 0; });
  EXPECT_EQ(b.culled(), (std::vector<bool>{false, false, false}));
}

TEST(CullTest, EightOccludersKeepTheLargest) {
  // Eight small occluders, then (earlier in the scene) a ninth: it replaces the smallest only
  // when strictly larger. The probe sits under the first occluder, the smallest one.
  std::vector<scene::Op> ops;
  auto probe = cullFill(14, 14, 4, 4, 100);
  for (float ninth : {30.0f, 20.0f}) {
    SCOPED_TRACE(ninth);
    ops = {probe, cullFill(400, 400, ninth, ninth)};
    ops.push_back(cullFill(10, 10, 20, 20));
    for (int k = 1; k < 8; k++) ops.push_back(cullFill(100 * float(k), 10, 40, 40));
    auto c = culledOf(ops);
    // With the 30 px ninth the 20 px occluder (area 256) is replaced by one of 676, so the probe
    // survives; a 20 px ninth (area 256) is not strictly larger and is dropped.
    EXPECT_EQ(c[0], ninth == 20.0f);
  }
}

}  // namespace
}  // namespace vantu::gpu
