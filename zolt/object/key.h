// Property keys: the canonical, comparable form of a property name. Two keys are equal exactly
// when both words are: strings are interned first, canonical array indices become numbers, and
// symbols compare by identity.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/gc/heap.h"
#include "zolt/object/atoms.h"
#include "zolt/object/string.h"
#include "zolt/object/value.h"

namespace zolt::object {

class PropertyKey {
 public:
  constexpr PropertyKey() = default;
  constexpr explicit PropertyKey(gc::Value v) : v_(v) {}

  bool IsIndex() const { return v_.ptr == nullptr; }
  std::uint32_t Index() const { return static_cast<std::uint32_t>(std::bit_cast<double>(v_.bits)); }
  bool IsString() const { return v_.ptr != nullptr && v_.bits == gc::Value::kTagString; }
  object::String* String() const { return static_cast<object::String*>(v_.ptr); }
  bool IsSymbol() const { return v_.ptr != nullptr && v_.bits == gc::Value::kTagSymbol; }
  void* Symbol() const { return v_.ptr; }
  bool IsPrivate() const { return v_.ptr != nullptr && v_.bits == gc::Value::kTagPrivateName; }
  gc::Value Value() const { return v_; }

  // The key as host text: index digits, the string's text, "Symbol()" for symbols (their
  // descriptions come with the symbol cells), "<root>" for any other key with a pointer.
  std::string HostString() const;

  friend bool operator==(const PropertyKey& a, const PropertyKey& b) { return a.v_ == b.v_; }

 private:
  gc::Value v_;
};

PropertyKey IndexKey(std::uint32_t i);
// s must be interned; otherwise the fatal internal error
// "engine: StringKey requires an interned string".
PropertyKey StringKey(String* s);
PropertyKey SymbolKey(void* symbol);

// The index of canonical array-index text ("0", or up to 10 digits not starting with 0, below
// 2^32 - 1).
struct ArrayIndex {
  std::uint32_t index;
  bool ok;
};
ArrayIndex parseArrayIndex(std::string_view text);

// Whether CanonicalNumericIndexString(text) is not undefined.
bool canonicalNumericName(std::string_view text);

// The key for host text without any runtime: an index key or the string key of its atom.
PropertyKey InternKey(std::string_view text);

// The per-runtime caches of names (a realm keeps one): the intern caches, the memo from recently
// converted non-interned strings to their keys, and the interned strings of indices 0 to 127.
// They are roots of the runtime's heap while the object lives.
class NameTables {
 public:
  explicit NameTables(gc::Heap& heap);
  ~NameTables();
  NameTables(const NameTables&) = delete;
  NameTables& operator=(const NameTables&) = delete;

  gc::Heap& heap() { return heap_; }
  InternCache& intern() { return intern_; }

  PropertyKey KeyFromString(String* s);
  PropertyKey KeyFromHostString(std::string_view text);
  // ToPropertyKey of a primitive value. Objects (which convert through ToPrimitive) and BigInts
  // come with their conversions.
  PropertyKey ToPropertyKey(Value v);
  // The canonical decimal string of an index; indices 0 to 127 are interned and kept.
  String* indexString(std::uint32_t index);
  // The key's string form: the string itself, or the index's decimal string.
  String* ToJSString(PropertyKey key);

  bool hasMemo() const { return memoOn_; }

 private:
  struct MemoEntry {
    String* s = nullptr;
    PropertyKey key;
  };
  static std::size_t bucketOf(const String* s);
  PropertyKey keyFromString(String* s);
  void rememberKey(String* s, PropertyKey key);
  void trace(gc::Visitor& visitor) const;

  gc::Heap& heap_;
  std::uint64_t rootsId_;
  InternCache intern_;
  std::array<std::array<MemoEntry, 2>, 64> memo_{};
  bool memoOn_ = false;
  std::uint16_t keyMisses_ = 0;
  std::array<String*, 128> smallIndex_{};
};

}  // namespace zolt::object
