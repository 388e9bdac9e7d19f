// The Object constructor, its static methods (the descriptor methods live in
// builtin_object_desc.cpp) and the methods of Object.prototype. Plain objects whose properties
// all live in their shape are read through the shape's property list, without a key list.
#include "zolt/engine/builtin_object.h"

#include <string>

#include "zolt/engine/intrinsics.h"

#include "zolt/object/builder.h"
#include "zolt/object/convert.h"
#include "zolt/object/operators.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/symbol.h"
#include "zolt/object/typed_array.h"

namespace zolt::engine {

using object::KeyList;
using object::Object;
using object::PropertyDescriptor;
using object::ShapeProp;

namespace {

base::Error typeError(Realm& realm, std::string_view text) { return TypeError(realm, text); }

template <typename T>
base::Result<T> fail(base::Error err) {
  return std::unexpected(std::move(err));
}

// The exotic class: proxies and module namespace objects.
bool isExotic(const Object* o) { return o->cls == object::ClassProxy; }

Value keyString(Realm& realm, object::PropertyKey k) {
  return object::StringValue(om(realm).names().ToJSString(k));
}

// ---- Object.keys, Object.values, Object.entries ----

base::Result<Value> objectKeys(Realm& realm, Value, std::span<const Value> args) {
  auto obj = object::ToObject(om(realm), object::Arg(args, 0));
  if (!obj) return fail<Value>(obj.error());
  Object* o = *obj;
  if (hasOnlyShapeProps(o)) {
    // Sized exactly: one walk to count, one to fill.
    const std::uint32_t n = o->shape->count;
    const ShapeProp* props = n != 0 ? o->shape->Props(om(realm)) : nullptr;
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (props[i].key.IsString() && (props[i].attrs & object::AttrEnumerable) != 0) ++count;
    }
    Object* a = newArrayCap(realm, count);
    if (count == 0) return a->AsValue();
    object::ElemStore* es = a->elements();
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (props[i].key.IsString() && (props[i].attrs & object::AttrEnumerable) != 0) {
        es->p[j++] = object::StringValue(props[i].key.String());
      }
    }
    es->n = count;
    a->aux = count;
    return a->AsValue();
  }
  KeyList keys(om(realm).heap());
  if (isExotic(o)) {
    KeyList all(om(realm).heap());
    if (auto st = ownPropertyKeys(realm, o, all); !st) return fail<Value>(st.error());
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].IsSymbol() || all[i].IsPrivate()) continue;
      PropertyDescriptor d;
      auto found = getOwnProperty(realm, o, all[i], d);
      if (!found) return fail<Value>(found.error());
      if (*found && d.Enumerable()) keys.push_back(all[i]);
    }
  } else {
    o->OwnEnumerableStringKeys(om(realm), keys);
  }
  gc::RootedVector<Value> out(om(realm).heap());
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto st = interruptAt(realm, i); !st) return fail<Value>(st.error());
    out.push_back(keyString(realm, keys[i]));
  }
  return newArrayOf(realm, std::span<const Value>(out.data(), out.size()));
}

enum class Listing { Values, Entries };

base::Result<Value> enumerableOwnProperties(Realm& realm, Value v, Listing kind) {
  auto obj = object::ToObject(om(realm), v);
  if (!obj) return fail<Value>(obj.error());
  Object* o = *obj;
  object::Realm& r = om(realm);
  KeyList keys(r.heap());
  object::Shape* shape = nullptr;
  const ShapeProp* props = nullptr;
  const bool exotic = isExotic(o);
  if (exotic) {
    if (auto st = ownPropertyKeys(realm, o, keys); !st) return fail<Value>(st.error());
  } else if (hasOnlyShapeProps(o)) {
    shape = o->shape;
    if (shape->count != 0) props = shape->Props(r);
    for (std::uint32_t i = 0; i < shape->count; ++i) keys.push_back(props[i].key);
  } else {
    o->ownStringKeys(r, keys);
  }
  gc::RootedVector<Value> out(r.heap());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto st = interruptAt(realm, i); !st) return fail<Value>(st.error());
    const object::PropertyKey k = keys[i];
    if (k.IsSymbol() || k.IsPrivate()) continue;
    Value value;
    if (exotic) {
      PropertyDescriptor d;
      auto found = getOwnProperty(realm, o, k, d);
      if (!found) return fail<Value>(found.error());
      if (!*found || !d.Enumerable()) continue;
      auto g = o->Get(r, k, o->AsValue());
      if (!g) return fail<Value>(g.error());
      value = *g;
    } else {
      // The shape list is only a key source: a getter met earlier may have changed the object.
      if (shape != nullptr && o->shape == shape && (props[i].attrs & object::AttrEnumerable) == 0) {
        continue;
      }
      const object::OwnCell c = o->getOwnCell(r, k);
      if (!c.found || (c.attrs & object::AttrEnumerable) == 0) continue;
      if ((c.attrs & object::AttrAccessor) != 0) {
        auto g = o->Get(r, k, o->AsValue());
        if (!g) return fail<Value>(g.error());
        value = *g;
      } else {
        value = c.value;
      }
    }
    if (kind == Listing::Values) {
      out.push_back(value);
    } else {
      const Value pair[2] = {keyString(realm, k), value};
      out.push_back(newArrayOf(realm, pair));
    }
  }
  return newArrayOf(realm, std::span<const Value>(out.data(), out.size()));
}

