// The dispatch loop's element access: o[k] reads and writes that the loop finishes itself, on the
// dense element store of ordinary objects and arrays and on typed arrays of the Number element
// types. None of them allocates or runs script; each answers false when its case does not apply,
// and the loop then takes the full operation, which gives the same result.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "zolt/object/object.h"
#include "zolt/object/typed_array.h"
#include "zolt/object/value.h"

namespace zolt::engine::elem {

using object::Object;
using object::Value;

// The loop's element paths are inlined into it whatever the compiler's size estimate says: called
// out of line, a read hands its result back through memory, and reloading it whole stalls on the
// two separate stores that wrote it.
#if defined(__GNUC__)
#define ZOLT_ELEM_INLINE inline __attribute__((always_inline))
#else
#define ZOLT_ELEM_INLINE inline
#endif

// The dense store of an object (Object::elements, inline here).
ZOLT_ELEM_INLINE object::ElemStore* storeOf(Object* o) {
  if ((o->bits & object::BitInlineElements) != 0) return reinterpret_cast<object::ElemStore*>(o->inlineSpace());
  if (object::ObjectExt* e = o->Ext()) return &e->elements;
  return nullptr;
}

// The index a key names when it is a number that is a non-negative integer below `limit`
// (-0 is 0). Every other value, the internal NaN patterns included, is refused.
ZOLT_ELEM_INLINE bool indexBelow(Value k, std::uint64_t limit, std::uint32_t& out) {
  if (k.ptr != nullptr) return false;
  const double d = object::AsNumber(k);
  if (!(d >= 0 && d < 4294967295.0)) return false;
  const auto i = static_cast<std::uint32_t>(d);
  if (static_cast<double>(i) != d || i >= limit) return false;
  out = i;
  return true;
}

// Objects whose indexed properties are exactly their element store and sparse map. String
// wrappers, arguments objects, proxies and typed arrays answer indices themselves.
ZOLT_ELEM_INLINE bool ordinaryIndices(const Object* o) {
  switch (o->cls) {
    case object::ClassString:
    case object::ClassArguments:
    case object::ClassProxy:
    case object::ClassTypedArray:
      return false;
    default:
      return true;
  }
}

// A present element of the dense store: the read needs neither the sparse map (an index is in
// one store only) nor the prototype chain. Objects whose contents are still to be built from a
// host are left to the full path.
ZOLT_ELEM_INLINE bool denseGet(Object* o, Value k, Value& out) {
  if (!ordinaryIndices(o) || (o->flags & object::FlagLazy) != 0) return false;
  const object::ElemStore* es = storeOf(o);
  std::uint32_t i;
  if (es == nullptr || !indexBelow(k, es->n, i)) return false;
  const Value v = es->p[i];
  if (object::IsHole(v)) return false;
  out = v;
  return true;
}

// Overwrites a present element of the dense store. Every dense element carries the object's
// default attributes, so the write is allowed unless the elements are frozen; shared intrinsics
// and lists borrowed from constants are never written here.
ZOLT_ELEM_INLINE bool denseSet(Object* o, Value k, Value v) {
  if ((o->flags & (object::FlagFrozenElements | object::FlagLazy | object::FlagShared)) != 0 ||
      (o->bits & object::BitSharedConsts) != 0 || !ordinaryIndices(o)) {
    return false;
  }
  object::ElemStore* es = storeOf(o);
  std::uint32_t i;
  if (es == nullptr || !indexBelow(k, es->n, i) || object::IsHole(es->p[i])) return false;
  es->p[i] = v;
  return true;
}

// The view of a typed array of a Number element type (the BigInt types allocate on every read).
inline object::ViewRecord* numberView(Object* o) {
  if (o->cls != object::ClassTypedArray) return nullptr;
  object::ViewRecord* v = object::typedArrayOf(o);
  return v != nullptr && !object::isBigIntKind(v->kind) ? v : nullptr;
}

// The element at p of a Number element type, read through memcpy (host storage may be
// unaligned). Float16 goes through the shared decoder.
inline double loadNumber(const std::uint8_t* p, std::uint8_t kind) {
  switch (kind) {
    case object::ElemFloat64: {
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    case object::ElemInt32: {
      std::int32_t i;
      std::memcpy(&i, p, 4);
      return i;
    }
    case object::ElemUint32: {
      std::uint32_t i;
      std::memcpy(&i, p, 4);
      return i;
    }
    case object::ElemFloat32: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    case object::ElemInt16: {
      std::int16_t i;
      std::memcpy(&i, p, 2);
      return i;
    }
    case object::ElemUint16: {
      std::uint16_t i;
      std::memcpy(&i, p, 2);
      return i;
    }
    case object::ElemInt8:
      return static_cast<std::int8_t>(*p);
    case object::ElemUint8:
    case object::ElemUint8Clamped:
      return *p;
    default:
      return object::rawToFloat(kind, object::loadElem(p, kind));
  }
}

// A typed-array read with a number key. Any number that is not an index below the current
// length reads undefined without consulting the prototype chain (detached and out-of-bounds
// views have no elements); a NaN element reads as the canonical NaN.
inline bool typedGet(Object* o, Value k, Value& out) {
  if (!object::IsNumber(k)) return false;
  const object::ViewRecord* v = numberView(o);
  if (v == nullptr) return false;
  std::uint32_t i;
  if (!indexBelow(k, static_cast<std::uint64_t>(std::max<std::int64_t>(v->elemLength(), 0)), i)) {
    out = object::Undefined();
    return true;
  }
  out = object::NumberValue(
      loadNumber(v->at(std::int64_t{i} << object::kElemShift[v->kind]), v->kind));
  return true;
}

// The raw bits a number stores as: integer types wrap modulo 2^32 and keep their low bytes.
inline std::uint64_t rawOfNumber(std::uint8_t kind, double d) {
  if (kind == object::ElemFloat64)
    return d != d ? object::kStoredNaN : std::bit_cast<std::uint64_t>(d);
  if (kind <= object::ElemUint32 && kind != object::ElemUint8Clamped && d > -2147483649.0 &&
      d < 4294967296.0) {
    // Truncation toward zero in this range is the exact ToInt32 / ToUint32 before wrapping.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) & 0xFFFFFFFFu;
  }
  return object::numberToRaw(kind, d);
}

// A typed-array write of a number value with a number key: a key that is not an index below the
// current length writes nothing. Other values need a conversion that may run script.
inline bool typedSet(Object* o, Value k, Value v) {
  if (!object::IsNumber(k) || !object::IsNumber(v)) return false;
  const object::ViewRecord* view = numberView(o);
  if (view == nullptr) return false;
  std::uint32_t i;
  if (indexBelow(k, static_cast<std::uint64_t>(std::max<std::int64_t>(view->elemLength(), 0)), i)) {
    object::storeElem(view->at(std::int64_t{i} << object::kElemShift[view->kind]), view->kind,
                      rawOfNumber(view->kind, object::AsNumber(v)));
  }
  return true;
}

// Any read the loop can finish: a present dense element or a typed-array element.
ZOLT_ELEM_INLINE bool get(Object* o, Value k, Value& out) {
  return denseGet(o, k, out) || typedGet(o, k, out);
}

}  // namespace zolt::engine::elem

#undef ZOLT_ELEM_INLINE
