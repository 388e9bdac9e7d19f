// JSON encoding and decoding of host values described by base::TypeDesc. Marshal writes compact
// JSON with HTML-sensitive characters escaped inside strings, sorted map keys, the types' own
// JSON and text forms (MarshalJSON, MarshalText), and the library's depth and cycle limits.
// Unmarshal reads one JSON text into a host value: members match fields exactly, then
// case-insensitively; a value that does not fit its target is recorded and skipped, and the
// first such error is returned at the end; a text with a syntax error stores nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/dynamic.h"
#include "base/error.h"
#include "base/type_desc.h"
#include "pellam/json/errors.h"

namespace pellam::json {

// A JSON number kept as its text.
struct Number : std::string {
  using std::string::string;
  Number(std::string s) : std::string(std::move(s)) {}
};
BASE_DESCRIBE_STRING(Number)

// Raw JSON text; absent by default (it then encodes as null). The bytes are immutable: copies
// share them, and decoded messages keep theirs in the decode's slab.
class RawMessage {
 public:
  RawMessage() = default;
  explicit RawMessage(base::DynamicText bytes) : bytes_(std::move(bytes)), set_(true) {}
  bool absent() const { return !set_; }
  std::string_view bytes() const { return bytes_.view(); }

 private:
  base::DynamicText bytes_;
  bool set_ = false;
};
const base::TypeDesc* BaseDescribe(base::TypeTag<RawMessage>);
inline std::string BaseTypeName(base::TypeTag<RawMessage>) { return "json::RawMessage"; }

// Encodes v. Errors are MarshalerError, UnsupportedTypeError, UnsupportedValueError or
// SyntaxError records (base::As).
base::Result<std::string> Marshal(const base::Dynamic& v);
base::Result<std::string> MarshalValue(const base::TypeDesc* type, const void* value);

template <typename T>
base::Result<std::string> Marshal(const T& v) {
  if constexpr (std::is_same_v<T, base::Dynamic>) {
    return Marshal(static_cast<const base::Dynamic&>(v));
  } else {
    return MarshalValue(base::TypeOf<T>(), &v);
  }
}

// Decodes data into the value at target, whose reference type is t (a pointer type: the value
// is t->elem()). Errors are InvalidUnmarshalError (t absent or not a reference, target null),
// SyntaxError (nothing stored), UnmarshalTypeError (the first value that did not fit; the rest
// was decoded), or the first error of a type's UnmarshalJSON or UnmarshalText.
base::Status UnmarshalValue(std::string_view data, const base::TypeDesc* t, void* target);

template <typename T>
base::Status Unmarshal(std::string_view data, T* v) {
  return UnmarshalValue(data, base::TypeOf<T*>(), v);
}

}  // namespace pellam::json
