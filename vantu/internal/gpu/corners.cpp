// Corner splitting: away from its corners a continuous-corner quad covers pixels exactly as a
// plain rectangle, so its straight middle pieces can be drawn with a cheaper plain copy.
#include <algorithm>
#include <cmath>

#include "base/numconv.h"
#include "vantu/internal/gpu/gpu.h"

namespace vantu::gpu {

namespace {

constexpr std::int64_t kPiecePrice = 16384;

double cornerExtent(float r) { return 1 + 1.528665 * std::fabs(double(r)); }

bool anyNegative(const F4& r) { return r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0; }

struct Piece {
  Scissor s;
  bool plain = false;
};

struct CornerPlan {
  CornerLines lines;
  Scissor box;
  std::int64_t weight = 1;
};

std::optional<CornerPlan> cornersOf(const Instance& in, const scene::Affine& tr) {
  if (tr.Set) return std::nullopt;
  bool shadow = in.Params[0] == 1;
  const F4& r = in.Rect;
  CornerPlan p;
  if (!shadow) {
    if (!anyNegative(in.Radii)) return std::nullopt;
    p.lines = Builder::cornerLines(r[0], r[1], r[2], r[3], 0, 0, in.Radii);
    p.box = ScissorOf(double(r[0]) - 1, double(r[1]) - 1, double(r[0]) + r[2] + 1,
                      double(r[1]) + r[3] + 1);
    return p;
  }
  if (!anyNegative(in.Inner)) return std::nullopt;
  double s = in.Params[2];
  float m = 0;
  for (float v : in.Radii) m = std::max(m, std::fabs(v));
  p.lines = Builder::cornerLines(r[0], r[1], r[2], r[3], 9 * s, 3 * s, {m, m, m, m});
  if (in.UV[2] > 0 && in.UV[3] > 0) {
    CornerLines c = Builder::cornerLines(in.UV[0], in.UV[1], in.UV[2], in.UV[3], 0, 0, in.Inner);
    p.lines = {std::max(p.lines.left, c.left), std::max(p.lines.top, c.top),
               std::min(p.lines.right, c.right), std::min(p.lines.bottom, c.bottom)};
  }
  double e = 1 + 3 * s;
  p.box = ScissorOf(double(r[0]) - e, double(r[1]) - e, double(r[0]) + r[2] + e,
                    double(r[1]) + r[3] + e);
  p.weight = 6;
  return p;
}

}  // namespace

CornerLines Builder::cornerLines(double x, double y, double w, double h, double mx, double my,
                                 const F4& radii) {
  auto e = [&](int a, int b) {
    return cornerExtent(
        std::max(std::fabs(radii[std::size_t(a)]), std::fabs(radii[std::size_t(b)])));
  };
  return {base::SaturatedInt<std::int64_t>(std::ceil(x + mx + e(0, 3))),
          base::SaturatedInt<std::int64_t>(std::ceil(y + my + e(0, 1))),
          base::SaturatedInt<std::int64_t>(std::floor(x + w - e(1, 2) - mx)),
          base::SaturatedInt<std::int64_t>(std::floor(y + h - e(2, 3) - my))};
}

void Builder::SplitCorners() {
  cutCorners_ = true;
  contClips_ = true;
}

void Builder::addCorners(const Instance& inst, Texture image, const scene::Affine& transform) {
  auto plan = cornersOf(inst, transform);
  if (!plan) {
    add(image, transform, inst);
    return;
  }
  const CornerLines& ln = plan->lines;
  Scissor S = batchScissor();
  std::int64_t L = std::max<std::int64_t>(S.Left, plan->box.Left);
  std::int64_t R = std::min<std::int64_t>(S.Right, plan->box.Right);
  std::int64_t T = std::max<std::int64_t>(S.Top, plan->box.Top);
  std::int64_t B = std::min<std::int64_t>(S.Bottom, plan->box.Bottom);
  auto sc = [](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    return Scissor{base::SaturatedCast<std::int32_t>(l), base::SaturatedCast<std::int32_t>(t),
                   base::SaturatedCast<std::int32_t>(r), base::SaturatedCast<std::int32_t>(b)};
  };
  Scissor topBand = sc(L, T, R, std::min({B, ln.top, ln.bottom}));
  Scissor midBand = sc(L, std::max(T, std::min(ln.top, ln.bottom)), R, std::min(B, ln.bottom));
  Scissor botBand = sc(L, std::max(T, ln.bottom), R, B);
  std::int64_t d = Area(midBand);
  Piece pieces[7];
  int n = 0;
  Scissor plains[2];
  int nplain = 0;
  for (const Scissor& band : {topBand, botBand}) {
    std::int64_t e = band.Left, f = band.Right, g = band.Top, h = band.Bottom;
    std::int64_t mL = std::max(ln.left, e), mR = std::min(ln.right, f);
    bool cut = false;
    if (mL < mR && g < h) {
      int corners = (mL > e ? 1 : 0) + (mR < f ? 1 : 0);
      std::int64_t t = plan->weight * (mR - mL) * (h - g);
      if (corners * kPiecePrice < t) {
        if (mL > e) pieces[n++] = {sc(e, g, mL, h), false};
        if (mR < f) pieces[n++] = {sc(mR, g, f, h), false};
        plains[nplain++] = sc(mL, g, mR, h);
        d += t;
        cut = true;
      }
    }
    if (!cut && !band.Empty()) pieces[n++] = {band, false};
  }
  if (!midBand.Empty()) pieces[n++] = {midBand, true};
  for (int k = 0; k < nplain; k++) {
    if (!plains[k].Empty()) pieces[n++] = {plains[k], true};
  }
  if (n == 0 || (n - 1) * kPiecePrice >= d) {
    add(image, transform, inst);
    return;
  }
  Instance plainCopy = inst;
  plainCopy.Radii = {};
  plainCopy.Inner = {};
  struct Restore {
    Builder* b;
    bool split;
    Scissor s;
    ~Restore() { b->scissorBatches(s, split); }
  } restore{this, split_, splitScissor_};
  for (int k = 0; k < n; k++) {
    scissorBatches(pieces[k].s, true);
    add(image, transform, pieces[k].plain ? plainCopy : inst);
  }
}

}  // namespace vantu::gpu
