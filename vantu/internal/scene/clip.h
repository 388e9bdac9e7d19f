// Helpers that interpret push-clip operations the same way in both renderers and the damage
// tracker: folding a translation into a clip, the clip shape a mask is drawn from, whether an
// operation is more than translated, and the stack that notices when a nested clip reaches into
// the rounded corner of an enclosing one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vantu/internal/scene/scene.h"

namespace vantu::scene {

struct ClipShape {
  scene::Rect Rect;
  std::array<float, 4> Radii{};
  Affine Transform;
  bool Continuous = false;
  scene::Paint Paint = PaintSolid;
  std::array<float, 4> Gradient{};
  scene::Color Color, Color2;
  std::vector<Stop> Stops;
  // Identity of the mask image (0 for none), its source rectangle and version when taken.
  std::uint64_t Mask = 0;
  scene::Rect MaskSrc;
  std::uint64_t MaskVersion = 0;
  // The mask image itself, borrowed like an operation's image: kept alive by the scene.
  const Image* MaskImage = nullptr;

  bool Masks() const { return Paint != PaintSolid || Mask != 0; }
  bool Same(const ClipShape& o) const;
};

// A copy of op with a pure-translation transform folded into its rectangle and paint geometry.
Op MovedClipOp(const Op& op);
ClipShape ClipShapeOf(const Op& op, const std::vector<Stop>& stops);
// Whether op, or a glyph it draws, has a transform that is more than a translation.
bool Reshaped(const Scene& s, const Op& op);

class ClipCorners {
 public:
  void Reset() { open_.clear(); }
  // Pushes op's clip; returns the index of the enclosing clip whose rounded corner the new clip's
  // bounds reach into, or -1.
  std::int64_t Push(const Op& op);
  void Pop() {
    if (!open_.empty()) open_.pop_back();
  }

 private:
  struct CornerClip {
    scene::Rect area;
    scene::Rect rect;
    std::array<float, 4> reach{};
    bool cuts(const scene::Rect& a) const;
  };
  std::vector<CornerClip> open_;
};

// Moves the paint geometry of op by (dx, dy): both points of linear paints, the centre of conic and
// radial ones; stripes and solid paints are relative to the rectangle.
void MovePaint(Op& op, float dx, float dy);

}  // namespace vantu::scene
