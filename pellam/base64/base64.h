// Base64 (RFC 4648) encoding and decoding with the standard and URL-safe alphabets, padded and
// unpadded. Long inputs take AVX2 kernels where the processor has them; the reference codec
// finishes the rest and produces every error, so both paths give the same bytes and offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pellam::base64 {

// The offset into the whole input where decoding failed.
struct CorruptBase64Error {
  std::int64_t Offset = 0;
  std::string Error() const { return "illegal base64 data at input byte " + std::to_string(Offset); }
};

struct DecodeResult {
  std::size_t n = 0;  // bytes written (also on error)
  base::Error err;
};

struct DecodedString {
  std::string bytes;  // the decoded prefix (also on error)
  base::Error err;
};

class Encoding {
 public:
  enum class Kind { kStandard, kURL, kOther };

  // Padding with '=' or none.
  Encoding WithPadding(bool padded) const;

  std::size_t EncodedLen(std::size_t n) const;
  std::size_t DecodedLen(std::size_t n) const;  // the estimate used for allocation

  // Writes exactly EncodedLen(src.size()) characters to dst.
  void Encode(char* dst, std::string_view src) const;
  void AppendEncode(std::string& buf, std::string_view src) const;
  std::string EncodeToString(std::string_view src) const;
  // dst must have room for DecodedLen(src.size()).
  DecodeResult Decode(char* dst, std::string_view src) const;
  DecodedString DecodeString(std::string_view src) const;
  // The decoded length and error exactly as Decode would report them, without the output.
  DecodeResult ValidateString(std::string_view src) const;

  Kind kind() const { return kind_; }
  bool padded() const { return padded_; }

 private:
  friend Encoding NewEncoding(std::string_view alphabet);
  DecodeResult decodeRef(char* dst, std::string_view src) const;
  DecodeResult slowValidate(std::string_view src, std::size_t k) const;

  std::array<char, 64> alphabet_{};
  std::array<std::uint8_t, 256> decode_{};
  Kind kind_ = Kind::kOther;
  bool padded_ = true;
};

// An encoding with "=" padding. A malformed alphabet stops the program.
Encoding NewEncoding(std::string_view alphabet);

extern const Encoding StandardPadded;
extern const Encoding URLPadded;
extern const Encoding StandardUnpadded;
extern const Encoding URLUnpadded;

// ---- kernels (exposed for tests against the reference) ----
// Encodes the longest multiple-of-3 prefix that fits dst (at least 24 bytes); returns the
// source bytes consumed.
std::size_t encodeAVX2(char* dst, std::size_t dst_len, std::string_view src, bool url);
// Decodes whole 32-character blocks while they are valid and fit dst; returns the characters
// consumed.
std::size_t decodeAVX2(char* dst, std::size_t dst_len, std::string_view src, bool url);
// Whether the processor flag is set (and portable paths are not forced).
bool supportsAVX2();

}  // namespace pellam::base64
