// Type conversions.
#include "zolt/object/convert.h"

#include <array>
#include <cmath>
#include <new>

#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/convert_internal.h"
#include "zolt/object/number_text.h"
#include "zolt/object/object.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"

namespace zolt::object {

namespace {

void tracePrimitiveWrapper(void* cell, gc::Visitor& v) {
  v.Visit(static_cast<PrimitiveWrapper*>(cell)->value);
}

}  // namespace

const gc::CellKind PrimitiveWrapper::kKind = {"primitive wrapper", tracePrimitiveWrapper, nullptr,
                                              sizeof(PrimitiveWrapper), gc::Category::kObject};

String* processAtom(std::string_view text) {
  if (String* s = lookupStaticAtom(text)) return s;
  String* s = globalASCIIAtom(text);
  gc::SharedSpace::Pin(s);
  return s;
}

base::Status pollInterrupt(Realm& realm) {
  if (!realm.InterruptRequested()) return {};
  return std::unexpected(realm.InterruptError());
}

// --- without a realm ---

bool ToBoolean(Value v) {
  if (v.ptr == nullptr) {
    if (IsNumber(v)) {
      const double d = AsNumber(v);
      return d == d && d != 0;
    }
    return v.bits == Value::kTrueBits;
  }
  switch (v.bits) {
    case Value::kTagString:
      return AsString(v)->n != 0;
    case Value::kTagBigInt:
      return !bigintIsZero(v);
    default:
      return true;
  }
}

namespace {

constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo63 = 9223372036854775808.0;

// The low 32 bits of x truncated, for x outside (-2^63, 2^63): the remainder modulo 2^32 keeps
// the dividend's sign and fits 64 bits. NaN and the infinities give 0.
std::uint32_t lowBitsFar(double x) {
  if (!std::isfinite(x)) return 0;
  const double r = std::fmod(std::trunc(x), kTwo32);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(r));
}

}  // namespace

std::int32_t ToInt32Float(double x) {
  if (x >= -kTwo31 && x <= kTwo31 - 1) return static_cast<std::int32_t>(x);
  if (x > -kTwo63 && x < kTwo63) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(x)));
  }
  return static_cast<std::int32_t>(lowBitsFar(x));
}

std::uint32_t ToUint32Float(double x) {
  if (x > -kTwo63 && x < kTwo63) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
  }
  return lowBitsFar(x);
}

bool IsCallable(const Object* o) {
  return o->cls == ClassFunction || (o->cls == ClassProxy && o->pkind == 1);
}

bool IsCallableValue(Value v) { return IsObject(v) && IsCallable(AsObjectPtr(v)); }

namespace {

// The payload cell of an object, wherever it is kept.
void* payloadOf(const Object* o) {
  if (const ObjectExt* e = o->Ext()) return e->payload;
  return o->ext;
}

}  // namespace

Value PrimitiveValue(const Object* o) {
  void* p = payloadOf(o);
  if (p == nullptr) return Undefined();
  switch (o->pkind) {
    case kPayloadPrimitive:
      return static_cast<PrimitiveWrapper*>(p)->value;
    case kPayloadString:
      return StringValue(static_cast<String*>(p));
    case kPayloadSymbol:
      return Value{p, Value::kTagSymbol};
    case kPayloadBigInt:
      return Value{p, Value::kTagBigInt};
    default:
      return Undefined();
  }
}

// --- ToPrimitive ---

namespace {

String* hintString(Hint hint) {
  static const std::array<String*, 3> names = {processAtom("default"), processAtom("number"),
                                               processAtom("string")};
  return names[hint];
}

base::Error cannotConvert(Realm& realm) {
  return realm.NewError(KindTypeError, "Cannot convert object to primitive value");
}

}  // namespace

base::Result<Value> ToPrimitive(Realm& realm, Value v, Hint hint) {
  if (!IsObject(v)) return v;
  Object* o = AsObjectPtr(v);
  if (SymbolKeyResult sym = symbolToPrimitive(realm); sym.ok) {
    auto method = GetMethod(realm, v, sym.key);
    if (!method) return method;
    if (!IsUndefined(*method)) {
      const Value arg = StringValue(hintString(hint));
      auto r = realm.Call(*method, v, std::span<const Value>(&arg, 1));
      if (!r) return r;
      if (IsObject(*r)) return std::unexpected(cannotConvert(realm));
      return r;
    }
  }
  if (hint == HintDefault) hint = o->cls == ClassDate ? HintString : HintNumber;
  return OrdinaryToPrimitive(realm, o, hint);
}

