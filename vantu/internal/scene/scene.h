// The frame format shared by the painter, the text system, the damage tracker and both renderers:
// a Scene is the flat display list of one frame of one window or off-screen canvas.
//
// Geometry is in device pixels, origin top-left, y down. Colours are 8-bit sRGB with straight
// alpha; image pixels are premultiplied RGBA.
//
// Ownership: an Op is a plain, trivially copyable record. Its image is a borrowed pointer kept
// alive by the scene that holds the op (Scene::Keep). Effects and atlases are shared and carry ids;
// every "same object" test compares ids, never addresses, so a new object made at a freed one's
// address never counts as unchanged. A scene refers to canvas images without owning them (their
// owner is whoever draws into them), so canvases that show each other cannot keep each other
// alive.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "vantu/internal/scene/transform.h"

namespace vantu::scene {

class Atlas;
struct Surface;
struct ShaderLayout;
struct Scene;

struct Color {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const Color&) const = default;

  // The premultiplied float colour (R/255*a, G/255*a, B/255*a, a) with a = A/255 * opacity.
  std::array<float, 4> Premul(float opacity) const;
};

struct Rect {
  float X = 0, Y = 0, W = 0, H = 0;

  bool Empty() const { return W <= 0 || H <= 0; }
  // The overlap of r and s; when they do not overlap, the position is kept with zero size. NaN in
  // either propagates into the result.
  Rect Intersect(const Rect& s) const;
  bool Contains(float x, float y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
};

// An integer rectangle (min x, min y, max x, max y), maxima exclusive.
struct IRect {
  std::int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool operator==(const IRect&) const = default;
  bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
  bool Overlaps(const IRect& o) const { return X0 < o.X1 && o.X0 < X1 && Y0 < o.Y1 && o.Y0 < Y1; }
  bool Contains(const IRect& o) const {
    return X0 <= o.X0 && Y0 <= o.Y0 && o.X1 <= X1 && o.Y1 <= Y1;
  }
  IRect Union(const IRect& o) const;
  IRect Intersect(const IRect& o) const;
};

enum Kind : std::uint8_t {
  KindFill = 0,
  KindShadow = 1,
  KindGlyphs = 2,
  KindImage = 3,
  KindPushClip = 4,
  KindPopClip = 5,
  KindEffect = 6,
  KindHole = 7,
};

enum Paint : std::uint8_t {
  PaintSolid = 0,
  PaintLinear = 1,
  PaintLinearOklab = 2,
  PaintStripes = 3,
  PaintLinearStops = 4,
  PaintLinearStopsOklab = 5,
  PaintConic = 6,
  PaintConicOklab = 7,
  PaintRadial = 8,
  PaintRadialOklab = 9,
};

inline bool HasStops(Paint p) { return p >= PaintLinearStops && p <= PaintRadialOklab; }

struct Image;

// One drawing operation. A plain value: its only reference is the borrowed image.
struct Op {
  scene::Kind Kind = KindFill;
  scene::Rect Rect;
  Affine Transform;
  std::array<float, 4> Radii{};
  bool Continuous = false;
  scene::Color Color;
  scene::Paint Paint = PaintSolid;
  scene::Color Color2;
  std::uint16_t Wide = 0;
  std::array<float, 4> Gradient{};
  std::array<float, 4> Border{};
  scene::Color BorderColor;
  bool Dashed = false;
  bool BorderPaint = false;
  bool Inset = false;
  float Blur = 0;
  scene::Rect Cast;
  std::array<float, 4> CastRadii{};
  std::int32_t Start = 0, End = 0;
  std::array<std::int32_t, 2> Stops{};
  scene::Image* Image = nullptr;
  scene::Rect Src;
  bool Grayscale = false;
  bool Pixelated = false;
  // Exactly 0 stands for 1, so an operation built from the zero value is fully opaque.
  float Opacity = 0;
};

struct Glyph {
  Affine Transform;
  float X = 0, Y = 0, W = 0, H = 0;
  std::uint16_t U = 0, V = 0, UW = 0, VH = 0;
  scene::Color Color;
  std::uint16_t Wide = 0;
  bool Colored = false;
  bool Subpixel = false;
  bool Thin = false;
};

struct Stop {
  scene::Color Color;
  float At = 0;
};

enum WideSet : std::uint8_t { WideColor = 1, WideColor2 = 2, WideBorder = 4 };

struct WideColors {
  std::array<float, 4> Color{}, Color2{}, Border{};
  std::uint8_t Set = 0;
  bool operator==(const WideColors&) const = default;
};

struct TextParams {
  std::array<float, 4> GammaRatios{};
  float Contrast = 0;
  float SubpixelContrast = 0;
};

enum class GPUAPI : std::uint8_t { None = 0, D3D11 = 1 };

// An optional source of a native texture for an image.
class GPUSource {
 public:
  virtual ~GPUSource() = default;
  virtual std::uintptr_t GPUTexture(GPUAPI api, std::uintptr_t device) = 0;
};

// A picture the scene draws: decoded pixels, a canvas (a nested scene), or a video frame.
struct Image {
  std::uint64_t ID() const { return id_; }
  std::uint64_t Version() const { return version_; }
  void Changed() { version_++; }
  // The pixels, restored through Restore first when they were dropped.
  const std::vector<std::uint8_t>& Pixels();
  void Uploaded() {
    if (Dropped) Dropped();
  }
  // Changes the size; the pixel buffer is reused when it is big enough and not four times too big.
  base::Status Resize(std::int64_t w, std::int64_t h);
  bool IsCanvas() const { return Scene != nullptr; }
  // A canvas belongs to the thread that renders its frames, which writes its pixels: the first
  // call claims it for the calling thread; false when another thread holds it.
  bool ClaimCanvas();

