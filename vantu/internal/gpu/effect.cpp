// Custom effects: plain effects over a rounded rectangle (optionally reading their blurred
// backdrop), effects filling the mask glyphs of a run, and instanced effects drawing one small
// rectangle per record the operation carries.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/numconv.h"
#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/gpu/gpu_internal.h"
#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/effect.h"

namespace vantu::gpu {

namespace {

using InstancesHook = void (*)(Builder&, const scene::Op&, const scene::EffectOp&, ClipEntry&);

// Set once for the process by EnableInstances, never cleared.
std::atomic<InstancesHook> instancesHook{nullptr};

void drawInstances(Builder& b, const scene::Op& op, const scene::EffectOp& e, ClipEntry& c) {
  b.addInstances(op, e, c);
}

bool hasLayout(const scene::EffectOp& e) { return e.Effect && e.Effect->Shader; }
bool readsBackdrop(const scene::EffectOp& e) { return e.Effect && e.Effect->Backdrop; }

float floatOf(std::uint32_t w) {
  float f = 0;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

}  // namespace

void EnableInstances() {
  InstancesHook unset = nullptr;
  instancesHook.compare_exchange_strong(unset, &drawInstances, std::memory_order_acq_rel);
}

bool instancesEnabled() { return instancesHook.load(std::memory_order_acquire) != nullptr; }

Pass ImageBlurPass(const scene::Backdrop& b, std::array<std::int32_t, 2> dir) {
  std::int64_t w = 0, h = 0;
  b.Size(&w, &h);
  Pass p;
  p.Limit = {base::SaturatedCast<std::int32_t>(w - 1), base::SaturatedCast<std::int32_t>(h - 1)};
  p.Dir = dir;
  p.Radius = base::SaturatedCast<std::int32_t>(b.Radius);
  p.Sigma = b.Sigma;
  p.Mode = PassClear;
  return p;
}

std::array<std::int64_t, 2> Builder::BackdropSize() const {
  std::array<std::int64_t, 2> out{};
  for (const scene::Backdrop& b : Backdrops) {
    std::int64_t w = 0, h = 0;
    b.Size(&w, &h);
    out[0] = std::max(out[0], w);
    out[1] = std::max(out[1], h);
  }
  return out;
}

Batch Builder::effectBatch(const scene::EffectOp& e, const ClipEntry& c) const {
  Batch b;
  b.Start = base::SaturatedCast<std::int32_t>(Instances.size());
  b.Scissor = c.scissor;
  b.Effect = e.Effect.get();
  b.ClipMask = preparedMask_;
  if (hasLayout(e)) {
    b.Shader = &e;
    b.Uniforms = Wide && !e.WideUniforms.empty() ? e.WideUniforms : e.Uniforms;
    for (std::size_t i = 0; i < e.Images.size(); i++) {
      scene::Image* img = e.Images[i].get();
      if (img && img->W > 0 && img->H > 0 && imageTexture_) b.Textures[i] = imageTexture_(*img);
    }
  }
  return b;
}

void Builder::addEffect(const scene::Scene& s, const scene::Op& op) {
  ClipEntry& c = stack_.back();
  const scene::EffectOp& e = s.Effects[std::size_t(op.Start)];
  if (c.scissor.Empty()) return;
  if (e.Masked()) {
    addMaskedEffect(s, op, e, c);
    return;
  }
  if (e.InstanceCount() > 0) {
    if (InstancesHook hook = instancesHook.load(std::memory_order_acquire)) hook(*this, op, e, c);
    return;
  }
  Instance inst;
  inst.Rect = {op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H};
  inst.Radii = scene::Corners(op.Rect, op.Radii, op.Continuous);
  inst.Inner = e.Params[0];
  inst.Color = e.Params[1];
  inst.Color2 = e.Params[2];
  inst.Border = e.Params[3];
  inst.Grad = e.Params[4];
  inst.Params = {float(KindEffect), 0, 1, opacityOf(op.Opacity)};
  if (!prepare(inst, op.Transform, c)) return;
  Batch b = effectBatch(e, c);
  b.Count = 1;
  if (readsBackdrop(e)) {
    scene::Rect bounds = op.Transform.Bounds(op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H);
    scene::Backdrop bd = scene::BackdropOf(s, s.Width, s.Height, bounds, e.Blur);
    if (bd.Area.Empty()) return;
    std::int64_t w = 0, h = 0;
    bd.Size(&w, &h);
    Backdrops.push_back(bd);
    b.Backdrop = base::SaturatedCast<std::int32_t>(Backdrops.size());
    inst.UV = {float(bd.Area.X0), float(bd.Area.Y0), float(w), float(h)};
    inst.Params[2] = float(bd.Down);
  }
  Batches.push_back(std::move(b));
  Instances.push_back(inst);
}

void Builder::addMaskedEffect(const scene::Scene& s, const scene::Op& op,
                              const scene::EffectOp& e, ClipEntry& c) {
  if (!s.MaskAtlas || !hasLayout(e) || readsBackdrop(e)) return;
  Batch b = effectBatch(e, c);
  auto from = std::size_t(std::max(e.Glyphs[0], 0));
  auto to = std::size_t(std::max(e.Glyphs[1], 0));
  if (e.Glyphs[0] < 0 || to > s.Glyphs.size()) from = to = 0;
  for (std::size_t k = from; k < to; k++) {
    const scene::Glyph& g = s.Glyphs[k];
    if (g.Colored || g.Subpixel) continue;
    Instance inst = glyphInstance(s, g, KindMaskGlyph, *s.MaskAtlas);
    inst.Color = {};
    inst.Grad = {e.Origin[0], e.Origin[1], 1, 0};
    inst.Params = {float(KindEffect), 1, 0, opacityOf(op.Opacity)};
    if (!prepare(inst, op.Transform.Mul(g.Transform), c)) continue;
    if (b.Count == 0) b.ClipMask = preparedMask_;
    Instances.push_back(inst);
    b.Count++;
  }
  if (b.Count >= 1) Batches.push_back(std::move(b));
}

void Builder::addInstances(const scene::Op& op, const scene::EffectOp& e, ClipEntry& c) {
  if (!hasLayout(e) || readsBackdrop(e)) return;
  Instance base;
  base.Rect = {op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H};
  base.Params = {float(KindEffect), 0, 1, opacityOf(op.Opacity)};
  if (!prepare(base, op.Transform, c)) return;
  Batch b = effectBatch(e, c);
  std::int64_t n = e.InstanceCount();
  auto words = std::size_t(e.InstanceWords);
  for (std::int64_t k = 0; k < n; k++) {
    std::array<float, 6> r = e.InstanceRect(k);
    if (!(r[2] > 0) || !(r[3] > 0)) continue;
    Instance inst = base;
    scene::Rect rect{r[0], r[1], r[2], r[3]};
    inst.Rect = {r[0], r[1], r[2], r[3]};
    inst.Radii = scene::Corners(rect, op.Radii, op.Continuous);
    const std::uint32_t* data = e.Instances.data() + std::size_t(k) * words + 6;
    std::size_t nd = std::min<std::size_t>(words - 6, 16);
    F4* dst[4] = {&inst.Inner, &inst.Color, &inst.Color2, &inst.Border};
    for (std::size_t j = 0; j < 16; j++) {
      (*dst[j / 4])[j % 4] = j < nd ? floatOf(data[j]) : 0.0f;
    }
    inst.Grad = {r[4], r[5], 2, float(std::int64_t(e.Instance) + k)};
    Instances.push_back(inst);
    b.Count++;
  }
  if (b.Count >= 1) Batches.push_back(std::move(b));
}

}  // namespace vantu::gpu
