// Instanced effect operations: one effect operation standing for many copies of a custom effect
// is expanded, before drawing, into one ordinary effect operation per visible copy. The
// expansion exists only once EnableInstances has been called.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "vantu/internal/raster/raster_internal.h"

namespace vantu::raster {
namespace {

using SplitFn = void (*)(Instancer&, const scene::Scene&, const std::vector<IRect>&,
                         const scene::Scene**, const std::vector<IRect>**);

void splitHook(Instancer& in, const scene::Scene& s, const std::vector<IRect>& b,
               const scene::Scene** out, const std::vector<IRect>** outBounds) {
  in.split(s, b, out, outBounds);
}

std::atomic<SplitFn> hook{nullptr};

bool instanced(const scene::Scene& s, const scene::Op& op) {
  return op.Kind == scene::KindEffect && op.Start >= 0 &&
         std::size_t(op.Start) < s.Effects.size() &&
         s.Effects[std::size_t(op.Start)].InstanceCount() >= 1;
}

}  // namespace

void EnableInstances() {
  SplitFn none = nullptr;
  hook.compare_exchange_strong(none, &splitHook);
}

IRect QuadBounds(const scene::Affine& t, const scene::Rect& r) {
  const scene::Rect b = t.Bounds(r.X, r.Y, r.W, r.H);
  auto i64 = [](float v) { return base::SaturatedInt<std::int64_t>(v); };
  const std::int64_t x0 = i64(std::floor(b.X)) - 4, y0 = i64(std::floor(b.Y)) - 4;
  const std::int64_t x1 = i64(std::ceil(b.X + b.W)) + 4, y1 = i64(std::ceil(b.Y + b.H)) + 4;
  return IRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void Instancer::Split(const scene::Scene& in, const std::vector<IRect>& inBounds,
                      const scene::Scene** out, const std::vector<IRect>** outBounds) {
  SplitFn f = hook.load();
  if (!f) {
    *out = &in, *outBounds = &inBounds;
    return;
  }
  f(*this, in, inBounds, out, outBounds);
}

void Instancer::split(const scene::Scene& in, const std::vector<IRect>& inBounds,
                      const scene::Scene** out, const std::vector<IRect>** outBounds) {
  *out = &in, *outBounds = &inBounds;
  std::size_t first = 0;
  while (first < in.Ops.size() && !instanced(in, in.Ops[first])) first++;
  if (first == in.Ops.size()) return;
  // The header and every list but the operations and effects are copied from the scene; the
  // lists keep their capacity from earlier calls.
  s.CopyFrame(in);
  s.Ops.assign(in.Ops.begin(), in.Ops.begin() + std::ptrdiff_t(first));
  s.Effects.assign(in.Effects.begin(), in.Effects.end());
  bounds.clear();
  for (std::size_t k = 0; k < first && k < inBounds.size(); k++) bounds.push_back(inBounds[k]);
  for (std::size_t k = first; k < in.Ops.size(); k++) {
    const scene::Op& op = in.Ops[k];
    const IRect bk = k < inBounds.size() ? inBounds[k] : IRect{};
    if (!instanced(in, op)) {
      s.Ops.push_back(op);
      bounds.push_back(bk);
      continue;
    }
    const scene::EffectOp& e = in.Effects[std::size_t(op.Start)];
    const std::int64_t n = e.InstanceCount();
    for (std::int64_t j = 0; j < n; j++) {
      const std::array<float, 6> ir = e.InstanceRect(j);
      const scene::Rect r{ir[0], ir[1], ir[2], ir[3]};
      const IRect b = bk.Intersect(QuadBounds(op.Transform, r));
      if (r.Empty() || b.Empty()) continue;
      scene::EffectOp copy;
      copy.Effect = e.Effect;
      copy.Blur = e.Blur;
      copy.Params = e.Params;
      copy.Uniforms = e.Uniforms;
      copy.Images = e.Images;
      copy.WideUniforms = e.WideUniforms;
      copy.Glyphs = e.Glyphs;
      copy.Origin = e.Origin;
      copy.InstanceWords = e.InstanceWords;
      const auto from = e.Instances.begin() + std::ptrdiff_t(j * e.InstanceWords);
      copy.Instances.assign(from, from + e.InstanceWords);
      copy.Instance = e.Instance + std::int32_t(j);
      s.Effects.push_back(std::move(copy));
      scene::Op o = op;
      o.Rect = r;
      o.Start = std::int32_t(s.Effects.size() - 1);
      s.Ops.push_back(o);
      bounds.push_back(b);
    }
  }
  *out = &s, *outBounds = &bounds;
}

}  // namespace vantu::raster
