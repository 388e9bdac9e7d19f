// The frame algorithm of the batch builder: the clip stack, batching, classes, joining of small
// batches, the stop buffer and the fill step.
#include "vantu/internal/gpu/gpu.h"

#include <algorithm>
#include <cmath>

#include "base/numconv.h"
#include "vantu/internal/gpu/gpu_internal.h"
#include "vantu/internal/scene/text.h"

namespace vantu::gpu {

namespace {

constexpr std::int64_t kSmallBatch = 16384;
constexpr std::int32_t kMaxStops = 32;
constexpr std::int64_t kMaskBudget = 33554432;

}  // namespace

Scissor Intersect(const Scissor& a, const Scissor& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

std::int64_t Area(const Scissor& s) {
  if (s.Empty()) return 0;
  return (std::int64_t(s.Right) - s.Left) * (std::int64_t(s.Bottom) - s.Top);
}

Scissor ScissorOf(double x0, double y0, double x1, double y1) {
  return {base::SaturatedInt<std::int32_t>(std::floor(x0)),
          base::SaturatedInt<std::int32_t>(std::floor(y0)),
          base::SaturatedInt<std::int32_t>(std::ceil(x1)),
          base::SaturatedInt<std::int32_t>(std::ceil(y1))};
}

F4 Straight(scene::Color c) {
  return {float(c.R) / 255.0f, float(c.G) / 255.0f, float(c.B) / 255.0f, float(c.A) / 255.0f};
}

std::uint32_t Batch::Classes() const {
  if (Joined != 0) return Joined;
  return Class < 32 ? std::uint32_t(1) << Class : 0;
}

void Builder::Release() { *this = Builder(); }

std::array<std::int64_t, 2> Builder::StopsSize() const {
  auto n = std::int64_t(Stops.size());
  if (n <= 3) return {0, 0};
  return {1024, (n / 4 + 1023) >> 10};
}

ClipEntry Builder::rootClip(const scene::Scene& s) const {
  ClipEntry c;
  c.rect = {-1000000, -1000000, 2000000, 2000000};
  c.bounds = {0, 0, float(s.Width), float(s.Height)};
  c.scissor = {0, 0, base::SaturatedCast<std::int32_t>(s.Width),
               base::SaturatedCast<std::int32_t>(s.Height)};
  c.maskSlot = 0;
  return c;
}

const scene::Scene& Builder::Build(const scene::Scene& in, ImageTextureFn imageTexture) {
  const scene::Scene* sp = &in;
  if (!NoFold) {
    if (!fold_) fold_ = std::make_unique<scene::TranslationFolder>();
    sp = &fold_->Fold(in);
  }
  const scene::Scene& s = *sp;
  markEnclosing(s);
  imageTexture_ = std::move(imageTexture);
  maskUsed_ = 0;
  frame_++;
  clipShapes_.clear();
  Instances.clear();
  Batches.clear();
  Backdrops.clear();
  Stops.clear();
  OpaqueCores = 0;
  joinSmall_ = false;
  split_ = false;
  opaque_ = false;
  stack_.clear();
  stack_.push_back(rootClip(s));
  planCull(s);
  OpStart.clear();
  for (std::size_t i = 0; i < s.Ops.size(); i++) {
    OpStart.push_back(base::SaturatedCast<std::int32_t>(Instances.size()));
    if (culled_[i]) continue;
    const scene::Op& op = s.Ops[i];
    switch (op.Kind) {
      case scene::KindFill:
        if (op.Rect.W <= 0 || op.Rect.H <= 0) break;
        {
          Instance inst;
          inst.Rect = {op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H};
          inst.Radii = scene::Corners(op.Rect, op.Radii, op.Continuous);
          F4 w{};
          if (op.BorderColor.A != 0) w = op.Border;
          if (scene::HasBorder(w)) {
            scene::Rect ir;
            scene::InnerRadii(op.Rect, inst.Radii, w, &ir, &inst.Inner);
          }
          const scene::WideColors* wide = wideOf(s, op);
          inst.Color = wide && (wide->Set & scene::WideColor) ? wide->Color : Straight(op.Color);
          if (scene::HasStops(op.Paint)) {
            inst.Color2 = addStops(s, op);
          } else {
            inst.Color2 =
                wide && (wide->Set & scene::WideColor2) ? wide->Color2 : Straight(op.Color2);
          }
          inst.Border =
              wide && (wide->Set & scene::WideBorder) ? wide->Border : Straight(op.BorderColor);
          inst.Grad = op.Gradient;
          inst.UV = w;
          inst.Params = {0, float((op.Dashed ? 1 : 0) + (op.BorderPaint ? 2 : 0)), float(op.Paint),
                         opacityOf(op.Opacity)};
          addFill(s, op, inst);
        }
        break;
      case scene::KindPushClip: {
        ClipEntry c = pushed(s, stack_.back(), op, i);
        if (c.masked) c.maskSlot = maskUsed_++;
        clipShapes_.push_back(c.shape);
        stack_.push_back(std::move(c));
        break;
      }
      case scene::KindPopClip:
        if (stack_.size() > 1) {
          stack_.pop_back();
          clipShapes_.pop_back();
        }
        break;
      case scene::KindShadow:
        addShadowOp(s, op);
        break;
      case scene::KindGlyphs:
        addGlyphs(s, op);
        break;
      case scene::KindImage:
        if (op.Image && op.Rect.W > 0 && op.Rect.H > 0 && op.Image->W > 0 && op.Image->H > 0) {
          addImage(op);
        }
        break;
      case scene::KindHole:
        if (op.Rect.W > 0 && op.Rect.H > 0) addHole(op);
        break;
      case scene::KindEffect:
        if (op.Rect.W > 0 && op.Rect.H > 0 && op.Start >= 0 &&
            std::size_t(op.Start) < s.Effects.size() && s.Effects[std::size_t(op.Start)].Effect) {
          addEffect(s, op);
        }
        break;
      default:
        break;
    }
  }
  OpStart.push_back(base::SaturatedCast<std::int32_t>(Instances.size()));
  joinLast();
  dropIdleMasks(kMaskBudget);
  imageTexture_ = nullptr;
  return s;
}

const scene::WideColors* Builder::wideOf(const scene::Scene& s, const scene::Op& op) const {
  if (!Wide || op.Wide < 1 || std::size_t(op.Wide) > s.Wide.size()) return nullptr;
  return &s.Wide[op.Wide - 1];
}

void Builder::markOpen() {
  for (auto it = pushes_.rbegin(); it != pushes_.rend(); ++it) {
    if (encloses_[*it]) break;
    encloses_[*it] = true;
  }
}

void Builder::markEnclosing(const scene::Scene& s) {
  encloses_.assign(s.Ops.size(), false);
  cuts_.assign(s.Ops.size(), false);
  pushes_.clear();
  corners_.Reset();
  for (std::size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind == scene::KindPopClip) {
      if (!pushes_.empty()) pushes_.pop_back();
      corners_.Pop();
      continue;
    }
    if (scene::Reshaped(s, op)) markOpen();
    if (op.Kind == scene::KindPushClip) {
      if (corners_.Push(op) >= 0) {
        cuts_[i] = true;
        markOpen();
      }
      pushes_.push_back(i);
    }
  }
}

ClipEntry Builder::pushed(const scene::Scene& s, const ClipEntry& parent, const scene::Op& op,
                          std::size_t i) const {
  ClipEntry c;
  c.shape = scene::ClipShapeOf(op, s.Stops);
  const scene::Rect& r = c.shape.Rect;
  scene::Rect b = c.shape.Transform.Set ? c.shape.Transform.Bounds(r.X, r.Y, r.W, r.H) : r;
  const scene::Rect& p = parent.bounds;
  float x0 = std::max(p.X, b.X), y0 = std::max(p.Y, b.Y);
  float x1 = std::min(p.X + p.W, b.X + b.W), y1 = std::min(p.Y + p.H, b.Y + b.H);
  if (x0 >= x1 || y0 >= y1 || std::isnan(x0) || std::isnan(y0) || std::isnan(x1) ||
      std::isnan(y1)) {
    c.bounds = {x0, y0, 0, 0};
  } else {
    c.bounds = {x0, y0, x1 - x0, y1 - y0};
  }
  c.radii = scene::Corners(r, op.Radii, op.Continuous);
  c.moved = parent.moved || c.shape.Transform.Set;
  c.masks = parent.masks || c.shape.Masks();
  bool rounded = c.radii[0] != 0 || c.radii[1] != 0 || c.radii[2] != 0 || c.radii[3] != 0;
  c.masked = c.moved || c.masks || (i < cuts_.size() && cuts_[i]) ||
             (i < encloses_.size() && encloses_[i] && (parent.masked || rounded));
  if (c.bounds.W > 0 && c.bounds.H > 0) {
    c.scissor = ScissorOf(c.bounds.X, c.bounds.Y, double(c.bounds.X) + c.bounds.W,
                          double(c.bounds.Y) + c.bounds.H);
  }
  c.rect = r;
  c.maskSlot = -1;
  return c;
}

Scissor Builder::batchScissor() const { return split_ ? splitScissor_ : stack_.back().scissor; }

void Builder::scissorBatches(const Scissor& s, bool on) {
  split_ = on;
  splitScissor_ = s;
}

Class Builder::classOf(const Instance& inst) const {
  if (!Classes || NoClasses) return ClassGeneral;
  Class c = ClassGeneral;
  if (inst.Transform0[3] > 0.5f) {
    c = ClassGeneral;
  } else if (inst.Params[0] == 0) {
    bool border = inst.UV[0] > 0 || inst.UV[1] > 0 || inst.UV[2] > 0 || inst.UV[3] > 0;
    c = inst.Params[2] < 0.5f && inst.Params[3] == 1 && !border ? ClassPlain : ClassFill;
  } else if (inst.Params[0] == 1) {
    c = ClassShadow;
  } else if (inst.Params[0] == 2) {
    c = ClassGlyph;
  } else if (inst.Params[0] == 3 || inst.Params[0] == 4) {
    c = ClassImage;
  } else if (inst.Params[0] == 5) {
    c = ClassSubpixel;
  }
  if (GeneralClasses & (std::uint32_t(1) << c)) c = ClassGeneral;
  return c;
}

void Builder::markFill(Instance& inst, bool transformed, const ClipEntry& c) const {
  if (transformed) return;
  if (GeneralFill && inst.Params[2] == 0 && inst.UV == F4{}) inst.UV = {0.000001f, 0, 0, 0};
  if (ClipSkip && !NoClipSkip && inst.Transform1[3] == float(ClipRounded) && !c.masked &&
      c.radii == F4{}) {
    const F4& r = inst.Rect;
    if (c.rect.X <= r[0] - 3 && c.rect.Y <= r[1] - 3 && c.rect.X + c.rect.W >= r[0] + r[2] + 3 &&
        c.rect.Y + c.rect.H >= r[1] + r[3] + 3) {
      inst.Transform1[3] = float(ClipNone);
    }
  }
}

void Builder::add(Texture image, const scene::Affine& transform, Instance inst) {
  ClipEntry& c = stack_.back();
  if (!prepare(inst, transform, c)) return;
  if (inst.Params[0] == 0) markFill(inst, transform.Set, c);
  Class cls = classOf(inst);
  Scissor sc = batchScissor();
  bool joins = false;
  if (!Batches.empty()) {
    const Batch& b = Batches.back();
    joins = b.Scissor == sc && b.Effect == nullptr && !b.Hole && b.Opaque == opaque_ &&
            b.ClipMask == preparedMask_ && b.Class == cls &&
            (image == 0 || b.Image == 0 || b.Image == image);
  }
  if (!joins) {
    joinLast();
    Batch b;
    b.Start = base::SaturatedCast<std::int32_t>(Instances.size());
    b.Scissor = sc;
    b.Image = image;
    b.ClipMask = preparedMask_;
    b.Opaque = opaque_;
    b.Class = cls;
    Batches.push_back(std::move(b));
  }
  if (image != 0) {
    Batches.back().Image = image;
    Batches.back().Chroma = chroma_;
  }
  Instances.push_back(inst);
  Batches.back().Count++;
}

void Builder::joinLast() {
  if (Batches.empty() || !Classes || NoClasses || NoJoin) return;
  Batch& l = Batches.back();
  // The estimated area in pixels; NaN geometry counts as large.
  double s = 0;
  for (std::int32_t k = 0; k < l.Count && s <= double(kSmallBatch); k++) {
    const Instance& in = Instances[std::size_t(l.Start) + std::size_t(k)];
    double e = in.Params[0] == 1 ? 3.0 * in.Params[2] + 1 : 1;
    s += (double(in.Rect[3]) + 2 * e) * (double(in.Rect[2]) + 2 * e);
  }
  bool small = s <= double(kSmallBatch);
  if (Batches.size() >= 2 && joinSmall_ && small) {
    Batch& p = Batches[Batches.size() - 2];
    if (p.Scissor == l.Scissor && p.ClipMask == l.ClipMask && p.Opaque == l.Opaque &&
        p.Effect == nullptr && l.Effect == nullptr && !p.Hole && !l.Hole &&
        !(p.Image != 0 && l.Image != 0 && p.Image != l.Image)) {
      std::uint32_t u = p.Classes() | l.Classes();
      if (u != (std::uint32_t(1) << p.Class)) {
        p.Class = ClassGeneral;
        p.Joined = (u & 1) ? 0 : u;
      }
      p.Count += l.Count;
      if (p.Image == 0) p.Image = l.Image;
      if (p.Chroma == 0) p.Chroma = l.Chroma;
      Batches.pop_back();
    }
  }
  joinSmall_ = small;
}

F4 Builder::addStops(const scene::Scene& s, const scene::Op& op) {
  std::int32_t s0 = op.Stops[0], s1 = op.Stops[1];
  if (s0 < 0 || std::size_t(s1) > s.Stops.size() || s1 < 0 || s0 >= s1) return {};
  std::int32_t n = std::min(s1, base::SaturatedAdd(s0, kMaxStops)) - s0;
  auto first = float(Stops.size() / 8);
  for (std::int32_t k = 0; k < n; k++) {
    const scene::Stop& st = s.Stops[std::size_t(s0 + k)];
    F4 c = Straight(st.Color);
    auto lab = scene::Oklab(st.Color);
    Stops.insert(Stops.end(), {c[0], c[1], c[2], c[3], st.At, lab[0], lab[1], lab[2]});
  }
  return {first, float(n), 0, 0};
}

void Builder::addCut(Texture image, const scene::Affine& transform, const Instance& inst) {
  if (!cutCorners_ || NoCornerSplit) {
    add(image, transform, inst);
  } else {
    addCorners(inst, image, transform);
  }
}

void Builder::addAround(const scene::Affine& transform, const Scissor& hole, const Instance& inst) {
  const Scissor& sc = stack_.back().scissor;
  std::int32_t ht = std::max(hole.Top, sc.Top), hb = std::min(hole.Bottom, sc.Bottom);
  const Scissor parts[4] = {{sc.Left, sc.Top, sc.Right, ht},
                            {sc.Left, hb, sc.Right, sc.Bottom},
                            {sc.Left, ht, std::max(hole.Left, sc.Left), hb},
                            {std::min(hole.Right, sc.Right), ht, sc.Right, hb}};
  for (const Scissor& p : parts) {
    if (p.Empty()) continue;
    scissorBatches(p, true);
    addCut(0, transform, inst);
  }
  scissorBatches({}, false);
}

bool Builder::worthSplitting(const Scissor& inner, const Scissor& outer) {
  std::int64_t a = Area(Intersect(inner, outer));
  return a >= 4096 && Area(outer) <= 4 * a;
}

Scissor shadowCore(const scene::Rect& r, const F4& radii, bool continuous) {
  float m = 0;
  for (float v : radii) m = std::max(m, std::fabs(v));
  double g = continuous ? 1.7 * m + 2 : double(m) + 2;
  return {base::SaturatedInt<std::int32_t>(std::ceil(r.X + g)),
          base::SaturatedInt<std::int32_t>(std::ceil(r.Y + g)),
          base::SaturatedInt<std::int32_t>(std::floor(double(r.X) + r.W - g)),
          base::SaturatedInt<std::int32_t>(std::floor(double(r.Y) + r.H - g))};
}

namespace {

Scissor ringCore(bool continuous, const scene::Rect& r, const F4& radii, const F4& widths) {
  scene::Rect ir;
  F4 irad{};
  scene::InnerRadii(r, radii, widths, &ir, &irad);
  if (!(ir.W > 0) || !(ir.H > 0)) return {};
  return Intersect(shadowCore(r, radii, continuous), shadowCore(ir, irad, continuous));
}

Scissor grownOuter(const scene::Rect& r) {
  return ScissorOf(double(r.X) - 1, double(r.Y) - 1, double(r.X) + r.W + 1, double(r.Y) + r.H + 1);
}

}  // namespace

void Builder::addOpaque(const scene::Affine& transform, const Scissor& core, const Instance& inst) {
  scissorBatches(core, true);
  opaque_ = true;
  addCut(0, transform, inst);
  scissorBatches({}, false);
  opaque_ = false;
  OpaqueCores++;
  addAround(transform, core, inst);
}

void Builder::addFill(const scene::Scene& s, const scene::Op& op, Instance inst) {
  const ClipEntry& c = stack_.back();
  const Scissor& sc = c.scissor;
  bool hasArea = op.Rect.W > 0 && op.Rect.H > 0;
  if (Opaque && inst.Color[3] == 1 && hasArea && !sc.Empty()) {
    Scissor core = occluderOf(s, op, c);
    if (!core.Empty()) {
      Scissor outer = Intersect(grownOuter(op.Rect), sc);
      if (Area(core) >= kSmallBatch && Area(outer) <= 2 * Area(core)) {
        addOpaque(op.Transform, core, inst);
        return;
      }
    }
  }
  bool border = inst.UV[0] > 0 || inst.UV[1] > 0 || inst.UV[2] > 0 || inst.UV[3] > 0;
  if (!NoRingSplit && !op.Transform.Set && op.Paint == scene::PaintSolid && inst.Color[3] == 0 &&
      border && hasArea && !sc.Empty()) {
    Scissor outer = Intersect(grownOuter(op.Rect), sc);
    if (op.Continuous) {
      Scissor core = ringCore(true, op.Rect, inst.Radii, inst.UV);
      if (worthSplitting(core, outer)) {
        addAround(op.Transform, core, inst);
      } else {
        addCut(0, op.Transform, inst);
      }
      return;
    }
    scene::Rect ir;
    F4 irad{};
    scene::InnerRadii(op.Rect, inst.Radii, inst.UV, &ir, &irad);
    Rounded outline{op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H, inst.Radii};
    bandShapes_.assign({outline, Rounded{ir.X, ir.Y, ir.W, ir.H, irad}});
    if (planBands(outer, outline, bandShapes_)) {
      addBands(inst, op.Transform);
    } else {
      addCut(0, op.Transform, inst);
    }
    return;
  }
  addCut(0, op.Transform, inst);
}

}  // namespace vantu::gpu
