#include "vantu/internal/gpu/replay/replay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/transform.h"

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

// Coverage of the pixel centred at (px, py) in a quadrant with a rounded corner: a distance
// where the pixel reaches into the corner's curve or spans the shape from edge to edge, else
// (and for square corners) the exact area of the pixel square inside the rectangle. Along the
// straight edges a rounded rectangle thus covers pixels bit for bit as a square one does, which
// lets the builder draw those parts with a plain copy.
float rectCoverage(float px, float py, const F4& rect, const F4& radii) {
  float hx = rect[2] * 0.5f, hy = rect[3] * 0.5f;
  float qx = px - (rect[0] + hx), qy = py - (rect[1] + hy);
  float ax = std::fabs(qx), ay = std::fabs(qy);
  float r = std::fabs(qx < 0 ? (qy < 0 ? radii[0] : radii[3]) : (qy < 0 ? radii[1] : radii[2]));
  bool curve = ax + 0.5f > hx - r && ay + 0.5f > hy - r;
  bool across = ax + hx < 0.5f || ay + hy < 0.5f;
  if (r > 0 && (curve || across)) return saturate(0.5f - roundedDistance(px, py, rect, radii));
  float x = saturate(std::min(px + 0.5f, rect[0] + rect[2]) - std::max(px - 0.5f, rect[0]));
  float y = saturate(std::min(py + 0.5f, rect[1] + rect[3]) - std::max(py - 0.5f, rect[1]));
  return x * y;
}

// Where one fragment lies: its frame point, its local point and, for a transformed instance,
// the inverse map and the local offsets of one frame pixel (as the pixel shader derives them).
struct Frag {
  float sx = 0, sy = 0, px = 0, py = 0;
  bool affine = false, perspective = false;
  std::array<float, 3> c0{}, c1{}, c2{};
  float dxx = 1, dxy = 0, dyx = 0, dyy = 1;

  void localOf(float x, float y, float* lx, float* ly) const {
    float l0 = c0[0] * x + c1[0] * y + c2[0], l1 = c0[1] * x + c1[1] * y + c2[1];
    float l2 = c0[2] * x + c1[2] * y + c2[2];
    *lx = l0 / l2;
    *ly = l1 / l2;
  }
};

std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The inverse map of an instance's transform rows, up to a factor.
void inverseRows(const Instance& in, Frag* f) {
  std::array<float, 3> r0{in.Transform0[0], in.Transform0[1], in.Transform0[2]};
  std::array<float, 3> r1{in.Transform1[0], in.Transform1[1], in.Transform1[2]};
  std::array<float, 3> r2{in.Transform2[0], in.Transform2[1], 1 - 2 * in.Transform2[2]};
  f->c0 = cross(r1, r2);
  f->c1 = cross(r2, r0);
  f->c2 = cross(r0, r1);
  f->perspective = in.Transform2[0] != 0 || in.Transform2[1] != 0;
  if (!f->perspective) {
    f->dxx = f->c0[0] / f->c2[2];
    f->dxy = f->c0[1] / f->c2[2];
    f->dyx = f->c1[0] / f->c2[2];
    f->dyy = f->c1[1] / f->c2[2];
  }
}

// Coverage of a rectangle with radii: exact for untransformed instances, else by distance far
// from the edge and by 16 samples of the frame pixel near it.
float localCoverage(const Frag& f, const F4& rect, const F4& radii) {
  if (!f.affine) return rectCoverage(f.px, f.py, rect, radii);
  float ax = (f.dxx + f.dyx) * 0.5f, ay = (f.dxy + f.dyy) * 0.5f;
  float bx = (f.dxx - f.dyx) * 0.5f, by = (f.dxy - f.dyy) * 0.5f;
  if (f.perspective) {
    f.localOf(f.sx + 0.5f, f.sy + 0.5f, &ax, &ay);
    f.localOf(f.sx + 0.5f, f.sy - 0.5f, &bx, &by);
    ax -= f.px, ay -= f.py, bx -= f.px, by -= f.py;
  }
  float reach = 2 * std::max(std::fabs(ax) + std::fabs(ay), std::fabs(bx) + std::fabs(by));
  float d = roundedDistance(f.px, f.py, rect, radii);
  if (d < -reach) return 1;
  if (d > reach) return 0;
  float inside = 0;
  for (int k = 0; k < 16; k++) {
    float ox = (float(k % 4) + 0.5f) / 4 - 0.5f, oy = (float(k / 4) + 0.5f) / 4 - 0.5f;
    float qx = f.px + f.dxx * ox + f.dyx * oy, qy = f.py + f.dxy * ox + f.dyy * oy;
    if (f.perspective) f.localOf(f.sx + ox, f.sy + oy, &qx, &qy);
    inside += roundedDistance(qx, qy, rect, radii) <= 0 ? 1 : 0;
  }
  return inside / 16;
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
    // Rows clear of the corners take the half width as it is, so that they match a square box.
    float delta = std::min(hy - r - std::fabs(py - y), 0.0f);
    float w = delta < 0 ? hx - r + std::sqrt(std::max(0.0f, r * r - delta * delta)) : hx;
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
float toLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow(std::fabs((c + 0.055f) / 1.055f), 2.4f); }

