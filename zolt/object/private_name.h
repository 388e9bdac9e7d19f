// Class private elements: private names as property keys no script can list or reach by name,
// the lookup with its one-entry shape cache, fields, brands, methods and accessors, and the
// operations behind the private-name instructions with their errors.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/object/key.h"
#include "zolt/object/object.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

enum PrivateKind : std::uint8_t {
  PrivateField = 0,
  PrivateMethod = 1,
  PrivateAccessor = 2,
};

// One private name of one class evaluation.
struct PrivateName : gc::Cell {
  static const gc::CellKind kKind;
  String* desc = nullptr;  // "#x" as written; for a brand, the class name
  std::uint8_t kind = PrivateField;
  PrivateName* brand = nullptr;  // instance methods and accessors: the class's brand
  Object* home = nullptr;        // static methods and accessors: the class constructor
  Object* get = nullptr;         // the method, or the getter
  Object* set = nullptr;         // the setter
  Shape* shape = nullptr;        // cache: the last shape the name was found in
  std::uint32_t slot = 0;        // cache: its slot there
};

PrivateName* NewPrivateName(Realm& realm, String* desc);
inline Value PrivateNameValue(PrivateName* n) { return Value{n, Value::kTagPrivateName}; }
inline bool IsPrivateNameValue(Value v) {
  return v.ptr != nullptr && v.bits == Value::kTagPrivateName;
}
inline PrivateName* AsPrivateName(Value v) { return static_cast<PrivateName*>(v.ptr); }
inline PropertyKey PrivateKey(PrivateName* n) { return PropertyKey(PrivateNameValue(n)); }

// The stored value of the name on the object, or null.
Value* PrivateSlot(Realm& realm, Object* o, PrivateName* n);
// The brand check: fields by presence, methods and accessors by brand or home.
bool HasPrivate(Realm& realm, Value v, PrivateName* n);
// Adds the key (private elements ignore extensibility; shared intrinsics refuse).
base::Status AddPrivate(Realm& realm, Object* o, PrivateName* n, Value v, std::uint8_t attrs);

base::Result<Value> PrivateGet(Realm& realm, Value v, PrivateName* n);
base::Status PrivateSet(Realm& realm, Value v, PrivateName* n, Value value);
base::Status PrivateDefine(Realm& realm, Object* o, PrivateName* n, Value initial);
base::Status PrivateAddBrand(Realm& realm, Object* o, PrivateName* brand);
base::Result<bool> PrivateIn(Realm& realm, Value v, PrivateName* n);

base::Error PrivateReadError(Realm& realm, PrivateName* n);
base::Error PrivateWriteError(Realm& realm, PrivateName* n);

}  // namespace zolt::object
