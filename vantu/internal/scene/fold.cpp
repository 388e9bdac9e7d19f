#include "vantu/internal/scene/fold.h"

#include <atomic>
#include <cmath>

#include "vantu/internal/scene/clip.h"

namespace vantu::scene {
namespace {

std::atomic<bool> foldOn{false};

bool whole(float v) { return v == std::trunc(v); }

bool folds(const Scene& s, const Op& op) {
  const Affine& t = op.Transform;
  if (!t.Set || !(t.A == 1 && t.B == 0 && t.C == 0 && t.D == 1 && t.G == 0 && t.H == 0)) {
    return false;
  }
  switch (op.Kind) {
    case KindFill:
    case KindShadow:
    case KindPushClip:
      return true;
    case KindImage:
      return whole(t.X) && whole(t.Y);
    case KindGlyphs: {
      if (!whole(t.X) || !whole(t.Y)) return false;
      if (op.Start < 0 || op.End < op.Start || std::size_t(op.End) > s.Glyphs.size()) return false;
      for (std::int32_t i = op.Start; i < op.End; i++) {
        if (s.Glyphs[std::size_t(i)].Transform.Set) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void FoldTranslations() { foldOn.store(true, std::memory_order_release); }

const Scene& TranslationFolder::Fold(const Scene& s) {
  bool on = enabled_ ? *enabled_ : foldOn.load(std::memory_order_acquire);
  if (!on) return s;
  std::size_t first = 0;
  while (first < s.Ops.size() && !folds(s, s.Ops[first])) first++;
  if (first == s.Ops.size()) return s;

  // A copy of the scene's record and lists; assignment reuses the folder's storage.
  s_.CopyFrame(s);
  s_.Ops = s.Ops;
  s_.Effects = s.Effects;

  for (std::size_t i = first; i < s.Ops.size(); i++) {
    if (!folds(s, s.Ops[i])) continue;
    Op& op = s_.Ops[i];
    float dx = op.Transform.X, dy = op.Transform.Y;
    op.Transform = Affine{};
    op.Rect.X += dx;
    op.Rect.Y += dy;
    if (op.Kind == KindShadow && op.Cast.W > 0 && op.Cast.H > 0) {
      op.Cast.X += dx;
      op.Cast.Y += dy;
    }
    if (op.Kind == KindGlyphs) {
      for (std::int32_t g = op.Start; g < op.End; g++) {
        Glyph& gl = s_.Glyphs[std::size_t(g)];
        gl.X = float(std::round(double(gl.X))) + dx;
        gl.Y = float(std::round(double(gl.Y))) + dy;
      }
    }
    if (op.Kind == KindFill || op.Kind == KindGlyphs || op.Kind == KindPushClip) {
      MovePaint(op, dx, dy);
    }
  }
  return s_;
}

}  // namespace vantu::scene