base::Result<Value> OrdinaryToPrimitive(Realm& realm, Object* o, Hint hint) {
  static String* const toStringName = processAtom("toString");
  static String* const valueOfName = processAtom("valueOf");
  const std::array<String*, 2> order = hint == HintString
                                           ? std::array<String*, 2>{toStringName, valueOfName}
                                           : std::array<String*, 2>{valueOfName, toStringName};
  const Value self = ObjectValue(o);
  for (String* name : order) {
    auto fn = o->Get(realm, StringKey(name), self);
    if (!fn) return fn;
    if (!IsCallableValue(*fn)) continue;
    auto r = realm.Call(*fn, self, {});
    if (!r) return r;
    if (!IsObject(*r)) return r;
  }
  return std::unexpected(cannotConvert(realm));
}

// --- ToNumber, ToNumeric, ToString ---

base::Result<double> ToNumber(Realm& realm, Value v) {
  switch (TypeOf(v)) {
    case TypeNumber:
      return AsNumber(v);
    case TypeUndefined:
      return std::bit_cast<double>(kCanonicalNaN);
    case TypeNull:
      return 0.0;
    case TypeBoolean:
      return AsBool(v) ? 1.0 : 0.0;
    case TypeString:
      return StringToNumber(AsString(v));
    case TypeSymbol:
      return std::unexpected(
          realm.NewError(KindTypeError, "Cannot convert a Symbol value to a number"));
    case TypeBigInt:
      return std::unexpected(
          realm.NewError(KindTypeError, "Cannot convert a BigInt value to a number"));
    case TypeObject: {
      auto p = ToPrimitive(realm, v, HintNumber);
      if (!p) return std::unexpected(p.error());
      return ToNumber(realm, *p);
    }
    case TypeInternal:
      break;
  }
  return std::unexpected(ErrHoleConversion);
}

base::Result<Value> ToNumeric(Realm& realm, Value v) {
  if (IsNumber(v)) return v;
  auto p = ToPrimitive(realm, v, HintNumber);
  if (!p) return p;
  if (IsBigInt(*p)) return *p;
  auto d = ToNumber(realm, *p);
  if (!d) return std::unexpected(d.error());
  return NumberValue(*d);
}

base::Result<String*> ToString(Realm& realm, Value v) {
  switch (TypeOf(v)) {
    case TypeString:
      return AsString(v);
    case TypeNumber:
      return NumberToString(realm.heap(), AsNumber(v));
    case TypeUndefined: {
      static String* const name = processAtom("undefined");
      return name;
    }
    case TypeNull: {
      static String* const name = processAtom("null");
      return name;
    }
    case TypeBoolean: {
      static String* const names[2] = {processAtom("false"), processAtom("true")};
      return names[AsBool(v) ? 1 : 0];
    }
    case TypeSymbol:
      return std::unexpected(
          realm.NewError(KindTypeError, "Cannot convert a Symbol value to a string"));
    case TypeBigInt:
      return bigintToString(realm, v);
    case TypeObject: {
      auto p = ToPrimitive(realm, v, HintString);
      if (!p) return std::unexpected(p.error());
      return ToString(realm, *p);
    }
    case TypeInternal:
      break;
  }
  return std::unexpected(ErrHoleConversion);
}

// --- ToObject ---

base::Error missingPrototype(Realm& realm, const char* name) {
  return realm.NewError(KindTypeError, "%s.prototype is not installed yet", {name});
}

namespace {

base::Error nullishToObject(Realm& realm) {
  return realm.NewError(KindTypeError, "Cannot convert undefined or null to object");
}

Object* newWrapper(Realm& realm, std::uint8_t cls, Object* proto, std::uint8_t pkind,
                   void* payload) {
  proto->markPrototype();
  Object* o = realm.newObject(cls, realm.rootShapeFor(proto), 0);
  o->pkind = pkind;
  o->ext = payload;
  return o;
}

}  // namespace

Object* NewStringObject(Realm& realm, String* s) {
  return newWrapper(realm, ClassString, realm.StringPrototype, kPayloadString, s);
}