base::Result<Value> objectValues(Realm& realm, Value, std::span<const Value> args) {
  return enumerableOwnProperties(realm, object::Arg(args, 0), Listing::Values);
}

base::Result<Value> objectEntries(Realm& realm, Value, std::span<const Value> args) {
  return enumerableOwnProperties(realm, object::Arg(args, 0), Listing::Entries);
}

// ---- Object.assign ----

base::Status assignValue(Realm& realm, Object* to, object::PropertyKey k, Value value) {
  auto s = to->Set(om(realm), k, value, to->AsValue());
  if (!s) return std::unexpected(s.error());
  if (!*s) return std::unexpected(om(realm).readOnlyError(to, k));
  return {};
}

base::Status assignProperty(Realm& realm, Object* to, Object* from, object::PropertyKey k) {
  object::Realm& r = om(realm);
  const object::OwnCell c = from->getOwnCell(r, k);
  if (!c.found || (c.attrs & object::AttrEnumerable) == 0) return {};
  Value value = c.value;
  if ((c.attrs & object::AttrAccessor) != 0) {
    auto g = from->Get(r, k, from->AsValue());
    if (!g) return std::unexpected(g.error());
    value = *g;
  }
  return assignValue(realm, to, k, value);
}

base::Status assignProperties(Realm& realm, Object* to, Object* from) {
  object::Realm& r = om(realm);
  if (hasOnlyShapeProps(from)) {
    const std::uint32_t n = from->shape->count;
    if (n == 0) return {};
    // The list belongs to the shape, which the source keeps even if a setter reshapes it.
    object::Shape* shape = from->shape;
    const ShapeProp* props = shape->Props(r);
    bool sawSymbol = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (props[i].key.IsSymbol()) {
        sawSymbol = true;
        continue;
      }
      if (props[i].key.IsPrivate()) continue;
      if (auto st = assignProperty(realm, to, from, props[i].key); !st) return st;
    }
    if (!sawSymbol) return {};
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!props[i].key.IsSymbol()) continue;
      if (auto st = assignProperty(realm, to, from, props[i].key); !st) return st;
    }
    return {};
  }
  KeyList keys(r.heap());
  if (auto st = ownPropertyKeys(realm, from, keys); !st) return st;
  if (isExotic(from)) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      PropertyDescriptor d;
      auto found = getOwnProperty(realm, from, keys[i], d);
      if (!found) return std::unexpected(found.error());
      if (!*found || !d.Enumerable()) continue;
      auto g = from->Get(r, keys[i], from->AsValue());
      if (!g) return std::unexpected(g.error());
      if (auto st = assignValue(realm, to, keys[i], *g); !st) return st;
    }
    return {};
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto st = interruptAt(realm, i); !st) return st;
    if (keys[i].IsPrivate()) continue;
    if (auto st = assignProperty(realm, to, from, keys[i]); !st) return st;
  }
  return {};
}

base::Result<Value> objectAssign(Realm& realm, Value, std::span<const Value> args) {
  auto to = object::ToObject(om(realm), object::Arg(args, 0));
  if (!to) return fail<Value>(to.error());
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (object::IsNullish(args[i])) continue;
    auto from = object::ToObject(om(realm), args[i]);
    if (!from) return fail<Value>(from.error());
    if (auto st = assignProperties(realm, *to, *from); !st) return fail<Value>(st.error());
  }
  return (*to)->AsValue();
}

// ---- integrity ----

constexpr const char* kProxyPreventExtensions = "'preventExtensions' on proxy: trap returned falsish";

