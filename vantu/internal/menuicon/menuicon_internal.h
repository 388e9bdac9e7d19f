// Steps of the icon operations and the image-decoder seam.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "vantu/internal/menuicon/menuicon.h"

namespace vantu::menuicon {

// One source index and the length of it that a target pixel covers (0 to 1).
struct span {
  int i = 0;
  double w = 0;
};
// The box-filter weights of each target index when n source pixels become m.
std::vector<std::vector<span>> spans(int n, int m);

// The longest side the decoders accept: icons are small, and a header that claims more is
// refused before pixel memory is allocated.
inline constexpr int kMaxSide = 8192;

// The platform's PNG decoder (libpng here, the Windows Imaging Component on Windows).
base::Result<Decoded> decodePNG(std::string_view png);
base::Result<Config> decodePNGConfig(std::string_view png);

}  // namespace vantu::menuicon
