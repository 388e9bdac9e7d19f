// The Array constructor, Array.from, Array.isArray and Array.of, the element helpers shared by
// the array methods and the installation of Array and Array.prototype.
#include "zolt/engine/builtin_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "zolt/engine/interp_elem.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/key.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/proxy.h"
#include "zolt/object/realm_ops.h"

namespace zolt::engine {

using object::Object;

namespace {

constexpr std::uint32_t kMaxDenseNewLength = 1024;

base::Error typeError(RealmState& rs, std::string_view msg) {
  return rs.obj->NewError(object::KindTypeError, msg);
}

base::Error invalidLength(RealmState& rs) {
  return rs.obj->NewError(object::KindRangeError, "Invalid array length");
}

// A new Array of length len whose elements are all absent: a store of holes up to 1024, no list
// above.
Object* newArrayLen(RealmState& rs, std::uint32_t len) {
  if (len > kMaxDenseNewLength) {
    Object* a = rs.obj->NewArray(0);
    a->aux = len;
    return a;
  }
  Object* a = rs.obj->NewArray(len);
  if (object::ElemStore* es = a->elements(); es != nullptr && len > 0) {
    for (std::uint32_t i = 0; i < len; i++) es->p[i] = object::Hole();
    es->n = len;
  }
  a->aux = len;
  return a;
}

// The prototype for a construction with new.target nt (Array.prototype by default).
base::Result<Object*> protoFromNewTarget(RealmState& rs, Value nt) {
  Object* fallback = asObject(rs.intrinsics.ArrayPrototype);
  if (!object::IsObject(nt) || nt == rs.intrinsics.ArrayCtor) return fallback;
  const Value proto = rs.getNamed(nt, rs.obj->Key("prototype"));
  if (IsAbrupt(proto)) return std::unexpected(rs.takeError());
  return object::IsObject(proto) ? asObject(proto) : fallback;
}

base::Result<Value> arrayConstruct(Realm& realm, std::span<const Value> args, Value nt) {
  RealmState& rs = stateOf(realm);
  auto proto = protoFromNewTarget(rs, nt);
  if (!proto) return std::unexpected(proto.error());
  Object* a = nullptr;
  if (args.empty()) {
    a = newArrayLen(rs, 0);
  } else if (args.size() == 1 && object::IsNumber(args[0])) {
    const double d = object::AsNumber(args[0]);
    if (!(d >= 0 && d <= 4294967295.0 && d == std::floor(d)))
      return std::unexpected(invalidLength(rs));
    a = newArrayLen(rs, static_cast<std::uint32_t>(d));
  } else {
    a = newArrayCopy(rs, args);
  }
  if (*proto != asObject(rs.intrinsics.ArrayPrototype)) a->SetPrototypeOf(*rs.obj, *proto);
  return object::ObjectValue(a);
}

base::Result<Value> arrayCall(Realm& realm, Value, std::span<const Value> args) {
  return arrayConstruct(realm, args, object::Undefined());
}

base::Result<Value> arrayIsArray(Realm& realm, Value, std::span<const Value> args) {
  auto r = isArrayValue(stateOf(realm), argAt(args, 0));
  if (!r) return std::unexpected(r.error());
  return object::Bool(*r);
}

// ArrayCreate or Construct(C, len) for Array.from and Array.of: `made` tells whether the result
// is a fresh Array made here.
struct Created {
  Object* a = nullptr;
  bool made = false;
};

base::Result<Created> arrayCreateFrom(RealmState& rs, Value c, std::int64_t len, bool hasLen) {
  if (isConstructor(c) && c != rs.intrinsics.ArrayCtor) {
    const Value arg = object::NumberValue(static_cast<double>(len));
    const Value r =
        rs.construct(c, hasLen ? std::span<const Value>(&arg, 1) : std::span<const Value>(), c);
    if (IsAbrupt(r)) return std::unexpected(rs.takeError());
    if (!object::IsObject(r))
      return std::unexpected(typeError(rs, "constructor did not return an object"));
    return Created{asObject(r), false};
  }
  auto a = arrayCreate(rs, hasLen ? len : 0);
  if (!a) return std::unexpected(a.error());
  return Created{*a, true};
}

base::Result<Value> arrayOf(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto c = arrayCreateFrom(rs, self, static_cast<std::int64_t>(args.size()), true);
  if (!c) return std::unexpected(c.error());
  if (c->made) return object::ObjectValue(newArrayCopy(rs, args));
  for (std::size_t k = 0; k < args.size(); k++) {
    if (auto st = createIndex(rs, c->a, static_cast<std::int64_t>(k), args[k]); !st) {
      return std::unexpected(st.error());
    }
  }
  if (auto st = setLength(rs, c->a, static_cast<std::int64_t>(args.size())); !st) {
    return std::unexpected(st.error());
  }
  return object::ObjectValue(c->a);
}

// Array.from over an iterator record.
base::Result<Value> arrayFromIterable(RealmState& rs, Value c, Value items, Value method,
                                      Value mapfn, Value thisArg) {
  auto created = arrayCreateFrom(rs, c, 0, false);
  if (!created) return std::unexpected(created.error());
  Object* a = created->a;
  IterRecord r;
  if (IsAbrupt(callIteratorMethod(rs, items, method, r))) return std::unexpected(rs.takeError());
  for (std::int64_t k = 0;; k++) {
    if (k >= kMaxSafeLength) {
      const base::Error err = typeError(rs, "Array.from: too many elements");
      iterCloseThrow(rs, r);
      return std::unexpected(err);
    }
    bool done = false;
    Value v = iterStep(rs, r, done);
    if (IsAbrupt(v)) return std::unexpected(rs.takeError());
    if (done) {
      if (auto st = setLength(rs, a, k); !st) return std::unexpected(st.error());
      return object::ObjectValue(a);
    }
    if (!object::IsUndefined(mapfn)) {
      const Value margs[2] = {v, object::NumberValue(static_cast<double>(k))};
      auto m = callFunction(rs, mapfn, thisArg, margs);
      if (!m) {
        const base::Error err = m.error();
        if (IsAbrupt(iterCloseThrow(rs, r))) return std::unexpected(rs.takeError());
        return std::unexpected(err);
      }
      v = *m;
    }
    if (auto st = createIndex(rs, a, k, v); !st) {
      const base::Error err = st.error();
      if (IsAbrupt(iterCloseThrow(rs, r))) return std::unexpected(rs.takeError());
      return std::unexpected(err);
    }
  }
}

base::Result<Value> arrayFrom(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const Value items = argAt(args, 0);
  const Value mapfn = argAt(args, 1);
  const Value thisArg = argAt(args, 2);
  if (!object::IsUndefined(mapfn) && !object::IsCallableValue(mapfn)) {
    return std::unexpected(typeError(rs, DisplayString(mapfn) + " is not a function"));
  }
  if (object::IsNullish(items)) {
    return std::unexpected(typeError(rs, "Cannot convert undefined or null to object"));
  }
  auto method = object::GetMethod(
      *rs.obj, items, object::SymbolKey(object::WellKnownSymbol(object::WellKnown::Iterator)));
  if (!method) return std::unexpected(method.error());
  if (!object::IsUndefined(*method)) {
    return arrayFromIterable(rs, self, items, *method, mapfn, thisArg);
  }
  auto o = object::ToObject(*rs.obj, items);
  if (!o) return std::unexpected(o.error());
  auto len = object::LengthOfArrayLike(*rs.obj, *o);
  if (!len) return std::unexpected(len.error());
  auto created = arrayCreateFrom(rs, self, *len, true);
  if (!created) return std::unexpected(created.error());
  Object* a = created->a;
  for (std::int64_t k = 0; k < *len; k++) {
    auto v = getIndex(rs, *o, k);
    if (!v) return std::unexpected(v.error());
    Value x = *v;
    if (!object::IsUndefined(mapfn)) {
      const Value margs[2] = {x, object::NumberValue(static_cast<double>(k))};
      auto m = callFunction(rs, mapfn, thisArg, margs);
      if (!m) return std::unexpected(m.error());
      x = *m;
    }
    if (auto st = createIndex(rs, a, k, x); !st) return std::unexpected(st.error());
    if (auto st = checkInterrupt(rs, k); !st) return std::unexpected(st.error());
  }
  if (!created->made) {
    if (auto st = setLength(rs, a, *len); !st) return std::unexpected(st.error());
  }
  return object::ObjectValue(a);
}

}  // namespace

// ---- helpers ----

base::Status checkInterrupt(RealmState& rs, std::int64_t step) {
  // Only a negative word is an interrupt; a positive one asks for a memory measurement, which the
  // call's caller answers after the method returns.
  if ((step & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
    rs.interrupted();
    return std::unexpected(rs.takeError());
  }
  return {};
}

base::Result<ArrayLike> arrayLikeThis(RealmState& rs, Value self) {
  auto o = object::ToObject(*rs.obj, self);
  if (!o) return std::unexpected(o.error());
  if ((*o)->IsArray()) return ArrayLike{*o, (*o)->aux};
  auto len = object::LengthOfArrayLike(*rs.obj, *o);
  if (!len) return std::unexpected(len.error());
  return ArrayLike{*o, *len};
}

PropertyKey indexKey(RealmState& rs, std::int64_t i) {
  if (i >= 0 && i <= 4294967294LL) return object::IndexKey(static_cast<std::uint32_t>(i));
  return rs.obj->Key(std::to_string(i));
}

namespace {

// The present dense element at i, or the hole.
Value denseAt(Object* o, std::int64_t i) {
  if ((o->cls != object::ClassArray && o->cls != object::ClassObject) ||
      (o->flags & object::FlagLazy) != 0 || i < 0) {
    return object::Hole();
  }
  const object::ElemStore* es = o->elements();
  if (es == nullptr || i >= es->n) return object::Hole();
  return es->p[i];
}

}  // namespace

base::Result<Value> getIndex(RealmState& rs, Object* o, std::int64_t i) {
  if (const Value v = denseAt(o, i); !object::IsHole(v)) return v;
  return o->Get(*rs.obj, indexKey(rs, i), object::ObjectValue(o));
}

base::Result<bool> hasIndex(RealmState& rs, Object* o, std::int64_t i) {
  if (!object::IsHole(denseAt(o, i))) return true;
  // [[HasProperty]] through the chain, a proxy's has trap included.
  return object::hasProperty(*rs.obj, o, indexKey(rs, i));
}

base::Status setIndex(RealmState& rs, Object* o, std::int64_t i, Value v) {
  return o->SetProp(*rs.obj, indexKey(rs, i), v);
}

base::Status deleteIndex(RealmState& rs, Object* o, std::int64_t i) {
  return o->DeletePropertyOrThrow(*rs.obj, indexKey(rs, i));
}

base::Status createIndex(RealmState& rs, Object* o, std::int64_t i, Value v) {
  // An extensible Array that is neither sealed nor frozen and has no sparse elements takes the
  // element straight into its store: every dense element has the default attributes, so the
  // definition can neither fail nor change anything but the value (and the length).
  constexpr std::uint8_t kMask = object::FlagExtensible | object::FlagFrozenElements |
                                 object::FlagSealedElements | object::FlagLazy |
                                 object::FlagShared;
  if (o->IsArray() && (o->flags & kMask) == object::FlagExtensible &&
      (o->bits & object::BitSharedConsts) == 0 && !o->hasSparse() && i >= 0 &&
      i < 4294967295LL) {
    const auto idx = static_cast<std::uint32_t>(i);
    if (object::ElemStore* es = o->elements(); es != nullptr && idx < es->n) {
      es->p[idx] = v;
      o->bumpEpoch(*rs.obj);
      return {};
    }
    if (idx < o->aux || (o->bits & object::BitLengthReadOnly) == 0) {
      o->addIndex(*rs.obj, idx, v, object::AttrDefault);
      return {};
    }
  }
  return o->CreateDataPropertyOrThrow(*rs.obj, indexKey(rs, i), v);
}

object::ElemStore* growDense(RealmState& rs, Object* o, std::int64_t length) {
  constexpr std::uint8_t kMask = object::FlagExtensible | object::FlagFrozenElements |
                                 object::FlagSealedElements | object::FlagLazy |
                                 object::FlagShared;
  if (!o->IsArray() || (o->flags & kMask) != object::FlagExtensible ||
      (o->bits & (object::BitSharedConsts | object::BitLengthReadOnly)) != 0 || o->hasSparse() ||
      length > 4294967294LL) {
    return nullptr;
  }
  object::ElemStore* es = o->elements();
  // In steps below the gap that sends an element to the sparse map.
  while (es == nullptr || es->n < length) {
    const std::int64_t n = es != nullptr ? es->n : 0;
    const std::int64_t next = std::min<std::int64_t>(length, n + 512);
    o->addIndex(*rs.obj, static_cast<std::uint32_t>(next - 1), object::Hole(), object::AttrDefault);
    es = o->elements();
  }
  return es;
}

bool copyDense(RealmState& rs, Object* src, std::int64_t from, Object* dst, std::int64_t at,
               std::int64_t count) {
  if (count <= 0 || !plainArray(rs, src)) return false;
  const object::ElemStore* ses = src->elements();
  if (ses == nullptr || from + count > ses->n) return false;
  object::ElemStore* des = growDense(rs, dst, at + count);
  if (des == nullptr) return false;
  ses = src->elements();  // src may be dst
  std::memmove(static_cast<void*>(des->p + at), ses->p + from, sizeof(Value) * static_cast<std::size_t>(count));
  dst->trimTrailingHoles();
  dst->bumpEpoch(*rs.obj);
  return true;
}

base::Status setLength(RealmState& rs, Object* o, std::int64_t len) {
  if (o->IsArray()) {
    if ((o->bits & object::BitLengthReadOnly) != 0) {
      return std::unexpected(rs.obj->readOnlyError(o, rs.obj->lengthKey()));
    }
    if (len > 4294967295LL) return std::unexpected(invalidLength(rs));
  }
  return o->SetProp(*rs.obj, rs.obj->lengthKey(), object::NumberValue(static_cast<double>(len)));
}

base::Result<std::int64_t> relativeIndex(RealmState& rs, Value v, std::int64_t len,
                                         std::int64_t dflt) {
  if (object::IsUndefined(v)) return dflt;
  auto r = object::ToIntegerOrInfinity(*rs.obj, v);
  if (!r) return std::unexpected(r.error());
  const double d = *r;
  if (d < 0) return static_cast<std::int64_t>(std::max(static_cast<double>(len) + d, 0.0));
  if (d > static_cast<double>(len)) return len;
  return static_cast<std::int64_t>(d);
}

base::Result<Value> callbackArg(RealmState& rs, std::span<const Value> args) {
  const Value f = argAt(args, 0);
  if (!object::IsCallableValue(f)) {
    return std::unexpected(typeError(rs, DisplayString(f) + " is not a function"));
  }
  return f;
}

base::Result<Value> callFunction(RealmState& rs, Value f, Value self, std::span<const Value> args) {
  const Value r = rs.callValue(f, self, args);
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

base::Result<bool> isArrayValue(RealmState& rs, Value v) {
  Object* o = asObject(v);
  if (o == nullptr) return false;
  if (o->IsArray()) return true;
  // A proxy answers for its target (a revoked one throws).
  return object::IsProxy(o) ? object::IsArray(*rs.obj, v) : false;
}

base::Result<Object*> arrayCreate(RealmState& rs, std::int64_t len) {
  if (len < 0 || len > 4294967295LL) return std::unexpected(invalidLength(rs));
  return newArrayLen(rs, static_cast<std::uint32_t>(len));
}

base::Result<Object*> arraySpeciesCreate(RealmState& rs, Object* original, std::int64_t len) {
  auto isArr = isArrayValue(rs, object::ObjectValue(original));
  if (!isArr) return std::unexpected(isArr.error());
  if (!*isArr) return arrayCreate(rs, len);
  auto c = original->Get(*rs.obj, rs.obj->Key("constructor"), object::ObjectValue(original));
  if (!c) return std::unexpected(c.error());
  Value ctor = *c;
  if (object::IsObject(ctor)) {
    auto s = asObject(ctor)->Get(
        *rs.obj, object::SymbolKey(object::WellKnownSymbol(object::WellKnown::Species)), ctor);
    if (!s) return std::unexpected(s.error());
    ctor = object::IsNull(*s) ? object::Undefined() : *s;
  }
  if (object::IsUndefined(ctor) || ctor == rs.intrinsics.ArrayCtor) return arrayCreate(rs, len);
  if (!isConstructor(ctor)) {
    return std::unexpected(
        typeError(rs, "object.constructor[Symbol.species] is not a constructor"));
  }
  const Value arg = object::NumberValue(static_cast<double>(len));
  const Value r = rs.construct(ctor, std::span<const Value>(&arg, 1), ctor);
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  if (!object::IsObject(r)) {
    return std::unexpected(typeError(rs, "constructor did not return an object"));
  }
  return asObject(r);
}

Object* newArrayCopy(RealmState& rs, std::span<const Value> values) {
  const auto n = static_cast<std::uint32_t>(values.size());
  Object* a = rs.obj->NewArray(n);
  if (n > 0) {
    object::ElemStore* es = a->elements();
    for (std::uint32_t i = 0; i < n; i++) es->p[i] = values[i];
    es->n = n;
  }
  a->aux = n;
  return a;
}

namespace {

// No object on the chain from p on can supply an indexed property.
bool protosWithoutElements(Object* p) {
  for (; p != nullptr; p = p->Proto()) {
    if (!elem::ordinaryIndices(p)) return false;
    if ((p->flags & object::FlagLazy) != 0 || p->hasSparse()) return false;
    if (const object::ElemStore* es = p->elements(); es != nullptr && es->n > 0) return false;
    if (p->IsArray() && p->aux != 0) return false;
  }
  return true;
}

}  // namespace

bool plainArray(RealmState&, Object* o) {
  if (!o->IsArray() || (o->flags & object::FlagLazy) != 0 || o->hasSparse()) return false;
  const object::ElemStore* es = o->elements();
  const std::uint32_t n = es != nullptr ? es->n : 0;
  if (n != o->aux) return false;
  return protosWithoutElements(o->Proto());
}

bool appendIndex(RealmState& rs, Object* o, std::uint32_t i, Value v) {
  constexpr std::uint8_t kMask = object::FlagExtensible | object::FlagFrozenElements |
                                 object::FlagSealedElements | object::FlagLazy |
                                 object::FlagShared;
  if (!o->IsArray() || (o->flags & kMask) != object::FlagExtensible ||
      (o->bits & (object::BitSharedConsts | object::BitLengthReadOnly)) != 0 || i != o->aux ||
      i >= 4294967295u || o->hasSparse()) {
    return false;
  }
  const object::ElemStore* es = o->elements();
  if ((es != nullptr ? es->n : 0) != i || !protosWithoutElements(o->Proto())) return false;
  o->addIndex(*rs.obj, i, v, object::AttrDefault);
  return true;
}

bool appendValues(RealmState& rs, Object* o, std::span<const Value> values) {
  const std::uint32_t at = o->aux;
  const object::ElemStore* es = o->elements();
  if (values.empty() || (o->flags & object::FlagPrototype) != 0 || (es != nullptr ? es->n : 0) != at ||
      values.size() > 4294967294u - at) {
    return false;
  }
  object::ElemStore* grown = growDense(rs, o, std::int64_t{at} + static_cast<std::int64_t>(values.size()));
  if (grown == nullptr) return false;
  std::memcpy(static_cast<void*>(grown->p + at), values.data(), sizeof(Value) * values.size());
  return true;
}

bool writablePlainArray(RealmState& rs, Object* o) {
  constexpr std::uint8_t kMask = object::FlagExtensible | object::FlagFrozenElements |
                                 object::FlagSealedElements | object::FlagShared;
  return (o->flags & kMask) == object::FlagExtensible &&
         (o->bits & (object::BitLengthReadOnly | object::BitSharedConsts)) == 0 &&
         plainArray(rs, o);
}

void installArray(RealmState& rs) {
  static constexpr BuiltinDef kStatics[] = {
      {"from", &arrayFrom, 1},
      {"isArray", &arrayIsArray, 1},
      {"of", &arrayOf, 0},
  };
  static constexpr BuiltinDef kProto[] = {
      {"at", &arrayProtoAt, 1},
      {"concat", &arrayProtoConcat, 1},
      {"copyWithin", &arrayProtoCopyWithin, 2},
      {"entries", &arrayProtoEntries, 0},
      {"every", &arrayProtoEvery, 1},
      {"fill", &arrayProtoFill, 1},
      {"filter", &arrayProtoFilter, 1},
      {"find", &arrayProtoFind, 1},
      {"findIndex", &arrayProtoFindIndex, 1},
      {"findLast", &arrayProtoFindLast, 1},
      {"findLastIndex", &arrayProtoFindLastIndex, 1},
      {"flat", &arrayProtoFlat, 0},
      {"flatMap", &arrayProtoFlatMap, 1},
      {"forEach", &arrayProtoForEach, 1},
      {"includes", &arrayProtoIncludes, 1},
      {"indexOf", &arrayProtoIndexOf, 1},
      {"join", &arrayProtoJoin, 1},
      {"keys", &arrayProtoKeys, 0},
      {"lastIndexOf", &arrayProtoLastIndexOf, 1},
      {"map", &arrayProtoMap, 1},
      {"pop", &arrayProtoPop, 0},
      {"push", &arrayProtoPush, 1},
      {"reduce", &arrayProtoReduce, 1},
      {"reduceRight", &arrayProtoReduceRight, 1},
      {"reverse", &arrayProtoReverse, 0},
      {"shift", &arrayProtoShift, 0},
      {"slice", &arrayProtoSlice, 2},
      {"some", &arrayProtoSome, 1},
      {"sort", &arrayProtoSort, 1},
      {"splice", &arrayProtoSplice, 2},
      {"toReversed", &arrayProtoToReversed, 0},
      {"toSorted", &arrayProtoToSorted, 1},
      {"toLocaleString", &arrayProtoToLocaleString, 0},
      {"toSpliced", &arrayProtoToSpliced, 2},
      {"toString", &arrayProtoToString, 0},
      {"unshift", &arrayProtoUnshift, 1},
      {"values", &arrayProtoValues, 0},
      {"with", &arrayProtoWith, 2},
  };
  Object* ctor = asObject(rs.intrinsics.ArrayCtor);
  Object* proto = asObject(rs.intrinsics.ArrayPrototype);
  setConstructorBehaviours(rs.intrinsics.ArrayCtor, &arrayCall, &arrayConstruct);
  reserveSlots(rs, ctor, 5);
  reserveSlots(rs, proto, 42);
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  installSpeciesGetter(rs, ctor);
  installBuiltinsAttrs(rs, proto, kProto, kAttrMethod);
  installArrayUnscopables(rs, proto);
}

}  // namespace zolt::engine
