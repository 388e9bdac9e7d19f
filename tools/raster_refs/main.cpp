// Renders the software renderer's reference scenes to PNG files for a person to look at:
//   build/release/tools/raster_refs/raster_refs OUT_DIR
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vantu/internal/raster/raster.h"
#include "vantu/internal/raster/reference_scenes.h"

namespace {

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back((unsigned char)(v >> s));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  put32(out, std::uint32_t(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
  put32(out, std::uint32_t(crc));
}

// An 8-bit RGBA PNG; the pixels are premultiplied, which is exact for the opaque reference frames.
bool writePNG(const std::string& path, const std::vector<std::uint8_t>& rgba, int w, int h) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < h; y++) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + std::ptrdiff_t(y) * w * 4,
               rgba.begin() + std::ptrdiff_t(y + 1) * w * 4);
  }
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<unsigned char> z(n);
  if (compress(z.data(), &n, raw.data(), uLong(raw.size())) != Z_OK) return false;
  z.resize(n);
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> ihdr;
  put32(ihdr, std::uint32_t(w));
  put32(ihdr, std::uint32_t(h));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: raster_refs OUT_DIR\n");
    return 2;
  }
  for (const auto& ref : vantu::raster::ReferenceScenes()) {
    vantu::raster::OwnedImage img;
    img.Resize(ref.scene.Width, ref.scene.Height);
    vantu::raster::Render(img, ref.scene);
    std::string path = std::string(argv[1]) + "/" + ref.name + ".png";
    if (!writePNG(path, img.RGBA(), int(img.W), int(img.H))) {
      std::fprintf(stderr, "raster_refs: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
