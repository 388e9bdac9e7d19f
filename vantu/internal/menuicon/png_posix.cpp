// The PNG decoder of the stand-in platform: libpng, expanded to 16-bit straight RGBA.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "base/errorf.h"
#include "vantu/internal/menuicon/menuicon_internal.h"

namespace vantu::menuicon {

namespace {

struct Reader {
  std::string_view data;
  std::size_t pos = 0;
  std::string error;  // libpng's message when it gave up
};

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->data.size() - r->pos < n) png_error(png, "unexpected end of data");
  std::memcpy(out, r->data.data() + r->pos, n);
  r->pos += n;
}

void onError(png_structp png, png_const_charp msg) {
  static_cast<Reader*>(png_get_error_ptr(png))->error = msg;
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// Runs the decoder over data; with pixels null only the header is read. Kept free of C++
// objects with destructors between setjmp and the calls that may jump back.
bool run(Reader& r, Config& cfg, std::vector<std::uint16_t>* pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, onError, onWarning);
  if (!png) {
    r.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (!info || setjmp(png_jmpbuf(png))) {
    if (r.error.empty()) r.error = "out of memory";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &r, readBytes);
  // A header may claim any size; larger images than kMaxSide are refused before allocation.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  cfg.Width = static_cast<int>(png_get_image_width(png, info));
  cfg.Height = static_cast<int>(png_get_image_height(png, info));
  if (pixels) {
    png_set_expand_16(png);  // palette, grey and tRNS to 16-bit channels with alpha
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_swap(png);
#endif
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    std::size_t stride = static_cast<std::size_t>(cfg.Width) * 4;
    pixels->resize(stride * static_cast<std::size_t>(cfg.Height));
    rows.resize(static_cast<std::size_t>(cfg.Height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
      rows[y] = reinterpret_cast<png_bytep>(pixels->data() + y * stride);
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

base::Error pngError(const Reader& r) { return base::Errorf("png: %s", r.error); }

}  // namespace

base::Result<Config> decodePNGConfig(std::string_view data) {
  Reader r{data, 0, {}};
  Config cfg;
  if (!run(r, cfg, nullptr)) return std::unexpected(pngError(r));
  return cfg;
}

base::Result<Decoded> decodePNG(std::string_view data) {
  Reader r{data, 0, {}};
  Config cfg;
  Decoded d;
  if (!run(r, cfg, &d.NRGBA)) return std::unexpected(pngError(r));
  d.Width = cfg.Width;
  d.Height = cfg.Height;
  return d;
}

}  // namespace vantu::menuicon
