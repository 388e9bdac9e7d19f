// Operations and glyphs drawn through a transform: every device pixel of the transformed bounds is
// mapped back into the operation's own space, where the shape's distance gives the coverage,
// refined by 4 x 4 samples near the edge. Also the hit test of rounded rectangles.
#include <algorithm>
#include <cmath>
#include <optional>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/scene/text.h"

namespace vantu::raster {
namespace {

// Signed distance to the shape's boundary, negative inside.
float shapeDist(const Shape& s, float x, float y) {
  if (s.continuous) {
    bool in;
    float d;
    ContDist(s, x, y, &in, &d);
    return d;
  }
  return scene::SDRoundRect(s.r, x, y, s.radii);
}

// Whether the pixel centre p of a projective transform lies behind the viewer.
bool behind(const scene::Affine& t, float px, float py) {
  return t.Perspective() && t.W(px, py) <= 0;
}

// How far a device pixel reaches in the shape's space around (x, y): the half diagonals' larger
// extent. For an affine inverse it is the same at every point.
float footprint(const scene::Affine& inv, float x, float y) {
  float ax, ay, bx, by;
  inv.VectorAt(x, y, 0.5f, 0.5f, &ax, &ay);
  inv.VectorAt(x, y, 0.5f, -0.5f, &bx, &by);
  return std::max(std::fabs(ax) + std::fabs(ay), std::fabs(bx) + std::fabs(by));
}

// The coverage of the pixel centred at (x, y) whose centre maps to (px, py), with footprint m.
float coverageAt(const Shape& s, const scene::Affine& inv, float x, float y, float px, float py,
                 float m) {
  const float d = shapeDist(s, px, py);
  if (d < -2 * m) return 1;
  if (d > 2 * m) return 0;
  int count = 0;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      float qx, qy;
      inv.Point(x + (float(j) + 0.5f) * 0.25f - 0.5f, y + (float(i) + 0.5f) * 0.25f - 0.5f, &qx,
                &qy);
      count += shapeDist(s, qx, qy) <= 0;
    }
  }
  return float(count) * 0.0625f;
}

// TransformedCoverage for many pixels of one transform: the footprint of an affine inverse is
// computed once, and the caller's mapped centre is reused.
struct CoverageUnder {
  const scene::Affine& t;
  const scene::Affine& inv;
  bool affine;
  float m = 0;

  CoverageUnder(const scene::Affine& t_, const scene::Affine& inv_)
      : t(t_), inv(inv_), affine(!inv_.Perspective()) {
    if (affine) m = footprint(inv, 0, 0);
  }
  // The coverage of s at the pixel centred at (x, y), whose centre maps to (px, py).
  float at(const Shape& s, float x, float y, float px, float py) const {
    if (!inv.Set) return Coverage(s, x, y);
    if (t.Perspective() && t.W(px, py) <= 0) return 0;
    return coverageAt(s, inv, x, y, px, py, affine ? m : footprint(inv, x, y));
  }
};

}  // namespace

// Coverage of the pixel centred at (x, y) by a shape drawn through t (whose inverse is inv).
float TransformedCoverage(const Shape& s, const scene::Affine& t, float x, float y,
                          const scene::Affine& inv) {
  if (!inv.Set) return Coverage(s, x, y);
  float px, py;
  inv.Point(x, y, &px, &py);
  if (t.Perspective() && t.W(px, py) <= 0) return 0;
  return coverageAt(s, inv, x, y, px, py, footprint(inv, x, y));
}

bool Contains(const scene::Rect& r, const std::array<float, 4>& radii, bool continuous, float x,
              float y) {
  if (!r.Contains(x, y)) return false;
  const std::array<float, 4> corners = scene::Corners(r, radii, continuous);
  if (continuous) return shapeDist(NewShape(r, corners), x, y) <= 0;
  return scene::SDRoundRect(r, x, y, corners) <= 0;
}