  std::int64_t W = 0, H = 0;
  // Premultiplied RGBA, rows of exactly 4*W bytes; empty when absent.
  std::vector<std::uint8_t> Pix;
  // The nested scene of a canvas image; none otherwise.
  std::unique_ptr<scene::Scene> Scene;
  std::uint64_t PixVersion = 0;
  bool Transient = false;
  std::function<std::vector<std::uint8_t>()> Restore;
  std::function<void()> Dropped;
  std::shared_ptr<GPUSource> GPU;
  std::shared_ptr<const scene::Surface> Surface;

  Image();
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

 private:
  std::uint64_t id_;
  std::uint64_t version_ = 1;
  std::atomic<std::thread::id> owner_{};
};

// Compiled code of an effect for one shading language.
struct EffectCode {
  std::string Source;
  std::vector<std::uint8_t> Compiled;
  std::string Sum;
};

struct EffectOp;
struct BackdropImage;

// Evaluates a custom effect's pixels for the software renderer.
class EffectPixels {
 public:
  virtual ~EffectPixels() = default;
  virtual void Begin(const EffectOp& op, const Rect& r, const std::array<float, 4>& radii) = 0;
  virtual std::array<float, 4> Color(float x, float y, const BackdropImage* backdrop) = 0;
};

// A shared, immutable description of a custom effect.
struct Effect {
  Effect();
  std::uint64_t ID() const { return id_; }

  std::string Name;
  bool Backdrop = false;
  EffectCode Metal, HLSL;
  std::string GLSL;
  std::function<std::shared_ptr<EffectPixels>()> Pixels;
  std::shared_ptr<const ShaderLayout> Shader;

 private:
  std::uint64_t id_;
};

// One use of an effect in a frame.
struct EffectOp {
  std::shared_ptr<const scene::Effect> Effect;
  float Blur = 0;
  std::array<std::array<float, 4>, 5> Params{};
  std::vector<std::uint32_t> Uniforms;
  std::array<std::shared_ptr<scene::Image>, 4> Images;
  std::vector<std::uint32_t> WideUniforms;
  std::array<std::int32_t, 2> Glyphs{};
  std::array<float, 2> Origin{};
  std::vector<std::uint32_t> Instances;
  std::int32_t InstanceWords = 0;
  std::int32_t Instance = 0;

