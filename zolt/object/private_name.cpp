// Private names: lookup through the one-entry cache, adding fields and brands, and the read,
// write, define, brand and `in` operations.
#include "zolt/object/private_name.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "zolt/object/lazy_props.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

void tracePrivateName(void* cell, gc::Visitor& v) {
  auto* n = static_cast<PrivateName*>(cell);
  v.VisitCell(n->desc);
  v.VisitCell(n->brand);
  v.VisitCell(n->home);
  v.VisitCell(n->get);
  v.VisitCell(n->set);
  v.VisitCell(n->shape);
}

std::string descOf(const PrivateName* n) {
  return n->desc != nullptr ? n->desc->HostString() : std::string();
}

base::Error typeError(Realm& realm, std::string_view format, const PrivateName* n) {
  return realm.NewError(KindTypeError, format, {descOf(n)});
}

}  // namespace

const gc::CellKind PrivateName::kKind = {"private name", tracePrivateName, nullptr,
                                         sizeof(PrivateName), gc::Category::kObject};

PrivateName* NewPrivateName(Realm& realm, String* desc) {
  void* mem = allocObjectCell(realm.heap(), PrivateName::kKind, sizeof(PrivateName));
  auto* n = ::new (mem) PrivateName;
  gc::CellAccess::SetKind(n, &PrivateName::kKind);
  n->desc = desc;
  return n;
}

Value* PrivateSlot(Realm& realm, Object* o, PrivateName* n) {
  const PropertyKey key = PrivateKey(n);
  if (o->IsDictionaryMode()) {
    ObjectExt* e = o->Ext();
    if (e == nullptr) return nullptr;
    const DictProps::Found f = e->dict.lookup(key);
    return f.found ? &f.cell->value : nullptr;
  }
  if (o->shape == n->shape) {
    if (n->slot >= o->nslots) {
      std::fprintf(stderr, "engine: private name cache past the object's slots\n");
      std::abort();
    }
    return &o->slots[n->slot];
  }
  const Shape::Found f = o->shape->Lookup(realm, key);
  if (!f.found) return nullptr;
  n->shape = o->shape;
  n->slot = f.slot;
  return &o->slots[f.slot];
}

bool HasPrivate(Realm& realm, Value v, PrivateName* n) {
  if (!IsObject(v)) return false;
  Object* o = AsObjectPtr(v);
  if (n->kind == PrivateField) return PrivateSlot(realm, o, n) != nullptr;
  if (n->home != nullptr) return o == n->home;
  return n->brand != nullptr && PrivateSlot(realm, o, n->brand) != nullptr;
}

base::Status AddPrivate(Realm& realm, Object* o, PrivateName* n, Value v, std::uint8_t attrs) {
  if (o->IsShared()) {
    return std::unexpected(realm.NewError(KindTypeError,
                                          "Cannot define private member %s on shared intrinsic %s",
                                          {descOf(n), o->debugString()}));
  }
  // Lazily installed properties take their places first.
  if ((o->flags & FlagLazy) != 0) resolveAllLazy(realm, o);
  // Shared shapes never gain private keys.
  if (!o->IsDictionaryMode() && o->shape->IsShared()) o->toDictionary(realm, 1);
  o->addNamed(realm, PrivateKey(n), v, attrs);
  return {};
}

base::Error PrivateReadError(Realm& realm, PrivateName* n) {
  return typeError(realm, "Cannot read private member %s from an object whose class did not declare it", n);
}

base::Error PrivateWriteError(Realm& realm, PrivateName* n) {
  return typeError(realm, "Cannot write private member %s to an object whose class did not declare it", n);
}

base::Result<Value> PrivateGet(Realm& realm, Value v, PrivateName* n) {
  if (n->kind == PrivateField) {
    if (IsObject(v)) {
      if (Value* slot = PrivateSlot(realm, AsObjectPtr(v), n)) return *slot;
    }
    return std::unexpected(PrivateReadError(realm, n));
  }
  if (!HasPrivate(realm, v, n)) return std::unexpected(PrivateReadError(realm, n));
  if (n->kind == PrivateMethod) return n->get->AsValue();
  if (n->get == nullptr) return std::unexpected(typeError(realm, "'%s' was defined without a getter", n));
  return realm.Call(n->get->AsValue(), v, {});
}

base::Status PrivateSet(Realm& realm, Value v, PrivateName* n, Value value) {
  if (n->kind == PrivateField) {
    if (IsObject(v)) {
      if (Value* slot = PrivateSlot(realm, AsObjectPtr(v), n)) {
        *slot = value;
        return {};
      }
    }
    return std::unexpected(PrivateWriteError(realm, n));
  }
  if (!HasPrivate(realm, v, n)) return std::unexpected(PrivateWriteError(realm, n));
  if (n->kind == PrivateMethod) {
    return std::unexpected(typeError(realm, "Private method '%s' is not writable", n));
  }
  if (n->set == nullptr) return std::unexpected(typeError(realm, "'%s' was defined without a setter", n));
  const Value args[1] = {value};
  auto r = realm.Call(n->set->AsValue(), v, args);
  if (!r) return std::unexpected(r.error());
  return {};
}

base::Status PrivateDefine(Realm& realm, Object* o, PrivateName* n, Value initial) {
  if (PrivateSlot(realm, o, n) != nullptr) {
    return std::unexpected(typeError(realm, "Cannot initialize %s twice on the same object", n));
  }
  return AddPrivate(realm, o, n, initial, AttrWritable);
}

base::Status PrivateAddBrand(Realm& realm, Object* o, PrivateName* brand) {
  if (PrivateSlot(realm, o, brand) != nullptr) {
    return std::unexpected(typeError(
        realm, "Cannot initialize private methods of class %s twice on the same object", brand));
  }
  return AddPrivate(realm, o, brand, Undefined(), 0);
}

base::Result<bool> PrivateIn(Realm& realm, Value v, PrivateName* n) {
  if (!IsObject(v)) {
    return std::unexpected(realm.NewError(KindTypeError,
                                          "Cannot use 'in' operator to search for '%s' in %s",
                                          {descOf(n), ValueString(v)}));
  }
  return HasPrivate(realm, v, n);
}

}  // namespace zolt::object
