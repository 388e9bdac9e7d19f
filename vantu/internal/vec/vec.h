// An exact-area scanline rasteriser: paths of lines and quadratic and cubic curves become 8-bit
// anti-aliased coverage masks under the non-zero or the even-odd rule. Each segment adds its signed
// area to a per-pixel accumulator; a running sum along each row gives the winding coverage.
//
// Paths come from scripts and SVG documents, so every input is hostile: non-finite points are
// refused, and a segment is cut to the mask's columns before it is walked (the part left of the
// mask becomes a vertical edge at column 0, the part to the right is dropped), so the work stays
// proportional to the mask whatever the coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace vantu::vec {

class Rasterizer {
 public:
  // Sizes the accumulator to w x h cells, all zero, and forgets any open subpath. Sizes are
  // checked: a mask of more than kMaxCells cells, or a negative size, is refused.
  base::Status Reset(std::int64_t w, std::int64_t h);
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void QuadTo(float cx, float cy, float x, float y);
  void CubeTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void ClosePath();
  // Closes an open subpath and writes h rows of w coverage bytes; row r starts at r * stride.
  // dst must hold (h - 1) * stride + w bytes.
  void Mask(std::span<std::uint8_t> dst, std::int64_t stride);
  void MaskEvenOdd(std::span<std::uint8_t> dst, std::int64_t stride);

  std::int64_t W() const { return w_; }
  std::int64_t H() const { return h_; }

  static constexpr std::int64_t kMaxCells = std::int64_t(1) << 28;

 private:
  void line(float x0, float y0, float x1, float y1);
  void walk(float x0, float y0, float x1, float y1);
  template <bool EvenOdd>
  void mask(std::span<std::uint8_t> dst, std::int64_t stride);

  std::int64_t w_ = 0, h_ = 0;
  std::vector<float> acc_;
  float penX_ = 0, penY_ = 0;
  float firstX_ = 0, firstY_ = 0;
  bool open_ = false;
};

}  // namespace vantu::vec