base::Result<Object*> ToObject(Realm& realm, Value v) {
  switch (TypeOf(v)) {
    case TypeObject:
      return AsObjectPtr(v);
    case TypeBoolean:
    case TypeNumber: {
      const bool isBool = IsBool(v);
      Object* proto = isBool ? realm.BooleanPrototype : realm.NumberPrototype;
      if (proto == nullptr) {
        return std::unexpected(missingPrototype(realm, isBool ? "Boolean" : "Number"));
      }
      void* mem = allocObjectCell(realm.heap(), PrimitiveWrapper::kKind, sizeof(PrimitiveWrapper));
      auto* w = ::new (mem) PrimitiveWrapper;
      gc::CellAccess::SetKind(w, &PrimitiveWrapper::kKind);
      w->value = v;
      return newWrapper(realm, isBool ? ClassBoolean : ClassNumber, proto, kPayloadPrimitive, w);
    }
    case TypeString:
      if (realm.StringPrototype == nullptr) {
        return std::unexpected(missingPrototype(realm, "String"));
      }
      return NewStringObject(realm, AsString(v));
    case TypeSymbol: {
      auto proto = symbolPrototype(realm);
      if (!proto) return std::unexpected(proto.error());
      return newWrapper(realm, ClassSymbol, *proto, kPayloadSymbol, v.ptr);
    }
    case TypeBigInt: {
      auto proto = bigintPrototype(realm);
      if (!proto) return std::unexpected(proto.error());
      return newWrapper(realm, ClassBigInt, *proto, kPayloadBigInt, v.ptr);
    }
    case TypeUndefined:
    case TypeNull:
    case TypeInternal:
      break;
  }
  return std::unexpected(nullishToObject(realm));
}

base::Result<PropertyKey> ToPropertyKey(Realm& realm, Value v) {
  if (IsObject(v)) {
    auto p = ToPrimitive(realm, v, HintString);
    if (!p) return std::unexpected(p.error());
    v = *p;
  }
  if (IsBigInt(v)) {
    auto s = bigintToString(realm, v);
    if (!s) return std::unexpected(s.error());
    return realm.names().KeyFromString(*s);
  }
  if (IsHole(v) || TypeOf(v) == TypeInternal) return std::unexpected(ErrHoleConversion);
  return realm.names().ToPropertyKey(v);
}

// --- integers ---

base::Result<double> ToIntegerOrInfinity(Realm& realm, Value v) {
  double d;
  if (IsNumber(v)) {
    d = AsNumber(v);
  } else {
    auto n = ToNumber(realm, v);
    if (!n) return n;
    d = *n;
  }
  if (d != d) return 0.0;
  if (std::isinf(d)) return d;
  return std::trunc(d) + 0.0;  // + 0.0 turns -0 into +0
}

base::Result<std::int32_t> ToInt32(Realm& realm, Value v) {
  if (IsNumber(v)) return ToInt32Float(AsNumber(v));
  auto n = ToNumber(realm, v);
  if (!n) return std::unexpected(n.error());
  return ToInt32Float(*n);
}

base::Result<std::uint32_t> ToUint32(Realm& realm, Value v) {
  if (IsNumber(v)) return ToUint32Float(AsNumber(v));
  auto n = ToNumber(realm, v);
  if (!n) return std::unexpected(n.error());
  return ToUint32Float(*n);
}

base::Result<std::int64_t> ToLength(Realm& realm, Value v) {
  auto d = ToIntegerOrInfinity(realm, v);
  if (!d) return std::unexpected(d.error());
  if (*d <= 0) return 0;
  if (*d >= static_cast<double>(kMaxSafeInteger)) return kMaxSafeInteger;
  return static_cast<std::int64_t>(*d);
}

base::Result<std::int64_t> ToIndex(Realm& realm, Value v) {
  if (IsUndefined(v)) return 0;
  auto d = ToIntegerOrInfinity(realm, v);
  if (!d) return std::unexpected(d.error());
  if (!(*d >= 0 && *d <= static_cast<double>(kMaxSafeInteger))) {
    return std::unexpected(realm.NewError(KindRangeError, "Invalid index"));
  }
  return static_cast<std::int64_t>(*d);
}

// --- properties of any value ---

base::Result<Object*> protoForPrimitive(Realm& realm, Value v) {
  Object* proto = nullptr;
  const char* name = nullptr;
  switch (TypeOf(v)) {
    case TypeBoolean:
      proto = realm.BooleanPrototype;
      name = "Boolean";
      break;
    case TypeNumber:
      proto = realm.NumberPrototype;
      name = "Number";
      break;
    case TypeString:
      proto = realm.StringPrototype;
      name = "String";
      break;
    case TypeSymbol:
      return symbolPrototype(realm);
    case TypeBigInt:
      return bigintPrototype(realm);
    default:
      return std::unexpected(nullishToObject(realm));
  }
  if (proto == nullptr) return std::unexpected(missingPrototype(realm, name));
  return proto;
}

