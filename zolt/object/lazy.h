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

// --- JSON string contents ---
// Contents are the bytes between the quotes of a JSON string literal as the JSON reader checked
// them: escapes well formed, no byte below 0x20, other bytes ASCII or WTF-8.

// The UTF-16 length of the decoded contents and whether they need two-byte storage, from the
// units the reader's escapes remove (`saved`: 1 for each two-character escape, 5 for each
// backslash-u one) and its own finding for the escapes (`wide`).
struct JSONUnits {
  std::int64_t units;
  bool wide;
};
JSONUnits jsonDecodedUnits(std::string_view raw, std::int64_t saved, bool wide);

// The decoded contents: an ASCII string when not wide, else a UTF-16 one. `units` and `wide`
// must describe the decoded text exactly; contents that decode to more or fewer units, to a
// unit of 0x80 or above when not wide or to none when wide, or that are malformed, give null and
// nothing is written past the string made for them.
String* decodeJSONContents(gc::Heap& heap, std::string_view raw, std::int32_t units, bool wide);

// A lazy string over JSON contents, decoded on first need. kind is kindLazyJSON (no escape, not
// ASCII), kindLazyJSONEscaped or kindLazyJSONEscapedUTF8 (every escape one JSON stringify would
// write for the character). With an owner, the bytes lie in that cell's storage and stay there;
// without one they are copied. Empty contents give the shared empty string.
String* lazyJSONString(gc::Heap& heap, std::string_view raw, StringKind kind, std::int32_t units,
                       bool wide, gc::Cell* owner);

// Records that a lazy JSON string's bytes are known to be valid UTF-8.
void markValidLazyUTF8(String* s);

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
