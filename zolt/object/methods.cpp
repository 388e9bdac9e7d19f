// The ordinary internal methods: own cells, reads and writes through the prototype chain with a
// receiver, definitions, deletions and the fast define paths.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zolt/object/arguments.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/typed_array.h"

namespace zolt::object {
namespace {


std::uint8_t lengthAttrs(const Object* o) {
  return (o->bits & BitLengthReadOnly) != 0 ? 0 : AttrWritable;
}

// Every index key of an Array at or above `from`, descending.
std::vector<std::uint32_t> indicesFrom(Object* o, std::uint32_t from) {
  std::vector<std::uint32_t> out;
  if (ObjectExt* e = o->Ext(); e != nullptr && e->dict.sparse != nullptr) {
    for (auto& [i, c] : *e->dict.sparse->map) {
      if (i >= from) out.push_back(i);
    }
  }
  if (ElemStore* es = o->elements()) {
    for (std::uint32_t i = from; i < es->n; ++i) {
      if (!IsHole(es->p[i])) out.push_back(i);
    }
  }
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

}  // namespace

// The Array "length" definition: shortening deletes elements from the end and stops at the
// first one that cannot be deleted.
base::Result<bool> arraySetLength(Realm& realm, Object* a, const PropertyDescriptor& desc) {
  PropertyDescriptor current =
      PropertyDescriptor::DataDescriptor(NumberValue(a->aux), lengthAttrs(a));
  if (!desc.HasValue()) {
    if (!ValidateAndApplyPropertyDescriptor(realm, nullptr, realm.lengthKey(), false, &current,
                                            desc)) {
      return false;
    }
    if (desc.HasWritable() && !desc.Writable()) a->bits |= BitLengthReadOnly;
    return true;
  }
  // ToUint32 and ToNumber of the value, in that order (each may run the value's conversion
  // methods); they must agree.
  double d;
  if (IsNumber(desc.Value)) {
    d = AsNumber(desc.Value);
  } else {
    auto u = ToUint32(realm, desc.Value);
    if (!u) return std::unexpected(u.error());
    auto n = ToNumber(realm, desc.Value);
    if (!n) return std::unexpected(n.error());
    d = *n == static_cast<double>(*u) ? *n : -1;
    // The conversions may have changed the length or made it read-only: the definition checks
    // against the length as it is now.
    current = PropertyDescriptor::DataDescriptor(NumberValue(a->aux), lengthAttrs(a));
  }
  if (!(d >= 0 && d <= 4294967295.0 && d == std::floor(d))) {
    return std::unexpected(realm.NewError(KindRangeError, "Invalid array length"));
  }
  const auto newLen = static_cast<std::uint32_t>(d);
  PropertyDescriptor check = desc;
  check.Value = NumberValue(newLen);
  if (newLen >= a->aux) {
    if (!ValidateAndApplyPropertyDescriptor(realm, nullptr, realm.lengthKey(), false, &current,
                                            check)) {
      return false;
    }
    a->aux = newLen;
    if (desc.HasWritable() && !desc.Writable()) a->bits |= BitLengthReadOnly;
    return true;
  }
  if ((a->bits & BitLengthReadOnly) != 0) return false;
  check.Value = current.Value;
  if (!ValidateAndApplyPropertyDescriptor(realm, nullptr, realm.lengthKey(), false, &current,
                                          check)) {
    return false;
  }
  for (std::uint32_t i : indicesFrom(a, newLen)) {
    if (!a->Delete(realm, IndexKey(i))) {
      a->aux = i + 1;
      if (desc.HasWritable() && !desc.Writable()) a->bits |= BitLengthReadOnly;
      return false;
    }
  }
  a->aux = newLen;
  if (desc.HasWritable() && !desc.Writable()) a->bits |= BitLengthReadOnly;
  return true;
}

String* wrappedString(const Object* o) {
  if (o->cls != ClassString || o->pkind != kPayloadString) return nullptr;
  return static_cast<String*>(o->Ext() != nullptr ? o->Ext()->payload : o->ext);
}

OwnCell Object::getOwnCell(Realm& realm, PropertyKey key) {
  if ((flags & FlagLazy) != 0) resolveLazy(realm, this, key);
  if (cls == ClassTypedArray && typedArrayKey(key)) return typedArrayOwnCell(realm, this, key);
  if (String* s = wrappedString(this)) {
    if (key.IsIndex() && key.Index() < static_cast<std::uint32_t>(s->n)) {
      const auto i = static_cast<std::int32_t>(key.Index());
      return {StringValue(s->Substring(realm.heap(), i, i + 1)), AttrEnumerable, true};
    }
    if (key == realm.lengthKey()) return {NumberValue(s->n), 0, true};
  }
  if (key.IsIndex()) return lookupIndex(key.Index());
  if (cls == ClassArray && key == realm.lengthKey()) {
    return {NumberValue(aux), lengthAttrs(this), true};
  }
  NamedCell c = lookupNamed(realm, key);
  if (!c.found) return {};
  if ((c.attrs & AttrProtoPending) != 0 && IsHole(*c.value)) {
    const object::Value proto = realm.hooks().MaterializePrototype(realm, this);
    c = lookupNamed(realm, key);
    *c.value = proto;
  }
  return {*c.value, static_cast<std::uint8_t>(c.attrs & ~AttrProtoPending), true};
}

bool Object::GetOwnProperty(Realm& realm, PropertyKey key, PropertyDescriptor& out) {
  const OwnCell c = getOwnCell(realm, key);
  if (!c.found) return false;
  out = descriptorFromCell(c.value, c.attrs);
  return true;
}

bool Object::HasOwnProperty(Realm& realm, PropertyKey key) { return getOwnCell(realm, key).found; }

bool Object::HasProperty(Realm& realm, PropertyKey key) {
  for (Object* o = this; o != nullptr; o = o->Proto()) {
    if (o->getOwnCell(realm, key).found) return true;
    if (o->cls == ClassTypedArray && typedArrayKey(key)) return false;
  }
  return false;
}

Object::DataValue Object::GetOwnDataValue(Realm& realm, PropertyKey key) {
  const OwnCell c = getOwnCell(realm, key);
  if (!c.found || (c.attrs & AttrAccessor) != 0) return {Undefined(), false};
  return {c.value, true};
}

base::Result<Object::LookupResult> Object::lookup(Realm& realm, PropertyKey key,
                                                  object::Value receiver) {
  for (Object* o = this; o != nullptr; o = o->Proto()) {
    if (o->cls == ClassProxy) return ProxyLookup(realm, o, key, receiver);
    const OwnCell c = o->getOwnCell(realm, key);
    if (!c.found) {
      if (o->cls == ClassTypedArray && typedArrayKey(key)) return LookupResult{Undefined(), false};
      continue;
    }
    if ((c.attrs & AttrAccessor) == 0) return LookupResult{c.value, true};
    Accessor* a = AsAccessor(c.value);
    if (a->Get == nullptr) return LookupResult{Undefined(), true};
    auto r = realm.Call(ObjectValue(a->Get), receiver, {});
    if (!r) return std::unexpected(r.error());
    return LookupResult{*r, true};
  }
  return LookupResult{Undefined(), false};
}

base::Result<object::Value> Object::Get(Realm& realm, PropertyKey key, object::Value receiver) {
  auto r = lookup(realm, key, receiver);
  if (!r) return std::unexpected(r.error());
  return r->value;
}

base::Result<object::Value> Object::GetProp(Realm& realm, PropertyKey key) {
  return Get(realm, key, AsValue());
}

base::Result<Object::LookupResult> Object::Lookup(Realm& realm, PropertyKey key) {
  return lookup(realm, key, AsValue());
}

base::Result<object::Value> Object::GetIndex(Realm& realm, std::uint32_t index) {
  if (ElemStore* es = elements(); es != nullptr && index < es->n && !IsHole(es->p[index])) {
    return es->p[index];
  }
  return Get(realm, IndexKey(index), AsValue());
}

namespace {

base::Result<bool> setFrom(Realm& realm, Object* self, Object* o, PropertyKey key,
                           object::Value value, object::Value receiver) {
  for (;;) {
    if (o->cls == ClassProxy) return ProxySet(realm, o, key, value, receiver);
    if (o->cls == ClassTypedArray && typedArrayKey(key)) return typedArraySet(realm, o, key, value, receiver);
    const OwnCell c = o->getOwnCell(realm, key);
    if (!c.found) {
      Object* next = o->Proto();
      if (next == nullptr) {
        if (!IsObject(receiver)) return false;
        if (AsObjectPtr(receiver) == self && receiver == self->AsValue()) {
          return self->createAbsent(realm, key, value);
        }
        return receiverSet(realm, receiver, key, value);
      }
      o = next;
      continue;
    }
    if ((c.attrs & AttrAccessor) != 0) {
      Accessor* a = AsAccessor(c.value);
      if (a->Set == nullptr) return false;
      const object::Value arg[1] = {value};
      auto r = realm.Call(ObjectValue(a->Set), receiver, arg);
      if (!r) return std::unexpected(r.error());
      return true;
    }
    if (IsObject(receiver) &&
        ((c.attrs & AttrWritable) != 0 ||
         (o->IsShared() && AsObjectPtr(receiver) != o && sharedWasWritable(o, key)))) {
      return receiverSet(realm, receiver, key, value);
    }
    return false;
  }
}

}  // namespace

namespace {
std::atomic<SharedWritableTest> sharedWritableTest{nullptr};
}  // namespace

void SetSharedWritableTest(SharedWritableTest test) {
  sharedWritableTest.store(test, std::memory_order_release);
}

bool sharedWasWritable(Object* o, PropertyKey key) {
  const SharedWritableTest test = sharedWritableTest.load(std::memory_order_acquire);
  return test == nullptr || test(o, key);
}

base::Result<bool> Object::Set(Realm& realm, PropertyKey key, object::Value value,
                               object::Value receiver) {
  const bool self = receiver == AsValue();
  if (self) {
    if (IsShared()) return false;
    if (key.IsIndex()) {
      const std::uint32_t index = key.Index();
      ElemStore* es = elements();
      if (es != nullptr && index < es->n && !IsHole(es->p[index]) &&
          (flags & FlagFrozenElements) == 0) {
        es->p[index] = value;
        if (cls == ClassArguments) ArgumentsWriteThrough(this, index, value);
        return true;
      }
      if (setAbsentIndex(realm, index, value)) return true;
    } else if (!(cls == ClassArray && key == realm.lengthKey()) && (flags & FlagLazy) == 0) {
      NamedCell c = lookupNamed(realm, key);
      if (c.found && (c.attrs & (AttrAccessor | AttrProtoPending)) == 0) {
        if ((c.attrs & AttrWritable) == 0) return false;
        *c.value = value;
        return true;
      }
      if (!c.found && cls <= ClassFunction) {
        Object* p = Proto();
        if (p == nullptr) return createAbsent(realm, key, value);
        return setFrom(realm, this, p, key, value, receiver);
      }
    }
  }
  return setFrom(realm, this, this, key, value, receiver);
}

base::Status Object::SetProp(Realm& realm, PropertyKey key, object::Value value) {
  auto r = Set(realm, key, value, AsValue());
  if (!r) return std::unexpected(r.error());
  if (!*r) {
    if (cls == ClassProxy) return std::unexpected(FalsishError(realm, this, "set", key, "", {}));
    return std::unexpected(realm.readOnlyError(this, key));
  }
  return {};
}

bool Object::setAbsentIndex(Realm& realm, std::uint32_t index, object::Value value) {
  ElemStore* es = elements();
  const std::uint32_t n = es != nullptr ? es->n : 0;
  if (index > n || (index < n && !IsHole(es->p[index]))) return false;
  if ((flags & (FlagExtensible | FlagLazy)) != FlagExtensible) return false;
  if (hasSparse()) return false;
  for (Object* p = Proto(); p != nullptr; p = p->Proto()) {
    if (p->cls == ClassString || p->cls == ClassArguments || p->cls == ClassProxy ||
        p->cls == ClassTypedArray || (p->flags & FlagHost) != 0) {
      return false;
    }
    if (p->cls == ClassArray && p->aux != 0) return false;
    if (ElemStore* pe = p->elements(); pe != nullptr && pe->n != 0) return false;
    if (p->hasSparse()) return false;
  }
  if (cls == ClassArray) {
    if (index >= aux) {
      if ((bits & BitLengthReadOnly) != 0) return false;
      aux = index + 1;
    }
  } else if (cls != ClassObject) {
    return false;
  }
  addIndex(realm, index, value, denseAttrs());
  return true;
}

base::Result<bool> Object::createAbsent(Realm& realm, PropertyKey key, object::Value value) {
  if ((flags & (FlagLazy | FlagShared)) == 0 && cls != ClassProxy && cls != ClassTypedArray) {
    if (!key.IsIndex()) {
      if (!IsExtensible()) return false;
      addNamed(realm, key, value, AttrDefault);
      return true;
    }
    if (cls == ClassObject || cls == ClassArray) {
      if (!IsExtensible()) return false;
      if (cls == ClassArray && key.Index() >= aux && (bits & BitLengthReadOnly) != 0) return false;
      addIndex(realm, key.Index(), value, AttrDefault);
      return true;
    }
  }
  return CreateDataProperty(realm, key, value);
}

base::Result<bool> Object::CreateDataProperty(Realm& realm, PropertyKey key, object::Value value) {
  return DefineOwnProperty(realm, key, PropertyDescriptor::DataDescriptor(value, AttrDefault));
}

base::Status Object::CreateDataPropertyOrThrow(Realm& realm, PropertyKey key, object::Value value) {
  auto r = CreateDataProperty(realm, key, value);
  if (!r) return std::unexpected(r.error());
  if (!*r) {
    return std::unexpected(
        realm.NewError(KindTypeError, "Cannot define property '%s'", {key.HostString()}));
  }
  return {};
}

base::Result<bool> Object::DefineOwnProperty(Realm& realm, PropertyKey key,
                                             const PropertyDescriptor& desc) {
  if (cls == ClassProxy) return ProxyDefineOwnProperty(realm, this, key, desc);
  if (cls == ClassTypedArray && typedArrayKey(key)) return typedArrayDefine(realm, this, key, desc);
  if (IsShared()) {
    PropertyDescriptor current;
    const bool found = GetOwnProperty(realm, key, current);
    if (ValidateAndApplyPropertyDescriptor(realm, nullptr, key, false, found ? &current : nullptr,
                                           desc)) {
      return true;
    }
    return std::unexpected(realm.sharedWriteError(this, key));
  }
  if ((flags & FlagLazy) != 0) resolveLazyWrite(realm, this, key);
  if (key.IsIndex() && IsMappedArguments(this)) {
    return ArgumentsDefine(realm, this, key.Index(), desc);
  }
  if (cls == ClassArray) {
    if (key == realm.lengthKey()) return arraySetLength(realm, this, desc);
    if (key.IsIndex() && key.Index() >= aux && (bits & BitLengthReadOnly) != 0) return false;
  }
  PropertyDescriptor current;
  const bool found = GetOwnProperty(realm, key, current);
  // A String wrapper's length and unit properties are never stored: only checked.
  Object* target = this;
  if (found && wrappedString(this) != nullptr &&
      (key == realm.lengthKey() ||
       (key.IsIndex() && key.Index() < static_cast<std::uint32_t>(wrappedString(this)->n)))) {
    target = nullptr;
  }
  return ValidateAndApplyPropertyDescriptor(realm, target, key, IsExtensible(),
                                            found ? &current : nullptr, desc);
}

base::Status Object::DefinePropertyOrThrow(Realm& realm, PropertyKey key,
                                           const PropertyDescriptor& desc) {
  auto r = DefineOwnProperty(realm, key, desc);
  if (!r) return std::unexpected(r.error());
  if (!*r) {
    return std::unexpected(FalsishError(realm, this, "defineProperty", key,
                                        "Cannot redefine property: %s", {key.HostString()}));
  }
  return {};
}

bool Object::Delete(Realm& realm, PropertyKey key) {
  if (cls == ClassTypedArray && typedArrayKey(key)) return !typedArrayIndex(*typedArrayOf(this), key).ok;
  if ((flags & FlagLazy) != 0) resolveLazyWrite(realm, this, key);
  const OwnCell c = getOwnCell(realm, key);
  if (!c.found) return true;
  if ((c.attrs & AttrConfigurable) == 0 || IsShared()) return false;
  if (key.IsIndex()) {
    if (cls == ClassArguments) ArgumentsUnmap(this, key.Index());
    removeIndex(realm, key.Index());
  } else {
    removeNamed(realm, key);
  }
  return true;
}

base::Status Object::DeletePropertyOrThrow(Realm& realm, PropertyKey key) {
  auto r = deleteProperty(realm, this, key);
  if (!r) return std::unexpected(r.error());
  if (!*r) {
    return std::unexpected(FalsishError(realm, this, "deleteProperty", key,
                                        "Cannot delete property '%s' of %s",
                                        {key.HostString(), debugString()}));
  }
  return {};
}

void Object::addProp(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs) {
  if (key.IsIndex()) {
    addIndex(realm, key.Index(), value, attrs);
  } else {
    addNamed(realm, key, value, attrs);
  }
}

void Object::replaceProp(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs) {
  if (key.IsIndex()) {
    replaceIndex(realm, key.Index(), value, attrs);
  } else {
    replaceNamed(realm, key, value, attrs);
  }
}

void Object::DefineOwnDataFast(Realm& realm, PropertyKey key, object::Value value,
                               std::uint8_t attrs) {
  if (IsShared()) fatal("write to shared intrinsic " + debugString());
  addProp(realm, key, value, static_cast<std::uint8_t>(attrs & ~AttrAccessor));
}

void Object::DefineOwnAccessorFast(Realm& realm, PropertyKey key, Object* getter, Object* setter,
                                   std::uint8_t attrs) {
  if (IsShared()) fatal("write to shared intrinsic " + debugString());
  Accessor* a = realm.NewAccessor(getter, setter);
  addProp(realm, key, AccessorValue(a),
          static_cast<std::uint8_t>((attrs & ~AttrWritable) | AttrAccessor));
}

}  // namespace zolt::object
