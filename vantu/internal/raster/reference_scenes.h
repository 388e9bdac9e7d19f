// Reference scenes that exercise every paint, corner kind, border, dash, shadow and hole, text
// from a small embedded font, images, transforms, blur and effects. The
// renderer's tests pin the bytes they render to, and tools/raster_refs writes them as pictures
// for a person to look at.
#pragma once

#include <string>
#include <vector>

#include "vantu/internal/scene/scene.h"

namespace vantu::raster {

struct ReferenceScene {
  std::string name;
  scene::Scene scene;
};

std::vector<ReferenceScene> ReferenceScenes();

// FNV-1a of a frame's bytes: a short fingerprint to pin rendered output.
std::uint64_t FrameHash(const std::uint8_t* p, std::size_t n);

}  // namespace vantu::raster
