// Rounded rectangles and shadows through the software renderer beside cairo, and clears and
// solid composites beside pixman, on the same sizes in one binary.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vantu/internal/raster/raster.h"
#include "vantu/internal/scene/atlas.h"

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

// A 256 x 256 image scaled bilinearly to fill a 512 x 512 frame.
std::shared_ptr<scene::Image> benchImage(std::int64_t w, std::int64_t h) {
  std::shared_ptr<scene::Image> img = *scene::NewImageRGBA(w, h);
  for (std::size_t i = 0; i < img->Pix.size(); i += 4) {
    img->Pix[i] = std::uint8_t(i * 7), img->Pix[i + 1] = std::uint8_t(i / 3);
    img->Pix[i + 2] = std::uint8_t(i / 1000), img->Pix[i + 3] = 255;
  }
  return img;
}

void BM_RasterScaleImage(benchmark::State& state) {
  scene::Scene s;
  s.Width = s.Height = 512;
  scene::Op op;
  op.Kind = scene::KindImage;
  op.Image = s.Keep(benchImage(256, 256));
  op.Rect = {0, 0, 512, 512};
  op.Src = {0, 0, 256, 256};
  s.Ops.push_back(op);
  OwnedImage img;
  img.Resize(512, 512);
  for (auto _ : state) vantu::raster::Render(img, s, 1);
}
BENCHMARK(BM_RasterScaleImage);

// 1024 opaque glyphs of 16 x 16 coverage texels over a 512 x 512 frame.
std::shared_ptr<scene::Atlas> benchGlyph() {
  auto a = std::make_shared<scene::Atlas>(1, 64);
  std::vector<std::uint8_t> cov(16 * 16);
  for (int i = 0; i < 256; i++) cov[std::size_t(i)] = std::uint8_t((i * 37) % 3 ? 255 : i);
  a->Put(0, 0, 16, 16, cov, 16);
  return a;
}

void BM_RasterMaskText(benchmark::State& state) {
  scene::Scene s;
  s.Width = s.Height = 512;
  s.MaskAtlas = benchGlyph();
  for (int i = 0; i < 1024; i++) {
    scene::Glyph g;
    g.X = float(i % 32 * 16), g.Y = float(i / 32 * 16), g.UW = g.VH = 16;
    g.Color = {20, 30, 40, 255};
    s.Glyphs.push_back(g);
  }
  scene::Op op;
  op.Kind = scene::KindGlyphs;
  op.End = 1024;
  s.Ops.push_back(op);
  OwnedImage img;
  img.Resize(512, 512);
  for (auto _ : state) vantu::raster::Render(img, s, 1);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_RasterMaskText);

// 64 rounded rectangles turned by 30 degrees.
void BM_RasterRotatedRects(benchmark::State& state) {
  scene::Scene s = rects(64, false, false);
  for (scene::Op& op : s.Ops) {
    op.Transform = scene::Translation(op.Rect.X + 32, op.Rect.Y + 32).Mul(scene::Rotation(30));
    op.Rect.X = op.Rect.Y = -32;
  }
  OwnedImage img;
  img.Resize(512, 512);
  for (auto _ : state) vantu::raster::Render(img, s, 1);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_RasterRotatedRects);

// A 512 x 512 image drawn blurred by 4 and by 16 over a 512 x 512 frame.
void BM_RasterBlurImage(benchmark::State& state) {
  scene::Scene s;
  s.Width = s.Height = 512;
  scene::Op op;
  op.Kind = scene::KindImage;
  op.Image = s.Keep(benchImage(512, 512));
  op.Rect = {0, 0, 512, 512};
  op.Src = {0, 0, 512, 512};
  op.Blur = float(state.range(0));
  s.Ops.push_back(op);
  OwnedImage img;
  img.Resize(512, 512);
  for (auto _ : state) vantu::raster::Render(img, s, 1);
}
BENCHMARK(BM_RasterBlurImage)->Arg(4)->Arg(16);

// A mask of a rounded continuous clip and a turned one over 1024 x 1024 pixels.
void BM_ClipMask(benchmark::State& state) {
  scene::ClipShape a, b;
  a.Rect = {10, 10, 1000, 1000};
  a.Radii = {80, 80, 80, 80};
  a.Continuous = true;
  b.Rect = {-300, -300, 600, 600};
  b.Transform = scene::Translation(512, 512).Mul(scene::Rotation(20));
  std::shared_ptr<scene::Image> m;
  for (auto _ : state) m = vantu::raster::ClipMask(m, {a, b}, 0, 0, 1024, 1024);
}
BENCHMARK(BM_ClipMask);

