#include "vantu/internal/gamut/gamut.h"

#include <algorithm>
#include <cmath>

#include "vantu/internal/fmath/fmath.h"

namespace vantu::gamut {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kJND = 0.02;
constexpr double kEpsilon = 0.0001;

Triple toSpace(int space, double L, double a, double b) {
  Triple rgb = LinearSRGB(L, a, b);
  if (space == DisplayP3) rgb = LinearSRGBToP3(rgb[0], rgb[1], rgb[2]);
  return rgb;
}

Triple fromSpace(int space, Triple rgb) {
  if (space == DisplayP3) rgb = LinearP3ToSRGB(rgb[0], rgb[1], rgb[2]);
  return Oklab(rgb[0], rgb[1], rgb[2]);
}

bool within(const Triple& rgb) {
  for (double c : rgb) {
    if (!(c >= -0.00001 && c <= 1.00001)) return false;
  }
  return true;
}

double clip(double x) { return std::min(std::max(x, 0.0), 1.0); }

Triple clipped(const Triple& rgb) { return {clip(rgb[0]), clip(rgb[1]), clip(rgb[2])}; }

}  // namespace

double Decode(double x) {
  double ax = std::fabs(x);
  if (ax <= 0.04045) return x / 12.92;
  return std::copysign(fmath::Pow((ax + 0.055) / 1.055, 2.4), x);
}

double Encode(double x) {
  double ax = std::fabs(x);
  if (ax <= 0.0031308) return 12.92 * x;
  return std::copysign(1.055 * fmath::Pow(ax, 0.4166666666666667) - 0.055, x);
}

Triple Oklab(double r, double g, double b) {
  double l = fmath::Cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  double m = fmath::Cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  double s = fmath::Cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s};
}

Triple LinearSRGB(double L, double a, double b) {
  double l = L + 0.3963377774 * a + 0.2158037573 * b;
  double m = L - 0.1055613458 * a - 0.0638541728 * b;
  double s = L - 0.0894841775 * a - 1.291485548 * b;
  l = l * l * l, m = m * m * m, s = s * s * s;
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s};
}

Triple Oklch(double L, double a, double b) {
  double C = std::sqrt(a * a + b * b);
  double h = fmath::Atan2(b, a) * 180 / kPi;
  if (h < 0) h += 360;
  return {L, C, h};
}

Triple FromOklch(double L, double C, double h) {
  double s, c;
  fmath::SinCos(h * kPi / 180, &s, &c);
  return {L, C * c, C * s};
}

Triple LinearSRGBToP3(double r, double g, double b) {
  return {0.8224621 * r + 0.177538 * g, 0.0331941 * r + 0.9668058 * g,
          0.0170827 * r + 0.0723974 * g + 0.9105199 * b};
}

Triple LinearP3ToSRGB(double r, double g, double b) {
  return {1.2249401 * r - 0.2249404 * g, -0.0420569 * r + 1.0420571 * g,
          -0.0196376 * r - 0.0786361 * g + 1.0982735 * b};
}

Triple Map(int space, double L, double C, double h) {
  if (L >= 1) return {1, 1, 1};
  if (!(L > 0)) return {0, 0, 0};
  C = std::min(std::max(C, 0.0), 1.0);
  if (std::isnan(C)) C = 0;
  if (!std::isfinite(h)) h = 0;
  Triple lab = FromOklch(L, C, h);
  Triple rgb = toSpace(space, lab[0], lab[1], lab[2]);
  if (within(rgb)) return clipped(rgb);
  double sh, ch;
  fmath::SinCos(h * kPi / 180, &sh, &ch);
  // The colour clipped into the space at chroma c, and how far that is from the colour itself.
  auto clippedAt = [&](double c, double* dE) {
    Triple out = clipped(toSpace(space, L, c * ch, c * sh));
    Triple back = fromSpace(space, out);
    double dL = back[0] - L, da = back[1] - c * ch, db = back[2] - c * sh;
    *dE = std::sqrt(dL * dL + da * da + db * db);
    return out;
  };
  double dE;
  Triple result = clippedAt(C, &dE);
  if (dE < kJND) return result;
  double lo = 0, hi = C;
  bool minInGamut = true;
  while (hi - lo > kEpsilon) {
    double mid = (lo + hi) / 2;
    if (minInGamut && within(toSpace(space, L, mid * ch, mid * sh))) {
      lo = mid;
      continue;
    }
    result = clippedAt(mid, &dE);
    if (dE < kJND) {
      if (kJND - dE < kEpsilon) return result;
      minInGamut = false;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return result;
}

}  // namespace vantu::gamut
