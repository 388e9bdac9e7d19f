// The string kernels every JSON writer of the engine shares: finding the next byte that needs
// attention inside a JSON string a word at a time, and writing a string's escaped contents as
// ASCII bytes, UTF-16 units (JSON.stringify's script string) or UTF-8 bytes (host output).
// Callers write the enclosing quotes themselves. Package-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zolt::engine {

// Bytes of 0x80 and above also need attention when this mask is given to jsonScan.
inline constexpr std::uint64_t kJSONScanNonASCII = 0x8080808080808080ull;

// The position of the first byte at or after start that is below 0x20, the quote or the
// backslash, or has a bit of mask's byte; s.size() when there is none.
std::size_t jsonScan(std::string_view s, std::size_t start, std::uint64_t mask = 0);

// Text written through a cursor into a buffer that its owner provides and grows: a heap
// string's storage for a script result, a std::string for host output. When the buffer is full,
// the owner's grow function makes room for `more` further elements and re-points the sink.
template <typename CharT>
class TextSink {
 public:
  using value_type = CharT;
  using GrowFn = void (*)(void* owner, TextSink& sink, std::size_t more);

  TextSink(void* owner, GrowFn grow) : owner_(owner), grow_(grow) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  std::size_t size() const { return len_; }
  std::size_t capacity() const { return cap_; }
  CharT* data() const { return data_; }
  // For the owner: the buffer (holding the first size() elements) and its capacity.
  void repoint(CharT* data, std::size_t cap) {
    data_ = data;
    cap_ = cap;
  }
  // Drops elements from the end (n <= size()).
  void truncate(std::size_t n) { len_ = n; }

  // Room for at least n elements in all.
  void reserve(std::size_t n) {
    if (n > cap_) grow_(owner_, *this, n - len_);
  }
  void push_back(CharT c) {
    if (len_ == cap_) [[unlikely]]
      grow_(owner_, *this, 1);
    data_[len_++] = c;
  }
  void append(const CharT* p, std::size_t n) {
    if (cap_ - len_ < n) [[unlikely]]
      grow_(owner_, *this, n);
    if (n != 0) std::memcpy(data_ + len_, p, n * sizeof(CharT));
    len_ += n;
  }
  void append(std::basic_string_view<CharT> s) { append(s.data(), s.size()); }
  // Narrower elements, widened one by one.
  template <typename It>
  void append(It first, It last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (cap_ - len_ < n) [[unlikely]]
      grow_(owner_, *this, n);
    CharT* out = data_ + len_;
    for (; first != last; ++first) *out++ = static_cast<CharT>(static_cast<unsigned char>(*first));
    len_ += n;
  }

 private:
  CharT* data_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
  void* owner_;
  GrowFn grow_;
};

// Escaped contents of bytes: control bytes, the quote and the backslash escaped, every other
// byte (non-ASCII UTF-8 included) copied as it is. Out: std::string, std::u16string (bytes that
// are ASCII, widened) or a TextSink of either.
template <typename Out>
void quoteASCII(Out& out, std::string_view s);
// Escaped contents of UTF-16 units: a valid surrogate pair stays as it is, a lone surrogate is
// written as \uXXXX (lower-case hex). Out: std::u16string or TextSink<char16_t>.
template <typename Out>
void quoteUTF16(Out& out, std::u16string_view s);
// The same encoded as UTF-8 (a pair as the four bytes of its code point). Out: std::string or
// TextSink<char>.
template <typename Out>
void quoteUTF8(Out& out, std::u16string_view s);

extern template void quoteASCII(std::string&, std::string_view);
extern template void quoteASCII(std::u16string&, std::string_view);
extern template void quoteASCII(TextSink<char>&, std::string_view);
extern template void quoteASCII(TextSink<char16_t>&, std::string_view);
extern template void quoteUTF16(std::u16string&, std::u16string_view);
extern template void quoteUTF16(TextSink<char16_t>&, std::u16string_view);
extern template void quoteUTF8(std::string&, std::u16string_view);
extern template void quoteUTF8(TextSink<char>&, std::u16string_view);

// The quoted length (quotes included) of units, in the units quoteUTF16 writes.
std::int64_t jsonQuotedLenUTF16(std::u16string_view s);
// The quoted length of bytes, in bytes.
std::int64_t jsonQuotedLenASCII(std::string_view s);

}  // namespace zolt::engine
