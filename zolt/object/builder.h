// StringBuilder: text built piece by piece, ASCII in a 64-byte inline buffer, then a byte buffer,
// then UTF-16 units from the first unit above 0x7F. The length is checked at every growth, so a
// builder never holds more than the longest string, and with a heap the buffer's memory is
// charged to that heap's account as it grows (credited when the builder lets it go).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/object/string.h"

namespace zolt::object {

class StringBuilder {
 public:
  enum class State : std::uint8_t { kSmall, kBytes, kUnits };

  // heap: the account charged for the heap buffers (none: uncharged).
  explicit StringBuilder(gc::Heap* heap = nullptr) : heap_(heap) {}
  ~StringBuilder() { recharge(0); }
  StringBuilder(const StringBuilder&) = delete;
  StringBuilder& operator=(const StringBuilder&) = delete;

  // Room for n more elements in the current state.
  void Grow(std::int64_t n);
  // Like Grow, but an empty builder starts directly in the units state.
  void growUnits(std::int64_t n);
  // growUnits when s's content is UTF-16, else Grow.
  void growFor(String* s, std::int64_t n);

  void WriteUnit(char16_t u);
  // A code point; a value above U+10FFFF writes U+FFFD twice.
  void WriteRune(char32_t c);
  void writeASCII2(char a, char b);
  void writeASCIIBytes(std::string_view bytes);
  // Host UTF-8; ill-formed bytes become U+FFFD.
  void WriteHostString(std::string_view text);
  void WriteString(String* s);
  void WriteUTF16(std::u16string_view units);

  std::int64_t Len() const;
  State state() const { return state_; }
  // The capacity of the heap buffer of the current state (64 in the small state).
  std::size_t capacity() const;

  // ErrInvalidStringLength once a write would have passed kMaxStringLength, or the heap's
  // out-of-memory error once a growth could not be charged (the write was dropped); nothing
  // otherwise.
  base::Status Check() const;
  // The built string; the builder is left empty. Fails as Check does.
  base::Result<String*> Build(gc::Heap& heap);

 private:
  bool fits(std::int64_t more);
  // Charges (or credits) the heap so that it carries `bytes` for the buffers.
  void recharge(std::int64_t bytes);
  void charge();
  // Charges the buffers' capacity when a growing write returns.
  struct ChargeOnExit {
    StringBuilder* b;
    ~ChargeOnExit() { b->charge(); }
  };
  void toBytes(std::size_t cap);
  void toUnits(std::size_t cap);

  std::string bytes_;
  std::u16string units_;
  std::int32_t smallLen_ = 0;
  State state_ = State::kSmall;
  bool tooLong_ = false;
  gc::Heap* heap_;
  std::int64_t charged_ = 0;
  base::Error chargeError_;
  bool chargeFailed_ = false;
  char small_[64];
};

}  // namespace zolt::object