base::Result<Value> setIntegrity(Realm& realm, Value v, bool frozen) {
  Object* o = asObject(v);
  if (o == nullptr) return v;
  if (o->cls == object::ClassTypedArray) {
    if (auto st = object::typedArraySetIntegrity(om(realm), o, frozen); !st) return fail<Value>(st.error());
    return v;
  }
  if (isExotic(o)) {
    auto ok = object::setIntegrityLevel(om(realm), o, frozen);
    if (!ok) return fail<Value>(ok.error());
    if (!*ok) return std::unexpected(typeError(realm, kProxyPreventExtensions));
    return v;
  }
  if (frozen) {
    o->Freeze(om(realm));
  } else {
    o->Seal(om(realm));
  }
  return v;
}

base::Result<Value> objectFreeze(Realm& realm, Value, std::span<const Value> args) {
  return setIntegrity(realm, object::Arg(args, 0), true);
}

base::Result<Value> objectSeal(Realm& realm, Value, std::span<const Value> args) {
  return setIntegrity(realm, object::Arg(args, 0), false);
}

base::Result<Value> testIntegrity(Realm& realm, Value v, bool frozen) {
  Object* o = asObject(v);
  if (o == nullptr) return object::Bool(true);
  if (isExotic(o)) {
    auto r = object::testIntegrityLevel(om(realm), o, frozen);
    if (!r) return fail<Value>(r.error());
    return object::Bool(*r);
  }
  return object::Bool(frozen ? o->IsFrozen(om(realm)) : o->IsSealed(om(realm)));
}

base::Result<Value> objectIsFrozen(Realm& realm, Value, std::span<const Value> args) {
  return testIntegrity(realm, object::Arg(args, 0), true);
}

base::Result<Value> objectIsSealed(Realm& realm, Value, std::span<const Value> args) {
  return testIntegrity(realm, object::Arg(args, 0), false);
}

base::Result<Value> objectPreventExtensions(Realm& realm, Value, std::span<const Value> args) {
  const Value v = object::Arg(args, 0);
  Object* o = asObject(v);
  if (o == nullptr) return v;
  auto ok = object::preventExtensions(om(realm), o);
  if (!ok) return fail<Value>(ok.error());
  if (!*ok) {
    return std::unexpected(typeError(
        realm, o->cls == object::ClassTypedArray
                   ? "Cannot prevent extensions on a length-tracking typed array or one over a "
                     "resizable buffer"
                   : kProxyPreventExtensions));
  }
  return v;
}

base::Result<Value> objectIsExtensible(Realm& realm, Value, std::span<const Value> args) {
  Object* o = asObject(object::Arg(args, 0));
  if (o == nullptr) return object::Bool(false);
  auto r = object::isExtensible(om(realm), o);
  if (!r) return fail<Value>(r.error());
  return object::Bool(*r);
}

// ---- prototypes ----

base::Result<Value> objectGetPrototypeOf(Realm& realm, Value, std::span<const Value> args) {
  auto obj = object::ToObject(om(realm), object::Arg(args, 0));
  if (!obj) return fail<Value>(obj.error());
  auto p = getPrototypeOf(realm, *obj);
  if (!p) return fail<Value>(p.error());
  return *p != nullptr ? (*p)->AsValue() : object::Null();
}

base::Result<Value> objectSetPrototypeOf(Realm& realm, Value, std::span<const Value> args) {
  const Value v = object::Arg(args, 0);
  if (object::IsNullish(v)) {
    return std::unexpected(typeError(realm, "Object.setPrototypeOf called on null or undefined"));
  }
  auto p = protoArgument(realm, object::Arg(args, 1));
  if (!p) return fail<Value>(p.error());
  Object* o = asObject(v);
  if (o == nullptr) return v;
  auto ok = object::setPrototypeOf(om(realm), o, *p);
  if (!ok) return fail<Value>(setPrototypeError(realm, o, ok.error()));
  if (!*ok) return fail<Value>(setPrototypeError(realm, o, {}));
  return v;
}

// ---- key lists ----

base::Result<Value> ownKeysFiltered(Realm& realm, Value v, bool symbols) {
  auto obj = object::ToObject(om(realm), v);
  if (!obj) return fail<Value>(obj.error());
  KeyList keys(om(realm).heap());
  if (auto st = ownPropertyKeys(realm, *obj, keys); !st) return fail<Value>(st.error());
  gc::RootedVector<Value> out(om(realm).heap());
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const object::PropertyKey k = keys[i];
    if (k.IsPrivate()) continue;
    if (symbols) {
      if (k.IsSymbol()) out.push_back(k.Value());
      continue;
    }
    if (auto st = interruptAt(realm, i); !st) return fail<Value>(st.error());
    if (!k.IsSymbol()) out.push_back(keyString(realm, k));
  }
  return newArrayOf(realm, std::span<const Value>(out.data(), out.size()));
}

