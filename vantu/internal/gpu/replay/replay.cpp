#include "vantu/internal/gpu/replay/replay.h"

#include <algorithm>
#include <cmath>

#include "vantu/internal/scene/atlas.h"

namespace vantu::gpu::replay {

namespace {

float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Signed distance to a rounded rectangle, the radius taken from p's quadrant.
float roundedDistance(float px, float py, const F4& rect, const F4& radii) {
  float cx = rect[0] + rect[2] * 0.5f, cy = rect[1] + rect[3] * 0.5f;
  float qx = px - cx, qy = py - cy;
  float r = qx < 0 ? (qy < 0 ? radii[0] : radii[3]) : (qy < 0 ? radii[1] : radii[2]);
  r = std::fabs(r);
  float ax = std::fabs(qx) - rect[2] * 0.5f + r, ay = std::fabs(qy) - rect[3] * 0.5f + r;
  float mx = std::max(ax, 0.0f), my = std::max(ay, 0.0f);
  return std::sqrt(mx * mx + my * my) + std::min(std::max(ax, ay), 0.0f) - r;
}

// Coverage of the pixel centred at (px, py): a distance where the quadrant is rounded, else the
// exact area of the pixel square inside the rectangle.
float rectCoverage(float px, float py, const F4& rect, const F4& radii) {
  float cx = rect[0] + rect[2] * 0.5f, cy = rect[1] + rect[3] * 0.5f;
  float r = px < cx ? (py < cy ? radii[0] : radii[3]) : (py < cy ? radii[1] : radii[2]);
  if (r != 0) return saturate(0.5f - roundedDistance(px, py, rect, radii));
  float x = saturate(std::min(px + 0.5f, rect[0] + rect[2]) - std::max(px - 0.5f, rect[0]));
  float y = saturate(std::min(py + 0.5f, rect[1] + rect[3]) - std::max(py - 0.5f, rect[1]));
  return x * y;
}

F4 premul(const F4& c) { return {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]}; }

float erfOf(float v) {
  float a = std::fabs(v);
  float x = 1 + 0.278393f * a + 0.230389f * v * v + 0.078108f * a * a * a * a;
  float x2 = x * x;
  return (v < 0 ? -1.0f : v > 0 ? 1.0f : 0.0f) * (1 - 1 / (x2 * x2));
}

float gaussian(float x, float s) { return std::exp(-x * x / (2 * s * s)) / (2.50662827463f * s); }

// A rounded box blurred by sigma: exact along x, four samples along y.
float blurredBox(float px, float py, const F4& rect, float r, float sigma) {
  float hx = rect[2] * 0.5f, hy = rect[3] * 0.5f;
  px -= rect[0] + hx;
  py -= rect[1] + hy;
  float lo = std::clamp(-3 * sigma, py - hy, py + hy);
  float hi = std::clamp(3 * sigma, py - hy, py + hy);
  float step = (hi - lo) / 4;
  float sum = 0;
  for (int k = 0; k < 4; k++) {
    float y = lo + (float(k) + 0.5f) * step;
    float delta = std::min(hy - r - std::fabs(py - y), 0.0f);
    float w = hx - r + std::sqrt(std::max(0.0f, r * r - delta * delta));
    float profile =
        0.5f * erfOf((px + w) * 0.70710678f / sigma) - 0.5f * erfOf((px - w) * 0.70710678f / sigma);
    sum += profile * gaussian(y, sigma) * step;
  }
  return sum;
}

float largest(const F4& r) {
  return std::max(std::max(std::fabs(r[0]), std::fabs(r[1])),
                  std::max(std::fabs(r[2]), std::fabs(r[3])));
}

bool shadowPixel(const Instance& in, float px, float py, F4* out) {
  if (in.Params[1] > 0.5f) return false;  // inset shadows are not replayed
  float sigma = in.Params[2];
  float s = sigma > 0 ? blurredBox(px, py, in.Rect, largest(in.Radii), sigma)
                      : rectCoverage(px, py, in.Rect, in.Radii);
  if (in.UV[2] > 0 && in.UV[3] > 0) s *= 1 - rectCoverage(px, py, in.UV, in.Inner);
  F4 c = premul(in.Color);
  for (float& v : c) v *= s;
  *out = c;
  return true;
}

F4 fillBody(const Instance& in, float px, float py, const F4& paint);
bool clipped(const Instance& in, float px, float py, F4* res);

F4 mixed(const F4& a, const F4& b, float f) {
  F4 out;
  for (std::size_t k = 0; k < 4; k++) out[k] = a[k] + (b[k] - a[k]) * f;
  return out;
}

// Texel k of the stop texture: every stop is two texels, its colour then (offset, Oklab).
F4 stopTexel(const std::vector<float>& stops, std::int64_t k) {
  auto at = std::size_t(k) * 4;
  if (k < 0 || at + 4 > stops.size()) return {};
  return {stops[at], stops[at + 1], stops[at + 2], stops[at + 3]};
}

// The sRGB-interpolated colour of the stops color2 names at t.
F4 stopsAt(const std::vector<float>& stops, const F4& color2, float t) {
  auto first = std::int64_t(color2[0]), n = std::int64_t(color2[1]);
  if (n <= 0) return {};
  if (t <= stopTexel(stops, 2 * first + 1)[0]) return premul(stopTexel(stops, 2 * first));
  if (t >= stopTexel(stops, 2 * (first + n - 1) + 1)[0]) {
    return premul(stopTexel(stops, 2 * (first + n - 1)));
  }
  std::int64_t b = n - 1;
  for (std::int64_t k = 1; k <= n - 2; k++) {
    if (stopTexel(stops, 2 * (first + k) + 1)[0] > t) {
      b = k;
      break;
    }
  }
  float xa = stopTexel(stops, 2 * (first + b - 1) + 1)[0];
  float xb = stopTexel(stops, 2 * (first + b) + 1)[0];
  float f = saturate((t - xa) / std::max(xb - xa, 1e-6f));
  return mixed(premul(stopTexel(stops, 2 * (first + b - 1))),
               premul(stopTexel(stops, 2 * (first + b))), f);
}

// The premultiplied paint at p for the plain, two-colour linear and sRGB stop gradients; false
// for the other paints.
bool paintAt(const Instance& in, float px, float py, const std::vector<float>& stops, F4* out) {
  int mode = int(in.Params[2] + 0.5f);
  if (mode == 0) {
    *out = premul(in.Color);
    return true;
  }
  float dx = in.Grad[2] - in.Grad[0], dy = in.Grad[3] - in.Grad[1];
  float tl = ((px - in.Grad[0]) * dx + (py - in.Grad[1]) * dy) / std::max(dx * dx + dy * dy, 0.0001f);
  if (mode == 1) {
    *out = mixed(premul(in.Color), premul(in.Color2), saturate(tl));
  } else if (mode == 4) {
    *out = stopsAt(stops, in.Color2, tl);
  } else if (mode == 8) {
    float qx = px - in.Grad[0], qy = py - in.Grad[1];
    *out = stopsAt(stops, in.Color2, std::sqrt(qx * qx + qy * qy) / std::max(in.Grad[2], 0.0001f));
  } else {
    return false;
  }
  return true;
}

// Bilinear sampling of an RGBA8 texture at normalised coordinates, texels clamped to the edge.
F4 bilinear(const scene::Image& img, float u, float v) {
  float tx = u * float(img.W) - 0.5f, ty = v * float(img.H) - 0.5f;
  float fx = std::floor(tx), fy = std::floor(ty);
  float ax = tx - fx, ay = ty - fy;
  auto texel = [&](float x, float y) {
    auto cx = std::size_t(std::clamp<std::int64_t>(std::int64_t(x), 0, img.W - 1));
    auto cy = std::size_t(std::clamp<std::int64_t>(std::int64_t(y), 0, img.H - 1));
    const std::uint8_t* p = &img.Pix[(cy * std::size_t(img.W) + cx) * 4];
    return F4{float(p[0]) / 255, float(p[1]) / 255, float(p[2]) / 255, float(p[3]) / 255};
  };
  F4 top = mixed(texel(fx, fy), texel(fx + 1, fy), ax);
  F4 bottom = mixed(texel(fx, fy + 1), texel(fx + 1, fy + 1), ax);
  return mixed(top, bottom, ay);
}

// A smoothly sampled, untinted-or-tinted colour image (no video planes, grayscale or pixelation).
bool imagePixel(const Instance& in, const scene::Image* img, float px, float py, F4* out) {
  if (!img || img->W <= 0 || img->H <= 0 || img->Pix.size() < std::size_t(img->W * img->H * 4) ||
      in.Params[1] != 0 || in.Params[2] != 0) {
    return false;
  }
  float u = in.UV[0] + (px - in.Rect[0]) / in.Rect[2] * (in.UV[2] - in.UV[0]);
  float v = in.UV[1] + (py - in.Rect[1]) / in.Rect[3] * (in.UV[3] - in.UV[1]);
  float hx = 0.5f / float(img->W), hy = 0.5f / float(img->H);
  u = std::clamp(u, std::min(in.UV[0], in.UV[2]) + hx, std::max(in.UV[0], in.UV[2]) - hx);
  v = std::clamp(v, std::min(in.UV[1], in.UV[3]) + hy, std::max(in.UV[1], in.UV[3]) - hy);
  F4 c = bilinear(*img, u, v);
  const F4& t = in.Color;
  F4 tint{t[0] * t[3], t[1] * t[3], t[2] * t[3], t[3]};
  float cov = rectCoverage(px, py, in.Rect, in.Radii);
  for (std::size_t k = 0; k < 4; k++) (*out)[k] = c[k] * tint[k] * cov;
  return true;
}

// A mask glyph: the atlas texel under the pixel (glyph cells sit on whole pixels, so texel
// centres are hit exactly), contrast and gamma corrected for the paint's colour.
bool maskGlyphPixel(const Instance& in, const scene::Atlas* atlas, float px, float py,
                    const std::vector<float>& stops, F4* out) {
  if (!atlas || atlas->BPP() != 1 || atlas->W() <= 0 || atlas->H() <= 0) return false;
  if (px < in.Rect[0] || py < in.Rect[1] || px > in.Rect[0] + in.Rect[2] ||
      py > in.Rect[1] + in.Rect[3]) {
    return false;
  }
  float u = in.UV[0] + (px - in.Rect[0]) / in.Rect[2] * (in.UV[2] - in.UV[0]);
  float v = in.UV[1] + (py - in.Rect[1]) / in.Rect[3] * (in.UV[3] - in.UV[1]);
  auto tx = std::clamp<std::int64_t>(std::int64_t(std::floor(u * float(atlas->W()))), 0, atlas->W() - 1);
  auto ty = std::clamp<std::int64_t>(std::int64_t(std::floor(v * float(atlas->H()))), 0, atlas->H() - 1);
  float a = float(atlas->Pix()[std::size_t(ty * atlas->W() + tx)]) / 255;
  F4 c;
  if (!paintAt(in, px, py, stops, &c)) return false;
  F4 st = c;
  if (c[3] > 0) {
    for (std::size_t k = 0; k < 3; k++) st[k] = c[k] / c[3];
  }
  float k = in.Inner[0] * saturate(3 - 4 * (st[0] * 0.30f + st[1] * 0.59f + st[2] * 0.11f)) +
            in.Inner[1];
  a = a * (k + 1) / (a * k + 1);
  float f = st[0] * 0.25f + st[1] * 0.5f + st[2] * 0.25f;
  const F4& g = in.Radii;
  float cov = saturate(a + a * (1 - a) * ((g[0] * f + g[1]) * a + (g[2] * f + g[3])));
  for (std::size_t j = 0; j < 4; j++) (*out)[j] = c[j] * cov;
  return true;
}

bool fillPixel(const Instance& in, float px, float py, const std::vector<float>& stops,
               const scene::Image* img, const scene::Atlas* mask, F4* out) {
  if (in.Transform0[3] > 0.5f) return false;
  if (in.Params[0] == 2) {
    if (!maskGlyphPixel(in, mask, px, py, stops, out)) return false;
  } else if (in.Params[0] == 4) {
    if (!imagePixel(in, img, px, py, out)) return false;
  } else if (in.Params[0] == 1) {
    if (!shadowPixel(in, px, py, out)) return false;
  } else if (in.Params[0] != 0 || in.Params[1] != 0) {
    return false;
  } else {
    F4 paint;
    if (!paintAt(in, px, py, stops, &paint)) return false;
    *out = fillBody(in, px, py, paint);
  }
  return clipped(in, px, py, out);
}

F4 fillBody(const Instance& in, float px, float py, const F4& paint) {
  float outer = rectCoverage(px, py, in.Rect, in.Radii);
  F4 body = paint;
  F4 res{};
  for (int k = 0; k < 4; k++) res[std::size_t(k)] = body[std::size_t(k)] * outer;
  const F4& w = in.UV;
  if (w[0] > 0 || w[1] > 0 || w[2] > 0 || w[3] > 0) {
    F4 ir{in.Rect[0] + w[3], in.Rect[1] + w[0], in.Rect[2] - w[3] - w[1], in.Rect[3] - w[0] - w[2]};
    float inner = ir[2] > 0 && ir[3] > 0 ? rectCoverage(px, py, ir, in.Inner) : 0;
    float bc = saturate(outer - inner);
    F4 border = premul(in.Border);
    for (int k = 0; k < 4; k++) {
      auto i = std::size_t(k);
      res[i] = border[i] * bc + res[i] * (1 - border[3] * bc);
    }
  }
  return res;
}

bool clipped(const Instance& in, float px, float py, F4* res) {
  float clip = 1;
  if (in.Transform1[3] < 0.5f) {
    clip = rectCoverage(px, py, in.Clip, in.ClipRadii);
  } else if (in.Transform1[3] < 2.5f) {
    return false;  // clip masks are not replayed
  }
  for (float& v : *res) v *= clip * in.Params[3];
  return true;
}

std::uint8_t unorm(float v) { return std::uint8_t(saturate(v) * 255.0f + 0.5f); }

}  // namespace

