#include "vantu/internal/scene/text.h"

#include <algorithm>
#include <cmath>

#include "vantu/internal/fmath/fmath.h"

namespace vantu::scene {
namespace {

constexpr float kGammaRows[13][4] = {
    {0.0000f, 0.0000f, 0.0000f, 0.0000f},   {0.0166f, -0.0807f, 0.2227f, -0.0751f},
    {0.0350f, -0.1760f, 0.4325f, -0.1370f}, {0.0543f, -0.2821f, 0.6302f, -0.1876f},
    {0.0739f, -0.3963f, 0.8167f, -0.2287f}, {0.0933f, -0.5161f, 0.9926f, -0.2616f},
    {0.1121f, -0.6395f, 1.1588f, -0.2877f}, {0.1300f, -0.7649f, 1.3159f, -0.3080f},
    {0.1469f, -0.8911f, 1.4644f, -0.3234f}, {0.1627f, -1.0170f, 1.6051f, -0.3347f},
    {0.1773f, -1.1420f, 1.7385f, -0.3426f}, {0.1908f, -1.2652f, 1.8650f, -0.3476f},
    {0.2031f, -1.3864f, 1.9851f, -0.3501f},
};

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Steps 1 and 2: the contrast boost for a text colour (dark text gets all of it).
float boost(float contrast, float extra, const std::array<float, 3>& c) {
  float m = clamp01(3 - 4 * (0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]));
  return extra + contrast * m;
}

float correct(float a, float k, float f, const std::array<float, 4>& g) {
  float e = a * (k + 1) / (a * k + 1);
  float c = e + e * (1 - e) * ((g[0] * f + g[1]) * e + (g[2] * f + g[3]));
  return clamp01(c);
}

}  // namespace

std::array<float, 4> GammaRatios(float gamma) {
  float t = 10 * gamma + 0.5f;
  int i = !(t > 10) ? 10 : t >= 22 ? 22 : int(t);  // NaN takes the first row
  const float k1 = 4.031434059143066f, k2 = 4.015686511993408f;
  const float* row = kGammaRows[i - 10];
  return {row[0] * k1 * 0.25f, row[1] * k2 * 0.25f, row[2] * k1 * 0.25f, row[3] * k2 * 0.25f};
}

float TextCoverage(float coverage, float contrast, float extra, const std::array<float, 3>& color,
                   const std::array<float, 4>& ratios) {
  float k = boost(contrast, extra, color);
  float f = 0.25f * color[0] + 0.5f * color[1] + 0.25f * color[2];
  return correct(coverage, k, f, ratios);
}

std::array<float, 3> SubpixelCoverage(const std::array<float, 3>& coverage, float contrast,
                                      float extra, const std::array<float, 3>& color,
                                      const std::array<float, 4>& ratios) {
  float k = boost(contrast, extra, color);
  return {correct(coverage[0], k, color[0], ratios), correct(coverage[1], k, color[1], ratios),
          correct(coverage[2], k, color[2], ratios)};
}

float toLinear(float x) {
  if (x <= 0.04045f) return x / 12.92f;
  return float(fmath::Pow((double(x) + 0.055) / 1.055, 2.4));
}

std::array<float, 3> Oklab(Color c) {
  double r = toLinear(float(c.R) / 255), g = toLinear(float(c.G) / 255),
         b = toLinear(float(c.B) / 255);
  double l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b;
  double m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b;
  double s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b;
  double l3 = fmath::Cbrt(l), m3 = fmath::Cbrt(m), s3 = fmath::Cbrt(s);
  return {float(0.2104542553 * l3 + 0.7936177850 * m3 - 0.0040720468 * s3),
          float(1.9779984951 * l3 - 2.4285922050 * m3 + 0.4505937099 * s3),
          float(0.0259040371 * l3 + 0.7827717662 * m3 - 0.8086757660 * s3)};
}

}  // namespace vantu::scene