// A dashboard-like 1920 x 1080 frame: cards with shadows and borders, text, icons and a blurred
// picture, drawn by 2 and by 8 workers.
void BM_RasterDashboard(benchmark::State& state) {
  scene::Scene s;
  s.Width = 1920, s.Height = 1080;
  s.Clear = {240, 240, 236, 255};
  s.MaskAtlas = benchGlyph();
  scene::Image* icon = s.Keep(benchImage(32, 32));
  scene::Image* photo = s.Keep(benchImage(320, 200));
  for (int c = 0; c < 24; c++) {
    const float x = float(20 + c % 6 * 315), y = float(20 + c / 6 * 265);
    scene::Op shadow;
    shadow.Kind = scene::KindShadow;
    shadow.Rect = {x, y + 4, 295, 245};
    shadow.Radii = {12, 12, 12, 12};
    shadow.Color = {0, 0, 0, 60};
    shadow.Blur = 12;
    scene::Op card = shadow;
    card.Kind = scene::KindFill;
    card.Rect.Y = y;
    card.Blur = 0;
    card.Color = {255, 255, 255, 255};
    card.Border = {1, 1, 1, 1};
    card.BorderColor = {220, 220, 220, 255};
    s.Ops.push_back(shadow);
    s.Ops.push_back(card);
    scene::Op ic;
    ic.Kind = scene::KindImage;
    ic.Image = icon;
    ic.Rect = {x + 16, y + 16, 32, 32};
    ic.Src = {0, 0, 32, 32};
    s.Ops.push_back(ic);
    scene::Op text;
    text.Kind = scene::KindGlyphs;
    text.Start = std::int32_t(s.Glyphs.size());
    for (int g = 0; g < 60; g++) {
      scene::Glyph gl;
      gl.X = x + 16 + float(g % 15 * 17), gl.Y = y + 64 + float(g / 15 * 20);
      gl.UW = gl.VH = 16;
      gl.Color = {30, 30, 30, 255};
      s.Glyphs.push_back(gl);
    }
    text.End = std::int32_t(s.Glyphs.size());
    s.Ops.push_back(text);
    if (c % 6 == 0) {
      scene::Op pic = ic;
      pic.Image = photo;
      pic.Rect = {x + 16, y + 150, 263, 80};
      pic.Src = {0, 0, 320, 200};
      pic.Blur = 6;
      pic.Radii = {8, 8, 8, 8};
      s.Ops.push_back(pic);
    }
  }
  OwnedImage img;
  img.Resize(1920, 1080);
  vantu::raster::Team team;
  for (auto _ : state) vantu::raster::Render(img, s, int(state.range(0)), &team);
}
BENCHMARK(BM_RasterDashboard)->Arg(2)->Arg(8)->UseRealTime();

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

void BM_CairoRotatedRects(benchmark::State& state) {
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
  cairo_t* cr = cairo_create(surf);
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (int i = 0; i < 64; i++) {
      cairo_save(cr);
      cairo_translate(cr, i * 37 % 448 + 32, i * 91 % 448 + 32);
      cairo_rotate(cr, 30 * 3.14159265 / 180);
      roundedRect(cr, -32, -32, 64, 64, 16);
      cairo_set_source_rgba(cr, (i * 3) / 255.0, 100 / 255.0, 200 / 255.0, 1);
      cairo_fill(cr);
      cairo_restore(cr);
    }
    cairo_surface_flush(surf);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 64);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
}
BENCHMARK(BM_CairoRotatedRects);

void BM_PixmanScaleImage(benchmark::State& state) {
  std::vector<std::uint32_t> srcBits(256 * 256), bits(512 * 512);
  for (std::size_t i = 0; i < srcBits.size(); i++) srcBits[i] = 0xff000000u | std::uint32_t(i * 2654435761u >> 8);
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, srcBits.data(), 256 * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 512, bits.data(), 512 * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 512, 512);
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanScaleImage);

void BM_PixmanMaskText(benchmark::State& state) {
  std::vector<std::uint32_t> bits(512 * 512);
  std::vector<std::uint8_t> cov(16 * 16);
  for (int i = 0; i < 256; i++) cov[std::size_t(i)] = std::uint8_t((i * 37) % 3 ? 255 : i);
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, 16, 16,
                                                  reinterpret_cast<std::uint32_t*>(cov.data()), 16);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 512, 512, bits.data(), 512 * 4);
  pixman_color_t ink = {0x1414, 0x1e1e, 0x2828, 0xffff};
  pixman_image_t* src = pixman_image_create_solid_fill(&ink);
  for (auto _ : state) {
    for (int i = 0; i < 1024; i++) {
      pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, i % 32 * 16,
                               i / 32 * 16, 16, 16);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 1024);
  pixman_image_unref(src);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanMaskText);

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