std::vector<std::uint8_t> Replay(const Builder& b, std::int64_t width, std::int64_t height,
                                 const TextureFn& textures, const scene::Atlas* maskAtlas) {
  std::vector<std::uint8_t> pix(std::size_t(width * height * 4), 0);
  for (const Batch& batch : b.Batches) {
    Scissor s = Intersect(batch.Scissor, {0, 0, std::int32_t(width), std::int32_t(height)});
    if (s.Empty() || batch.Hole || batch.Effect) continue;
    const scene::Image* img = batch.Image != 0 && textures ? textures(batch.Image) : nullptr;
    for (std::int32_t k = 0; k < batch.Count; k++) {
      const Instance& in = b.Instances[std::size_t(batch.Start + k)];
      // The quad covers the rectangle grown by one pixel, a shadow's by its blur's reach.
      float g = in.Params[0] == 1 ? 3 * in.Params[2] + 1 : 1;
      std::int32_t x0 = std::max(s.Left, std::int32_t(std::floor(in.Rect[0] - g)));
      std::int32_t y0 = std::max(s.Top, std::int32_t(std::floor(in.Rect[1] - g)));
      std::int32_t x1 = std::min(s.Right, std::int32_t(std::ceil(in.Rect[0] + in.Rect[2] + g)));
      std::int32_t y1 = std::min(s.Bottom, std::int32_t(std::ceil(in.Rect[1] + in.Rect[3] + g)));
      for (std::int32_t y = y0; y < y1; y++) {
        for (std::int32_t x = x0; x < x1; x++) {
          F4 c;
          if (!fillPixel(in, float(x) + 0.5f, float(y) + 0.5f, b.Stops, img, maskAtlas, &c)) continue;
          std::uint8_t* d = &pix[std::size_t((std::int64_t(y) * width + x) * 4)];
          for (int ch = 0; ch < 4; ch++) {
            float dv = float(d[ch]) / 255.0f;
            d[ch] = unorm(c[std::size_t(ch)] + dv * (1 - c[3]));
          }
        }
      }
    }
  }
  return pix;
}

}  // namespace vantu::gpu::replay
