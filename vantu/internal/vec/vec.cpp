#include "vantu/internal/vec/vec.h"

#include <algorithm>
#include <cmath>

#include "base/errorf.h"

namespace vantu::vec {
namespace {

bool finite(float v) { return std::isfinite(v); }

// The number of line segments a curve is flattened into.
int segments(float d) {
  float n = std::ceil(std::sqrt(d));
  if (!(n >= 1)) return 1;
  return n > 100 ? 100 : int(n);
}

}  // namespace

base::Status Rasterizer::Reset(std::int64_t w, std::int64_t h) {
  if (w < 0 || h < 0 || (h > 0 && w > kMaxCells / h)) {
    return std::unexpected(base::Errorf("vec: mask size %dx%d is out of range", w, h));
  }
  std::size_t n = std::size_t(w * h);
  if (acc_.size() < n) {
    acc_.assign(n, 0.0f);
  } else {
    std::fill(acc_.begin(), acc_.begin() + std::ptrdiff_t(n), 0.0f);
  }
  w_ = w;
  h_ = h;
  open_ = false;
  return {};
}

void Rasterizer::MoveTo(float x, float y) {
  if (!finite(x) || !finite(y)) return;
  ClosePath();
  penX_ = firstX_ = x;
  penY_ = firstY_ = y;
  open_ = true;
}

void Rasterizer::LineTo(float x, float y) {
  if (!finite(x) || !finite(y)) return;
  float x0 = penX_, y0 = penY_;
  penX_ = x;
  penY_ = y;
  line(x0, y0, x, y);
}

void Rasterizer::QuadTo(float cx, float cy, float x, float y) {
  if (!finite(cx) || !finite(cy) || !finite(x) || !finite(y)) return;
  const float x0 = penX_, y0 = penY_;
  const float ex = x0 - 2 * cx + x, ey = y0 - 2 * cy + y;
  const int n = segments(2 * std::sqrt(ex * ex + ey * ey));
  for (int i = 1; i <= n; i++) {
    float t = float(i) / float(n), u = 1 - t;
    LineTo(u * u * x0 + 2 * u * t * cx + t * t * x, u * u * y0 + 2 * u * t * cy + t * t * y);
  }
}

void Rasterizer::CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  if (!finite(c1x) || !finite(c1y) || !finite(c2x) || !finite(c2y) || !finite(x) || !finite(y)) {
    return;
  }
  const float x0 = penX_, y0 = penY_;
  const float e1x = x0 - 2 * c1x + c2x, e1y = y0 - 2 * c1y + c2y;
  const float e2x = c1x - 2 * c2x + x, e2y = c1y - 2 * c2y + y;
  const float dd = std::max(e1x * e1x + e1y * e1y, e2x * e2x + e2y * e2y);
  const int n = segments(3 * std::sqrt(dd));
  for (int i = 1; i <= n; i++) {
    float t = float(i) / float(n), u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    LineTo(a * x0 + b * c1x + c * c2x + d * x, a * y0 + b * c1y + c * c2y + d * y);
  }
}

void Rasterizer::ClosePath() {
  if (!open_) return;
  LineTo(firstX_, firstY_);
  open_ = false;
}

// Cuts the segment to the mask's columns: what lies left of column 0 contributes exactly what a
// vertical edge at x = 0 over the same rows does (every cell below 0 counts as cell 0), and what
// lies right of the last column contributes nothing.
void Rasterizer::line(float x0, float y0, float x1, float y1) {
  if (y0 == y1 || (y0 <= 0 && y1 <= 0) || (y0 >= float(h_) && y1 >= float(h_)) || w_ == 0) return;
  const float right = float(w_);
  if (x0 >= right && x1 >= right) return;
  if (x0 <= 0 && x1 <= 0) {
    walk(0, y0, 0, y1);
    return;
  }
  // The crossings of x = 0 and x = right, taken on the segment as given.
  const double sx = x0, sy = y0, k = (double(y1) - y0) / (double(x1) - x0);
  auto yAt = [&](float xc) { return float(sy + (double(xc) - sx) * k); };
  if (x0 <= x1) {
    if (x0 < 0) {
      float yc = yAt(0);
      walk(0, y0, 0, yc);
      x0 = 0, y0 = yc;
    }
    if (x1 > right) y1 = yAt(right), x1 = right;
    walk(x0, y0, x1, y1);
  } else {
    if (x0 > right) y0 = yAt(right), x0 = right;
    if (x1 < 0) {
      float yc = yAt(0);
      walk(x0, y0, 0, yc);
      walk(0, yc, 0, y1);
      return;
    }
    walk(x0, y0, x1, y1);
  }
}

