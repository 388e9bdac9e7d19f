// Atlas: one pixel buffer into which many small bitmaps (glyph coverage, colour glyphs, path masks)
// are packed on shelves, so that a renderer can draw them all from one texture.
//
// Kept slots live on shelves growing down from the top until the atlas is reset or repacked;
// transient slots, valid for one frame, on shelves growing up from the bottom. Every slot keeps a
// one-pixel gap to its right and below. A change log lets a consumer's copy catch up with only the
// rectangles written since it was made.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vantu/internal/scene/scene.h"

namespace vantu::scene {

class Atlas {
 public:
  // A size x size atlas of bpp bytes per pixel, all zero.
  Atlas(std::int64_t bpp, std::int64_t size);

  std::uint64_t ID() const { return id_; }
  std::int64_t BPP() const { return bpp_; }
  std::int64_t W() const { return w_; }
  std::int64_t H() const { return h_; }
  const std::vector<std::uint8_t>& Pix() const { return pix_; }
  std::uint64_t Generation() const { return gen_; }
  std::uint64_t Version() const { return version_; }

  // A kept slot of w x h pixels; false when none fits.
  bool Alloc(std::int64_t w, std::int64_t h, std::int64_t* x, std::int64_t* y);
  // A slot valid until the next ResetTransient.
  bool AllocTransient(std::int64_t w, std::int64_t h, std::int64_t* x, std::int64_t* y);
  void ResetTransient();
  // Copies a w x h bitmap whose rows start every stride bytes of src into the slot at (x, y) and
  // clears the slot's gap. The slot must lie inside the atlas and src must hold the rows.
  void Put(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
           std::span<const std::uint8_t> src, std::int64_t stride);
  // The rectangles changed since a copy made at (gen, version); whole when the copy must be
  // refreshed entirely.
  std::vector<IRect> Changes(std::uint64_t gen, std::uint64_t version, bool* whole) const;
  // Doubles the size (up to 4096 x 4096) keeping the kept slots in place; transient slots are lost.
  bool Grow();
  // Packs the given kept slots afresh, tallest first; returns their new top-left corners in the
  // order given, or false (and changes nothing) when they do not fit.
  bool Repack(std::span<const IRect> rects,
              std::vector<std::pair<std::int64_t, std::int64_t>>* out);
  void Reset();

 private:
  struct Shelf {
    std::int64_t y, h, x;
  };
  struct Change {
    std::uint64_t version;
    IRect r;
  };
  struct Shelves {
    std::vector<Shelf> kept, transient;
    std::int64_t bottom = 0, top = 0;
  };

  static bool alloc(Shelves& s, std::int64_t W, std::int64_t H, bool transient, std::int64_t w,
                    std::int64_t h, std::int64_t* x, std::int64_t* y);
  // The step shared by everything that may move slots.
  void moved();

  std::uint64_t id_;
  std::int64_t bpp_, w_, h_;
  std::vector<std::uint8_t> pix_;
  std::uint64_t gen_ = 1, version_ = 0;
  std::vector<Change> log_;
  Shelves shelves_;
};

}  // namespace vantu::scene
