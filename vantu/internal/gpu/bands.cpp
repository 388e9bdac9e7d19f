// Band splitting: a large rounded quad whose middle is invisible (a transparent ring, a shadow
// under its caster) is drawn as horizontal bands of scissored copies that skip the middle.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numconv.h"
#include "vantu/internal/gpu/gpu.h"

namespace vantu::gpu {

namespace {

constexpr std::int64_t kQuadPrice = 4096;

struct Extent {
  double left = 0, right = 0;
};

// The columns of the shape grown by g at row y.
std::optional<Extent> span(const Rounded& s, double y, double g) {
  if (y < s.y - g || y > double(s.y) + s.h + g || s.x - g >= double(s.x) + s.w + g) {
    return std::nullopt;
  }
  bool upper = y < double(s.y) + s.h / 2.0;
  double d = upper ? y - (double(s.y) - g) : (double(s.y) + s.h + g) - y;
  auto pull = [&](float r) {
    double R = std::max(double(r) + g, 0.0);
    if (d >= R) return 0.0;
    return R - std::sqrt(std::max(R * R - (R - d) * (R - d), 0.0));
  };
  double left = s.x - g + pull(upper ? s.r[0] : s.r[3]);
  double right = double(s.x) + s.w + g - pull(upper ? s.r[1] : s.r[2]);
  if (!(right > left)) return std::nullopt;
  return Extent{left, right};
}

std::optional<Extent> widest(const Rounded& s, double a, double b, double g) {
  double mid = std::clamp(double(s.y) + s.h / 2.0, a, b);
  return span(s, mid, g);
}

std::optional<Extent> narrowest(const Rounded& s, double a, double b, double g) {
  auto ea = span(s, a, -g), eb = span(s, b, -g);
  if (!ea || !eb) return std::nullopt;
  Extent e{std::max(ea->left, eb->left), std::min(ea->right, eb->right)};
  if (!(e.left < e.right)) return std::nullopt;
  return e;
}

std::int32_t sat(double v) { return base::SaturatedInt<std::int32_t>(v); }

// The one or two rectangles of a band.
int strips(const Band& b, Scissor out[2]) {
  bool hole = b.holeL < b.holeR;
  out[0] = {b.left, b.top, hole ? b.holeL : b.right, b.bottom};
  if (!hole) return 1;
  out[1] = {b.holeR, b.top, b.right, b.bottom};
  return 2;
}

}  // namespace

std::int64_t Builder::bandsCost(const std::vector<Band>& bands) {
  std::int64_t c = 0;
  for (const Band& b : bands) {
    Scissor st[2];
    int n = strips(b, st);
    for (int k = 0; k < n; k++) {
      if (!st[k].Empty()) c += Area(st[k]) + kQuadPrice;
    }
  }
  return c;
}

void Builder::emitBands(std::vector<Band>& out, std::int32_t a, std::int32_t b,
                        const Scissor& bounds, const std::optional<Rounded>& outer,
                        const std::vector<Rounded>& shapes, std::int32_t y0,
                        std::int32_t y1) const {
  if (a >= b) return;
  std::int32_t left = bounds.Left, right = bounds.Right;
  if (outer) {
    auto e = widest(*outer, a, b, 2);
    if (!e) return;
    left = std::max(bounds.Left, sat(std::floor(e->left)));
    right = std::min(bounds.Right, sat(std::ceil(e->right)));
  }
  std::int32_t holeL = 0, holeR = 0;
  if (y0 <= a && b <= y1) {
    Extent all{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    bool ok = true;
    for (const Rounded& s : shapes) {
      auto e = narrowest(s, a, b, 2);
      if (!e) {
        ok = false;
        break;
      }
      all.left = std::max(all.left, e->left);
      all.right = std::min(all.right, e->right);
    }
    if (ok) {
      holeL = std::max(sat(std::ceil(all.left)), left);
      holeR = std::min(sat(std::floor(all.right)), right);
    }
  }
  if (left < right) out.push_back({a, b, left, right, holeL, holeR});
}

bool Builder::planBands(const Scissor& bounds, const std::optional<Rounded>& outer,
                        const std::vector<Rounded>& shapes) {
  bands_.clear();
  std::int64_t A = Area(bounds);
  if (A <= kQuadPrice || shapes.empty()) return false;
  std::int32_t top = bounds.Top, bottom = bounds.Bottom;
  if (outer) {
    top = std::max(top, sat(std::floor(double(outer->y) - 2)));
    bottom = std::min(bottom, sat(std::ceil(double(outer->y) + outer->h + 2)));
  }
  std::int32_t y0 = std::numeric_limits<std::int32_t>::min();
  std::int32_t y1 = std::numeric_limits<std::int32_t>::max();
  float dTop = 0, dBottom = 0;
  for (const Rounded& s : shapes) {
    y0 = std::max(y0, sat(std::ceil(double(s.y) + 2)));
    y1 = std::min(y1, sat(std::floor(double(s.y) + s.h - 2)));
    dTop = std::max({dTop, s.r[0], s.r[1]});
    dBottom = std::max({dBottom, s.r[2], s.r[3]});
  }
  if (top >= bottom) return true;
  Scissor common = bounds;
  for (const Rounded& s : shapes) {
    common = Intersect(
        common, {sat(std::ceil(double(s.x) + 2)), sat(std::ceil(double(s.y) + 2)),
                 sat(std::floor(double(s.x) + s.w - 2)), sat(std::floor(double(s.y) + s.h - 2))});
  }
  std::int64_t S = Area(common);
  if (outer) {
    const Rounded& o = *outer;
    S += A - Area(Intersect(bounds, ScissorOf(double(o.x) - 2, double(o.y) - 2,
                                              double(o.x) + o.w + 2, double(o.y) + o.h + 2)));
    for (float r : o.r) S += base::SaturatedInt<std::int64_t>((double(r) + 2) * (double(r) + 2));
  }
  if (S <= 2 * kQuadPrice) return false;
  std::int64_t topEnd = std::int64_t(y0) + base::SaturatedInt<std::int32_t>(std::ceil(dTop));
  std::int64_t botStart = std::int64_t(y1) - base::SaturatedInt<std::int32_t>(std::ceil(dBottom));
  if (topEnd > botStart) topEnd = botStart = (topEnd + botStart) / 2;
  auto clampRow = [&](std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, top, bottom));
  };
  std::int32_t cy0 = clampRow(y0), cy1 = clampRow(y1), te = clampRow(topEnd),
               bs = clampRow(botStart);
  std::int64_t D = std::max(std::int64_t(te) - cy0, std::int64_t(cy1) - bs);
  std::int64_t best = A + kQuadPrice, previous = std::numeric_limits<std::int64_t>::max();
  bool result = false;
  for (std::int64_t t = 1; t <= 32; t *= 2) {
    if (t > 1 && D / t < 8) break;
    bandsTry_.clear();
    if (cy0 < cy1) {
      emitBands(bandsTry_, top, cy0, bounds, outer, shapes, cy0, cy1);
      std::int64_t h = std::int64_t(te) - cy0;
      for (std::int64_t w = 0; w < t; w++) {
        emitBands(bandsTry_, std::int32_t(cy0 + w * h / t), std::int32_t(cy0 + (w + 1) * h / t),
                  bounds, outer, shapes, cy0, cy1);
      }
      emitBands(bandsTry_, te, bs, bounds, outer, shapes, cy0, cy1);
      h = std::int64_t(cy1) - bs;
      for (std::int64_t w = 0; w < t; w++) {
        emitBands(bandsTry_, std::int32_t(bs + h * w / t), std::int32_t(bs + (w + 1) * h / t),
                  bounds, outer, shapes, cy0, cy1);
      }
      emitBands(bandsTry_, cy1, bottom, bounds, outer, shapes, cy0, cy1);
    } else {
      emitBands(bandsTry_, top, bottom, bounds, outer, shapes, cy0, cy1);
    }
    std::int64_t c = bandsCost(bandsTry_);
    if (c < best) {
      std::swap(bands_, bandsTry_);
      best = c;
      result = true;
    }
    if (c >= previous) break;
    previous = c;
  }
  return result;
}

void Builder::addBands(const Instance& inst, const scene::Affine& tr) {
  struct Reset {
    Builder* b;
    ~Reset() { b->scissorBatches({}, false); }
  } reset{this};
  for (const Band& b : bands_) {
    Scissor st[2];
    int n = strips(b, st);
    for (int k = 0; k < n; k++) {
      if (st[k].Empty()) continue;
      scissorBatches(st[k], true);
      addCut(0, tr, inst);
    }
  }
}

}  // namespace vantu::gpu
