// Folding of pure translations into operation coordinates, so that renderers can draw operations
// that were merely moved on their faster untransformed path.
#pragma once

#include <optional>
#include <vector>

#include "vantu/internal/scene/scene.h"

namespace vantu::scene {

// Switches folding on for the whole process (once; later calls return at once).
void FoldTranslations();

class TranslationFolder {
 public:
  // Without an argument the folder follows the process-wide switch; tests pass true or false.
  explicit TranslationFolder(std::optional<bool> enabled = std::nullopt) : enabled_(enabled) {}

  // The scene with translations folded: the input itself when there is nothing to fold (or
  // folding is off), else the folder's copy, valid until the next Fold or until s changes.
  const Scene& Fold(const Scene& s);

 private:
  std::optional<bool> enabled_;
  Scene s_;
};

}  // namespace vantu::scene
