// Block routines of the JSON string rules: escaping, escaped-length counting, unescaping,
// quoting and plain copies of long texts, bulk copies and the zero test. Each runs its AVX2
// kernel only when its switch is on and enough input and room are left; otherwise it returns its
// start positions (or 0, or false) and writes nothing, and the caller continues with its scalar
// loop from there. Output areas are written in whole registers: callers leave the room each
// routine names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellam::jsonsimd {

struct QuoteCount {
  std::size_t end;    // end of the run of simple 64-byte blocks
  std::size_t count;  // quotation marks and backslashes in it
};
// A block is simple when every byte is plain (by the HTML flag), a quotation mark or a
// backslash.
QuoteCount QuoteCountBlocks(std::string_view text, std::size_t pos, bool html);

struct Positions {
  std::size_t text;
  std::size_t out;
};
// Copies the simple 64-byte blocks from tpos with a backslash before each quotation mark and
// backslash; needs room of 136 bytes beyond what it writes.
Positions QuoteBlocks(char* out, std::size_t cap, std::string_view text, std::size_t tpos,
                      std::size_t opos, bool html);

// Escapes text from tpos into out from opos (room at least 40); text must be valid UTF-8
// without U+2028 and U+2029. Stops at a character boundary.
Positions EscapeBlocks(char* out, std::size_t cap, std::string_view text, std::size_t tpos,
                       std::size_t opos, bool html);

// The exact escaped length of text without quotation marks, or -1 when the kernels are off or
// the text is not valid UTF-8 or holds U+2028 or U+2029.
std::int64_t EscapedLen(std::string_view text, bool html);

struct Unescaped {
  std::size_t content;
  std::size_t out;
  bool high;  // a loaded byte had bit 7 set
};
// Decodes the escapes of a well-formed string body from cpos into out from opos (room at least
// 32); stops before anything it does not decode (a surrogate \u escape, one close to the end,
// the tail of the content).
Unescaped UnescapeBlocks(char* out, std::size_t cap, std::string_view raw, std::size_t cpos,
                         std::size_t opos);

// Copies the leading 64-byte blocks of text whose bytes are all plain; out holds the whole text.
std::size_t CopyPlainBlocks(char* out, std::string_view text, bool html);

// For a text below 64 bytes whose bytes are all plain: stores it at out (32 or 64 bytes of room)
// and returns true. Callers check that the kernels are on.
bool CopyShortAVX2(char* out, std::string_view text, bool html);
// The same for a text whose bytes of 0x80 and above count as plain: -1 (nothing stored) when
// another byte needs escaping, else 1 when the copy holds a high byte (its UTF-8 is the caller's
// to check) and 0 when it does not.
int CopyShortTextAVX2(char* out, std::string_view text, bool html);

// Copies src to out; long copies bypass the cache when the kernels are on.
void CopyLong(char* out, std::string_view src);

// Whether n bytes at p are all zero.
bool IsZero(const void* p, std::size_t n);

// ---- kernels, exposed for tests ----
int utf8AVX2(const char* p, std::size_t n);  // n a multiple of 32; bit 0 invalid, bit 1 U+2028/9
bool zeroAVX2(const void* p, std::size_t n);
std::int64_t escCountAVX2(const char* p, std::size_t n, bool html);

}  // namespace pellam::jsonsimd