float toSRGB(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(std::fabs(c), 1 / 2.4f) - 0.055f;
}

float signedCbrt(float v) { return (v < 0 ? -1.0f : v > 0 ? 1.0f : 0.0f) * std::pow(std::fabs(v), 1.0f / 3.0f); }

std::array<float, 3> oklabOf(float r, float g, float b) {
  float lr = toLinear(r), lg = toLinear(g), lb = toLinear(b);
  float l = signedCbrt(0.4122214708f * lr + 0.5363325363f * lg + 0.0514459929f * lb);
  float m = signedCbrt(0.2119034982f * lr + 0.6806995451f * lg + 0.1073969566f * lb);
  float s = signedCbrt(0.0883024619f * lr + 0.2817188376f * lg + 0.6299787005f * lb);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

std::array<float, 3> srgbOfOklab(const std::array<float, 3>& lab) {
  float l = lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2];
  float m = lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2];
  float s = lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2];
  l = l * l * l, m = m * m * m, s = s * s * s;
  return {toSRGB(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s),
          toSRGB(-1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s),
          toSRGB(-0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s)};
}

// Premultiplied Oklab triples mixed at t, divided by the mixed alpha and brought back to sRGB.
F4 mixOklab(const std::array<float, 3>& a, float aa, const std::array<float, 3>& b, float ab,
            float t) {
  float alpha = aa + (ab - aa) * t;
  if (alpha <= 0) return {};
  std::array<float, 3> lab;
  for (std::size_t k = 0; k < 3; k++) lab[k] = (a[k] * aa + (b[k] * ab - a[k] * aa) * t) / alpha;
  auto rgb = srgbOfOklab(lab);
  return {saturate(rgb[0]) * alpha, saturate(rgb[1]) * alpha, saturate(rgb[2]) * alpha, alpha};
}

F4 stopsAt(const std::vector<float>& stops, const F4& color2, float t, bool oklab) {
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
  if (oklab) {
    F4 la = stopTexel(stops, 2 * (first + b - 1) + 1), lb = stopTexel(stops, 2 * (first + b) + 1);
    return mixOklab({la[1], la[2], la[3]}, stopTexel(stops, 2 * (first + b - 1))[3],
                    {lb[1], lb[2], lb[3]}, stopTexel(stops, 2 * (first + b))[3], f);
  }
  return mixed(premul(stopTexel(stops, 2 * (first + b - 1))),
               premul(stopTexel(stops, 2 * (first + b))), f);
}