base::Result<Value> objectGetOwnPropertyNames(Realm& realm, Value, std::span<const Value> args) {
  return ownKeysFiltered(realm, object::Arg(args, 0), false);
}

base::Result<Value> objectGetOwnPropertySymbols(Realm& realm, Value, std::span<const Value> args) {
  return ownKeysFiltered(realm, object::Arg(args, 0), true);
}

// ---- small statics ----

base::Result<Value> objectHasOwn(Realm& realm, Value, std::span<const Value> args) {
  auto obj = object::ToObject(om(realm), object::Arg(args, 0));
  if (!obj) return fail<Value>(obj.error());
  auto key = object::ToPropertyKey(om(realm), object::Arg(args, 1));
  if (!key) return fail<Value>(key.error());
  PropertyDescriptor d;
  auto found = getOwnProperty(realm, *obj, *key, d);
  if (!found) return fail<Value>(found.error());
  return object::Bool(*found);
}

base::Result<Value> objectIs(Realm&, Value, std::span<const Value> args) {
  return object::Bool(object::SameValue(object::Arg(args, 0), object::Arg(args, 1)));
}

// ---- Object.prototype ----

// hasOwnProperty and propertyIsEnumerable of a primitive string: its indices and (for
// hasOwnProperty) its length, without a wrapper object.
bool stringHasOwn(object::Realm& r, object::String* s, object::PropertyKey k, bool enumerable) {
  if (k.IsIndex()) return k.Index() < static_cast<std::uint32_t>(s->Len());
  return !enumerable && k == r.lengthKey();
}

// hasOwnProperty and propertyIsEnumerable: the key is converted before the receiver is looked at.
base::Result<Value> ownPropertyTest(Realm& realm, Value self, std::span<const Value> args,
                                    bool enumerable) {
  auto key = object::ToPropertyKey(om(realm), object::Arg(args, 0));
  if (!key) return fail<Value>(key.error());
  if (object::IsNullish(self)) {
    return std::unexpected(typeError(realm, "Cannot convert undefined or null to object"));
  }
  if (object::IsString(self)) {
    return object::Bool(stringHasOwn(om(realm), object::AsString(self), *key, enumerable));
  }
  Object* o = asObject(self);
  if (o == nullptr) return object::Bool(false);
  PropertyDescriptor d;
  auto found = getOwnProperty(realm, o, *key, d);
  if (!found) return fail<Value>(found.error());
  return object::Bool(*found && (!enumerable || d.Enumerable()));
}

base::Result<Value> protoHasOwnProperty(Realm& realm, Value self, std::span<const Value> args) {
  return ownPropertyTest(realm, self, args, false);
}

base::Result<Value> protoPropertyIsEnumerable(Realm& realm, Value self, std::span<const Value> args) {
  return ownPropertyTest(realm, self, args, true);
}

base::Result<Value> protoIsPrototypeOf(Realm& realm, Value self, std::span<const Value> args) {
  Object* v = asObject(object::Arg(args, 0));
  if (v == nullptr) return object::Bool(false);
  auto o = object::ToObject(om(realm), self);
  if (!o) return fail<Value>(o.error());
  for (std::uint64_t i = 0;; ++i) {
    if (auto st = interruptAt(realm, i); !st) return fail<Value>(st.error());
    auto p = getPrototypeOf(realm, v);
    if (!p) return fail<Value>(p.error());
    if (*p == nullptr) return object::Bool(false);
    if (*p == *o) return object::Bool(true);
    v = *p;
  }
}

base::Result<Value> protoToLocaleString(Realm& realm, Value self, std::span<const Value>) {
  auto f = object::GetV(om(realm), self, om(realm).Key("toString"));
  if (!f) return fail<Value>(f.error());
  return om(realm).Call(*f, self, {});
}

base::Result<Value> protoValueOf(Realm& realm, Value self, std::span<const Value>) {
  auto o = object::ToObject(om(realm), self);
  if (!o) return fail<Value>(o.error());
  return (*o)->AsValue();
}

