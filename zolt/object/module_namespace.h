// Module namespace objects: an exotic object of class 24 whose payload lists the exported names
// and, for each, the cell that holds its live value. The object answers every internal method
// itself; reads go through the cells, so a namespace always shows the exporting module's current
// bindings. Import bindings use the same cell form.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/object/arguments.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/key.h"
#include "zolt/object/object.h"
#include "zolt/object/proxy.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

// ---- binding cells ----
//
// A binding cell is a value of the binding tag whose pointer is an environment record (the cell
// start, so the collector keeps the environment alive) and whose upper 32 bits of `bits` name the
// slot. Any other value stands for itself: a binding that can never change (a namespace object).
inline Value BindingCell(EnvRecord* env, std::uint32_t slot) {
  return Value{env, Value::kTagBinding | (static_cast<std::uint64_t>(slot) << 32)};
}
inline bool IsBindingCell(Value v) {
  return v.ptr != nullptr && (v.bits & 0xFFFFFFFFu) == Value::kTagBinding;
}
// The current value behind a cell (the hole while the binding is uninitialised).
inline Value ReadBindingCell(Value cell) {
  if (!IsBindingCell(cell)) return cell;
  return static_cast<EnvRecord*>(cell.ptr)->slots[cell.bits >> 32];
}

// The namespace's state: n names with their keys and cells, and a hash index from key to
// position (open addressing, cap a power of two, 0 an empty entry, i + 1 position i).
struct ModuleNamespaceData : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t n = 0;
  std::uint32_t cap = 0;
  Value* keys() { return reinterpret_cast<Value*>(this + 1); }
  Value* cells() { return keys() + n; }
  std::uint32_t* index() { return reinterpret_cast<std::uint32_t*>(cells() + n); }
  // The position of the name, or -1.
  std::int64_t Find(PropertyKey key);
};

// A new namespace object over the names' keys, given in the order its own keys list them. Every
// cell starts as undefined; the caller fills them with SetNamespaceCell before script sees it.
Object* NewModuleNamespace(Realm& realm, std::span<const PropertyKey> keys);
bool IsModuleNamespace(const Object* o);
ModuleNamespaceData* NamespaceDataOf(const Object* o);
void SetNamespaceCell(Object* ns, std::uint32_t i, Value cell);

// The internal methods the object model sends to namespace objects.
base::Result<FoundDescriptor> NamespaceGetOwnProperty(Realm& realm, Object* ns, PropertyKey key);
base::Result<bool> NamespaceDefineOwnProperty(Realm& realm, Object* ns, PropertyKey key,
                                              const PropertyDescriptor& desc);
bool NamespaceHas(Object* ns, PropertyKey key);
base::Result<Value> NamespaceGet(Realm& realm, Object* ns, PropertyKey key);
bool NamespaceDelete(Object* ns, PropertyKey key);
void NamespaceOwnKeys(Object* ns, KeyList& out);

}  // namespace zolt::object
