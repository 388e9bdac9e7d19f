// Lazy host strings: host text that crosses into the engine in constant time (short ASCII) or
// one scan, and is decoded into units only when an operation needs them.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "zolt/object/string.h"

namespace zolt::object {

// The unit count of host text, whether it decodes to UTF-16 (is not all ASCII), and its
// validity: 1 valid UTF-8, 2 not.
struct HostUnits {
  std::int64_t units;
  bool toUTF16;
  int validity;
};
HostUnits hostUnits(std::string_view text);

// An engine string for host text, copied into the heap: short ASCII text becomes an ASCII
// string, longer or non-ASCII text a lazy host string. Fails with ErrInvalidStringLength when
// the text has more units than a string may.
base::Result<String*> FromHostString(gc::Heap& heap, std::string_view text);
base::Result<String*> newHostLazyString(gc::Heap& heap, std::string_view text);

// Whether a lazy host or plain JSON string's long source (over 65535 bytes) can be written
// inside JSON quotes unchanged; cached in the lazy state.
bool plainLazyJSON(String* s);

namespace internal {

// The state behind a lazy string's record: its root (rooted blocks; traced) and the facts
// about its source bytes.
struct LazyState {
  String* root = nullptr;
  std::uint32_t facts = 0;
};

}  // namespace internal
}  // namespace zolt::object