float TransformedShadowAt(const scene::Op& op, const Shape& S, float x, float y) {
  const float sigma = op.Blur / 2;
  const float hw = op.Rect.W / 2, hh = op.Rect.H / 2;
  const float dx = x - op.Rect.X - hw, dy = y - op.Rect.Y - hh;
  float rho = 0;
  for (float v : S.radii) rho = std::max(rho, v);
  ContCorner K;
  if (S.continuous) K = NewContCorner(rho, rho, rho, op.Rect.W, op.Rect.H);
  auto clamp = [](float v, float a, float b) { return std::min(std::max(v, a), b); };
  const float lo = clamp(-3 * sigma, dy - hh, dy + hh), hi = clamp(3 * sigma, dy - hh, dy + hh);
  const float step = (hi - lo) / 4;
  float sum = 0;
  for (int k = 0; k < 4; k++) {
    const float t = lo + (float(k) + 0.5f) * step;
    const float yy = std::fabs(dy - t);
    float h;
    if (S.continuous) {
      float est, inside;
      K.inset(hh - yy, &est, &inside);
      h = hw - est;
    } else {
      const float e = std::min(hh - rho - yy, 0.0f);
      h = hw - rho + std::sqrt(std::max(0.0f, rho * rho - e * e));
    }
    sum += Gaussian(t, sigma) * step * 0.5f *
           (Erf((dx + h) * 0.70710677f / sigma) - Erf((dx - h) * 0.70710677f / sigma));
  }
  return sum;
}

Color4 AtlasSample(const scene::Atlas& a, float u, float v, float uw, float vh, float x, float y) {
  Color4 out{0, 0, 0, 0};
  const std::int64_t bpp = std::min<std::int64_t>(a.BPP(), 4);
  const std::int64_t W = a.W(), H = a.H();
  if (bpp <= 0 || W <= 0 || H <= 0 || !(uw >= 1) || !(vh >= 1)) return out;
  x -= 0.5f, y -= 0.5f;
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const float fx = x - fx0, fy = y - fy0;
  // Far-off taps are clamped anyway; bounding them first keeps x0 + 1 from overflowing.
  const std::int64_t x0 = base::SaturatedInt<std::int64_t>(std::clamp(fx0, -1e9f, 1e9f));
  const std::int64_t y0 = base::SaturatedInt<std::int64_t>(std::clamp(fy0, -1e9f, 1e9f));
  const std::int64_t cu = std::int64_t(u), cv = std::int64_t(v);
  // The cell, and the atlas itself, bound every tap.
  const std::int64_t c0 = std::max<std::int64_t>(cu, 0),
                     c1 = std::min<std::int64_t>(cu + std::int64_t(uw) - 1, W - 1);
  const std::int64_t r0 = std::max<std::int64_t>(cv, 0),
                     r1 = std::min<std::int64_t>(cv + std::int64_t(vh) - 1, H - 1);
  if (c0 > c1 || r0 > r1) return out;
  const std::uint8_t* pix = a.Pix().data();
  for (int dy = 0; dy < 2; dy++) {
    const std::int64_t row = std::clamp(y0 + dy, r0, r1);
    for (int dx = 0; dx < 2; dx++) {
      const std::int64_t col = std::clamp(x0 + dx, c0, c1);
      const float w = (dy == 1 ? fy : 1 - fy) * (dx == 1 ? fx : 1 - fx);
      const std::uint8_t* p = pix + (row * W + col) * a.BPP();
      for (std::int64_t k = 0; k < bpp; k++) out[std::size_t(k)] += float(p[k]) / 255 * w;
    }
  }
  return out;
}