// The premultiplied paint at p: plain colour, two-colour linear gradients, stripes, and linear,
// conic and radial gradients of stops, mixed in sRGB or (odd modes) Oklab.
bool paintAt(const Instance& in, float px, float py, const std::vector<float>& stops, F4* out) {
  int mode = int(in.Params[2] + 0.5f);
  if (mode == 0) {
    *out = premul(in.Color);
    return true;
  }
  if (mode < 0 || mode > 9) return false;
  float dx = in.Grad[2] - in.Grad[0], dy = in.Grad[3] - in.Grad[1];
  float tl =
      ((px - in.Grad[0]) * dx + (py - in.Grad[1]) * dy) / std::max(dx * dx + dy * dy, 0.0001f);
  if (mode == 1) {
    *out = mixed(premul(in.Color), premul(in.Color2), saturate(tl));
    return true;
  }
  if (mode == 2) {
    *out = mixOklab(oklabOf(in.Color[0], in.Color[1], in.Color[2]), in.Color[3],
                    oklabOf(in.Color2[0], in.Color2[1], in.Color2[2]), in.Color2[3], saturate(tl));
    return true;
  }
  if (mode == 3) {
    float s = (px - in.Rect[0]) * in.Grad[0] + (py - in.Rect[1]) * in.Grad[1];
    float period = in.Grad[3];
    float phase = s - period * std::floor(s / period);
    float cov = saturate(0.5f - std::min(std::max(-phase, phase - in.Grad[2]), period - phase));
    *out = mixed(premul(in.Color2), premul(in.Color), cov);
    return true;
  }
  float t = tl;
  float qx = px - in.Grad[0], qy = py - in.Grad[1];
  if (mode == 6 || mode == 7) {
    t = (std::atan2(qx, -qy) - in.Grad[2]) / 6.28318530718f;
    t = t - std::floor(t);
  } else if (mode >= 8) {
    t = std::sqrt(qx * qx + qy * qy) / std::max(in.Grad[2], 0.0001f);
  }
  *out = stopsAt(stops, in.Color2, t, (mode & 1) == 1);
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

// A smoothly sampled, tinted colour image (no video planes, grayscale or pixelation).
// Where an image is sampled along one axis for texture coordinate t (texture rectangle from a to
// b, size texels, dtex the coordinate's screen-space width): pixelated (nearest texels where the
// image shows at whole multiples of its size, texel edges blended only across the pixel they
// cross) when asked, then clamped into the rectangle inset by half a texel.
float imageAt(float t, float a, float b, float dtex, std::int64_t texels, bool pixelated) {
  float size = float(texels);
  if (pixelated) {
    float p = t * size - 0.5f;
    float fl = std::floor(p);
    float fr = saturate((p - fl - 0.5f) / std::clamp(dtex * size, 1e-5f, 1.0f) + 0.5f);
    t = (fl + fr + 0.5f) / size;
  }
  return std::clamp(t, std::min(a, b) + 0.5f / size, std::max(a, b) - 0.5f / size);
}

bool validImage(const scene::Image* img) {
  return img && img->W > 0 && img->H > 0 && img->Pix.size() >= std::size_t(img->W * img->H * 4);
}

// Video frames: luma and chroma (Cb, Cr) to RGB by the frame's matrix code m (full range above
// 2.5), as the pixel shader converts them.
std::array<float, 3> ycbcr(float y, float cb, float cr, float m) {
  bool full = m > 2.5f;
  float s = full ? m - 3 : m;
  float kr = s < 0.5f ? 0.299f : s < 1.5f ? 0.2126f : 0.2627f;
  float kb = s < 0.5f ? 0.114f : s < 1.5f ? 0.0722f : 0.0593f;
  cb -= 128.0f / 255.0f;
  cr -= 128.0f / 255.0f;
  if (!full) {
    y = (y - 16.0f / 255.0f) * 255.0f / 219.0f;
    cb *= 255.0f / 224.0f;
    cr *= 255.0f / 224.0f;
  }
  float r = y + 2 * (1 - kr) * cr;
  float b = y + 2 * (1 - kb) * cb;
  float g = (y - kr * r - kb * b) / (1 - kr - kb);
  return {saturate(r), saturate(g), saturate(b)};
}

// An image (colour, grayscale or a video frame's luma with its chroma texture; smooth or
// pixelated).
bool imagePixel(const Instance& in, const scene::Image* img, const scene::Image* chroma,
                const Frag& f, F4* out) {
  bool video = in.Params[1] > 1.5f;
  if (!validImage(img) || (video && !validImage(chroma)) ||
      (in.Params[2] > 0.5f && f.perspective)) {
    return false;
  }
  float u = in.UV[0] + (f.px - in.Rect[0]) / in.Rect[2] * (in.UV[2] - in.UV[0]);
  float v = in.UV[1] + (f.py - in.Rect[1]) / in.Rect[3] * (in.UV[3] - in.UV[1]);
  // fwidth of the texture coordinate: the local point moves by (dxx, dxy) per frame pixel along
  // x and by (dyx, dyy) along y.
  float du = std::fabs((in.UV[2] - in.UV[0]) / in.Rect[2]) * (std::fabs(f.dxx) + std::fabs(f.dyx));
  float dv = std::fabs((in.UV[3] - in.UV[1]) / in.Rect[3]) * (std::fabs(f.dxy) + std::fabs(f.dyy));
  bool pixel = in.Params[2] > 0.5f;
  F4 c;
  bool gray = in.Params[1] > 0.5f;
  if (video) {
    float code = in.Params[1] - 2;
    gray = code > 7.5f;
    if (gray) code -= 8;
    // Chroma texels cover two luma texels: coordinate, rectangle and dtex scale alike.
    float sx = float(img->W) / (2 * float(chroma->W)), sy = float(img->H) / (2 * float(chroma->H));
    F4 rect{in.UV[0] * sx, in.UV[1] * sy, in.UV[2] * sx, in.UV[3] * sy};
    F4 cbcr = bilinear(*chroma, imageAt(u * sx, rect[0], rect[2], du * sx, chroma->W, pixel),
                       imageAt(v * sy, rect[1], rect[3], dv * sy, chroma->H, pixel));
    float y = bilinear(*img, imageAt(u, in.UV[0], in.UV[2], du, img->W, pixel),
                       imageAt(v, in.UV[1], in.UV[3], dv, img->H, pixel))[0];
    auto rgb = ycbcr(y, cbcr[0], cbcr[1], code);
    c = {rgb[0], rgb[1], rgb[2], 1};
  } else {
    c = bilinear(*img, imageAt(u, in.UV[0], in.UV[2], du, img->W, pixel),
                 imageAt(v, in.UV[1], in.UV[3], dv, img->H, pixel));
  }
  if (gray) {
    float l = c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f;
    c = {l, l, l, c[3]};
  }
  const F4& t = in.Color;
  F4 tint{t[0] * t[3], t[1] * t[3], t[2] * t[3], t[3]};
  float cov = localCoverage(f, in.Rect, in.Radii);
  for (std::size_t k = 0; k < 4; k++) (*out)[k] = c[k] * tint[k] * cov;
  return true;
}

// The mask atlas's coverage at the texture coordinate of f. Untransformed glyph cells sit on
// whole pixels, so texel centres are hit exactly; transformed ones sample bilinearly inside the
// cell inset by half a texel.
// The glyph atlases held in memory: mask (one byte per texel) and colour (four).
struct Atlases {
  const scene::Atlas* mask = nullptr;
  const scene::Atlas* color = nullptr;
};

F4 atlasAt(const Instance& in, const scene::Atlas& atlas, const Frag& f) {
  float u = in.UV[0] + (f.px - in.Rect[0]) / in.Rect[2] * (in.UV[2] - in.UV[0]);
  float v = in.UV[1] + (f.py - in.Rect[1]) / in.Rect[3] * (in.UV[3] - in.UV[1]);
  float w = float(atlas.W()), h = float(atlas.H());
  auto bpp = std::size_t(atlas.BPP());
  auto texel = [&](float x, float y) {
    auto tx = std::clamp<std::int64_t>(std::int64_t(std::floor(x)), 0, atlas.W() - 1);
    auto ty = std::clamp<std::int64_t>(std::int64_t(std::floor(y)), 0, atlas.H() - 1);
    const std::uint8_t* p = &atlas.Pix()[std::size_t(ty * atlas.W() + tx) * bpp];
    F4 t{};
    for (std::size_t k = 0; k < bpp && k < 4; k++) t[k] = float(p[k]) / 255;
    return t;
  };
  if (!f.affine) return texel(u * w, v * h);
  u = std::clamp(u, std::min(in.UV[0], in.UV[2]) + 0.5f / w,
                 std::max(in.UV[0], in.UV[2]) - 0.5f / w);
  v = std::clamp(v, std::min(in.UV[1], in.UV[3]) + 0.5f / h,
                 std::max(in.UV[1], in.UV[3]) - 0.5f / h);
  float tx = u * w - 0.5f, ty = v * h - 0.5f;
  float fx = std::floor(tx), fy = std::floor(ty);
  float ax = tx - fx, ay = ty - fy;
  F4 top = mixed(texel(fx, fy), texel(fx + 1, fy), ax);
  F4 bottom = mixed(texel(fx, fy + 1), texel(fx + 1, fy + 1), ax);
  return mixed(top, bottom, ay);
}

// Text coverage of glyph coverage a for the straight colour st: contrast and boost from the
// instance, gamma ratios in its radii; f is the colour value the gamma correction uses.
float textCoverage(const Instance& in, float a, const F4& st, float f) {
  float k =
      in.Inner[0] * saturate(3 - 4 * (st[0] * 0.30f + st[1] * 0.59f + st[2] * 0.11f)) + in.Inner[1];
  a = a * (k + 1) / (a * k + 1);
  const F4& g = in.Radii;
  return saturate(a + a * (1 - a) * ((g[0] * f + g[1]) * a + (g[2] * f + g[3])));
}

F4 straightOf(const F4& c) {
  F4 st = c;
  if (c[3] > 0) {
    for (std::size_t k = 0; k < 3; k++) st[k] = c[k] / c[3];
  }
  return st;
}

// Whether an untransformed glyph cell leaves out the fragment (cells sit on whole pixels).
bool outsideCell(const Instance& in, const Frag& f) {
  return !f.affine && (f.px < in.Rect[0] || f.py < in.Rect[1] || f.px > in.Rect[0] + in.Rect[2] ||
                       f.py > in.Rect[1] + in.Rect[3]);
}

// A mask glyph: contrast and gamma corrected for the paint's colour, times the cell's edge
// coverage when transformed.
bool maskGlyphPixel(const Instance& in, const scene::Atlas* atlas, const Frag& f,
                    const std::vector<float>& stops, F4* out) {
  if (!atlas || atlas->BPP() != 1 || atlas->W() <= 0 || atlas->H() <= 0) return false;
  if (outsideCell(in, f)) return false;
  float a = atlasAt(in, *atlas, f)[0];
  F4 c;
  if (!paintAt(in, f.px, f.py, stops, &c)) return false;
  F4 st = straightOf(c);
  float cov = textCoverage(in, a, st, st[0] * 0.25f + st[1] * 0.5f + st[2] * 0.25f);
  if (f.affine) cov *= localCoverage(f, in.Rect, F4{});
  for (std::size_t j = 0; j < 4; j++) (*out)[j] = c[j] * cov;
  return true;
}

// A colour glyph: the colour atlas's premultiplied sample times the colour's alpha and the
// cell's edge coverage when transformed.
bool colorGlyphPixel(const Instance& in, const scene::Atlas* atlas, const Frag& f, F4* out) {
  if (!atlas || atlas->BPP() != 4 || atlas->W() <= 0 || atlas->H() <= 0) return false;
  if (outsideCell(in, f)) return false;
  F4 c = atlasAt(in, *atlas, f);
  float k = in.Color[3] * (f.affine ? localCoverage(f, in.Rect, F4{}) : 1);
  for (std::size_t j = 0; j < 4; j++) (*out)[j] = c[j] * k;
  return true;
}

bool shadowPixel(const Instance& in, const Frag& f, F4* out) {
  float sigma = in.Params[2];
  if (in.Params[1] > 0.5f) {
    // Inset: the box less the blurred (or sharp) hole.
    float hole = 0;
    if (in.UV[2] > 0 && in.UV[3] > 0) {
      hole = sigma > 0 ? blurredBox(f.px, f.py, in.UV, largest(in.Inner), sigma)
                       : localCoverage(f, in.UV, in.Inner);
    }
    F4 c = premul(in.Color);
    float k = localCoverage(f, in.Rect, in.Radii) * (1 - hole);
    for (float& v : c) v *= k;
    *out = c;
    return true;
  }
  float s = sigma > 0 ? blurredBox(f.px, f.py, in.Rect, largest(in.Radii), sigma)
                      : localCoverage(f, in.Rect, in.Radii);
  if (in.UV[2] > 0 && in.UV[3] > 0) s *= 1 - localCoverage(f, in.UV, in.Inner);
  F4 c = premul(in.Color);
  for (float& v : c) v *= s;
  *out = c;
  return true;
}

// Coverage of a dashed border at p: the side nearest p in its own border widths, cut into
// 2n - 1 equal segments that start and end with a dash.
float dashCoverage(float px, float py, const F4& rect, const F4& w) {
  float lx = px - rect[0], ly = py - rect[1];
  F4 far{ly, rect[2] - lx, rect[3] - ly, lx};
  int side = 0;
  float best = far[0] / (w[0] > 0 ? w[0] : 1e9f);
  for (int k = 1; k < 4; k++) {
    float rel = far[std::size_t(k)] / (w[std::size_t(k)] > 0 ? w[std::size_t(k)] : 1e9f);
    if (rel < best) side = k, best = rel;
  }
  float along = side == 0 ? lx : side == 1 ? ly : side == 2 ? rect[2] - lx : rect[3] - ly;
  float len = side % 2 == 0 ? rect[2] : rect[3];
  float b = w[std::size_t(side)];
  float n = std::max(1.0f, std::floor((len / (3 * b) + 1) / 2 + 0.5f));
  if (n * 6 * b <= len) n += 1;
  if ((n - 1) * 6 * b > len) n -= 1;
  float seg = len / (2 * n - 1);
  float k = std::floor(along / seg);
  float into = along - k * seg;
  float d = std::min(into, seg - into);
  bool dash = std::fmod(k, 2.0f) < 0.5f;
  return saturate(0.5f - (dash ? -d : d));
}

F4 fillBody(const Instance& in, const Frag& f, const F4& paint) {
  float outer = localCoverage(f, in.Rect, in.Radii);
  bool borderPaint = in.Params[1] > 1.5f;
  F4 body = borderPaint ? premul(in.Color) : paint;
  F4 res{};
  for (std::size_t k = 0; k < 4; k++) res[k] = body[k] * outer;
  const F4& w = in.UV;
  if (w[0] > 0 || w[1] > 0 || w[2] > 0 || w[3] > 0) {
    F4 ir{in.Rect[0] + w[3], in.Rect[1] + w[0], in.Rect[2] - w[3] - w[1], in.Rect[3] - w[0] - w[2]};
    float inner = ir[2] > 0 && ir[3] > 0 ? localCoverage(f, ir, in.Inner) : 0;
    float bc = saturate(outer - inner);
    if (in.Params[1] - (borderPaint ? 2 : 0) > 0.5f) bc *= dashCoverage(f.px, f.py, in.Rect, w);
    F4 border = premul(in.Border);
    if (borderPaint) {
      for (std::size_t k = 0; k < 4; k++) border[k] *= paint[k];
    }
    for (std::size_t k = 0; k < 4; k++) res[k] = border[k] * bc + res[k] * (1 - border[3] * bc);
  }
  return res;
}

// The clip mask's alpha at frame point (x, y), the mask placed at area (x, y, width, height).
float maskAlpha(const scene::Image* mask, const F4& area, float x, float y) {
  if (!mask || mask->W <= 0 || mask->H <= 0 ||
      mask->Pix.size() < std::size_t(mask->W * mask->H * 4)) {
    return 0;
  }
  return bilinear(*mask, (x - area[0]) / area[2], (y - area[1]) / area[3])[3];
}

float clipCoverage(const Instance& in, const Frag& f, const scene::Image* mask) {
  float mode = in.Transform1[3];
  if (mode < 0.5f) return rectCoverage(f.sx, f.sy, in.Clip, in.ClipRadii);
  if (mode > 1.5f && mode < 2.5f) {
    return localCoverage(f, in.Clip, F4{}) * maskAlpha(mask, in.ClipRadii, f.sx, f.sy);
  }
  if (mode < 2.5f) return maskAlpha(mask, in.Clip, f.sx, f.sy);
  return 1;
}

bool clipped(const Instance& in, const Frag& f, const scene::Image* mask, F4* res) {
  float clip = clipCoverage(in, f, mask);
  for (float& v : *res) v *= clip * in.Params[3];
  return true;
}

// A subpixel glyph, with its second output for dual-source blending: untransformed, each
// channel's own coverage weights the straight colour; transformed, grayscale coverage of the
// channels' mean.
bool subpixelGlyphPixel(const Instance& in, const scene::Atlas* atlas, const Frag& f,
                        const std::vector<float>& stops, const scene::Image* clipMask, F4* out,
                        F4* second) {
  if (!atlas || atlas->BPP() != 4 || atlas->W() <= 0 || atlas->H() <= 0) return false;
  if (outsideCell(in, f)) return false;
  F4 sample = atlasAt(in, *atlas, f);
  F4 c;
  if (!paintAt(in, f.px, f.py, stops, &c)) return false;
  F4 st = c[3] > 0 ? straightOf(c) : F4{};
  float clip = clipCoverage(in, f, clipMask) * in.Params[3];
  if (f.affine) {
    float mean = (sample[0] + sample[1] + sample[2]) / 3;
    float a = textCoverage(in, mean, st, st[0] * 0.25f + st[1] * 0.5f + st[2] * 0.25f);
    float k = a * localCoverage(f, in.Rect, F4{}) * clip;
    for (std::size_t j = 0; j < 4; j++) (*out)[j] = c[j] * k;
    *second = {(*out)[3], (*out)[3], (*out)[3], (*out)[3]};
    return true;
  }
  F4 w{};
  for (std::size_t j = 0; j < 3; j++) w[j] = textCoverage(in, sample[j], st, st[j]) * c[3] * clip;
  w[3] = (w[0] + w[1] + w[2]) / 3;
  *out = {st[0] * w[0], st[1] * w[1], st[2] * w[2], w[3]};
  *second = w;
  return true;
}

// The fragment's colour and its second output (the per-channel source alpha the blend states
// read): the colour's alpha in all four channels except for untransformed subpixel glyphs.
bool shade(const Instance& in, const Frag& f, const std::vector<float>& stops,
           const scene::Image* img, const scene::Image* chroma, const Atlases& atlases,
           const scene::Image* clipMask, F4* out, F4* second) {
  if (in.Params[0] == 5) {
    return subpixelGlyphPixel(in, atlases.color, f, stops, clipMask, out, second);
  }
  if (in.Params[0] == 2) {
    if (!maskGlyphPixel(in, atlases.mask, f, stops, out)) return false;
  } else if (in.Params[0] == 3) {
    if (!colorGlyphPixel(in, atlases.color, f, out)) return false;
  } else if (in.Params[0] == 4) {
    if (!imagePixel(in, img, chroma, f, out)) return false;
  } else if (in.Params[0] == 1) {
    if (!shadowPixel(in, f, out)) return false;
  } else if (in.Params[0] != 0) {
    return false;
  } else {
    F4 paint;
    if (!paintAt(in, f.px, f.py, stops, &paint)) return false;
    *out = fillBody(in, f, paint);
  }
  clipped(in, f, clipMask, out);
  *second = {(*out)[3], (*out)[3], (*out)[3], (*out)[3]};
  return true;
}

// A plain effect instance: the effect's software twin stands in for its shader program, over the
// instance's coverage, clip and opacity.
bool effectPixel(const Instance& in, scene::EffectPixels& px, const scene::BackdropImage* bd,
                 const Frag& f, const scene::Image* clipMask, F4* out) {
  if (in.Params[1] > 0.5f) return false;  // glyphs filled by an effect are not replayed
  auto c = px.Color(f.px, f.py, bd);
  float cov = localCoverage(f, in.Rect, in.Radii);
  for (std::size_t k = 0; k < 4; k++) (*out)[k] = c[k] * cov;
  return clipped(in, f, clipMask, out);
}

std::uint8_t unorm(float v) { return std::uint8_t(saturate(v) * 255.0f + 0.5f); }

// How far the vertex stage grows an instance's rectangle before any transform.
float growth(const Instance& in) {
  if (in.Params[0] < 0.5f || in.Params[0] > 5.5f) return 1;
  if (in.Params[0] < 1.5f) return 3 * in.Params[2] + 1;
  return 0;
}

// The quad of a transformed instance as the vertex stage places it: every corner grows by how
// far a frame pixel reaches in local units there. Corners in the order of the strip's outline.
std::array<std::array<float, 2>, 4> quadOf(const Instance& in) {
  const F4 &t0 = in.Transform0, &t1 = in.Transform1, &t2 = in.Transform2;
  float g = growth(in);
  std::array<std::array<float, 2>, 4> out{};
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; k++) {
    float rx = in.Rect[0] - g, ry = in.Rect[1] - g, rw = in.Rect[2] + 2 * g,
          rh = in.Rect[3] + 2 * g;
    float px = rx + corners[k][0] * rw, py = ry + corners[k][1] * rh;
    float hx = t0[0] * px + t0[1] * py + t0[2], hy = t1[0] * px + t1[1] * py + t1[2];
    float hw = t2[0] * px + t2[1] * py + 1 - 2 * t2[2];
    if (hw > 0) {
      float sx = hx / hw, sy = hy / hw;
      float a = (t0[0] - sx * t2[0]) / hw, c = (t0[1] - sx * t2[1]) / hw;
      float b = (t1[0] - sy * t2[0]) / hw, d = (t1[1] - sy * t2[1]) / hw;
      float det = std::max(std::fabs(a * d - b * c), 1e-20f);
      float ex = (std::fabs(d) + std::fabs(c)) / det, ey = (std::fabs(b) + std::fabs(a)) / det;
      rx -= ex, ry -= ey, rw += 2 * ex, rh += 2 * ey;
      px = rx + corners[k][0] * rw, py = ry + corners[k][1] * rh;
    }
    out[std::size_t(k)] = {px, py};
  }
  return out;
}