base::Result<Value> GetV(Realm& realm, Value v, PropertyKey key) {
  if (IsObject(v)) return AsObjectPtr(v)->Get(realm, key, v);
  if (IsString(v)) {
    String* s = AsString(v);
    if (key.IsIndex() && key.Index() < static_cast<std::uint32_t>(s->n)) {
      const auto i = static_cast<std::int32_t>(key.Index());
      return StringValue(s->Substring(realm.heap(), i, i + 1));
    }
    if (key == realm.lengthKey()) return NumberValue(s->n);
  }
  if (IsNullish(v) || IsHole(v)) {
    return std::unexpected(realm.NewError(KindTypeError, "Cannot read property '%s' of %s",
                                          {key.HostString(), ValueString(v)}));
  }
  auto proto = protoForPrimitive(realm, v);
  if (!proto) return std::unexpected(proto.error());
  return (*proto)->Get(realm, key, v);
}

base::Result<Value> GetMethod(Realm& realm, Value v, PropertyKey key) {
  auto f = GetV(realm, v, key);
  if (!f) return f;
  if (IsNullish(*f)) return Undefined();
  if (IsCallableValue(*f)) return f;
  return std::unexpected(
      realm.NewError(KindTypeError, "%s is not a function", {realm.DisplayString(*f)}));
}

base::Status SetV(Realm& realm, Value v, PropertyKey key, Value newValue) {
  if (IsNullish(v) || IsHole(v)) {
    return std::unexpected(realm.NewError(KindTypeError, "Cannot set property '%s' of %s",
                                          {key.HostString(), ValueString(v)}));
  }
  if (IsObject(v)) return AsObjectPtr(v)->SetProp(realm, key, newValue);
  auto proto = protoForPrimitive(realm, v);
  if (!proto) return std::unexpected(proto.error());
  auto ok = (*proto)->Set(realm, key, newValue, v);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) {
    return std::unexpected(realm.NewError(KindTypeError, "Cannot create property '%s' on %s",
                                          {key.HostString(), realm.DisplayString(v)}));
  }
  return {};
}

// --- array-likes ---

base::Result<std::int64_t> LengthOfArrayLike(Realm& realm, Object* o) {
  if (o->IsArray()) return static_cast<std::int64_t>(o->aux);
  auto len = o->Get(realm, realm.lengthKey(), ObjectValue(o));
  if (!len) return std::unexpected(len.error());
  return ToLength(realm, *len);
}

bool denseList(Realm&, Object* o, gc::RootedVector<Value>& out) {
  out.clear();
  // Arguments objects qualify once their shapes exist; until then only Arrays do.
  if (!o->IsArray() || (o->flags & (FlagDictionary | FlagLazy)) != 0) return false;
  const std::uint32_t length = o->aux;
  ElemStore* store = o->elements();
  if (store == nullptr || store->n < length || length > kMaxDenseList) return false;
  for (std::uint32_t i = 0; i < length; i++) {
    if (IsHole(store->p[i])) return false;
  }
  out.reserve(length);
  for (std::uint32_t i = 0; i < length; i++) out.push_back(store->p[i]);
  return true;
}

base::Status CreateListFromArrayLike(Realm& realm, Value v, gc::RootedVector<Value>& out) {
  out.clear();
  if (!IsObject(v)) {
    return std::unexpected(
        realm.NewError(KindTypeError, "CreateListFromArrayLike called on non-object"));
  }
  Object* o = AsObjectPtr(v);
  if (denseList(realm, o, out)) return {};
  auto len = LengthOfArrayLike(realm, o);
  if (!len) return std::unexpected(len.error());
  if (*len > kMaxListLength) {
    return std::unexpected(realm.NewError(KindRangeError,
                                          "Too many arguments in function call (only %s allowed)",
                                          {std::to_string(kMaxListLength)}));
  }
  out.reserve(static_cast<std::size_t>(*len));
  for (std::int64_t i = 0; i < *len; i++) {
    auto e = o->GetIndex(realm, static_cast<std::uint32_t>(i));
    if (!e) {
      out.clear();
      return std::unexpected(e.error());
    }
    out.push_back(*e);
    if ((i & 0xFFF) == 0xFFF) {
      if (auto st = pollInterrupt(realm); !st) {
        out.clear();
        return st;
      }
    }
  }
  return {};
}

}  // namespace zolt::object
