// Script strings: the String cell with its flat (ASCII bytes, UTF-16 units), rope and lazy host
// representations; construction, reading, flattening, substrings, hashing, equality, order and
// search, and the host text forms.
//
// Every string lives in a cell of a runtime heap or of the shared space. Its data lie directly
// behind the record (short strings), in a data cell, or inside another string's storage; the
// record names the cell that owns its bytes in `owner`, which tracing follows, so a view keeps
// its storage alive whatever it records as its measurement parent in `right`.
//
// Strings of a runtime heap are used by that runtime's thread only: flattening, lazy decoding,
// hash caching and append claims are plain stores. Strings of the shared space (the empty
// string, atoms, cached integer texts) are flat, carry their hash from birth and never change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/gc/heap.h"
#include "zolt/object/value.h"

namespace zolt::object {

// The longest string, in UTF-16 units (2^30 - 24).
inline constexpr std::int32_t kMaxStringLength = 1073741800;

// The error of a string that would pass kMaxStringLength (script code sees a RangeError with
// this message).
inline const base::Error ErrInvalidStringLength = base::New("Invalid string length");

// Representations; below kindRope is flat, above it lazy.
enum StringKind : std::uint8_t {
  kindASCII = 0,
  kindUTF16 = 1,
  kindRope = 2,
  kindLazyHost = 3,
  kindLazyJSON = 4,
  kindLazyJSONEscaped = 5,
  kindLazyJSONEscapedUTF8 = 6,
};

enum StringFlag : std::uint8_t {
  flagAppend = 0x01,       // the text lies in an append buffer (see concat.cpp)
  flagChargedRope = 0x02,  // reserved: rope nodes charged to a separate account
  flagConst = 0x04,        // a constant of the shared space (cached integers, constant atoms)
  flagSlab = 0x08,         // made by host-value conversion; never recorded as a parent
  flagJSONSlice = 0x10,    // an ASCII view into a parsed JSON text
  flagLazyUTF16 = 0x20,    // lazy kinds: the text decodes to UTF-16 units
  flagRooted = 0x40,       // lazy kinds: the lazy state names a root string
};

// The text of a flat string, as whichever unit type it has.
struct FlatView {
  const char* bytes = nullptr;      // ASCII content, or null
  const char16_t* units = nullptr;  // UTF-16 content, or null
  std::int32_t n = 0;
  bool ascii() const { return units == nullptr; }
  std::string_view ascii_bytes() const { return {bytes, static_cast<std::size_t>(n)}; }
  std::u16string_view utf16() const { return {units, static_cast<std::size_t>(n)}; }
  char16_t at(std::int32_t i) const {
    return units != nullptr ? units[i] : static_cast<unsigned char>(bytes[i]);
  }
};

class String : public gc::Cell {
 public:
  static const gc::CellKind kKind;

  // --- fields (package code reads and writes them directly) ---
  // ASCII kind: the bytes. Lazy kinds: the source bytes. Rope: null until flattened, then the
  // flat data (bytes when sLen == n, units when sLen == 0).
  const char* s = nullptr;
  std::int32_t sLen = 0;
  // Length in UTF-16 units, whatever the representation.
  std::int32_t n = 0;
  // UTF-16 kind: the units. Unflattened rope: the left child. Lazy kinds: the lazy state.
  void* p = nullptr;
  // Unflattened rope: the right child. Lazy kinds: the decoded string once decoded. Flat kinds:
  // the storage parent, or null.
  String* right = nullptr;
  // The cell holding this string's data when they do not lie behind the record itself.
  gc::Cell* owner = nullptr;
  std::uint32_t hash = 0;  // 0: not computed yet
  std::uint32_t atom = 0;  // 0: not interned
  std::uint8_t kind = kindASCII;
  std::uint8_t flags = 0;
  bool numeric = false;   // an atom whose text is a canonical numeric string
  std::uint8_t json = 0;  // 1: the text needs no escaping inside JSON quotes

  // --- reading ---
  std::int32_t Len() const { return n; }
  bool IsInterned() const { return atom != 0; }
  bool IsFlat() const { return kind < kindRope; }
  bool IsRope() const { return kind == kindRope; }
  bool IsLazy() const { return kind > kindRope; }
  // Whether a rope node has its flat data (or lost its children, which means the same).
  bool RopeFlattened() const { return s != nullptr || p == nullptr || right == nullptr; }
  String* Left() const { return static_cast<String*>(p); }
  const char16_t* Units() const { return static_cast<const char16_t*>(p); }
  std::string_view Bytes() const { return {s, static_cast<std::size_t>(sLen)}; }

