// Helpers shared by the builder's source files.
#pragma once

#include "vantu/internal/gpu/gpu.h"

namespace vantu::gpu {

// The pixels surely inside a rounded rectangle.
Scissor shadowCore(const scene::Rect& r, const F4& radii, bool continuous);
// An opacity of exactly 0 stands for 1.
inline float opacityOf(float o) { return o == 0 ? 1 : o; }
// The instance of a glyph of the given kind sampling atlas a (colour from the glyph).
Instance glyphInstance(const scene::Scene& s, const scene::Glyph& g, int kind,
                       const scene::Atlas& a);
// Whether EnableInstances has been called in this process.
bool instancesEnabled();

}  // namespace vantu::gpu
