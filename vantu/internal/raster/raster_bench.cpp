// Rounded rectangles and shadows through the software renderer beside cairo, and clears and
// solid composites beside pixman, on the same sizes in one binary.
#include <benchmark/benchmark.h>

#include <vector>

#include "vantu/internal/raster/raster.h"

#ifdef DORVEL_HAVE_CAIRO
#include <cairo.h>
#include <pixman.h>
#endif

namespace {

using vantu::raster::OwnedImage;
namespace scene = vantu::scene;

// A scene of 64 rounded rectangles of the given size, opaque or half transparent.
scene::Scene rects(int size, bool alpha, bool shadow) {
  scene::Scene s;
  s.Width = s.Height = 512;
  for (int i = 0; i < 64; i++) {
    scene::Op op;
    op.Kind = shadow ? scene::KindShadow : scene::KindFill;
    op.Rect = {float(i * 37 % (512 - size)), float(i * 91 % (512 - size)), float(size),
               float(size)};
    float r = float(size) / 4;
    op.Radii = {r, r, r, r};
    op.Color = {std::uint8_t(i * 3), 100, 200, std::uint8_t(alpha ? 128 : 255)};
    if (shadow) op.Blur = 8;
    s.Ops.push_back(op);
  }
  return s;
}

void BM_RasterRects(benchmark::State& state) {
  scene::Scene s = rects(int(state.range(0)), state.range(1) != 0, false);
  OwnedImage img;
  img.Resize(512, 512);
  for (auto _ : state) vantu::raster::Render(img, s, 1);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_RasterRects)->ArgsProduct({{8, 32, 128, 256}, {0, 1}});

void BM_RasterShadows(benchmark::State& state) {
  scene::Scene s = rects(int(state.range(0)), true, true);
  OwnedImage img;
  img.Resize(512, 512);
  for (auto _ : state) vantu::raster::Render(img, s, 1);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_RasterShadows)->Arg(32)->Arg(128);

#ifdef DORVEL_HAVE_CAIRO
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -1.5707963, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5707963);
  cairo_arc(cr, x + r, y + h - r, r, 1.5707963, 3.14159265);
  cairo_arc(cr, x + r, y + r, r, 3.14159265, 4.71238898);
  cairo_close_path(cr);
}

void BM_CairoRects(benchmark::State& state) {
  const int size = int(state.range(0));
  const bool alpha = state.range(1) != 0;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
  cairo_t* cr = cairo_create(surf);
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (int i = 0; i < 64; i++) {
      double x = i * 37 % (512 - size), y = i * 91 % (512 - size);
      roundedRect(cr, x, y, size, size, size / 4.0);
      cairo_set_source_rgba(cr, (i * 3) / 255.0, 100 / 255.0, 200 / 255.0, alpha ? 0.5 : 1);
      cairo_fill(cr);
    }
    cairo_surface_flush(surf);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
}
BENCHMARK(BM_CairoRects)->ArgsProduct({{8, 32, 128, 256}, {0, 1}});

// A whole-frame clear and a half-transparent solid composite of the frame.
void BM_RasterClearAndComposite(benchmark::State& state) {
  scene::Scene s;
  s.Width = s.Height = 512;
  s.Clear = {10, 20, 30, 255};
  scene::Op op;
  op.Rect = {0, 0, 512, 512};
  op.Color = {200, 100, 50, 128};
  s.Ops.push_back(op);
  OwnedImage img;
  img.Resize(512, 512);
  for (auto _ : state) vantu::raster::Render(img, s, 1);
}
BENCHMARK(BM_RasterClearAndComposite);

void BM_PixmanClearAndComposite(benchmark::State& state) {
  std::vector<std::uint32_t> bits(512 * 512);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 512, bits.data(), 512 * 4);
  pixman_color_t clear = {0x0a0a, 0x1414, 0x1e1e, 0xffff};
  pixman_color_t half = {0x6464, 0x3232, 0x1919, 0x8080};
  pixman_image_t* src = pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    pixman_box32_t box = {0, 0, 512, 512};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &clear, 1, &box);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 512, 512);
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanClearAndComposite);
#endif

}  // namespace
