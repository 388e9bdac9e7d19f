#include "vantu/internal/scene/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "base/errorf.h"
#include "base/numconv.h"
#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/surface.h"

namespace vantu::scene {
namespace {

std::atomic<std::uint64_t> nextImageID{1};
std::atomic<std::uint64_t> nextEffectID{1};

// Minimum and maximum that propagate a NaN from either side (std::min and std::max do not).
float nanMin(float a, float b) {
  if (a != a) return a;
  if (b != b) return b;
  return a < b ? a : b;
}
float nanMax(float a, float b) {
  if (a != a) return a;
  if (b != b) return b;
  return a > b ? a : b;
}

// 4*w*h when both sizes are in range and the product stays within the image cap.
base::Result<std::size_t> pixelBytes(std::int64_t w, std::int64_t h) {
  auto n = base::CheckedMul<std::int64_t>(w, h);
  if (w < 0 || h < 0 || !n || *n > kMaxImageBytes / 4) {
    return std::unexpected(base::Errorf("scene: image size %dx%d is out of range", w, h));
  }
  return std::size_t(*n) * 4;
}

}  // namespace

std::array<float, 4> Color::Premul(float opacity) const {
  float a = float(A) / 255 * opacity;
  return {float(R) / 255 * a, float(G) / 255 * a, float(B) / 255 * a, a};
}

Rect Rect::Intersect(const Rect& s) const {
  float x0 = nanMax(X, s.X), y0 = nanMax(Y, s.Y);
  float x1 = nanMin(X + W, s.X + s.W), y1 = nanMin(Y + H, s.Y + s.H);
  if (x0 < x1 && y0 < y1) return Rect{x0, y0, x1 - x0, y1 - y0};
  return Rect{x0, y0, 0, 0};
}

IRect IRect::Union(const IRect& o) const {
  if (Empty()) return o;
  if (o.Empty()) return *this;
  return IRect{std::min(X0, o.X0), std::min(Y0, o.Y0), std::max(X1, o.X1), std::max(Y1, o.Y1)};
}

IRect IRect::Intersect(const IRect& o) const {
  IRect r{std::max(X0, o.X0), std::max(Y0, o.Y0), std::min(X1, o.X1), std::min(Y1, o.Y1)};
  return r;
}

Image::Image() : id_(nextImageID.fetch_add(1, std::memory_order_relaxed)) {}
Image::~Image() = default;

const std::vector<std::uint8_t>& Image::Pixels() {
  if (Pix.empty() && Restore) Pix = Restore();
  return Pix;
}

void Scene::CopyFrame(const Scene& s) {
  Width = s.Width, Height = s.Height, Scale = s.Scale, Zoom = s.Zoom;
  Clear = s.Clear, Background = s.Background, Text = s.Text;
  MaskAtlas = s.MaskAtlas, ColorAtlas = s.ColorAtlas;
  DrawnW = s.DrawnW, DrawnH = s.DrawnH;
  Glyphs = s.Glyphs;
  Stops = s.Stops;
  Words = s.Words;
  Wide = s.Wide;
  Canvases = s.Canvases;
}

bool Image::ClaimCanvas() {
  std::thread::id none;
  const std::thread::id self = std::this_thread::get_id();
  return owner_.compare_exchange_strong(none, self) || none == self;
}

base::Status Image::Resize(std::int64_t w, std::int64_t h) {
  auto n = pixelBytes(w, h);
  if (!n) return std::unexpected(n.error());
  W = w;
  H = h;
  if (!(Scene && Pix.empty())) {
    std::size_t c = Pix.capacity();
    if (c >= *n && c / 4 <= *n) {
      Pix.resize(*n);
    } else {
      std::vector<std::uint8_t> fresh(*n);
      Pix.swap(fresh);
    }
  }
  version_++;
  return {};
}

Effect::Effect() : id_(nextEffectID.fetch_add(1, std::memory_order_relaxed)) {}

void Scene::Reset(std::int64_t width, std::int64_t height, Color clear) {
  Width = width;
  Height = height;
  Clear = clear;
  DrawnW = DrawnH = 0;
  Ops.clear();
  Glyphs.clear();
  Stops.clear();
  Effects.clear();
  Words.clear();
  Wide.clear();
  Canvases.clear();
  kept_.clear();
  keptCanvases_.clear();
}

Image* Scene::Keep(std::shared_ptr<Image> img) {
  if (!img) return nullptr;
  Image* p = img.get();
  if (img->IsCanvas()) {
    keptCanvases_.push_back(std::move(img));
  } else {
    kept_.push_back(std::move(img));
  }
  return p;
}

void Scene::EachCanvas(const std::function<void(Image&)>& f) const {
  std::unordered_set<std::uint64_t> visited;
  std::function<void(Image*)> visit;
  // The images a scene shows: those of its image operations, then those bound to its effects.
  auto eachShown = [&](const Scene& s) {
    for (const Op& op : s.Ops) {
      if (op.Kind == KindImage) visit(op.Image);
    }
    for (const EffectOp& e : s.Effects) {
      for (const auto& img : e.Images) visit(img.get());
    }
  };
  visit = [&](Image* img) {
    if (!img || !img->Scene || !visited.insert(img->ID()).second) return;
    eachShown(*img->Scene);
    f(*img);
  };
  for (const auto& weak : Canvases) {
    if (auto img = weak.lock()) visit(img.get());
  }
  eachShown(*this);
}

base::Result<std::shared_ptr<Image>> NewImage(DecodedImage img) {
  auto n = pixelBytes(img.W, img.H);
  if (!n) return std::unexpected(n.error());
  auto out = std::make_shared<Image>();
  out->W = img.W;
  out->H = img.H;
  if (img.Premultiplied && img.X0 == 0 && img.Y0 == 0 && img.Stride == 4 * img.W &&
      img.Pix.size() == *n) {
    out->Pix = std::move(img.Pix);
    return out;
  }
  std::int64_t rowBytes = 4 * img.W;
  if (img.Stride < rowBytes ||
      (img.H > 0 && std::uint64_t(img.Stride) * std::uint64_t(img.H - 1) + std::uint64_t(rowBytes) >
                        img.Pix.size())) {
    return std::unexpected(base::Errorf("scene: decoded image of %dx%d has %d bytes with stride %d",
                                        img.W, img.H, img.Pix.size(), img.Stride));
  }
  out->Pix.resize(*n);
  for (std::int64_t y = 0; y < img.H; y++) {
    const std::uint8_t* src = img.Pix.data() + y * img.Stride;
    std::uint8_t* dst = out->Pix.data() + y * rowBytes;
    if (img.Premultiplied) {
      std::memcpy(dst, src, std::size_t(rowBytes));
      continue;
    }
    for (std::int64_t x = 0; x < img.W; x++) {
      unsigned a = src[4 * x + 3];
      for (int c = 0; c < 3; c++) dst[4 * x + c] = std::uint8_t((src[4 * x + c] * a + 127) / 255);
      dst[4 * x + 3] = std::uint8_t(a);
    }
  }
  return out;
}

base::Result<std::shared_ptr<Image>> NewImageRGBA(std::int64_t w, std::int64_t h) {
  auto n = pixelBytes(w, h);
  if (!n) return std::unexpected(n.error());
  auto out = std::make_shared<Image>();
  out->W = w;
  out->H = h;
  out->Pix.assign(*n, 0);
  return out;
}

base::Result<std::shared_ptr<Image>> NewCanvas(std::int64_t w, std::int64_t h) {
  auto n = pixelBytes(w, h);
  if (!n) return std::unexpected(n.error());
  auto out = std::make_shared<Image>();
  out->W = w;
  out->H = h;
  out->Scene = std::make_unique<Scene>();
  out->Scene->Width = w;
  out->Scene->Height = h;
  out->Scene->Scale = 1;
  return out;
}

std::array<float, 4> FitRadii(const Rect& r, const std::array<float, 4>& radii) {
  float s = 1;
  auto side = [&](float sum, float length) {
    if (sum > length && sum > 0) s = std::min(s, length / sum);
  };
  side(radii[0] + radii[1], r.W);
  side(radii[2] + radii[3], r.W);
  side(radii[3] + radii[0], r.H);
  side(radii[1] + radii[2], r.H);
  std::array<float, 4> out;
  for (int i = 0; i < 4; i++) out[i] = std::max(radii[i] * s, 0.0f);
  return out;
}

void InnerRadii(const Rect& r, const std::array<float, 4>& radii,
                const std::array<float, 4>& border, Rect* inner, std::array<float, 4>* innerRadii) {
  const float top = border[0], right = border[1], bottom = border[2], left = border[3];
  *inner = Rect{r.X + left, r.Y + top, r.W - left - right, r.H - top - bottom};
  const float widths[4] = {std::max(top, left), std::max(top, right), std::max(bottom, right),
                           std::max(bottom, left)};
  std::array<float, 4> in;
  bool negative = false;
  for (int i = 0; i < 4; i++) {
    negative |= radii[i] < 0;
    in[i] = std::max(std::fabs(radii[i]) - widths[i], 0.0f);
  }
  in = FitRadii(*inner, in);
  if (negative) {
    for (float& v : in) v = -v;
  }
  *innerRadii = in;
}

std::array<float, 4> Corners(const Rect& r, const std::array<float, 4>& radii, bool continuous) {
  std::array<float, 4> out = FitRadii(r, radii);
  if (continuous) {
    for (float& v : out) v = -v;
  }
  return out;
}

}  // namespace vantu::scene