  bool Masked() const { return Glyphs[0] < Glyphs[1]; }
  std::int64_t InstanceCount() const;
  // x, y, w, h in pixels and w, h in layout units of instance i.
  std::array<float, 6> InstanceRect(std::int64_t i) const;
  std::vector<std::uint32_t> InstanceData(std::int64_t i) const;
  // Whether the two uses draw identical pixels.
  bool Same(const EffectOp& b) const;
};

struct Scene {
  std::int64_t Width = 0, Height = 0;
  float Scale = 0;
  float Zoom = 0;
  Color Clear;
  Color Background;
  std::vector<Op> Ops;
  std::vector<Glyph> Glyphs;
  std::vector<Stop> Stops;
  std::vector<EffectOp> Effects;
  std::vector<std::uint32_t> Words;
  std::vector<WideColors> Wide;
  TextParams Text;
  std::shared_ptr<Atlas> MaskAtlas;
  std::shared_ptr<Atlas> ColorAtlas;
  // Canvases drawn during this frame (held without owning them).
  std::vector<std::weak_ptr<Image>> Canvases;
  std::int64_t DrawnW = 0, DrawnH = 0;

  // Sets the size and clear colour and empties the lists, keeping their storage; drops every image
  // and effect the old lists referred to.
  void Reset(std::int64_t width, std::int64_t height, Color clear);
  // Copies s's record and every list but its operations and effects, reusing this scene's
  // storage: the start of a scene derived from another.
  void CopyFrame(const Scene& s);
  // Keeps img alive for as long as this frame's operations may point at it and returns the pointer
  // an Op carries. Canvas images are referred to, not owned.
  Image* Keep(std::shared_ptr<Image> img);
  // Calls f once for every canvas image the scene depends on, nested canvases first.
  void EachCanvas(const std::function<void(Image&)>& f) const;

 private:
  std::vector<std::shared_ptr<Image>> kept_;
  std::vector<std::weak_ptr<Image>> keptCanvases_;
};

// A decoded picture handed to NewImage.
struct DecodedImage {
  std::int64_t X0 = 0, Y0 = 0, W = 0, H = 0;  // bounds
  std::int64_t Stride = 0;                    // bytes from one row to the next
  bool Premultiplied = true;
  std::vector<std::uint8_t> Pix;  // RGBA, 8 bits per channel
};

// The largest image the scene accepts, in bytes of pixels.
inline constexpr std::int64_t kMaxImageBytes = std::int64_t(1) << 30;

// A new image from decoded pixels: a packed premultiplied buffer at (0, 0) is adopted without
// copying; anything else is copied into a new premultiplied buffer.
base::Result<std::shared_ptr<Image>> NewImage(DecodedImage img);
base::Result<std::shared_ptr<Image>> NewImageRGBA(std::int64_t w, std::int64_t h);
base::Result<std::shared_ptr<Image>> NewCanvas(std::int64_t w, std::int64_t h);

// Corner radii scaled down together where adjacent ones overlap, negatives raised to 0.
std::array<float, 4> FitRadii(const Rect& r, const std::array<float, 4>& radii);
// The rectangle and radii inside the borders (top, right, bottom, left). A negative input radius
// (a continuous corner) makes all four results negative.
void InnerRadii(const Rect& r, const std::array<float, 4>& radii,
                const std::array<float, 4>& border, Rect* inner, std::array<float, 4>* innerRadii);
// FitRadii with every radius negated for continuous corners.
std::array<float, 4> Corners(const Rect& r, const std::array<float, 4>& radii, bool continuous);
inline bool HasBorder(const std::array<float, 4>& b) {
  return b[0] > 0 || b[1] > 0 || b[2] > 0 || b[3] > 0;
}

}  // namespace vantu::scene
