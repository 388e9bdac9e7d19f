#include "vantu/internal/scene/effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numconv.h"
#include "vantu/internal/fmath/fmath.h"

namespace vantu::scene {
namespace {

// (floor(x0), floor(y0), ceil(x1), ceil(y1)) with its corners ordered; saturating for values far
// outside any target.
IRect outward(float x0, float y0, float x1, float y1) {
  std::int64_t a = base::SaturatedInt<std::int64_t>(std::floor(x0));
  std::int64_t b = base::SaturatedInt<std::int64_t>(std::floor(y0));
  std::int64_t c = base::SaturatedInt<std::int64_t>(std::ceil(x1));
  std::int64_t d = base::SaturatedInt<std::int64_t>(std::ceil(y1));
  return IRect{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

IRect clipTo(const IRect& r, std::int64_t w, std::int64_t h) {
  IRect t{std::min<std::int64_t>(0, w), std::min<std::int64_t>(0, h), std::max<std::int64_t>(0, w),
          std::max<std::int64_t>(0, h)};
  IRect out = r.Intersect(t);
  if (out.Empty()) out.X1 = std::max(out.X0, out.X1), out.Y1 = std::max(out.Y0, out.Y1);
  return out;
}

bool sameWords(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  return a == b;
}

}  // namespace

std::vector<std::uint8_t> ShaderLayout::Pack(std::vector<std::uint8_t> dst,
                                             const std::vector<std::uint32_t>& words) const {
  std::size_t size = std::size_t(std::max<std::int64_t>(Size, 0));
  if (dst.capacity() < size) dst = std::vector<std::uint8_t>();
  dst.assign(size, 0);
  std::size_t n = std::min(Lanes.size(), words.size());
  for (std::size_t i = 0; i < n; i++) {
    if (Lanes[i] < 0) continue;
    for (std::size_t b = 0; b < 4; b++) {
      std::size_t at = std::size_t(Lanes[i]) + b;
      if (at >= size) break;
      dst[at] = std::uint8_t(words[i] >> (8 * b));
    }
  }
  return dst;
}

std::int64_t EffectOp::InstanceCount() const {
  if (InstanceWords <= 5) return 0;
  return std::int64_t(Instances.size()) / InstanceWords;
}

std::array<float, 6> EffectOp::InstanceRect(std::int64_t i) const {
  std::array<float, 6> out{};
  if (i < 0 || i >= InstanceCount()) return out;
  const std::uint32_t* w = Instances.data() + i * InstanceWords;
  for (int k = 0; k < 6; k++) std::memcpy(&out[std::size_t(k)], &w[k], 4);
  return out;
}

std::vector<std::uint32_t> EffectOp::InstanceData(std::int64_t i) const {
  if (i < 0 || i >= InstanceCount()) return {};
  auto first = Instances.begin() + i * InstanceWords;
  return std::vector<std::uint32_t>(first + 6, first + InstanceWords);
}

bool EffectOp::Same(const EffectOp& b) const {
  if (!Effect || !b.Effect || Effect->ID() != b.Effect->ID()) return false;
  if (!(Blur == b.Blur)) return false;
  for (std::size_t i = 0; i < 5; i++) {
    for (std::size_t j = 0; j < 4; j++) {
      if (!(Params[i][j] == b.Params[i][j])) return false;
    }
  }
  if (Uniforms.size() != b.Uniforms.size()) return false;
  if (Masked() != b.Masked() || Glyphs[1] - Glyphs[0] != b.Glyphs[1] - b.Glyphs[0]) return false;
  if (!(Origin[0] == b.Origin[0]) || !(Origin[1] == b.Origin[1])) return false;
  if (InstanceWords != b.InstanceWords || Instance != b.Instance) return false;
  if (!sameWords(Instances, b.Instances)) return false;
  for (std::size_t i = 0; i < 4; i++) {
    if (Images[i] || b.Images[i]) return false;
  }
  return sameWords(Uniforms, b.Uniforms) && sameWords(WideUniforms, b.WideUniforms);
}

Backdrop BackdropOf(std::int64_t w, std::int64_t h, float x, float y, float rw, float rh,
                    float blur) {
  float b = std::max(blur, 0.0f);
  if (b != b) b = 0;
  Backdrop d;
  while (d.Down < 8 && b / float(2 * d.Down) >= 2) d.Down *= 2;
  if (b > 0) {
    float b2 = b * b;
    double dd = double(d.Down);
    float root = float(std::sqrt(std::max(double(b2) - dd * dd / 12.0, 0.0)));
    d.Sigma = root / float(d.Down);
  }
  d.Radius = base::SaturatedInt<std::int64_t>(std::ceil(3.0f * d.Sigma));
  float m = float(d.Down * (d.Radius + 1));
  d.Area = clipTo(outward(x - m, y - m, x + rw + m, y + rh + m), w, h);
  return d;
}

Backdrop BackdropOf(const Scene& s, std::int64_t w, std::int64_t h, const Rect& r, float blur) {
  if (s.DrawnW != 0 || s.DrawnH != 0) {
    w = std::min(w, s.DrawnW);
    h = std::min(h, s.DrawnH);
  }
  return BackdropOf(w, h, r.X, r.Y, r.W, r.H, blur);
}

Rect Backdrop::ImageSrc(float x, float y, float w, float h) const {
  float d = float(Down);
  return Rect{(x - float(Area.X0)) / d, (y - float(Area.Y0)) / d, w / d, h / d};
}

void Backdrop::Size(std::int64_t* w, std::int64_t* h) const {
  *w = (Area.X1 - Area.X0 + Down - 1) / Down;
  *h = (Area.Y1 - Area.Y0 + Down - 1) / Down;
}

IRect ImageArea(std::int64_t w, std::int64_t h, float x, float y, float rw, float rh) {
  if (rw < 0) x += rw, rw = -rw;
  if (rh < 0) y += rh, rh = -rh;
  return clipTo(outward(x, y, x + rw, y + rh), w, h);
}

Backdrop ImageBlur(const Image& img, const Rect& src, float blur) {
  Backdrop d = BackdropOf(0, 0, 0, 0, 0, 0, blur);
  d.Area = ImageArea(img.W, img.H, src.X, src.Y, src.W, src.H);
  return d;
}

float BlurWeight(float i, float sigma) {
  if (!(sigma > 0)) return 1;
  float i2 = i * i;
  float den = 2 * sigma * sigma;
  return float(fmath::Exp(-double(i2) / double(den)));
}

std::array<float, 3> BackdropImage::Sample(float x, float y) const {
  std::array<float, 3> out{};
  if (W <= 0 || H <= 0 || Pix.size() < std::size_t(W * H * 4)) return out;
  float px, py;
  Transform.Point(x, y, &px, &py);
  float fx = (px - float(Area.X0)) / float(Down) - 0.5f;
  float fy = (py - float(Area.Y0)) / float(Down) - 0.5f;
  float flx = std::floor(fx), fly = std::floor(fy);
  std::int64_t x0 = base::SaturatedInt<std::int64_t>(flx);
  std::int64_t y0 = base::SaturatedInt<std::int64_t>(fly);
  float tx = fx - flx, ty = fy - fly;
  auto cx = [&](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, W - 1); };
  auto cy = [&](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, H - 1); };
  std::int64_t xa = cx(x0), xb = cx(x0 == INT64_MAX ? x0 : x0 + 1);
  std::int64_t ya = cy(y0), yb = cy(y0 == INT64_MAX ? y0 : y0 + 1);
  auto texel = [&](std::int64_t tx_, std::int64_t ty_, int c) {
    return Pix[std::size_t((ty_ * W + tx_) * 4 + c)];
  };
  for (int c = 0; c < 3; c++) {
    float top = texel(xa, ya, c) * (1 - tx) + texel(xb, ya, c) * tx;
    float bottom = texel(xa, yb, c) * (1 - tx) + texel(xb, yb, c) * tx;
    out[std::size_t(c)] = top * (1 - ty) + bottom * ty;
  }
  return out;
}

float SDRoundRect(const Rect& r, float px, float py, const std::array<float, 4>& radii) {
  float hw = r.W / 2, hh = r.H / 2;
  float dx = px - r.X - hw, dy = py - r.Y - hh;
  float radius;
  if (dx < 0 && dy < 0) {
    radius = radii[0];
  } else if (dx >= 0 && dy < 0) {
    radius = radii[1];
  } else if (dx >= 0 && dy >= 0) {
    radius = radii[2];
  } else {
    radius = radii[3];
  }
  float qx = std::fabs(dx) - hw + radius, qy = std::fabs(dy) - hh + radius;
  float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
  return std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - radius;
}

}  // namespace vantu::scene
