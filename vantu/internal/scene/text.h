// Glyph coverage correction and colour helpers shared by both renderers: contrast and gamma
// correction of coverage masks, sRGB linearisation and Oklab.
#pragma once

#include <array>

#include "vantu/internal/scene/scene.h"

namespace vantu::scene {

// The four alpha-correction ratios for a display text gamma (1.0 to 2.2 in steps of 0.1).
std::array<float, 4> GammaRatios(float gamma);
// The corrected coverage of a grey-scale glyph pixel, 0..1.
float TextCoverage(float coverage, float contrast, float extra, const std::array<float, 3>& color,
                   const std::array<float, 4>& ratios);
// The corrected coverage of each channel of a sub-pixel glyph pixel.
std::array<float, 3> SubpixelCoverage(const std::array<float, 3>& coverage, float contrast,
                                      float extra, const std::array<float, 3>& color,
                                      const std::array<float, 4>& ratios);
// L, a, b of a colour's RGB (alpha ignored).
std::array<float, 3> Oklab(Color c);
// The linear value of an sRGB channel value 0..1.
float toLinear(float x);

}  // namespace vantu::scene
