// String boundary scanning: where a JSON string, or a run of bytes that needs no escape handling,
// ends. Portable 8-byte-word loops hand long stretches to vector kernels when the string-scan
// switch is on; results are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellam::jsonsimd {

// String flags: the body holds an escape; it holds a byte of 0x80 or above.
inline constexpr int kFlagEscape = 1;
inline constexpr int kFlagHigh = 2;

struct RunResult {
  std::size_t offset;
  std::uint64_t acc;
};
// The first offset at or after pos holding a quotation mark, a backslash or a byte below 0x20
// (or the end), and acc ORed with every byte passed.
RunResult PlainRun(std::string_view text, std::size_t pos, std::uint64_t acc);

struct ScanResult {
  std::int64_t end;  // offset of the closing quote, or -1
  int flags;
};
// pos is the byte after an opening quote.
ScanResult ScanString(std::string_view text, std::size_t pos);
// As ScanString, without flags.
std::int64_t StringEnd(std::string_view text, std::size_t pos);
// The string flags of a body.
int StringFlags(std::string_view body);

// Bit 0: text holds invalid UTF-8; bit 1: it holds U+2028 or U+2029. Texts of 32 bytes or more
// use the vector kernel when the escape switch is on.
int CheckUTF8(std::string_view text);
int checkUTF8(std::string_view text);  // the scalar check
// CheckUTF8 for texts known to hold a high byte: below 32 bytes (names and words in other
// scripts) the kernel checks them as one zero-padded block.
int CheckShortUTF8(std::string_view text);

// Whether [from, to) holds <, >, & or the start of U+2028/U+2029 (whose bytes may run past to).
bool HasHTMLIn(std::string_view text, std::size_t from, std::size_t to);

// ---- kernels and their portable twins; `end` bounds the scan ----
struct SkipResult {
  std::size_t offset;
  bool flag;
};
SkipResult strSkipAVX2(std::string_view text, std::size_t end, std::size_t pos);
SkipResult strSkipPortable(std::string_view text, std::size_t end, std::size_t pos);
SkipResult strEndAVX2(std::string_view text, std::size_t end, std::size_t pos);
SkipResult strEndPortable(std::string_view text, std::size_t end, std::size_t pos);
std::size_t htmlSkipAVX2(std::string_view text, std::size_t end, std::size_t pos);
std::size_t htmlSkipPortable(std::string_view text, std::size_t end, std::size_t pos);
SkipResult strSkipBytes(std::string_view text, std::size_t pos);
// The skip of strSkipAVX2 that reports, instead of high bytes, whether a passed 64-byte step
// held <, >, & or 0xE2.
SkipResult strSkipHTMLAVX2(std::string_view text, std::size_t end, std::size_t pos);
SkipResult strSkipHTMLPortable(std::string_view text, std::size_t end, std::size_t pos);

// Where the HTML check of a text stands while its long strings are skipped: bytes from pos on
// are unchecked; found once an HTML-sensitive character was seen before pos.
struct HTMLScan {
  std::size_t pos = 0;
  bool found = false;
};
// Skips a string run from `from` with the HTML-aware skip and returns where it ends; a run
// without candidates is never checked again.
std::size_t SkipHTML(HTMLScan& scan, std::string_view text, std::size_t from, bool vec);

// The offset of the first byte at or after pos that is not JSON whitespace (space, tab, line
// feed, carriage return), or text.size(): the vector kernel when the switches allow it.
std::size_t SpaceEnd(std::string_view text, std::size_t pos);
std::size_t spaceEndAVX2(std::string_view text, std::size_t pos);
std::size_t spaceEndPortable(std::string_view text, std::size_t pos);

// The stop-byte word test: the lowest set bit marks the first stop byte exactly.
inline std::uint64_t StopBits(std::uint64_t w) {
  std::uint64_t q = ((w ^ 0x2222222222222222ull) - 0x0101010101010101ull) &
                    (w ^ 0xDDDDDDDDDDDDDDDDull);
  std::uint64_t b = ((w ^ 0x5C5C5C5C5C5C5C5Cull) - 0x0101010101010101ull) &
                    (w ^ 0xA3A3A3A3A3A3A3A3ull);
  std::uint64_t c = (w - 0x2020202020202020ull) & ~w;
  return (q | b | c) & 0x8080808080808080ull;
}

inline std::uint64_t Load64(const char* p) {
  std::uint64_t w;
  __builtin_memcpy(&w, p, 8);
  return w;
}

}  // namespace pellam::jsonsimd
