// Turns fuzzer bytes into flags and UTF-16 text: the first byte holds the flags (i m s u v y);
// after it, a byte below 0xF0 is one code unit, and 0xF0 to 0xFF take the next byte too, so that
// surrogates and other wide units are reachable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zolt/regexp/syntax.h"

namespace zolt::regexp::fuzzing {

struct fuzzInput {
  Flags flags;
  bool sticky = false;
  std::u16string pattern, subject;  // split at the first 0x00 byte
};

inline fuzzInput decodeInput(const std::uint8_t* data, std::size_t size) {
  fuzzInput in;
  if (size == 0) return in;
  std::uint8_t f = data[0];
  in.flags.ignoreCase = f & 1;
  in.flags.multiline = f & 2;
  in.flags.dotAll = f & 4;
  in.flags.unicode = f & 8;
  in.flags.unicodeSets = f & 16;
  in.flags.unicode |= in.flags.unicodeSets;
  in.sticky = f & 32;
  std::u16string* out = &in.pattern;
  for (std::size_t i = 1; i < size; i++) {
    std::uint8_t b = data[i];
    if (b == 0 && out == &in.pattern) {
      out = &in.subject;
      continue;
    }
    if (b >= 0xF0 && i + 1 < size) {
      out->push_back(char16_t(((b & 0x0F) << 12) | (data[i + 1] << 4) | (b & 0x0F)));
      i++;
      continue;
    }
    out->push_back(char16_t(b));
  }
  return in;
}

}  // namespace zolt::regexp::fuzzing