// Whether a local point lies inside the convex quad (edges included).
bool insideQuad(const std::array<std::array<float, 2>, 4>& q, float x, float y) {
  int pos = 0, neg = 0;
  for (std::size_t k = 0; k < 4; k++) {
    const auto &a = q[k], &b = q[(k + 1) % 4];
    float c = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    pos += c > 0;
    neg += c < 0;
  }
  return pos == 0 || neg == 0;
}

// Dual-source blending: the colour plus the destination times one minus the second output.
void blendOver(std::uint8_t* d, const F4& c, const F4& second) {
  for (std::size_t ch = 0; ch < 4; ch++) {
    float dv = float(d[ch]) / 255.0f;
    d[ch] = unorm(c[ch] + dv * (1 - second[ch]));
  }
}

// Starts the effect's software twin on an instance: the operation's parameters as the instance
// carries them (or the batch's own operation when it has one), radii as absolute values, and the
// backdrop mapped through the instance's transform.
void beginEffect(const Batch& batch, const Instance& in, scene::EffectPixels& fx,
                 scene::BackdropImage* backdrop) {
  scene::EffectOp e;
  if (batch.Shader) {
    e = *batch.Shader;
  } else {
    e.Effect = std::shared_ptr<const scene::Effect>(std::shared_ptr<void>(), batch.Effect);
    e.Uniforms = batch.Uniforms;
  }
  e.Params = {in.Inner, in.Color, in.Color2, in.Border, in.Grad};
  F4 radii;
  for (std::size_t k = 0; k < 4; k++) radii[k] = std::fabs(in.Radii[k]);
  fx.Begin(e, scene::Rect{in.Rect[0], in.Rect[1], in.Rect[2], in.Rect[3]}, radii);
  backdrop->Transform = {};
  if (in.Transform0[3] > 0.5f) {
    backdrop->Transform =
        scene::Projective(in.Transform0[0], in.Transform1[0], in.Transform0[1], in.Transform1[1],
                          in.Transform0[2], in.Transform1[2], in.Transform2[0], in.Transform2[1]);
  }
}

}  // namespace

