// The parts of lazy host values that the change check and the JSON writer share with the
// materialisation (package zolt/engine only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zolt/engine/host_lazy.h"
#include "zolt/gc/cell.h"

namespace zolt::engine {

// The payload of a host-backed object: the reference to its host map or list (the object's
// payload kind says which of the six), kept for the object's life.
struct HostSource : gc::Cell {
  static const gc::CellKind kKind;
  std::shared_ptr<const void> src;
};

// The host kind of a boxed value's type, 0 for any other type.
std::uint8_t hostKindOf(const base::TypeDesc* t);
bool hostKindIsList(std::uint8_t kind);
// Entries of a map or elements of a list (0 when absent).
std::size_t hostSize(std::uint8_t kind, const void* src);
// The shared_ptr<const T> stored at p, for kind's T.
std::shared_ptr<const void> hostErase(std::uint8_t kind, const void* p);
// The container it refers to, without taking a reference.
const void* hostPeek(std::uint8_t kind, const void* p);
HostSource* hostSourceOf(const object::Object* o);

// The array index a host map key names once materialised, or -1: 1 to 10 digits, no leading zero
// but "0", at most 4294967294. Such keys become elements, in index order ahead of the others.
inline std::int64_t hostIndexKey(std::string_view k) {
  if (k.empty() || k.size() > 10 || (k.size() > 1 && k[0] == '0')) return -1;
  std::int64_t n = 0;
  for (const char c : k) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= 4294967294 ? n : -1;
}

// A host container as a script value: absent maps null, absent or empty lists [], empty maps {},
// any other a lazy host-backed object or array.
Value hostWrap(RealmState& rs, std::uint8_t kind, std::shared_ptr<const void> src);
// A lazy host-backed object or array of kind over a non-null src; n is an array's length.
Value hostWrapLazy(RealmState& rs, std::uint8_t kind, std::shared_ptr<const void> src, std::size_t n);
bool hostKindIsRaw(std::uint8_t kind);

// Raw JSON text (host_raw.cpp). The syntax check: valid, and the number of members or elements
// of a top-level object or array.
struct RawCheck {
  bool valid = false;
  std::size_t count = 0;
};
RawCheck jsonCheck(std::string_view text, std::size_t start);
// Raw JSON text as a script value: a non-empty object or array that passes the check becomes a
// lazy wrapper over a copy of the text; any other text is parsed at once.
base::Result<Value> fromRawJSON(RealmState& rs, std::string_view text);
// Parses a lazy raw wrapper's text into it; the wrapper stops being host-backed.
void materializeRaw(RealmState& rs, object::Object* o);
// The text of an untouched raw wrapper, or nullptr.
const std::string* unreadRawText(Value v);
Value hostMapValue(RealmState& rs, const std::shared_ptr<const HostAnyMap>& m);
// One value found inside a lazy container.
base::Result<Value> hostChild(RealmState& rs, const base::Dynamic& d);

}  // namespace zolt::engine
