// A small PNG writer for icons rendered in memory: one IDAT whose zlib stream holds stored
// (uncompressed) deflate blocks. Icons are at most a few kilobytes, so compression would buy
// little, and the writer needs no library on either platform.
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "base/errorf.h"
#include "vantu/internal/menuicon/menuicon.h"

namespace vantu::menuicon {

namespace {

const std::array<std::uint32_t, 256>& crcTable() {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = type + data;
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : body) c = crcTable()[(c ^ b) & 0xff] ^ (c >> 8);
  out += body;
  put32(out, c ^ 0xffffffffu);
}

}  // namespace

base::Result<std::string> EncodePNG(int width, int height, std::string_view rgba) {
  if (width <= 0 || height <= 0 || width > (1 << 24) / 4 || height > (1 << 24) / 4 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return std::unexpected(base::Errorf("png: cannot encode a %dx%d image from %d bytes", width,
                                        height, static_cast<long long>(rgba.size())));
  }
  // Raw scan lines, each led by filter type 0.
  std::string raw;
  std::size_t stride = static_cast<std::size_t>(width) * 4;
  raw.reserve((stride + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(rgba.substr(static_cast<std::size_t>(y) * stride, stride));
  }
  std::string z = "\x78\x01";  // deflate, 32 KiB window, no preset dictionary
  std::uint32_t s1 = 1, s2 = 0;
  for (unsigned char b : raw) {
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  std::size_t pos = 0;
  do {
    std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
    bool last = pos + n == raw.size();
    z.push_back(last ? '\x01' : '\x00');
    z.push_back(static_cast<char>(n & 0xff));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xff));
    z.push_back(static_cast<char>((~n >> 8) & 0xff));
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  put32(z, s2 << 16 | s1);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(width));
  put32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace vantu::menuicon
