// Module namespace objects: creation, the key index and the internal methods.
#include "zolt/object/module_namespace.h"

#include <new>

#include "zolt/object/convert_internal.h"
#include "zolt/object/operators.h"
#include "zolt/object/realm.h"
#include "zolt/object/shape.h"
#include "zolt/object/symbol.h"

namespace zolt::object {
namespace {

void traceNamespace(void* cell, gc::Visitor& v) {
  auto* d = static_cast<ModuleNamespaceData*>(cell);
  v.Visit(d->keys(), 2 * static_cast<std::size_t>(d->n));
}

std::size_t hashKey(PropertyKey k) {
  const Value v = k.Value();
  const std::uint64_t h = reinterpret_cast<std::uintptr_t>(v.ptr) ^ (v.bits * 0x9E3779B97F4A7C15ull);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

bool isTag(PropertyKey k) {
  return k.IsSymbol() && k.Symbol() == WellKnownSymbol(WellKnown::ToStringTag);
}

String* moduleString() {
  static String* const s = processAtom("Module");
  return s;
}

// The value of export i: the ReferenceError while its binding is uninitialised.
base::Result<Value> readExport(Realm& realm, ModuleNamespaceData* d, std::uint32_t i) {
  const Value v = ReadBindingCell(d->cells()[i]);
  if (IsHole(v)) {
    return std::unexpected(realm.NewError(KindReferenceError,
                                          "Cannot access '%s' before initialization",
                                          {PropertyKey(d->keys()[i]).HostString()}));
  }
  return v;
}

PropertyDescriptor tagDescriptor() {
  return PropertyDescriptor::DataDescriptor(StringValue(moduleString()), 0);
}

}  // namespace

const gc::CellKind ModuleNamespaceData::kKind = {"module namespace", traceNamespace, nullptr,
                                                 sizeof(ModuleNamespaceData),
                                                 gc::Category::kObject};

std::int64_t ModuleNamespaceData::Find(PropertyKey key) {
  if (cap == 0) return -1;
  const std::uint32_t* idx = index();
  for (std::size_t h = hashKey(key) & (cap - 1);; h = (h + 1) & (cap - 1)) {
    const std::uint32_t e = idx[h];
    if (e == 0) return -1;
    if (PropertyKey(keys()[e - 1]) == key) return e - 1;
  }
}

Object* NewModuleNamespace(Realm& realm, std::span<const PropertyKey> keys) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  std::uint32_t cap = 0;
  if (n > 0) {
    cap = 4;
    while (cap < 2 * n) cap *= 2;
  }
  const std::size_t bytes = sizeof(ModuleNamespaceData) + 2 * std::size_t(n) * sizeof(Value) +
                            std::size_t(cap) * sizeof(std::uint32_t);
  auto* d = static_cast<ModuleNamespaceData*>(
      allocObjectCell(realm.heap(), ModuleNamespaceData::kKind, bytes));
  ::new (d) ModuleNamespaceData;
  gc::CellAccess::SetKind(d, &ModuleNamespaceData::kKind);
  d->n = n;
  d->cap = cap;
  std::uint32_t* idx = d->index();
  for (std::uint32_t i = 0; i < cap; i++) idx[i] = 0;
  for (std::uint32_t i = 0; i < n; i++) {
    d->keys()[i] = keys[i].Value();
    d->cells()[i] = Undefined();
    std::size_t h = hashKey(keys[i]) & (cap - 1);
    while (idx[h] != 0) h = (h + 1) & (cap - 1);
    idx[h] = i + 1;
  }
  Object* o = realm.newObject(ClassProxy, realm.nullProtoRoot, 0);
  o->flags = 0;
  o->ext = d;
  o->pkind = kPayloadNamespace;
  return o;
}

bool IsModuleNamespace(const Object* o) {
  return o->cls == ClassProxy && o->pkind == kPayloadNamespace;
}

ModuleNamespaceData* NamespaceDataOf(const Object* o) {
  if (!IsModuleNamespace(o)) return nullptr;
  ObjectExt* e = o->Ext();
  return static_cast<ModuleNamespaceData*>(e != nullptr ? e->payload : o->ext);
}

void SetNamespaceCell(Object* ns, std::uint32_t i, Value cell) {
  NamespaceDataOf(ns)->cells()[i] = cell;
}

base::Result<FoundDescriptor> NamespaceGetOwnProperty(Realm& realm, Object* ns, PropertyKey key) {
  if (key.IsSymbol()) {
    if (isTag(key)) return FoundDescriptor{tagDescriptor(), true};
    return FoundDescriptor{};
  }
  ModuleNamespaceData* d = NamespaceDataOf(ns);
  const std::int64_t i = d->Find(key);
  if (i < 0) return FoundDescriptor{};
  auto v = readExport(realm, d, static_cast<std::uint32_t>(i));
  if (!v) return std::unexpected(v.error());
  return FoundDescriptor{PropertyDescriptor::DataDescriptor(*v, AttrWritable | AttrEnumerable), true};
}

base::Result<bool> NamespaceDefineOwnProperty(Realm& realm, Object* ns, PropertyKey key,
                                              const PropertyDescriptor& desc) {
  if (key.IsSymbol()) {
    if (!isTag(key)) return false;
    const PropertyDescriptor current = tagDescriptor();
    return ValidateAndApplyPropertyDescriptor(realm, nullptr, key, false, &current, desc);
  }
  auto cur = NamespaceGetOwnProperty(realm, ns, key);
  if (!cur) return std::unexpected(cur.error());
  if (!cur->found) return false;
  if (desc.HasConfigurable() && desc.Configurable()) return false;
  if (desc.HasEnumerable() && !desc.Enumerable()) return false;
  if (desc.IsAccessorDescriptor()) return false;
  if (desc.HasWritable() && !desc.Writable()) return false;
  if (desc.HasValue()) return SameValue(desc.Value, cur->desc.Value);
  return true;
}

bool NamespaceHas(Object* ns, PropertyKey key) {
  if (key.IsSymbol()) return isTag(key);
  return NamespaceDataOf(ns)->Find(key) >= 0;
}

base::Result<Value> NamespaceGet(Realm& realm, Object* ns, PropertyKey key) {
  if (key.IsSymbol()) return isTag(key) ? StringValue(moduleString()) : Undefined();
  ModuleNamespaceData* d = NamespaceDataOf(ns);
  const std::int64_t i = d->Find(key);
  if (i < 0) return Undefined();
  return readExport(realm, d, static_cast<std::uint32_t>(i));
}

bool NamespaceDelete(Object* ns, PropertyKey key) { return !NamespaceHas(ns, key); }

void NamespaceOwnKeys(Object* ns, KeyList& out) {
  ModuleNamespaceData* d = NamespaceDataOf(ns);
  for (std::uint32_t i = 0; i < d->n; i++) out.push_back(PropertyKey(d->keys()[i]));
  out.push_back(SymbolKey(WellKnownSymbol(WellKnown::ToStringTag)));
}

}  // namespace zolt::object