// The tag of Object.prototype.toString by class, before Symbol.toStringTag.
const char* builtinTag(std::uint8_t cls) {
  switch (cls) {
    case object::ClassArray:
      return "Array";
    case object::ClassFunction:
      return "Function";
    case object::ClassError:
      return "Error";
    case object::ClassBoolean:
      return "Boolean";
    case object::ClassNumber:
      return "Number";
    case object::ClassString:
      return "String";
    case object::ClassRegExp:
      return "RegExp";
    case object::ClassDate:
      return "Date";
    case object::ClassArguments:
      return "Arguments";
    default:
      return "Object";
  }
}

const BuiltinDef kStatics[] = {
    {"assign", &objectAssign, 2},
    {"create", &objectCreate, 2},
    {"defineProperties", &objectDefinePropertiesStatic, 2},
    {"defineProperty", &objectDefineProperty, 3},
    {"entries", &objectEntries, 1},
    {"freeze", &objectFreeze, 1},
    {"fromEntries", &objectFromEntries, 1},
    {"getOwnPropertyDescriptor", &objectGetOwnPropertyDescriptor, 2},
    {"getOwnPropertyDescriptors", &objectGetOwnPropertyDescriptors, 1},
    {"getOwnPropertyNames", &objectGetOwnPropertyNames, 1},
    {"getOwnPropertySymbols", &objectGetOwnPropertySymbols, 1},
    {"getPrototypeOf", &objectGetPrototypeOf, 1},
    {"groupBy", &objectGroupBy, 2},
    {"hasOwn", &objectHasOwn, 2},
    {"is", &objectIs, 2},
    {"isExtensible", &objectIsExtensible, 1},
    {"isFrozen", &objectIsFrozen, 1},
    {"isSealed", &objectIsSealed, 1},
    {"keys", &objectKeys, 1},
    {"preventExtensions", &objectPreventExtensions, 1},
    {"seal", &objectSeal, 1},
    {"setPrototypeOf", &objectSetPrototypeOf, 2},
    {"values", &objectValues, 1},
};

}  // namespace

// ---- shared helpers ----

bool hasOnlyShapeProps(Object* o) {
  if (o->cls != object::ClassObject) return false;
  if ((o->flags & (object::FlagDictionary | object::FlagLazy | object::FlagHost)) != 0) return false;
  if (object::ElemStore* es = o->elements(); es != nullptr && es->n != 0) return false;
  return !o->hasSparse();
}

base::Error setPrototypeError(Realm& realm, Object* o, base::Error err) {
  if (err) return err;
  if (isExotic(o)) return typeError(realm, "'setPrototypeOf' on proxy: trap returned falsish");
  if (o == om(realm).ObjectPrototype) {
    return typeError(realm,
                     "Immutable prototype object 'Object.prototype' cannot have their prototype set");
  }
  if (o->IsExtensible()) return typeError(realm, "Cyclic __proto__ value");
  return typeError(realm, DisplayString(o->AsValue()) + " is not extensible");
}

base::Result<Object*> protoArgument(Realm& realm, Value v) {
  if (object::IsNull(v)) return static_cast<Object*>(nullptr);
  if (Object* o = asObject(v)) return o;
  return fail<Object*>(
      typeError(realm, "Object prototype may only be an Object or null: " + DisplayString(v)));
}

base::Result<Object*> getPrototypeOf(Realm& realm, Object* o) {
  if (isExotic(o)) return object::PrototypeOf(om(realm), o);
  return o->Proto();
}

base::Status ownPropertyKeys(Realm& realm, Object* o, KeyList& out) {
  if (isExotic(o)) return object::ownPropertyKeys(om(realm), o, out);
  o->OwnPropertyKeys(om(realm), out);
  return {};
}

base::Result<bool> getOwnProperty(Realm& realm, Object* o, object::PropertyKey key,
                                  PropertyDescriptor& out) {
  if (!isExotic(o)) return o->GetOwnProperty(om(realm), key, out);
  auto r = object::getOwnProperty(om(realm), o, key);
  if (!r) return std::unexpected(r.error());
  out = r->desc;
  return r->found;
}

base::Status interruptAt(Realm& realm, std::uint64_t i) {
  RealmState& rs = realm.state();
  if ((i & 4095) != 4095 || rs.interrupt.load(std::memory_order_relaxed) >= 0) return {};
  rs.interrupted();
  return std::unexpected(rs.takeError());
}

Object* newArrayCap(Realm& realm, std::uint32_t capacity) {
  return realm.state().obj->NewArray(capacity);
}

