#include "vantu/internal/menuicon/menuicon.h"

#include <array>
#include <cmath>
#include <limits>

#include "vantu/internal/menuicon/menuicon_internal.h"

namespace vantu::menuicon {

namespace {

// Rounds half up and clamps to a byte; NaN gives 0.
std::uint32_t clampByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint32_t>(v + 0.5);
}

std::shared_ptr<Image> newImage(int w, int h) {
  auto img = std::make_shared<Image>();
  img->W = w;
  img->H = h;
  img->Px.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  return img;
}

}  // namespace

std::vector<std::vector<span>> spans(int n, int m) {
  std::vector<std::vector<span>> out(static_cast<std::size_t>(m));
  double scale = static_cast<double>(n) / static_cast<double>(m);
  for (int t = 0; t < m; ++t) {
    double start = t * scale, end = (t + 1) * scale;
    for (int s = static_cast<int>(start); s < n && end > s; ++s) {
      double overlap = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
      if (overlap > 1e-9) out[static_cast<std::size_t>(t)].push_back({s, overlap});
    }
  }
  return out;
}

std::shared_ptr<const Image> Image::Scale(int w, int h) const {
  if (w <= 0 || h <= 0 || W == 0 || H == 0) return std::make_shared<Image>();
  if (w == W && h == H) return shared_from_this();
  auto xs = spans(W, w), ys = spans(H, h);
  auto out = newImage(w, h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      std::array<double, 4> sum{};  // alpha, red, green, blue
      double total = 0;
      for (const span& y : ys[static_cast<std::size_t>(r)]) {
        const std::uint32_t* row = Px.data() + static_cast<std::size_t>(y.i) * W;
        for (const span& x : xs[static_cast<std::size_t>(c)]) {
          double weight = x.w * y.w;
          std::uint32_t p = row[x.i];
          sum[0] += weight * (p >> 24);
          sum[1] += weight * ((p >> 16) & 0xff);
          sum[2] += weight * ((p >> 8) & 0xff);
          sum[3] += weight * (p & 0xff);
          total += weight;
        }
      }
      std::uint32_t px = 0;
      if (total > 0) {
        px = clampByte(sum[0] / total) << 24 | clampByte(sum[1] / total) << 16 |
             clampByte(sum[2] / total) << 8 | clampByte(sum[3] / total);
      }
      out->Px[static_cast<std::size_t>(c) + static_cast<std::size_t>(w) * r] = px;
    }
  }
  return out;
}

std::shared_ptr<const Image> Image::Tint(std::uint32_t argb) const {
  auto out = newImage(W, H);
  std::uint32_t R = (argb >> 16) & 0xff, G = (argb >> 8) & 0xff, B = argb & 0xff;
  for (std::size_t i = 0; i < Px.size(); ++i) {
    std::uint32_t a = Px[i] >> 24;
    out->Px[i] =
        a << 24 | ((a * R + 127) / 255) << 16 | ((a * G + 127) / 255) << 8 | (a * B + 127) / 255;
  }
  return out;
}

std::uint32_t Over(std::uint32_t src, std::uint32_t dst, double o) {
  double k = 1 - ((src >> 24) / 255.0) * o;
  auto ch = [&](int shift) {
    return clampByte(((dst >> shift) & 0xff) * k + ((src >> shift) & 0xff) * o) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}

std::shared_ptr<const Image> FromImage(const Decoded& d) {
  if (d.Width <= 0 || d.Height <= 0) return std::make_shared<Image>();
  auto img = newImage(d.Width, d.Height);
  const std::uint16_t* p = d.NRGBA.data();
  for (std::size_t i = 0; i < img->Px.size(); ++i, p += 4) {
    // Premultiplying 16-bit channels, then keeping the high byte of each.
    std::uint32_t a = p[3];
    std::uint32_t r = p[0] * a / 0xffff, g = p[1] * a / 0xffff, b = p[2] * a / 0xffff;
    img->Px[i] = (a >> 8) << 24 | (r >> 8) << 16 | (g >> 8) << 8 | (b >> 8);
  }
  return img;
}

base::Result<Config> DecodeConfig(std::string_view png) { return decodePNGConfig(png); }

base::Result<std::shared_ptr<const Image>> Decode(std::string_view png) {
  auto d = decodePNG(png);
  if (!d) return std::unexpected(d.error());
  return FromImage(*d);
}

}  // namespace vantu::menuicon
