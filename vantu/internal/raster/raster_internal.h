// The renderer's internals, shared by its source files and its tests: the shape model and its
// coverage, continuous corners, paints, blending kernels and the per-worker drawing state.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/numconv.h"
#include "vantu/internal/raster/raster.h"
#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/clip.h"
#include "vantu/internal/scene/effect.h"
#include "vantu/internal/scene/fold.h"
#include "vantu/internal/scene/surface.h"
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

// A channel value as its byte would give it back.
inline float q8(float v) { return float(to8(v)) / 255; }

// Whether a <= x < b.
inline bool in(std::int64_t x, std::int64_t a, std::int64_t b) { return a <= x && x < b; }

// Pixel coordinates of a float position, saturated at the integer's range (NaN gives 0).
inline std::int64_t floorI(float v) { return base::SaturatedInt<std::int64_t>(std::floor(v)); }
inline std::int64_t ceilI(float v) { return base::SaturatedInt<std::int64_t>(std::ceil(v)); }
inline std::int64_t roundI(float v) { return base::SaturatedInt<std::int64_t>(std::round(v)); }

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

// The weight a clip's paint and mask image put on its coverage.
struct ClipMasking {
  Painter paint;
  bool painted = false;
  const scene::Image* img = nullptr;
  scene::Rect src, dst;

  // The weight at a point of the clip's own space, 0..1.
  float at(float x, float y) const;
  // The weight at a device point of a clip drawn through t (whose inverse is inv).
  float atFrame(const scene::Affine& t, float x, float y, const scene::Affine& inv) const;
};

ClipMasking NewClipMasking(const scene::ClipShape& cs);

// One entry of the clip stack.
struct Clip {
  Shape shape;
  scene::Affine transform, inverse;
  bool valid = true;
  bool round = false;
  bool masked = false;
  ClipMasking mask;
  std::int64_t spans = -1;
  std::array<std::int64_t, 2> solidX{};
};

// Coverage of the pixel centred at (x, y) by a shape drawn through t (whose inverse is inv).
float TransformedCoverage(const Shape& s, const scene::Affine& t, float x, float y,
                          const scene::Affine& inv);
// The blurred box of a shadow operation at a point of its own space (Blur >= 1).
float TransformedShadowAt(const scene::Op& op, const Shape& s, float x, float y);
// Bilinear sample of an atlas cell at atlas coordinates (x, y); never leaves the cell.
Color4 AtlasSample(const scene::Atlas& a, float u, float v, float uw, float vh, float x, float y);

// Bilinear taps of an RGBA image limited to a source rectangle, prepared once per operation;
// transparent when the image's pixels are short.
struct ImageTaps {
  ImageTaps(const scene::Image& img, const scene::Rect& src);
  Color4 at(float u, float v) const;

  const scene::Image* img;
  bool ok = false;
  std::int64_t lowX = 0, highX = 0, lowY = 0, highY = 0;
};
Color4 Sample(const scene::Image& img, float u, float v, const scene::Rect& src);
// The colour of a two-plane luma/chroma video frame at (u, v), alpha 1.
Color4 SampleNV12(const scene::Image& img, const scene::Surface& sf, float u, float v,
                  const scene::Rect& src);
// An image operation's colour at (u, v) with a footprint of (kx, ky) image pixels per device
// pixel: pixelation, mirroring, video planes, greyscale and tint.
Color4 SampleOp(const scene::Op& op, float u, float v, float kx, float ky);
// SampleOp with what depends only on the operation prepared once.
struct OpSampler {
  explicit OpSampler(const scene::Op& op);
  Color4 at(float u, float v, float kx, float ky) const;

  const scene::Op* op;
  scene::Rect src;
  ImageTaps taps;
  bool video = false, tinted = false;
  Color4 tint{};
};
Color4 Unpremul(const Color4& c);
float OpacityOf(const scene::Op& op);

// The row kernels of glyph masks and unscaled images, with portable twins.
// Each pixel of the row with coverage byte F becomes colour * F + pixel * (255 - F), over 255;
// colour is blue, green, red, 255.
void MixMaskRow(std::uint8_t* dst, const std::uint8_t* cov, std::int64_t n,
                const std::uint8_t colour[4]);
// Draws n premultiplied red-first pixels over the row at full coverage: opaque ones are copied,
// transparent ones skipped, the rest blended.
void CopyImageRow(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n);
bool PortableKernels();

// The pre-blurred stand-in of a blurred image operation: a small image and the operation's
// source rectangle in its pixels.
struct BlurredImage {
  std::unique_ptr<scene::Image> img;
  scene::Rect src;
};
std::unique_ptr<BlurredImage> BlurImage(const scene::Image& img, const scene::Rect& src,
                                        float blur, Team* team, int procs);

