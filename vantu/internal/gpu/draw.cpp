// Shadows, glyph runs, images and holes: the operations that become one instance each (drop
// shadows may be drawn as scissored copies around their caster).
#include <cmath>

#include "base/numconv.h"
#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/gpu/gpu_internal.h"
#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/effect.h"
#include "vantu/internal/scene/surface.h"

namespace vantu::gpu {

namespace {

F4 rectOf(const scene::Rect& r) { return {r.X, r.Y, r.W, r.H}; }
bool positive(const scene::Rect& r) { return r.W > 0 && r.H > 0; }

}  // namespace

Instance glyphInstance(const scene::Scene& s, const scene::Glyph& g, int kind,
                       const scene::Atlas& a) {
  Instance inst;
  inst.Rect = {std::round(g.X), std::round(g.Y), float(g.UW), float(g.VH)};
  inst.Radii = s.Text.GammaRatios;
  inst.Inner = {kind == KindSubpixelGlyph ? s.Text.SubpixelContrast : s.Text.Contrast,
                g.Thin ? 0.5f : 0.0f, 0, 0};
  inst.Color = Straight(g.Color);
  auto aw = float(a.W()), ah = float(a.H());
  inst.UV = {float(g.U) / aw, float(g.V) / ah, float(g.U + g.UW) / aw, float(g.V + g.VH) / ah};
  inst.Params = {float(kind), 0, 0, 1};
  return inst;
}

void Builder::addShadowOp(const scene::Scene& s, const scene::Op& op) {
  const scene::Rect& box = op.Inset ? op.Cast : op.Rect;
  if (!positive(box)) return;
  float sigma = op.Blur * 0.5f;
  if (sigma < 0.5f) sigma = 0;
  Instance inst;
  if (op.Inset) {
    inst.Rect = rectOf(op.Cast);
    inst.Radii = scene::Corners(op.Cast, op.CastRadii, op.Continuous);
    if (positive(op.Rect)) {
      inst.Inner = scene::Corners(op.Rect, op.Radii, op.Continuous);
      inst.UV = rectOf(op.Rect);
    }
  } else {
    inst.Rect = rectOf(op.Rect);
    inst.Radii = scene::Corners(op.Rect, op.Radii, op.Continuous);
    if (positive(op.Cast)) {
      inst.Inner = scene::Corners(op.Cast, op.CastRadii, op.Continuous);
      inst.UV = rectOf(op.Cast);
    }
  }
  const scene::WideColors* wide = wideOf(s, op);
  inst.Color = wide && (wide->Set & scene::WideColor) ? wide->Color : Straight(op.Color);
  inst.Params = {1, op.Inset ? 1.0f : 0.0f, sigma, opacityOf(op.Opacity)};
  if (op.Inset) {
    add(0, op.Transform, inst);
  } else {
    addShadow(op, sigma, inst);
  }
}

void Builder::addShadow(const scene::Op& op, float sigma, const Instance& inst) {
  const Scissor& sc = stack_.back().scissor;
  if (NoShadowSplit || !positive(op.Cast) || op.Transform.Set || sc.Empty()) {
    addCut(0, op.Transform, inst);
    return;
  }
  double e = 1 + 3.0 * sigma;
  const scene::Rect& r = op.Rect;
  Scissor outer = Intersect(
      ScissorOf(double(r.X) - e, double(r.Y) - e, double(r.X) + r.W + e, double(r.Y) + r.H + e),
      sc);
  if (op.Continuous) {
    Scissor core = shadowCore(op.Cast, inst.Inner, true);
    if (worthSplitting(core, outer)) {
      addAround(op.Transform, core, inst);
      return;
    }
  }
  if (!op.Continuous) {
    bandShapes_.assign({Rounded{op.Cast.X, op.Cast.Y, op.Cast.W, op.Cast.H, inst.Inner}});
    if (planBands(outer, std::nullopt, bandShapes_)) {
      addBands(inst, op.Transform);
      return;
    }
  }
  addCut(0, op.Transform, inst);
}

void Builder::addGlyphs(const scene::Scene& s, const scene::Op& op) {
  bool runPaint = op.Paint == scene::PaintLinear || op.Paint == scene::PaintLinearOklab ||
                  scene::HasStops(op.Paint);
  F4 runColor{}, runColor2{};
  bool valid = op.Start >= 0 && op.Start <= op.End && std::size_t(op.End) <= s.Glyphs.size();
  if (!valid) return;
  const scene::WideColors* wide = wideOf(s, op);
  if (runPaint) {
    runColor = wide && (wide->Set & scene::WideColor) ? wide->Color : Straight(op.Color);
    if (scene::HasStops(op.Paint)) {
      runColor2 = addStops(s, op);
    } else {
      runColor2 = wide && (wide->Set & scene::WideColor2) ? wide->Color2 : Straight(op.Color2);
    }
  }
  for (auto k = std::size_t(op.Start); k < std::size_t(op.End); k++) {
    const scene::Glyph& g = s.Glyphs[k];
    int kind = g.Colored ? KindColorGlyph : g.Subpixel ? KindSubpixelGlyph : KindMaskGlyph;
    const scene::Atlas* a = kind == KindMaskGlyph ? s.MaskAtlas.get() : s.ColorAtlas.get();
    if (!a) continue;
    Instance inst = glyphInstance(s, g, kind, *a);
    if (Wide && g.Wide >= 1 && std::size_t(g.Wide) <= s.Wide.size()) {
      inst.Color = s.Wide[g.Wide - 1].Color;
    }
    if (runPaint && kind != KindColorGlyph) {
      inst.Color = runColor;
      inst.Color2 = runColor2;
      inst.Grad = op.Gradient;
      inst.Params[2] = float(op.Paint);
      inst.Params[3] = opacityOf(op.Opacity);
    }
    add(0, op.Transform.Mul(g.Transform), inst);
  }
}

void Builder::addImage(const scene::Op& op) {
  scene::Image& img = *op.Image;
  scene::Rect src = op.Src;
  bool yuv = img.Surface && img.Surface->Format == scene::SurfaceFormat::NV12 && Chroma;
  Texture view = 0;
  double tw = 0, th = 0;
  if (op.Blur > 0 && BlurredImage && !yuv) {
    scene::Backdrop b = scene::ImageBlur(img, src, op.Blur);
    std::int64_t w = 0, h = 0;
    b.Size(&w, &h);
    if (w < 1 || h < 1) return;
    view = BlurredImage(img, b);
    src = b.ImageSrc(src.X, src.Y, src.W, src.H);
    tw = double(w), th = double(h);
  } else {
    view = imageTexture_ ? imageTexture_(img) : 0;
    tw = double(img.W), th = double(img.H);
  }
  if (view == 0) return;
  float v = op.Grayscale ? 1 : 0;
  chroma_ = 0;
  if (yuv) {
    chroma_ = Chroma(img);
    if (chroma_ != 0) v = float(int(img.Surface->Matrix) + 2 + (op.Grayscale ? 8 : 0));
  }
  Instance inst;
  inst.Rect = rectOf(op.Rect);
  inst.Radii = scene::Corners(op.Rect, op.Radii, op.Continuous);
  inst.Color = op.Color == scene::Color{} ? F4{1, 1, 1, 1} : Straight(op.Color);
  inst.UV = {float(src.X / tw), float(src.Y / th), float((double(src.X) + src.W) / tw),
             float((double(src.Y) + src.H) / th)};
  inst.Params = {float(KindImage), v, op.Pixelated ? 1.0f : 0.0f, opacityOf(op.Opacity)};
  addCut(view, op.Transform, inst);
  chroma_ = 0;
}

void Builder::addHole(const scene::Op& op) {
  Instance inst;
  inst.Rect = rectOf(op.Rect);
  inst.Radii = scene::Corners(op.Rect, op.Radii, op.Continuous);
  inst.Color = {0, 0, 0, 1};
  inst.Params = {0, 0, 0, opacityOf(op.Opacity)};
  ClipEntry& c = stack_.back();
  if (!prepare(inst, op.Transform, c)) return;
  Class cls = classOf(inst);
  if (!Batches.empty() && Batches.back().Hole && Batches.back().Scissor == c.scissor &&
      Batches.back().ClipMask == preparedMask_) {
    if (Batches.back().Class != cls) Batches.back().Class = ClassGeneral;
  } else {
    Batch b;
    b.Hole = true;
    b.Start = base::SaturatedCast<std::int32_t>(Instances.size());
    b.Scissor = c.scissor;
    b.ClipMask = preparedMask_;
    b.Class = cls;
    Batches.push_back(std::move(b));
  }
  Instances.push_back(inst);
  Batches.back().Count++;
}

}  // namespace vantu::gpu