  // Whether the content is all ASCII (flattens a rope).
  bool IsASCII();
  // The unit at i (0 <= i < n).
  char16_t At(std::int32_t i);
  // The flat view of the content: a rope is flattened, a lazy string decoded.
  FlatView Flat();
  // The bytes when the content is ASCII, else an empty view and false.
  std::pair<std::string_view, bool> ASCII();
  // The units, ASCII widened.
  std::u16string UTF16();
  // The text as host UTF-8, each lone surrogate becoming U+FFFD.
  std::string HostString();
  // The WTF-8 text (a lone surrogate as its own three-byte sequence).
  std::string WTF8();

  // --- substrings, hashing, equality, order, search ---
  // Units [start, end); a new string of `heap` (the runtime using it) unless a shortcut applies.
  String* Substring(gc::Heap& heap, std::int32_t start, std::int32_t end);
  std::uint32_t Hash();
  bool Equals(String* other);
  bool EqualsHostString(std::string_view text);
  int Compare(String* other);
  std::int32_t IndexOf(String* pattern, std::int32_t from);
  bool IsWellFormed();

  // The heap of a runtime string (never of a shared one: ropes and lazy strings only).
  gc::Heap& heap() const;
};

// The shared empty string (an ASCII string of length 0, also the static atom with the empty
// name).
String* EmptyString();

// --- construction (the caller guarantees the maximum length) ---

// Host UTF-8, copied: ill-formed bytes become U+FFFD one byte at a time. Fails with
// ErrInvalidStringLength for text of more units than a string may have.
base::Result<String*> FromHostUTF8(gc::Heap& heap, std::string_view text);
// UTF-16 units, copied; all-ASCII units are narrowed into bytes.
String* FromUTF16(gc::Heap& heap, std::u16string_view units);
// Bytes the caller knows to be ASCII, copied.
String* asciiString(gc::Heap& heap, std::string_view bytes);

// A new ASCII string of n bytes whose data the caller fills before the string is used (n = 0
// gives the shared empty string and no data). Up to 64 bytes lie behind the record.
std::pair<String*, char*> newASCIIBuf(gc::Heap& heap, std::int32_t n);
// A new UTF-16 string of n >= 1 units whose data the caller fills (at least one must be above
// 0x7F before the string is used). Up to 64 units lie behind the record.
std::pair<String*, char16_t*> newUTF16Buf(gc::Heap& heap, std::int32_t n);

// Debug builds stop the process when a string in UTF-16 form would hold no unit above 0x7F:
// the search code takes an ASCII string never to contain a UTF-16 one, so every producer
// narrows ASCII content. Producers that fill units themselves call this once they are done.
#ifdef NDEBUG
inline void checkUTF16Form(std::u16string_view) {}
#else
void checkUTF16Form(std::u16string_view units);
#endif

// --- whole-string helpers ---

// The content hash of flat text, never 0 (see hash.h).
std::uint32_t contentHash(const FlatView& v);
// Whether the content of a rope or flat string is all ASCII, without flattening.
bool ropeASCII(const String* s);
// Copy the content into dst (room for n elements) without flattening; copyBytes only for ASCII
// content.
void copyBytes(const String* s, char* dst);
void copyUnits(const String* s, char16_t* dst);
// Flattens an unflattened rope in place.
void flatten(String* s);
// The flat view of a flat string (no allocation).
FlatView flatOf(const String* s);

// UTF-16 units as host UTF-8, lone surrogates as U+FFFD.
std::string utf16ToHostString(std::u16string_view units);
// UTF-16 units as WTF-8.
std::string wtf8FromUTF16(std::u16string_view units);

// The UTF-8 length of units after a carried high surrogate (0 for none); returns the byte count
// and the high surrogate left open at the end, or 0.
std::pair<std::size_t, char16_t> utf8Len(std::u16string_view units, char16_t pending);
// Appends the UTF-8 of units after a carried high surrogate; returns the one left open, or 0.
char16_t appendUTF8(std::string& dst, std::u16string_view units, char16_t pending);

// Whether every byte is below 0x80 (true for none).
bool isASCII(std::string_view bytes);
// The index of the first byte in [first, first + 25], or the byte count; bytes are ASCII.
std::size_t asciiCaseIndex(std::string_view bytes, char first);

// The cell allocation behind every string: a failure past the heap's hard ceiling ends the
// runtime (see string.cpp).
void* allocStringCell(gc::Heap& heap, const gc::CellKind& kind, std::size_t bytes);

}  // namespace zolt::object
