// Computations that every consumer of custom effects and blurred backdrops must do identically:
// packing uniform words, which pixels a backdrop reads and how it is downsampled and blurred,
// sampling a prepared backdrop, and the signed distance of a rounded rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vantu/internal/scene/scene.h"

namespace vantu::scene {

// Where each uniform word goes in an effect's constant buffer.
struct ShaderLayout {
  std::vector<std::int32_t> Lanes;  // byte offset of each word
  std::int64_t Size = 0;            // bytes

  // The constant-buffer image of words; reuses dst when it is large enough.
  std::vector<std::uint8_t> Pack(std::vector<std::uint8_t> dst,
                                 const std::vector<std::uint32_t>& words) const;
};

// The target pixels a backdrop-reading effect reads, and how they are blurred.
struct Backdrop {
  IRect Area;
  std::int64_t Down = 1;  // 1, 2, 4 or 8
  float Sigma = 0;        // in downsampled pixels
  std::int64_t Radius = 0;

  // A target-pixel rectangle in the downsampled image.
  Rect ImageSrc(float x, float y, float w, float h) const;
  // The downsampled size.
  void Size(std::int64_t* w, std::int64_t* h) const;
};

// A backdrop read from the target, downsampled and blurred, ready for sampling.
struct BackdropImage : Backdrop {
  Affine Transform;
  std::int64_t W = 0, H = 0;
  std::vector<float> Pix;  // W*H pixels of R, G, B, A

  // The backdrop's colour (R, G, B) at a point of the effect's local pixels.
  std::array<float, 3> Sample(float x, float y) const;
};

Backdrop BackdropOf(std::int64_t w, std::int64_t h, float x, float y, float rw, float rh,
                    float blur);
// As above, limited to the part of a canvas scene actually drawn.
Backdrop BackdropOf(const Scene& s, std::int64_t w, std::int64_t h, const Rect& r, float blur);
// The pixels of a w x h image that a rectangle (possibly mirrored) covers.
IRect ImageArea(std::int64_t w, std::int64_t h, float x, float y, float rw, float rh);
// The backdrop description for drawing an image blurred, in the image's own pixels.
Backdrop ImageBlur(const Image& img, const Rect& src, float blur);
float BlurWeight(float i, float sigma);
// Signed distance from (px, py) to the rounded rectangle; negative inside.
float SDRoundRect(const Rect& r, float px, float py, const std::array<float, 4>& radii);

}  // namespace vantu::scene
