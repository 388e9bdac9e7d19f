// Menu-item icons as a native menu shows them: a PNG decoded into premultiplied 32-bit ARGB
// pixels, scaled to the menu's icon size by area averaging, tinted for template icons and
// blended pixel by pixel over the menu's background.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vantu::menuicon {

// Pixels row by row, top row first: alpha in bits 24-31, then red, green, blue, with the
// colour premultiplied by alpha (what 32-bit bitmaps with alpha expect). Images are shared
// and never changed after they are made.
class Image : public std::enable_shared_from_this<Image> {
 public:
  int W = 0;
  int H = 0;
  std::vector<std::uint32_t> Px;  // W*H; empty when W or H is 0

  // The image resized by a box filter over the premultiplied values; the very same image at
  // its own size, an empty one for a non-positive size or an empty source.
  std::shared_ptr<const Image> Scale(int w, int h) const;
  // The colour's red, green and blue premultiplied by each pixel's alpha; the icon's own
  // colours are dropped (template icons take the menu's text colour).
  std::shared_ptr<const Image> Tint(std::uint32_t argb) const;
};

// A decoded image in straight (non-premultiplied) 16-bit RGBA, whatever the file's colour
// model: 8-bit samples are widened by 0x101, grey and palette entries expanded, a missing
// alpha is 0xffff.
struct Decoded {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint16_t> NRGBA;  // Width*Height*4
};

// The size of a PNG from its header; the decoder's error when the header does not decode.
struct Config {
  int Width = 0;
  int Height = 0;
};
base::Result<Config> DecodeConfig(std::string_view png);

// Decodes PNG bytes into an Image; a decoding error is returned unchanged and no image.
base::Result<std::shared_ptr<const Image>> Decode(std::string_view png);

// Converts a decoded image to premultiplied ARGB by the standard 16-bit colour conversion.
std::shared_ptr<const Image> FromImage(const Decoded& img);

// Blends a premultiplied source pixel at opacity (0 to 1) over an opaque background pixel;
// the result's alpha byte is 0.
std::uint32_t Over(std::uint32_t src, std::uint32_t dst, double opacity);

// A PNG (8-bit RGBA, straight alpha) of rgba, width*height*4 bytes; the only failure is a size
// that does not fit the format or the buffer.
base::Result<std::string> EncodePNG(int width, int height, std::string_view rgba);

}  // namespace vantu::menuicon