void Worker::transformed(const scene::Op& op, scene::EffectPixels* px,
                         const scene::BackdropImage* bd) {
  const scene::Affine& T = op.Transform;
  scene::Affine I;
  if (!T.Inverse(&I)) return;
  const bool inset = op.Kind == scene::KindShadow && op.Inset;
  if (!inset && op.Rect.Empty()) return;
  if (inset && op.Cast.Empty()) return;
  if (op.Kind == scene::KindImage) {
    const scene::Image* img = op.Image;
    if (!img || img->W <= 0 || img->H <= 0 || op.Src.W == 0 || op.Src.H == 0) return;
    const bool video = img->Surface && img->Surface->Format == scene::SurfaceFormat::NV12 &&
                       !img->Surface->Planes[1].Pix.empty();
    // Restored on the drawing thread before the bands started.
    if (img->Pix.empty() && !video) return;
  }
  const Shape S = NewShape(op.Rect, scene::Corners(op.Rect, op.Radii, op.Continuous));
  std::array<float, 4> widths{};
  if (op.BorderColor.A != 0) widths = op.Border;
  const bool border = scene::HasBorder(widths);
  Shape N = S;
  bool innerEmpty = false;
  if (border) {
    scene::Rect ir;
    std::array<float, 4> iradii;
    std::array<float, 4> signedRadii = S.radii;
    if (S.continuous) {
      for (float& v : signedRadii) v = -v;
    }
    scene::InnerRadii(op.Rect, signedRadii, widths, &ir, &iradii);
    N = NewShape(ir, iradii);
    innerEmpty = !(ir.W > 0 && ir.H > 0);
  }
  const float opacity = OpacityOf(op);
  Painter F, Bp;
  bool hasBp = false;
  BorderPainter(op, s_->Stops, opacity, &F, &Bp, &hasBp);
  const Color4 bc = Premul(op.BorderColor, opacity);
  const Color4 colour = Premul(op.Color, opacity);
  const bool visible = F.visible();
  scene::Rect ext = op.Rect;
  if (inset) {
    ext = op.Cast;
  } else if (op.Kind == scene::KindShadow) {
    const float g = 1.5f * op.Blur + 1;
    ext = {ext.X - g, ext.Y - g, ext.W + 2 * g, ext.H + 2 * g};
  }
  const Shape K = NewShape(op.Cast, scene::Corners(op.Cast, op.CastRadii, op.Continuous));
  const bool hasCast = op.Cast.W > 0 && op.Cast.H > 0;
  const float sx = op.Src.W / op.Rect.W, sy = op.Src.H / op.Rect.H;
  std::optional<OpSampler> sampler;
  if (op.Kind == scene::KindImage) sampler.emplace(op);
  const CoverageUnder cover(T, I);
  std::int64_t cx0, cy0, cx1, cy1;
  pixelBounds(T.Bounds(ext.X, ext.Y, ext.W, ext.H), &cx0, &cy0, &cx1, &cy1);
  for (std::int64_t i = cy0; i < cy1; i++) {
    const float dy = float(i) + 0.5f;
    for (std::int64_t j = cx0; j < cx1; j++) {
      const float c = clipCoverage(j, i);
      if (!(c > 0)) continue;
      const float dx = float(j) + 0.5f;
      float p0, p1;
      I.Point(dx, dy, &p0, &p1);
      if (behind(T, p0, p1)) continue;
      std::uint8_t* d = pixel(j, i);
      if (inset) {
        float k = cover.at(K, dx, dy, p0, p1);
        if (op.Rect.W > 0 && op.Rect.H > 0) {
          const float s = op.Blur < 1 ? cover.at(S, dx, dy, p0, p1)
                                      : TransformedShadowAt(op, S, p0, p1);
          k *= 1 - s;
        }
        Blend(d, k * c, colour);
        continue;
      }
      if (op.Kind == scene::KindShadow) {
        float s = op.Blur < 1 ? cover.at(S, dx, dy, p0, p1)
                              : TransformedShadowAt(op, S, p0, p1);
        if (hasCast) s *= 1 - cover.at(K, dx, dy, p0, p1);
        Blend(d, s * c, colour);
        continue;
      }
      const float P = cover.at(S, dx, dy, p0, p1);
      if (!(P > 0)) continue;
      switch (op.Kind) {
        case scene::KindFill: {
          const Color4 fc = visible ? F.at(p0, p1) : Color4{0, 0, 0, 0};
          if (!border) {
            Blend(d, P * c, fc);
            break;
          }
          const float inner = innerEmpty ? 0.0f : cover.at(N, dx, dy, p0, p1);
          float b = std::max(P - inner, 0.0f);
          if (b > 0 && op.Dashed) b *= Dash(op.Rect, p0, p1, widths);
          const Color4 D = BorderAt(hasBp ? &Bp : nullptr, op.BorderColor, p0, p1, bc);
          BlendFilled(d, P, b, c, fc, D);
          break;
        }
        case scene::KindImage: {
          float ux, uy, vx, vy;
          I.VectorAt(dx, dy, 1, 0, &ux, &uy);
          I.VectorAt(dx, dy, 0, 1, &vx, &vy);
          const Color4 col = sampler->at((p0 - op.Rect.X) * sx + op.Src.X,
                                         (p1 - op.Rect.Y) * sy + op.Src.Y,
                                         (std::fabs(ux) + std::fabs(vx)) * std::fabs(sx),
                                         (std::fabs(uy) + std::fabs(vy)) * std::fabs(sy));
          Blend(d, opacity * P * c, col);
          break;
        }
        case scene::KindEffect:
          if (px) Blend(d, opacity * P * c, px->Color(p0, p1, bd));
          break;
        case scene::KindHole: {
          const float k = opacity * P * c;
          for (int b = 0; b < 4; b++) d[b] = to8(float(d[b]) / 255 * (1 - k));
          break;
        }
        default:
          break;
      }
    }
  }
}