// The drawing state of one team member: draws one segment of a scene's operations into one
// rectangle of the destination.
class Worker {
 public:
  void render(const Image& dst, const scene::Scene& s, const IRect& area, std::int64_t from,
              std::int64_t to, const std::vector<IRect>& bounds,
              scene::EffectPixels* px = nullptr, const scene::BackdropImage* bd = nullptr);
  // Forgets the scene, destination and clips of the last draw, keeping capacity.
  void reset();

  bool over = false;
  // Per operation, the pre-blurred stand-in of a blurred image (none when empty).
  const std::vector<std::unique_ptr<BlurredImage>>* blurred = nullptr;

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
  void glyphs(const scene::Op& op);
  void maskOpaque(const scene::Atlas& a, std::int64_t gx, std::int64_t gy, std::int64_t cx0,
                  std::int64_t cx1, std::int64_t cy0, std::int64_t cy1, const scene::Glyph& g);
  void image(const scene::Op& op);
  bool imagePixels(const scene::Op& op, float opacity);
  void transformed(const scene::Op& op, scene::EffectPixels* px, const scene::BackdropImage* bd);
  void transformedGlyphs(const scene::Op& op);
  void effect(const scene::Op& op, scene::EffectPixels* px, const scene::BackdropImage* bd);
  void maskedEffect(const scene::Op& op, const scene::EffectOp& e, scene::EffectPixels* px);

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

// Reads blurred, down-sampled copies of what a frame holds so far for effects that show what lies
// beneath them. Its buffers are reused from read to read.
struct BackdropReader {
  scene::BackdropImage img;
  std::vector<float> tmp, weights;
  const Image* dst = nullptr;

  // Fills img with the blurred reduced copy of the image's pixels in b's area; the passes run on
  // the team when large.
  void read(const Image& image, const scene::Backdrop& b, Team& team, int procs);

 private:
  void average(std::int64_t row);
  void blur(std::vector<float>& out, const std::vector<float>& in, std::int64_t step,
            std::int64_t stride, std::int64_t length, std::int64_t line) const;
};

// Expands instanced effect operations into one effect operation per copy (once switched on).
struct Instancer {
  scene::Scene s;
  std::vector<IRect> bounds;

  // The scene and bounds to draw: the inputs themselves unless instanced operations were expanded.
  void Split(const scene::Scene& in, const std::vector<IRect>& inBounds, const scene::Scene** out,
             const std::vector<IRect>** outBounds);
  void split(const scene::Scene& in, const std::vector<IRect>& inBounds, const scene::Scene** out,
             const std::vector<IRect>** outBounds);
};

// The padded device bounds of a rectangle under a transform.
IRect QuadBounds(const scene::Affine& t, const scene::Rect& r);

// The state of drawing one scene into one image, reused from call to call: the per-worker states,
// effect implementations, backdrop and pre-blurred images.
struct Drawer {
  std::vector<std::unique_ptr<Worker>> rs;
  scene::TranslationFolder fold;
  Instancer inst;
  BackdropReader bd;
  std::vector<std::unique_ptr<BlurredImage>> blurred;
  bool over = false;
  int procs = 0;
  Team* team = nullptr;

  void draw(const Image& dst, const scene::Scene& scene, const IRect& rect,
            const std::vector<IRect>& bounds);
  void drawOps(const Image& dst, const scene::Scene& s, const IRect& area, std::int64_t from,
               std::int64_t to, const std::vector<IRect>& bounds, scene::EffectPixels* px,
               const scene::BackdropImage* b);
  // The effect's software implementation, made on first use and kept while it is used.
  scene::EffectPixels* pixels(const scene::Effect* e);
  // Ends a frame: implementations of effects unused for kFxFrames frames are dropped.
  void endFrame();
  int procCount() const;
  Team& teamOf() const { return team ? *team : Team::Default(); }

  static constexpr std::uint64_t kFxFrames = 120;
  struct Fx {
    std::shared_ptr<scene::EffectPixels> px;
    std::uint64_t used = 0;
  };
  std::unordered_map<std::uint64_t, Fx> fx;
  std::uint64_t frame = 0;

 private:
  void restorePixels(const scene::Scene& s, const IRect& area, const std::vector<IRect>& bounds);
  void blurImages(const scene::Scene& s, const IRect& area, const std::vector<IRect>& bounds);
};

// What drawing canvases needs from frame to frame: the drawing buffer, a damage tracker for the
// operation bounds and the per-worker states.
struct CanvasScratch {
  OwnedImage image;
  scene::Differ diff;
  std::vector<std::unique_ptr<Worker>> rs;
};

// Brings every canvas the scene shows up to date, nested canvases first.
void DrawCanvases(CanvasScratch& c, const scene::Scene& s, int procs, Team* team);

// Whether every number that shapes an operation's geometry is finite: scripts and SVG documents
// reach the renderer, and a non-finite rectangle, radius or blur draws nothing.
bool FiniteGeometry(const scene::Op& op);

}  // namespace vantu::raster
