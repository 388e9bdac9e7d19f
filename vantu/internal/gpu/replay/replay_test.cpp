#include "vantu/internal/gpu/replay/replay.h"

#include <gtest/gtest.h>

#include <random>

namespace vantu::gpu::replay {
namespace {

scene::Scene randomScene(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int n) { return int(rng() % std::uint32_t(n)); };
  scene::Scene s;
  s.Width = 640;
  s.Height = 480;
  int open = 0;
  for (int i = 0; i < 40; i++) {
    int what = pick(10);
    if (what == 0 && open < 2) {
      scene::Op c;
      c.Kind = scene::KindPushClip;
      c.Rect = {float(pick(200)), float(pick(200)), float(200 + pick(400)), float(150 + pick(300))};
      if (pick(2)) c.Radii = {12, 12, 12, 12};
      s.Ops.push_back(c);
      open++;
      continue;
    }
    if (what == 1 && open > 0) {
      scene::Op p;
      p.Kind = scene::KindPopClip;
      s.Ops.push_back(p);
      open--;
      continue;
    }
    if (what == 2) {
      scene::Op sh;
      sh.Kind = scene::KindShadow;
      float w = uni(100, 500), h = uni(100, 400);
      sh.Cast = {uni(0, 400), uni(0, 300), w, h};
      sh.Rect = {sh.Cast.X - 4, sh.Cast.Y + 2, w + 8, h + 8};
      float r = float(pick(3)) * 8;
      sh.Radii = sh.CastRadii = {r, r, r, r};
      sh.Continuous = pick(2) == 0;
      sh.Blur = float(pick(3)) * 6;
      sh.Color = {0, 0, 0, 120};
      s.Ops.push_back(sh);
      continue;
    }
    scene::Op f;
    f.Kind = scene::KindFill;
    bool big = pick(3) == 0;
    float w = big ? uni(150, 700) : uni(4, 120), h = big ? uni(150, 500) : uni(4, 120);
    f.Rect = {uni(-50, 600), uni(-50, 440), w, h};
    if (pick(2))
      f.Rect = {std::round(f.Rect.X), std::round(f.Rect.Y), std::round(w), std::round(h)};
    f.Color = {std::uint8_t(pick(256)), std::uint8_t(pick(256)), std::uint8_t(pick(256)),
               std::uint8_t(pick(3) == 0 ? 255 : pick(256))};
    int shape = pick(4);
    if (shape >= 1) {
      float r = uni(2, 30);
      f.Radii = {r, r, r, r};
      f.Continuous = shape == 3;
    }
    if (pick(3) == 0) {
      f.Border = {2, 3, 2, 3};
      f.BorderColor = {200, 10, 10, 255};
      if (pick(2)) f.Color.A = 0;
    }
    s.Ops.push_back(f);
  }
  return s;
}

void plainBuilder(Builder& b) {
  b.NoCull = b.NoRingSplit = b.NoShadowSplit = b.NoCornerSplit = b.NoJoin = true;
}

TEST(ReplayTest, SplittingCullingAndJoiningDrawTheSameBytes) {
  struct Variant {
    const char* name;
    void (*set)(Builder&);
  } variants[] = {
      {"culling", [](Builder& b) { plainBuilder(b), b.NoCull = false; }},
      {"bands", [](Builder& b) { plainBuilder(b), b.NoRingSplit = b.NoShadowSplit = false; }},
      {"opaque cores", [](Builder& b) { plainBuilder(b), b.Opaque = true; }},
      {"corner cuts",
       [](Builder& b) {
         plainBuilder(b);
         b.NoCornerSplit = false;
         b.SplitCorners();
       }},
      {"classes and joining",
       [](Builder& b) { plainBuilder(b), b.Classes = true, b.NoJoin = false; }},
      {"everything",
       [](Builder& b) {
         b.Classes = b.Opaque = true;
         b.SplitCorners();
       }},
  };
  int split = 0;
  std::int64_t culled = 0, cores = 0;
  for (std::uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    scene::Scene s = randomScene(seed);
    Builder base;
    plainBuilder(base);
    base.Build(s, nullptr);
    auto want = Replay(base, s.Width, s.Height);
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.name);
      Builder b;
      v.set(b);
      b.Build(s, nullptr);
      if (b.Batches.size() != base.Batches.size()) split++;
      culled += b.Culled;
      cores += b.OpaqueCores;
      auto got = Replay(b, s.Width, s.Height);
      std::size_t diff = 0;
      for (std::size_t k = 0; k < got.size(); k++) diff += got[k] != want[k];
      EXPECT_EQ(diff, 0u);
    }
  }
  // The scenes do exercise the paths under test.
  EXPECT_GT(split, 12);
  EXPECT_GT(culled, 0);
  EXPECT_GT(cores, 0);
}

TEST(ReplayTest, ExactEdgeCoverage) {
  scene::Scene s;
  s.Width = 32;
  s.Height = 4;
  scene::Op f;
  f.Rect = {10.25f, 0, 10.5f, 4};
  f.Color = {255, 255, 255, 255};
  s.Ops = {f};
  Builder b;
  b.Build(s, nullptr);
  auto pix = Replay(b, 32, 4);
  EXPECT_EQ(pix[10 * 4 + 3], 191);  // 0.75 of the pixel centred at 10.5
  EXPECT_EQ(pix[20 * 4 + 3], 191);
  EXPECT_EQ(pix[15 * 4 + 3], 255);
}

}  // namespace
}  // namespace vantu::gpu::replay
