// A CPU evaluation of what the GPU draws from a builder's output: instances, batches and scissors
// over an RGBA8 target, blended with the dual-source blend states (hole batches erase) and 8-bit
// rounding per draw. It covers fills (kind 0) with solid or dashed borders, every paint (plain,
// stripes, two-colour linear gradients and linear, conic and radial gradients of stops, mixed in
// sRGB or Oklab), borders carrying the paint; smoothly or pixelated sampled colour and grayscale
// images (kind 4, textures held in memory); mask, colour and subpixel glyphs (kinds 2, 3, 5) from
// atlases in memory; drop and inset shadows (kind 1, blurred or hard); plain effects (kind 6)
// whose software twin stands in for their shader program, reading backdrops made by the pass
// shaders' arithmetic. Instances may be transformed (quads placed as the vertex stage places
// them, 16 samples near transformed edges) and use every clip mode (clip masks are textures held
// in memory). Video frames, glyphs filled by effects and instanced effects are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/scene/effect.h"

namespace vantu::gpu::replay {

// Premultiplied RGBA bytes, rows of 4 * width, cleared to transparent.
// The image whose pixels stand behind a texture handle; null when unknown.
using TextureFn = std::function<const scene::Image*(Texture)>;

std::vector<std::uint8_t> Replay(const Builder& b, std::int64_t width, std::int64_t height,
                                 const TextureFn& textures = nullptr,
                                 const scene::Atlas* maskAtlas = nullptr,
                                 const scene::Atlas* colorAtlas = nullptr);

// The blurred copy of an image that the renderer draws for the BlurredImage hook: the down pass
// over b's area (transparent beyond it), then, with a radius, a row and a column blur pass; every
// pass rounds to 8 bits. The result has b's downsampled size (empty when that is zero).
std::unique_ptr<scene::Image> BlurImage(const scene::Image& img, const scene::Backdrop& b);

// The backdrop the renderer reads from a target before an effect batch: the down pass over b's
// area (edges repeated), then, with a radius, a row and a column blur pass, each rounded to 8
// bits. target holds width x height RGBA8 pixels.
scene::BackdropImage ReadBackdrop(const std::vector<std::uint8_t>& target, std::int64_t width,
                                  std::int64_t height, const scene::Backdrop& b);

}  // namespace vantu::gpu::replay
