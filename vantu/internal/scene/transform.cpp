#include "vantu/internal/scene/transform.h"

#include <algorithm>
#include <cmath>

#include "vantu/internal/fmath/fmath.h"
#include "vantu/internal/scene/scene.h"

namespace vantu::scene {
namespace {

constexpr double kMaxFloat = 3.4028234663852886e38;

using Mat3 = double[3][3];

bool isIdentity(float a, float b, float c, float d, float x, float y, float g, float h) {
  return a == 1 && b == 0 && c == 0 && d == 1 && x == 0 && y == 0 && g == 0 && h == 0;
}

bool pureTranslation(const Affine& t) {
  return t.A == 1 && t.B == 0 && t.C == 0 && t.D == 1 && t.G == 0 && t.H == 0;
}

bool hasPerspective(const Affine& t) { return t.G != 0 || t.H != 0; }

Affine degenerate() {
  Affine t;
  t.Set = true;
  return t;
}

void toMatrix(const Affine& t, Mat3 m) {
  if (!t.Set) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] = i == j ? 1 : 0;
    return;
  }
  m[0][0] = t.A, m[0][1] = t.C, m[0][2] = t.X;
  m[1][0] = t.B, m[1][1] = t.D, m[1][2] = t.Y;
  m[2][0] = t.G, m[2][1] = t.H, m[2][2] = t.Behind ? -1 : 1;
}

// Divides a 3x3 matrix by its corner entry's magnitude and rounds it to an Affine.
bool normalise(const Mat3 m, Affine* out) {
  double s = std::fabs(m[2][2]);
  if (std::isnan(m[2][2]) || s < 1e-12 || std::isinf(s)) return false;
  double v[8] = {m[0][0] / s, m[1][0] / s, m[0][1] / s, m[1][1] / s,
                 m[0][2] / s, m[1][2] / s, m[2][0] / s, m[2][1] / s};
  for (double x : v) {
    if (std::isnan(x) || std::fabs(x) > kMaxFloat) return false;
  }
  Affine r = Projective(float(v[0]), float(v[1]), float(v[2]), float(v[3]), float(v[4]),
                        float(v[5]), float(v[6]), float(v[7]));
  if (m[2][2] < 0) {
    if (r.Set && hasPerspective(r)) {
      r.Behind = true;
    } else {
      r = degenerate();
    }
  }
  *out = r;
  return true;
}

}  // namespace

Affine Projective(float a, float b, float c, float d, float x, float y, float g, float h) {
  if (isIdentity(a, b, c, d, x, y, g, h)) return Affine{};
  return Affine{a, b, c, d, x, y, g, h, true, false};
}

Affine Translation(float x, float y) { return Projective(1, 0, 0, 1, x, y, 0, 0); }
Affine Scaling(float sx, float sy) { return Projective(sx, 0, 0, sy, 0, 0, 0, 0); }
Affine Matrix(float a, float b, float c, float d, float x, float y) {
  return Projective(a, b, c, d, x, y, 0, 0);
}

Affine Rotation(float degrees) {
  double r = std::remainder(double(degrees), 360.0);
  if (r == 0) return Affine{};
  if (r == 90) return Affine{0, 1, -1, 0, 0, 0, 0, 0, true, false};
  if (r == -90) return Affine{0, -1, 1, 0, 0, 0, 0, 0, true, false};
  if (r == 180 || r == -180) return Affine{-1, 0, 0, -1, 0, 0, 0, 0, true, false};
  double s, c;
  fmath::SinCos(r * 3.14159265358979323846 / 180.0, &s, &c);
  return Projective(float(c), float(s), float(-s), float(c), 0, 0, 0, 0);
}

Affine Affine::Mul(const Affine& b) const {
  const Affine& a = *this;
  if (!a.Set) return b;
  if (!b.Set) return a;
  if (pureTranslation(a) && pureTranslation(b)) {
    float x = a.X + b.X, y = a.Y + b.Y;
    if (x == 0 && y == 0) return Affine{};
    return Affine{1, 0, 0, 1, x, y, 0, 0, true, false};
  }
  if (!hasPerspective(a) && !hasPerspective(b)) {
    float A = a.A * b.A + a.C * b.B;
    float B = a.B * b.A + a.D * b.B;
    float C = a.A * b.C + a.C * b.D;
    float D = a.B * b.C + a.D * b.D;
    float X = a.A * b.X + a.C * b.Y + a.X;
    float Y = a.B * b.X + a.D * b.Y + a.Y;
    return Projective(A, B, C, D, X, Y, 0, 0);
  }
  Mat3 ma, mb, p;
  toMatrix(a, ma);
  toMatrix(b, mb);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      p[i][j] = ma[i][0] * mb[0][j] + ma[i][1] * mb[1][j] + ma[i][2] * mb[2][j];
    }
  }
  Affine r;
  if (!normalise(p, &r)) return degenerate();
  return r;
}

