// Damage tracking: lets a renderer redraw only what changed between two frames of one target.
//
// Per frame: Diff with the new scene (the damaged rectangles, or a request to redraw everything),
// optionally AddBackdrops, then Bounds and Match while drawing, then Remember. Every list survives
// from frame to frame, so steady frames allocate nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "vantu/internal/scene/clip.h"
#include "vantu/internal/scene/scene.h"

namespace vantu::scene {

class Differ {
 public:
  // Pixels added on every side of an operation's bounds (transformed operations get 3 more).
  float Reach = 0;
  // Compare wide-gamut colours too.
  bool Wide = false;

  void Invalidate() { valid_ = false; }
  // The damaged rectangles of s against the remembered frame; ok false means redraw everything.
  // The list is the differ's own, valid until the next Diff.
  const std::vector<IRect>& Diff(const Scene& s, bool* ok);
  // Per-operation pixel bounds of the scene of the last Diff.
  const std::vector<IRect>& Bounds() const { return next_; }
  // The remembered operation that corresponds to operation i of the last Diff's scene.
  bool Match(std::int64_t i, std::int64_t* j) const;
  // damage widened for effects that read the backdrop under them.
  std::vector<IRect> AddBackdrops(const Scene& s, std::vector<IRect> damage) const;
  void Remember(const Scene& s);
  // Drops every remembered list and buffer; keeps Reach and Wide.
  void Release();

 private:
  struct AtlasMark {
    std::uint64_t id = 0, gen = 0, version = 0;
  };

  void computeBounds(const Scene& s);
  IRect outset(const Rect& r, const Affine& t, float reach) const;
  bool atlasChanges(const AtlasMark& mark, const Atlas* atlas, std::vector<IRect>* changes) const;
  bool same(std::size_t i, const Scene& s, std::size_t j) const;
  bool sameGlyphs(std::int64_t oldStart, std::int64_t oldEnd, const Scene& s, std::int64_t newStart,
                  std::int64_t newEnd) const;
  static void add(std::vector<IRect>& list, const IRect& r);

  bool valid_ = false;
  std::int64_t w_ = 0, h_ = 0;
  Color clear_;
  TextParams text_;
  std::vector<Op> ops_;
  std::vector<std::uint64_t> imageIDs_;
  std::vector<std::uint64_t> versions_;
  std::vector<Glyph> glyphs_;
  std::vector<Stop> stops_;
  std::vector<EffectOp> effects_;
  std::vector<WideColors> wide_;
  std::vector<IRect> bounds_, next_;
  std::vector<bool> encloses_, encloses2_;
  std::vector<std::int64_t> pushes_;
  ClipCorners corners_;
  AtlasMark mask_, color_;
  std::vector<IRect> damage_;
  std::vector<IRect> clips_;
  std::vector<IRect> maskChanges_, colorChanges_;
  std::int64_t pre_ = 0, suf_ = 0, n_ = 0, m_ = 0;
};

}  // namespace vantu::scene
