// Random polygons and a curved path rasterised beside FreeType's smooth rasteriser, on the same
// outlines in one binary.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vantu/internal/vec/vec.h"

#ifdef DORVEL_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace {

constexpr int kSize = 256;

std::vector<std::pair<float, float>> polygon(int points) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> c(0, kSize * 64);
  std::vector<std::pair<float, float>> pts(static_cast<std::size_t>(points));
  for (auto& p : pts) p = {float(c(rng)) / 64, float(c(rng)) / 64};
  return pts;
}

void BM_VecPolygon(benchmark::State& state) {
  auto pts = polygon(int(state.range(0)));
  vantu::vec::Rasterizer r;
  std::vector<std::uint8_t> out(kSize * kSize);
  for (auto _ : state) {
    (void)r.Reset(kSize, kSize);
    r.MoveTo(pts[0].first, pts[0].second);
    for (std::size_t i = 1; i < pts.size(); i++) r.LineTo(pts[i].first, pts[i].second);
    r.Mask(out, kSize);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_VecPolygon)->Arg(8)->Arg(64);

#ifdef DORVEL_HAVE_FREETYPE
void BM_FreeTypePolygon(benchmark::State& state) {
  auto pts = polygon(int(state.range(0)));
  FT_Library lib;
  FT_Init_FreeType(&lib);
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  for (auto [x, y] : pts) {
    points.push_back(FT_Vector{FT_Pos(x * 64), FT_Pos((kSize - y) * 64)});
    tags.push_back(FT_CURVE_TAG_ON);
  }
  short end = short(points.size() - 1);
  FT_Outline outline{};
  outline.n_contours = 1;
  outline.n_points = short(points.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = &end;
  std::vector<std::uint8_t> buf(kSize * kSize);
  FT_Bitmap bm{};
  bm.rows = kSize;
  bm.width = kSize;
  bm.pitch = kSize;
  bm.buffer = buf.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  for (auto _ : state) {
    std::fill(buf.begin(), buf.end(), 0);
    FT_Outline_Get_Bitmap(lib, &outline, &bm);
    benchmark::DoNotOptimize(buf.data());
  }
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypePolygon)->Arg(8)->Arg(64);
#endif

}  // namespace