void Rasterizer::walk(float x0, float y0, float x1, float y1) {
  float dir = 1;
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1;
  }
  if (y1 - y0 <= 0 || y1 <= 0 || y0 >= float(h_)) return;
  const float slope = (x1 - x0) / (y1 - y0);
  float x = x0, startY = y0;
  std::int64_t row;
  if (y0 < 0) {
    row = 0;
    x = x0 + (0 - y0) * slope;
    startY = 0;
  } else {
    row = std::int64_t(std::floor(y0));  // y0 < h here
  }
  const std::int64_t last = y1 >= float(h_) ? h_ - 1 : std::int64_t(std::ceil(y1)) - 1;
  for (; row <= last; row++) {
    float* cells = acc_.data() + row * w_;
    auto add = [&](std::int64_t col, float v) {
      if (col < 0) col = 0;
      if (col >= w_) return;
      cells[col] += v;
    };
    const float fy = float(row);
    const float dy = std::min(fy + 1, y1) - std::max(fy, startY);
    const float xn = x + dy * slope;
    const float d = dy * dir;
    const float a = std::min(x, xn), b = std::max(x, xn);
    const std::int64_t ia = std::int64_t(std::floor(a)), ib = std::int64_t(std::ceil(b));
    if (ib <= ia + 1) {
      const float m = (x + xn) / 2 - float(ia);
      add(ia, d - d * m);
      add(ia + 1, d * m);
    } else {
      const float s = 1 / (b - a);
      const float fa = a - float(ia);
      const float a0 = 0.5f * s * (1 - fa) * (1 - fa);
      const float fb = b - float(ib) + 1;
      const float am = 0.5f * s * fb * fb;
      add(ia, d * a0);
      if (ib == ia + 2) {
        add(ia + 1, d * (1 - a0 - am));
      } else {
        const float a1 = s * (1.5f - fa);
        add(ia + 1, d * (a1 - a0));
        for (std::int64_t c = ia + 2; c <= ib - 2; c++) add(c, d * s);
        const float a2 = a1 + s * float(ib - ia - 3);
        add(ib - 1, d * (1 - a2 - am));
      }
      add(ib, d * am);
    }
    x = xn;
    startY = fy + 1;
  }
}

template <bool EvenOdd>
void Rasterizer::mask(std::span<std::uint8_t> dst, std::int64_t stride) {
  ClosePath();
  if (w_ == 0 || h_ == 0) return;
  if (stride < w_ || dst.size() < std::size_t((h_ - 1) * stride + w_)) return;
  for (std::int64_t r = 0; r < h_; r++) {
    const float* cells = acc_.data() + r * w_;
    std::uint8_t* out = dst.data() + r * stride;
    float sum = 0;
    for (std::int64_t c = 0; c < w_; c++) {
      sum += cells[c];
      float v = std::fabs(sum);
      float cov;
      if constexpr (EvenOdd) {
        v = v - 2 * std::trunc(v / 2);
        cov = v > 1 ? 2 - v : v;
      } else {
        cov = std::min(v, 1.0f);
      }
      out[c] = std::uint8_t(int(cov * 255 + 0.5f));
    }
  }
}

void Rasterizer::Mask(std::span<std::uint8_t> dst, std::int64_t stride) {
  mask<false>(dst, stride);
}
void Rasterizer::MaskEvenOdd(std::span<std::uint8_t> dst, std::int64_t stride) {
  mask<true>(dst, stride);
}

}  // namespace vantu::vec