std::vector<std::uint8_t> Replay(const Builder& b, std::int64_t width, std::int64_t height,
                                 const TextureFn& textures, const scene::Atlas* maskAtlas,
                                 const scene::Atlas* colorAtlas) {
  const Atlases atlases{maskAtlas, colorAtlas};
  std::vector<std::uint8_t> pix(std::size_t(width * height * 4), 0);
  const Scissor frame{0, 0, std::int32_t(width), std::int32_t(height)};
  for (const Batch& batch : b.Batches) {
    Scissor s = Intersect(batch.Scissor, frame);
    if (s.Empty()) continue;
    const scene::Image* img = batch.Image != 0 && textures ? textures(batch.Image) : nullptr;
    const scene::Image* chroma =
        batch.Chroma != 0 && textures ? textures(batch.Chroma) : nullptr;
    const scene::Image* clipMask =
        batch.ClipMask != 0 && textures ? textures(batch.ClipMask) : nullptr;
    std::shared_ptr<scene::EffectPixels> fx;
    scene::BackdropImage backdrop;
    if (batch.Effect) {
      if (!batch.Effect->Pixels || !(fx = batch.Effect->Pixels())) continue;
      if (batch.Backdrop > 0 && std::size_t(batch.Backdrop) <= b.Backdrops.size()) {
        backdrop = ReadBackdrop(pix, width, height, b.Backdrops[std::size_t(batch.Backdrop - 1)]);
      }
    }
    for (std::int32_t k = 0; k < batch.Count; k++) {
      const Instance& in = b.Instances[std::size_t(batch.Start + k)];
      Frag f;
      f.affine = in.Transform0[3] > 0.5f;
      if (fx) beginEffect(batch, in, *fx, &backdrop);
      std::array<std::array<float, 2>, 4> quad{};
      Scissor area = s;
      if (f.affine) {
        // Pixels whose centre maps, in front of the viewer, into the placed quad.
        inverseRows(in, &f);
        quad = quadOf(in);
      } else {
        float g = growth(in);
        area = Intersect(s, ScissorOf(in.Rect[0] - g, in.Rect[1] - g, in.Rect[0] + in.Rect[2] + g,
                                      in.Rect[1] + in.Rect[3] + g));
      }
      for (std::int32_t y = area.Top; y < area.Bottom; y++) {
        for (std::int32_t x = area.Left; x < area.Right; x++) {
          f.sx = float(x) + 0.5f, f.sy = float(y) + 0.5f;
          f.px = f.sx, f.py = f.sy;
          if (f.affine) {
            f.localOf(f.sx, f.sy, &f.px, &f.py);
            float w = in.Transform2[0] * f.px + in.Transform2[1] * f.py + 1 - 2 * in.Transform2[2];
            if (!(w > 0) || !insideQuad(quad, f.px, f.py)) continue;
          }
          F4 c, second;
          if (fx) {
            if (!effectPixel(in, *fx, batch.Backdrop > 0 ? &backdrop : nullptr, f, clipMask, &c)) {
              continue;
            }
            second = {c[3], c[3], c[3], c[3]};
          } else if (!shade(in, f, b.Stops, img, chroma, atlases, clipMask, &c, &second)) {
            continue;
          }
          std::uint8_t* d = &pix[std::size_t((std::int64_t(y) * width + x) * 4)];
          if (batch.Hole) {
            // Hole blending keeps the destination times one minus the second output.
            for (std::size_t ch = 0; ch < 4; ch++) {
              d[ch] = unorm(float(d[ch]) / 255 * (1 - second[ch]));
            }
          } else {
            blendOver(d, c, second);
          }
        }
      }
    }
  }
  return pix;
}

}  // namespace vantu::gpu::replay
