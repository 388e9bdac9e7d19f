// The renderer's internals, shared by its source files and its tests: the shape model and its
// coverage, continuous corners, paints, blending kernels and the per-worker drawing state.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/numconv.h"
#include "vantu/internal/raster/raster.h"
#include "vantu/internal/scene/clip.h"
#include "vantu/internal/scene/scene.h"

namespace vantu::raster {

using scene::IRect;
using Color4 = std::array<float, 4>;  // premultiplied red, green, blue, alpha

inline float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The byte of a channel value: 0 at or below 0 (and for NaN), 255 at or above 1, else rounded.
inline std::uint8_t to8(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return std::uint8_t(int(v * 255 + 0.5f));
}

// One continuous-curvature corner: its curve starts at 1.528665 times the radius from the corner
// point and bends in gradually; a small rectangle blends it toward the circular arc.
struct ContCorner {
  float r = 0, e = 0, eff = 0, cx = 0, cy = 0;

  // Signed distance of (a, b), measured from the corner's edges into the shape, to the boundary:
  // negative inside.
  float dist(float a, float b) const;
  // Where the boundary lies on the row at depth y below the corner's edge: the best estimate, and
  // a value known to be on or inside the boundary. Both 0 outside the corner's zone.
  void inset(float y, float* estimate, float* inside) const;
};

ContCorner NewContCorner(float r, float rh, float rv, float w, float h);

// A rectangle with rounded or continuous corners (radii top-left, top-right, bottom-right,
// bottom-left, non-negative).
struct Shape {
  scene::Rect r;
  std::array<float, 4> radii{};
  bool continuous = false;
  std::array<ContCorner, 4> corners{};
};

// Negative radii (the renderers' mark of continuous corners) make a continuous shape.
Shape NewShape(const scene::Rect& r, const std::array<float, 4>& radii);
// The shape of an operation's rectangle and radii, fitted and marked as the scene says.
Shape ShapeOf(const scene::Rect& r, const std::array<float, 4>& radii, bool continuous);
bool HasRadii(const std::array<float, 4>& radii);
// Coverage of the pixel whose centre is (x, y).
float Coverage(const Shape& s, float x, float y);
float AreaCoverage(const scene::Rect& r, float x, float y);
void ContDist(const Shape& s, float x, float y, bool* inCorner, float* d);
float ContCoverage(const Shape& s, float x, float y);
float Inset(const Shape& s, int corner, float depth);
// The columns whose pixels in rows y0..y1 lie wholly inside the shape: [*first, *end).
void SolidSpan(const Shape& s, float y0, float y1, std::int64_t* first, std::int64_t* end);

// Turns an operation's paint into a premultiplied colour at a point.
struct Painter {
  scene::Paint paint = scene::PaintSolid;
  Color4 c1{}, c2{};
  std::array<float, 3> lab1{}, lab2{};
  std::array<float, 4> g{};
  std::array<float, 2> origin{};
  struct Stop {
    Color4 c;
    std::array<float, 3> lab;
    float at;
  };
  std::vector<Stop> stops;

  Color4 at(float x, float y) const;
  Color4 stopsAt(float t) const;
  bool solid() const { return paint == scene::PaintSolid; }
  bool visible() const;
};

Painter NewPainter(const scene::Op& op, const std::vector<scene::Stop>& stops, float opacity);
// The fill painter and, when the operation's paint belongs to its border, the border painter.
void BorderPainter(const scene::Op& op, const std::vector<scene::Stop>& stops, float opacity,
                   Painter* fill, Painter* border, bool* hasBorderPainter);
float ConicT(float dx, float dy, float angle);
float ToSRGB(float x);
float SRGB(float x);
std::array<float, 3> FromOklab(float L, float a, float b);
Color4 BorderAt(const Painter* p, scene::Color border, float x, float y, const Color4& solid);
float Dash(const scene::Rect& r, float px, float py, const std::array<float, 4>& widths);
Color4 Premul(scene::Color c, float opacity);

void Blend(std::uint8_t* px, float c, const Color4& col);
void BlendFilled(std::uint8_t* px, float a, float b, float c, const Color4& fill,
                 const Color4& border);
void BlendSubpixel(std::uint8_t* px, float c, const std::array<float, 3>& col,
                   const std::array<float, 3>& cov);
// The pixels x0..x1-1 of a row covered by c of the colour.
void BlendSpan(std::uint8_t* row, std::int64_t x0, std::int64_t x1, float c, const Color4& col);
// Fills a rows x cols block (rows stride bytes apart) with one 4-byte pattern.
void FillRect(std::uint8_t* first, std::int64_t cols, std::int64_t rows, std::int64_t stride,
              const std::uint8_t pattern[4]);
float Gaussian(float x, float sigma);
float Erf(float x);

// One entry of the clip stack.
struct Clip {
  Shape shape;
  scene::Affine transform, inverse;
  bool valid = true;
  bool round = false;
  bool masked = false;
  std::int64_t spans = -1;
  std::array<std::int64_t, 2> solidX{};
};

// The drawing state of one team member: draws one segment of a scene's operations into one
// rectangle of the destination.
class Worker {
 public:
  void render(const Image& dst, const scene::Scene& s, const IRect& area, std::int64_t from,
              std::int64_t to, const std::vector<IRect>& bounds);

  bool over = false;

  // Exposed for the drawing routines and their tests.
  void clear(scene::Color c);
  void updateBounds();
  void pixelBounds(const scene::Rect& r, std::int64_t* cx0, std::int64_t* cy0, std::int64_t* cx1,
                   std::int64_t* cy1) const;
  float clipCoverage(std::int64_t x, std::int64_t y) const;
  void clipSolid(std::int64_t y, std::int64_t* first, std::int64_t* end);
  void pushClip(const scene::Op& op);
  void popClip();
  void fill(const scene::Op& op);
  void hole(const scene::Op& op);
  void shadow(const scene::Op& op);
  void insetShadow(const scene::Op& op);

  std::uint8_t* pixel(std::int64_t x, std::int64_t y) const {
    return dst_.Pix + y * dst_.Stride + x * 4;
  }

  Image dst_;
  const scene::Scene* s_ = nullptr;
  std::vector<Clip> clips_;
  IRect area_;
  std::int64_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  std::vector<float> profile_;
  std::vector<std::int32_t> spanBuf_;
};

// Whether every number that shapes an operation's geometry is finite: scripts and SVG documents
// reach the renderer, and a non-finite rectangle, radius or blur draws nothing.
bool FiniteGeometry(const scene::Op& op);

}  // namespace vantu::raster