Value newArrayOf(Realm& realm, std::span<const Value> values) {
  Object* a = newArrayCap(realm, static_cast<std::uint32_t>(values.size()));
  if (!values.empty()) {
    object::ElemStore* es = a->elements();
    for (std::size_t i = 0; i < values.size(); ++i) es->p[i] = values[i];
    es->n = static_cast<std::uint32_t>(values.size());
    a->aux = es->n;
  }
  return a->AsValue();
}

// ---- the constructor ----

base::Result<Value> objectCall(Realm& realm, Value, std::span<const Value> args) {
  return objectConstruct(realm, args, object::Undefined());
}

base::Result<Value> objectConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  object::Realm& r = om(realm);
  RealmState& rs = realm.state();
  if (object::IsObject(newTarget) && newTarget != rs.intrinsics.ObjectCtor) {
    // A subclass: the object comes from new.target's prototype; the argument is not read.
    const Value o = ordinaryCreateFromConstructor(rs, newTarget, &RealmState::Intrinsics::ObjectPrototype,
                                                  object::ClassObject);
    if (IsAbrupt(o)) return fail<Value>(rs.takeError());
    return o;
  }
  const Value v = object::Arg(args, 0);
  if (object::IsNullish(v)) return r.NewObject()->AsValue();
  auto o = object::ToObject(r, v);
  if (!o) return fail<Value>(o.error());
  return (*o)->AsValue();
}

base::Result<Value> objectProtoToString(Realm& realm, Value self, std::span<const Value>) {
  object::Realm& r = om(realm);
  if (object::IsUndefined(self)) return object::StringValue(*object::FromHostUTF8(r.heap(), "[object Undefined]"));
  if (object::IsNull(self)) return object::StringValue(*object::FromHostUTF8(r.heap(), "[object Null]"));
  auto obj = object::ToObject(r, self);
  if (!obj) return fail<Value>(obj.error());
  Object* o = *obj;
  const char* tag = builtinTag(o->cls);
  if (isExotic(o)) {
    auto arr = object::IsArray(r, o->AsValue());
    if (!arr) return fail<Value>(arr.error());
    tag = *arr ? "Array" : object::IsCallable(o) ? "Function" : "Object";
  }
  auto t = o->Get(r, object::SymbolKey(object::WellKnownSymbol(object::WellKnown::ToStringTag)),
                  o->AsValue());
  if (!t) return fail<Value>(t.error());
  object::StringBuilder b(&r.heap());
  b.writeASCIIBytes("[object ");
  if (object::IsString(*t)) {
    b.WriteString(object::AsString(*t));
  } else {
    b.writeASCIIBytes(tag);
  }
  b.writeASCIIBytes("]");
  auto s = b.Build(r.heap());
  if (!s) return fail<Value>(s.error());
  return object::StringValue(*s);
}

std::span<const BuiltinDef> objectStaticMethods() { return kStatics; }

std::span<const BuiltinDef> objectProtoMethods() {
  static const BuiltinDef methods[] = {
      {"__defineGetter__", &protoDefineGetter, 2},
      {"__defineSetter__", &protoDefineSetter, 2},
      {"__lookupGetter__", &protoLookupGetter, 1},
      {"__lookupSetter__", &protoLookupSetter, 1},
      {"hasOwnProperty", &protoHasOwnProperty, 1},
      {"isPrototypeOf", &protoIsPrototypeOf, 1},
      {"propertyIsEnumerable", &protoPropertyIsEnumerable, 1},
      {"toLocaleString", &protoToLocaleString, 0},
      {"toString", &objectProtoToString, 0},
      {"valueOf", &protoValueOf, 0},
  };
  return methods;
}

}  // namespace zolt::engine

namespace zolt::engine {

void installObject(RealmState& rs) {
  setConstructorBehaviours(rs.intrinsics.ObjectCtor, &objectCall, &objectConstruct);
  installBuiltinsAttrs(rs, asObject(rs.intrinsics.ObjectCtor), objectStaticMethods(), kAttrMethod);
  Object* proto = asObject(rs.intrinsics.ObjectPrototype);
  reserveSlots(rs, proto, 11);
  installBuiltinsAttrs(rs, proto, objectProtoMethods(), kAttrMethod);
  Object* get = newNativeFunctionObject(rs, builtinAtom("get __proto__"), 0, &objectProtoGetProto);
  Object* set = newNativeFunctionObject(rs, builtinAtom("set __proto__"), 1, &objectProtoSetProto);
  installAccessor(rs, proto, builtinKey("__proto__"), get, set, kAttrConfigurable);
}

}  // namespace zolt::engine
