#include "vantu/internal/menuicon/menuicon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file.h"
#include "vantu/internal/menuicon/menuicon_internal.h"

namespace vantu::menuicon {
namespace {

std::shared_ptr<Image> iconOf(int w, int h, std::vector<std::uint32_t> px) {
  auto img = std::make_shared<Image>();
  img->W = w;
  img->H = h;
  img->Px = std::move(px);
  return img;
}

TEST(MenuIconScale, Boxes) {
  // 32x32 to 16x16: each target pixel averages a 2x2 block.
  std::vector<std::uint32_t> px(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      px[y * 32 + x] = 0xff000000u | static_cast<std::uint32_t>((x * 8) << 16 | (y * 8));
  auto half = iconOf(32, 32, px)->Scale(16, 16);
  ASSERT_EQ(half->W, 16);
  // Columns 2 and 3 average to red 20, rows 4 and 5 to blue 36.
  EXPECT_EQ(half->Px[2 * 16 + 1], 0xff140024u);
  for (const auto& list : spans(32, 16)) {
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].w, 1.0);
  }

  // 2x1 to 3x1: the middle pixel is the mean, the outer ones copy their source.
  auto wide = iconOf(2, 1, {0xff000000u, 0xffc8c8c8u})->Scale(3, 1);
  EXPECT_EQ(wide->Px, (std::vector<std::uint32_t>{0xff000000u, 0xff646464u, 0xffc8c8c8u}));

  // A transparent pixel brings no colour into its neighbours.
  auto mixed = iconOf(2, 1, {0x00000000u, 0x80800000u})->Scale(1, 1);
  EXPECT_EQ(mixed->Px[0], 0x40400000u);
}

TEST(MenuIconScale, SizesAndIdentity) {
  std::shared_ptr<const Image> img = iconOf(4, 4, std::vector<std::uint32_t>(16, 0xff102030u));
  EXPECT_EQ(img->Scale(4, 4).get(), img.get());  // no copy at its own size
  for (auto [w, h] : {std::pair{0, 16}, {16, 0}, {-1, 4}}) {
    auto e = img->Scale(w, h);
    EXPECT_EQ(e->W, 0);
    EXPECT_TRUE(e->Px.empty());
  }
  auto empty = std::make_shared<const Image>();
  EXPECT_EQ(empty->Scale(16, 16)->W, 0);
}

// Pillow's box filter on premultiplied ("RGBa") images is the reference for whole-number
// reductions (see the oracle script): every channel within 1.
TEST(MenuIconScale, MatchesPillowBox) {
#ifdef _WIN32
  GTEST_SKIP() << "the oracle runs on the build machine only";
#else
  const char* python = nullptr;
  for (const char* p : {"python3", "/usr/bin/python3"}) {
    std::string probe = std::string(p) + " -c 'import PIL' > /dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) {
      python = p;
      break;
    }
  }
  if (!python) GTEST_SKIP() << "Python with Pillow is not available (scripts/deps.sh test)";
  auto out = std::filesystem::temp_directory_path() /
             ("menuicon_box_" + std::to_string(::getpid()) + ".txt");
  std::string cmd =
      std::string(python) + " \"" + DORVEL_TESTDATA + "/box_oracle.py\" \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto text = base::ReadFile(out.string());
  std::filesystem::remove(out);
  ASSERT_TRUE(text.has_value());
  std::istringstream lines(*text);
  std::string line;
  int cases = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    int sw, sh, tw, th;
    in >> sw >> sh >> tw >> th;
    SCOPED_TRACE(line.substr(0, 12));
    auto read = [&](int n) {
      std::vector<std::uint32_t> v(static_cast<std::size_t>(n));
      for (auto& p : v) in >> std::hex >> p;
      return v;
    };
    auto src = read(sw * sh);
    auto want = read(tw * th);
    auto got = iconOf(sw, sh, src)->Scale(tw, th);
    ASSERT_EQ(got->Px.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((got->Px[i] >> shift) & 0xff);
        int b = static_cast<int>((want[i] >> shift) & 0xff);
        ASSERT_LE(std::abs(a - b), 1) << "pixel " << i << " shift " << shift << " got " << std::hex
                                      << got->Px[i] << " want " << want[i];
      }
    }
    ++cases;
  }
  EXPECT_EQ(cases, 10);
#endif
}

TEST(MenuIconTint, PremultipliesTheColour) {
  auto t = iconOf(3, 1, {0x80123456u, 0x00000000u, 0xff00ff00u})->Tint(0xffffffffu);
  EXPECT_EQ(t->Px, (std::vector<std::uint32_t>{0x80808080u, 0, 0xffffffffu}));
  auto red = iconOf(1, 1, {0x40000000u})->Tint(0x00ff0000u);
  EXPECT_EQ(red->Px[0], 0x40400000u);
}

TEST(MenuIconOver, Blends) {
  EXPECT_EQ(Over(0xff102030u, 0xffa0b0c0u, 0), 0x00a0b0c0u);
  EXPECT_EQ(Over(0xff102030u, 0xffa0b0c0u, 1), 0x00102030u);
  EXPECT_EQ(Over(0x80400000u, 0xff000000u, 1), 0x00400000u);
  // Half opacity over white: 255*(1-0.5) + 255*0.5.
  EXPECT_EQ(Over(0xffffffffu, 0xffffffffu, 0.5), 0x00ffffffu);
  EXPECT_EQ(Over(0x00000000u, 0x12345678u, 1) >> 24, 0u);
}

TEST(MenuIconDecode, RoundTripsAndRefuses) {
  // 2x1: opaque red, half-transparent white (straight alpha in the file).
  std::string rgba("\xff\x00\x00\xff\xff\xff\xff\x80", 8);
  auto png = EncodePNG(2, 1, rgba);
  ASSERT_TRUE(png.has_value());
  auto cfg = DecodeConfig(*png);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->Width, 2);
  EXPECT_EQ(cfg->Height, 1);
  auto img = Decode(*png);
  ASSERT_TRUE(img.has_value()) << img.error().message();
  // 0xffff * 0x8080 / 0xffff >> 8 = 0x80.
  EXPECT_EQ((*img)->Px, (std::vector<std::uint32_t>{0xffff0000u, 0x80808080u}));

  for (std::string bad : {std::string("not a png"), png->substr(0, 40), std::string()}) {
    auto e = Decode(bad);
    ASSERT_FALSE(e.has_value());
    EXPECT_TRUE(e.error().message().starts_with("png: ")) << e.error().message();
  }
  EXPECT_FALSE(EncodePNG(2, 2, rgba).has_value());
}

TEST(MenuIconDecode, RefusesHugeHeaders) {
  // A valid header claiming 100000 x 100000 pixels is refused before any pixel is allocated.
  auto png = EncodePNG(1, 1, std::string(4, '\0'));
  ASSERT_TRUE(png.has_value());
  std::string big = *png;
  for (int i : {16, 20}) {  // width and height of IHDR
    big[i] = 0;
    big[i + 1] = 1;
    big[i + 2] = static_cast<char>(0x86);
    big[i + 3] = static_cast<char>(0xa0);
  }
  EXPECT_FALSE(Decode(big).has_value());
}

TEST(MenuIconFromImage, GreyAndPaletteWidths) {
  Decoded d;
  d.Width = 1;
  d.Height = 2;
  d.NRGBA = {0xffff, 0x8080, 0, 0xffff, 0xffff, 0xffff, 0xffff, 0};
  auto img = FromImage(d);
  EXPECT_EQ(img->Px, (std::vector<std::uint32_t>{0xffff8000u, 0u}));
}

}  // namespace
}  // namespace vantu::menuicon
