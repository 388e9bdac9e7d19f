#include "pellam/base64/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pellam::base64 {
namespace {

std::int64_t offsetOf(const base::Error& err) {
  const auto* c = base::As<CorruptBase64Error>(err);
  return c ? c->Offset : -1;
}

// A plain one-quantum-at-a-time encoder to hold the fast paths against.
std::string naive(std::string_view src, std::string_view alpha, bool pad) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= src.size(); i += 3) {
    auto v = (unsigned char)src[i] << 16 | (unsigned char)src[i + 1] << 8 | (unsigned char)src[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += alpha[(v >> s) & 63];
  }
  if (std::size_t r = src.size() - i) {
    unsigned v = (unsigned char)src[i] << 16 | (r == 2 ? (unsigned char)src[i + 1] << 8 : 0);
    out += alpha[v >> 18];
    out += alpha[(v >> 12) & 63];
    if (r == 2) out += alpha[(v >> 6) & 63];
    if (pad) out.append(3 - r, '=');
  }
  return out;
}

constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(Encode, Vectors) {
  const std::pair<std::string, std::string> rfc[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, want] : rfc) {
    EXPECT_EQ(StandardPadded.EncodeToString(in), want);
    std::string unpadded = want.substr(0, want.find('='));
    EXPECT_EQ(StandardUnpadded.EncodeToString(in), unpadded);
    EXPECT_EQ(StandardUnpadded.EncodedLen(in.size()), unpadded.size());
  }
  EXPECT_EQ(StandardPadded.EncodeToString("\xfb\xff"), "+/8=");
  EXPECT_EQ(URLPadded.EncodeToString("\xfb\xff"), "-_8=");
}

TEST(Encode, LongInputsMatchReference) {
  for (std::size_t n : {23u, 24u, 25u, 27u, 47u, 48u, 50u, 1000u, 4099u}) {
    std::string src = randomBytes(n, static_cast<unsigned>(n));
    SCOPED_TRACE(n);
    EXPECT_EQ(StandardPadded.EncodeToString(src), naive(src, kStd, true));
    EXPECT_EQ(URLUnpadded.EncodeToString(src), naive(src, kURL, false));
    for (const Encoding* e : {&StandardPadded, &URLPadded, &StandardUnpadded, &URLUnpadded}) {
      DecodedString d = e->DecodeString(e->EncodeToString(src));
      EXPECT_FALSE(d.err);
      EXPECT_EQ(d.bytes, src);
      DecodeResult v = e->ValidateString(e->EncodeToString(src));
      EXPECT_FALSE(v.err);
      EXPECT_EQ(v.n, n);
    }
  }
}

TEST(Decode, ErrorsAndOffsets) {
  struct Case {
    const Encoding* enc;
    std::string in;
    std::string want;
    std::int64_t err;  // -1: none
  };
  const Case cases[] = {
      {&StandardPadded, "Z\nm\n9\nv\n", "foo", -1},
      {&StandardPadded, "Zm 9v", "", 2},
      {&StandardPadded, "Zg", "", 0},
      {&StandardUnpadded, "Zg", "f", -1},
      {&StandardPadded, "Zg=", "", 3},
      {&StandardPadded, "Zg==Zg==", "f", 4},
      {&StandardPadded, "Zg==\r\n", "f", -1},
      {&StandardPadded, "Zh==", "f", -1},
      {&StandardPadded, "Z===", "", 1},
      {&StandardPadded, "Zg=x", "", 2},
      {&StandardPadded, "Zm8=\nx", "fo", 5},
      {&StandardUnpadded, "Zg==", "", 2},
      {&StandardUnpadded, "Z", "", 0},
      {&URLPadded, "+/8=", "", 0},
      {&StandardPadded, "Zm9vYmFy\n\n", "foobar", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    DecodedString d = c.enc->DecodeString(c.in);
    EXPECT_EQ(d.bytes, c.want);
    EXPECT_EQ(offsetOf(d.err), c.err);
    DecodeResult v = c.enc->ValidateString(c.in);
    EXPECT_EQ(v.n, c.want.size());
    EXPECT_EQ(offsetOf(v.err), c.err);
  }
}

TEST(Decode, BadCharacterInLongInput) {
  std::string in = StandardPadded.EncodeToString(randomBytes(75, 7));
  ASSERT_EQ(in.size(), 100u);
  in[70] = '*';
  DecodedString d = StandardPadded.DecodeString(in);
  EXPECT_EQ(offsetOf(d.err), 70);
  EXPECT_EQ(d.bytes.size(), 51u);
  DecodeResult v = StandardPadded.ValidateString(in);
  EXPECT_EQ(offsetOf(v.err), 70);
  EXPECT_EQ(v.n, 51u);
  EXPECT_EQ(d.err.message(), "illegal base64 data at input byte 70");
}

// Validation agrees with decoding on damaged long inputs, wherever the damage lies.
TEST(ValidateString, AgreesWithDecode) {
  std::string good = URLPadded.EncodeToString(randomBytes(900, 3));
  for (std::size_t at = 0; at < good.size(); at += 37) {
    for (char bad : {'\n', '=', '+', '\x80'}) {
      std::string in = good;
      in[at] = bad;
      SCOPED_TRACE(std::to_string(at) + "/" + std::to_string(int(bad)));
      DecodedString d = URLPadded.DecodeString(in);
      DecodeResult v = URLPadded.ValidateString(in);
      EXPECT_EQ(v.n, d.bytes.size());
      EXPECT_EQ(offsetOf(v.err), offsetOf(d.err));
    }
  }
}

TEST(Kernels, MatchReference) {
  if (!supportsAVX2()) GTEST_SKIP() << "no AVX2";
  for (std::size_t n : {24u, 30u, 45u, 48u, 51u, 72u, 300u}) {
    std::string src = randomBytes(n, static_cast<unsigned>(n) + 1);
    std::string dst(StandardPadded.EncodedLen(n), '?');
    std::size_t used = encodeAVX2(dst.data(), dst.size(), src, false);
    EXPECT_EQ(used, n / 3 * 3);
    EXPECT_EQ(dst.substr(0, used / 3 * 4), naive(src, kStd, true).substr(0, used / 3 * 4));
    std::string text = naive(src, kURL, false);
    std::string out(text.size(), '\0');
    std::size_t c = decodeAVX2(out.data(), out.size(), text, true);
    EXPECT_EQ(c, text.size() < 32 ? 0 : text.size() / 4 * 4);
    EXPECT_EQ(out.substr(0, c / 4 * 3), src.substr(0, c / 4 * 3));
  }
}

}  // namespace
}  // namespace pellam::base64