float Affine::W(float x, float y) const {
  if (!Set) return 1;
  return G * x + H * y + (Behind ? -1.0f : 1.0f);
}

void Affine::Point(float x, float y, float* ox, float* oy) const {
  if (!Set) {
    *ox = x, *oy = y;
    return;
  }
  float px = A * x + C * y + X, py = B * x + D * y + Y;
  if (G == 0 && H == 0) {
    *ox = px, *oy = py;
    return;
  }
  float w = std::max(W(x, y), 1e-6f);
  *ox = px / w, *oy = py / w;
}

void Affine::VectorAt(float px, float py, float vx, float vy, float* ox, float* oy) const {
  if (!Set) {
    *ox = vx, *oy = vy;
    return;
  }
  if (!Perspective()) {
    *ox = A * vx + C * vy;
    *oy = B * vx + D * vy;
    return;
  }
  float x1, y1, x0, y0;
  Point(px + vx, py + vy, &x1, &y1);
  Point(px, py, &x0, &y0);
  *ox = x1 - x0, *oy = y1 - y0;
}

bool Affine::Inverse(Affine* out) const {
  if (!Set) {
    *out = *this;
    return true;
  }
  if (Perspective()) {
    Mat3 m, adj;
    toMatrix(*this, m);
    adj[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    adj[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    adj[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    adj[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    adj[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    adj[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    adj[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    adj[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    adj[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    double det = m[0][0] * adj[0][0] + m[0][1] * adj[1][0] + m[0][2] * adj[2][0];
    if (std::isnan(det) || std::isinf(det) || std::fabs(det) < 1e-12) {
      *out = Affine{};
      return false;
    }
    if (det < 0) {
      for (auto& row : adj)
        for (double& v : row) v = -v;
    }
    if (!normalise(adj, out)) {
      *out = Affine{};
      return false;
    }
    return true;
  }
  double det = double(D) * double(A) - double(C) * double(B);
  if (det == 0 || std::isnan(det) || std::isinf(det)) {
    *out = Affine{};
    return false;
  }
  float a = float(D / det), b = float(-B / det), c = float(-C / det), d = float(A / det);
  float x = -(a * X + c * Y), y = -(b * X + d * Y);
  for (float v : {a, b, c, d, x, y}) {
    if (std::isnan(v) || std::isinf(v)) {
      *out = Affine{};
      return false;
    }
  }
  *out = Projective(a, b, c, d, x, y, 0, 0);
  return true;
}

Rect Affine::Bounds(float x, float y, float w, float h) const {
  if (!Set) return Rect{x, y, w, h};
  if (B == 0 && C == 0 && G == 0 && H == 0) {
    float x0 = x * A + X, x1 = (x + w) * A + X;
    float y0 = y * D + Y, y1 = (y + h) * D + Y;
    float l = std::min(x0, x1), t = std::min(y0, y1);
    return Rect{l, t, std::max(x0, x1) - l, std::max(y0, y1) - t};
  }
  const float cx[4] = {x, x + w, x, x + w}, cy[4] = {y, y, y + h, y + h};
  if (Perspective()) {
    for (int i = 0; i < 4; i++) {
      if (W(cx[i], cy[i]) <= 1e-6f) return Rect{-1000000, -1000000, 2000000, 2000000};
    }
  }
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; i++) {
    float px, py;
    Point(cx[i], cy[i], &px, &py);
    if (i == 0) {
      minX = maxX = px, minY = maxY = py;
    } else {
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
  }
  return Rect{minX, minY, maxX - minX, maxY - minY};
}

Affine Affine::Pixels(float scale) const {
  if (!Set) return *this;
  Affine r = *this;
  r.X *= scale, r.Y *= scale;
  r.G /= scale, r.H /= scale;
  return r;
}

bool Affine::Translation(float* x, float* y) const {
  if (Set && pureTranslation(*this)) {
    *x = X, *y = Y;
    return true;
  }
  *x = *y = 0;
  return false;
}

bool Affine::Perspective() const { return Set && (G != 0 || H != 0 || G != G || H != H); }

}  // namespace vantu::scene
