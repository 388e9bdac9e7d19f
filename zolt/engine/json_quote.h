// The string kernels every JSON writer of the engine shares: finding the next byte that needs
// attention inside a JSON string a word at a time, and writing a string's escaped contents as
// ASCII bytes, UTF-16 units (JSON.stringify's script string) or UTF-8 bytes (host output).
// Callers write the enclosing quotes themselves. Package-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::engine {

// Bytes of 0x80 and above also need attention when this mask is given to jsonScan.
inline constexpr std::uint64_t kJSONScanNonASCII = 0x8080808080808080ull;

// The position of the first byte at or after start that is below 0x20, the quote or the
// backslash, or has a bit of mask's byte; s.size() when there is none.
std::size_t jsonScan(std::string_view s, std::size_t start, std::uint64_t mask = 0);

// Escaped contents of bytes: control bytes, the quote and the backslash escaped, every other
// byte (non-ASCII UTF-8 included) copied as it is.
void quoteASCII(std::string& out, std::string_view s);
// The same widened into UTF-16 units; s must be ASCII.
void quoteASCII(std::u16string& out, std::string_view s);
// Escaped contents of UTF-16 units: a valid surrogate pair stays as it is, a lone surrogate is
// written as \uXXXX (lower-case hex).
void quoteUTF16(std::u16string& out, std::u16string_view s);
// The same encoded as UTF-8 (a pair as the four bytes of its code point).
void quoteUTF8(std::string& out, std::u16string_view s);

// The quoted length (quotes included) of units, in the units quoteUTF16 writes.
std::int64_t jsonQuotedLenUTF16(std::u16string_view s);
// The quoted length of bytes, in bytes.
std::int64_t jsonQuotedLenASCII(std::string_view s);

}  // namespace zolt::engine