void Worker::transformedGlyphs(const scene::Op& op) {
  const scene::Scene& s = *s_;
  const bool painted = op.Paint == scene::PaintLinear || op.Paint == scene::PaintLinearOklab ||
                       scene::HasStops(op.Paint);
  Painter P;
  if (painted) P = NewPainter(op, s.Stops, OpacityOf(op));
  const std::int64_t end = std::min<std::int64_t>(op.End, std::int64_t(s.Glyphs.size()));
  for (std::int64_t gi = std::max<std::int32_t>(op.Start, 0); gi < end; gi++) {
    const scene::Glyph& g = s.Glyphs[std::size_t(gi)];
    const scene::Affine M = op.Transform.Mul(g.Transform);
    scene::Affine I;
    if (!M.Inverse(&I)) continue;
    const scene::Atlas* atlas = (g.Colored || g.Subpixel) ? s.ColorAtlas.get() : s.MaskAtlas.get();
    if (!atlas || !std::isfinite(g.X) || !std::isfinite(g.Y)) continue;
    const float gx = float(roundI(g.X)), gy = float(roundI(g.Y));
    const Shape Q = NewShape({gx, gy, float(g.UW), float(g.VH)}, {});
    std::int64_t cx0, cy0, cx1, cy1;
    pixelBounds(M.Bounds(gx, gy, float(g.UW), float(g.VH)), &cx0, &cy0, &cx1, &cy1);
    const float thin = g.Thin ? 0.5f : 0.0f;
    const float contrast = g.Subpixel ? s.Text.SubpixelContrast : s.Text.Contrast;
    const Color4 C = Premul(g.Color, 1);
    for (std::int64_t i = cy0; i < cy1; i++) {
      const float dy = float(i) + 0.5f;
      for (std::int64_t j = cx0; j < cx1; j++) {
        const float dx = float(j) + 0.5f;
        const float k = TransformedCoverage(Q, M, dx, dy, I) * clipCoverage(j, i);
        if (!(k > 0)) continue;
        float p0, p1;
        I.Point(dx, dy, &p0, &p1);
        Color4 t = AtlasSample(*atlas, g.U, g.V, g.UW, g.VH, p0 + float(g.U) - gx,
                               p1 + float(g.V) - gy);
        if (g.Colored) {
          const float a = float(g.Color.A) / 255;
          for (float& v : t) v *= a;
          Blend(pixel(j, i), k, t);
          continue;
        }
        const Color4 col = painted ? P.at(p0, p1) : C;
        const float a = g.Subpixel ? (t[0] + t[1] + t[2]) / 3 : t[0];
        const Color4 st = Unpremul(col);
        const float cov =
            scene::TextCoverage(a, contrast, thin, {st[0], st[1], st[2]}, s.Text.GammaRatios);
        Blend(pixel(j, i), cov * k, col);
      }
    }
  }
}

}  // namespace vantu::raster
