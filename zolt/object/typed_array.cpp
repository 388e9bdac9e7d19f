// Buffer and view records, the element encoding and the integer-indexed behaviour of typed
// arrays.
#include "zolt/object/typed_array.h"

#include <bit>
#include <cmath>

#include "base/numconv.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/number_text.h"
#include "zolt/object/realm.h"
#include "zolt/object/realm_ops.h"

namespace zolt::object {

namespace {

void traceBuffer(void* cell, gc::Visitor& v) { v.VisitCell(static_cast<BufferRecord*>(cell)->store); }

void finalizeBuffer(void* cell) {
  auto* b = static_cast<BufferRecord*>(cell);
  if (b->host != nullptr) b->host->drop();
  b->host = nullptr;
}

void traceView(void* cell, gc::Visitor& v) {
  auto* r = static_cast<ViewRecord*>(cell);
  v.VisitCell(r->buf);
  v.VisitCell(r->data);
}

}  // namespace

const gc::CellKind ByteStore::kKind = {"byte storage", nullptr, nullptr, 0, gc::Category::kOther};
const gc::CellKind BufferRecord::kKind = {"array buffer", traceBuffer, finalizeBuffer, sizeof(BufferRecord),
                                          gc::Category::kObject};
const gc::CellKind ViewRecord::kKind = {"array buffer view", traceView, nullptr, sizeof(ViewRecord),
                                        gc::Category::kObject};

const char* const kTypedArrayNames[kElemTypeCount] = {
    "Int8Array",   "Uint8Array",   "Uint8ClampedArray", "Int16Array",    "Uint16Array",
    "Int32Array",  "Uint32Array",  "Float16Array",      "Float32Array",  "Float64Array",
    "BigInt64Array", "BigUint64Array"};

BufferRecord* bufferRecordOf(const Object* o) {
  if ((o->cls != ClassArrayBuffer && o->cls != ClassSharedArrayBuffer) || o->pkind != kPayloadBuffer) {
    return nullptr;
  }
  return static_cast<BufferRecord*>(PayloadOf(o));
}

ViewRecord* viewRecordOf(const Object* o) {
  if ((o->cls == ClassDataView && o->pkind == kPayloadDataView) ||
      (o->cls == ClassTypedArray && o->pkind == kPayloadTypedArray)) {
    return static_cast<ViewRecord*>(PayloadOf(o));
  }
  return nullptr;
}

// ---- element encoding ----

std::uint64_t numberToRaw(std::uint8_t kind, double d) {
  switch (kind) {
    case ElemUint8Clamped:
      if (!(d > 0)) return 0;
      if (d >= 255) return 255;
      return static_cast<std::uint64_t>(std::nearbyint(d));
    case ElemFloat16:
      return float64ToFloat16(d);
    case ElemFloat32:
      return std::bit_cast<std::uint32_t>(static_cast<float>(d));
    case ElemFloat64:
      // A NaN is stored as the quiet NaN with an empty payload, whatever bits it carried.
      return d != d ? kStoredNaN : std::bit_cast<std::uint64_t>(d);
    default: {
      // ToUint32: truncation toward zero, then modulo 2^32; NaN and infinities give 0.
      if (const auto i = base::CheckedInt<std::int64_t>(d)) return static_cast<std::uint32_t>(*i);
      if (!std::isfinite(d)) return 0;
      double m = std::fmod(std::trunc(d), 4294967296.0);
      if (m < 0) m += 4294967296.0;
      return base::CheckedInt<std::uint32_t>(m).value_or(0);
    }
  }
}

double rawToFloat(std::uint8_t kind, std::uint64_t raw) {
  switch (kind) {
    case ElemInt8:
      return static_cast<std::int8_t>(raw);
    case ElemInt16:
      return static_cast<std::int16_t>(raw);
    case ElemInt32:
      return static_cast<std::int32_t>(raw);
    case ElemFloat16:
      return float16ToFloat64(static_cast<std::uint16_t>(raw));
    case ElemFloat32:
      return std::bit_cast<float>(static_cast<std::uint32_t>(raw));
    case ElemFloat64:
      return std::bit_cast<double>(raw);
    default:
      return static_cast<double>(raw);
  }
}

Value rawToValue(gc::Heap& heap, std::uint8_t kind, std::uint64_t raw) {
  if (kind == ElemBigInt64) return BigIntValue(newBigIntInt64(heap, std::bit_cast<std::int64_t>(raw)));
  if (kind == ElemBigUint64) return BigIntValue(NewBigIntFromUint64(heap, raw));
  return NumberValue(rawToFloat(kind, raw));  // NumberValue makes every NaN the canonical one
}

base::Result<std::uint64_t> toRaw(Realm& realm, std::uint8_t kind, Value v) {
  if (isBigIntKind(kind)) return ToBigUint64(realm, v);
  if (IsNumber(v)) return numberToRaw(kind, AsNumber(v));
  auto d = ToNumber(realm, v);
  if (!d) return std::unexpected(d.error());
  return numberToRaw(kind, *d);
}

// ---- integer-indexed behaviour ----

TAIndex typedArrayIndex(const ViewRecord& v, PropertyKey key) {
  if (!key.IsIndex()) return {0, false};
  const std::int64_t i = key.Index();
  return {i, i < v.elemLength()};
}

Value typedArrayAt(gc::Heap& heap, const ViewRecord& v, std::int64_t i) {
  return rawToValue(heap, v.kind, loadElem(v.at(i << kElemShift[v.kind]), v.kind));
}

OwnCell typedArrayOwnCell(Realm& realm, Object* o, PropertyKey key) {
  const ViewRecord& v = *typedArrayOf(o);
  const TAIndex ix = typedArrayIndex(v, key);
  if (!ix.ok) return {};
  return {typedArrayAt(realm.heap(), v, ix.index), AttrDefault, true};
}

namespace {

// The element index a number names: -1 unless it is a non-negative integer (-0 counts as 0).
std::int64_t numberIndex(double n) {
  const auto i = base::CheckedInt<std::int64_t>(n);
  return i && static_cast<double>(*i) == n && *i >= 0 ? *i : -1;
}

}  // namespace

Value typedArrayGetNumber(gc::Heap& heap, Object* o, double n) {
  const ViewRecord& v = *typedArrayOf(o);
  const std::int64_t i = numberIndex(n);
  if (i < 0 || i >= v.elemLength()) return Undefined();
  return typedArrayAt(heap, v, i);
}

base::Status typedArraySetNumber(Realm& realm, Object* o, Value value, double n) {
  const ViewRecord& v = *typedArrayOf(o);
  auto raw = toRaw(realm, v.kind, value);
  if (!raw) return std::unexpected(raw.error());
  const std::int64_t i = numberIndex(n);
  if (i >= 0 && i < v.elemLength()) storeElem(v.at(i << kElemShift[v.kind]), v.kind, *raw);
  return {};
}

base::Result<bool> typedArraySet(Realm& realm, Object* o, PropertyKey key, Value value, Value receiver) {
  const ViewRecord& v = *typedArrayOf(o);
  if (receiver == o->AsValue()) {
    auto raw = toRaw(realm, v.kind, value);
    if (!raw) return std::unexpected(raw.error());
    if (const TAIndex ix = typedArrayIndex(v, key); ix.ok) {
      storeElem(v.at(ix.index << kElemShift[v.kind]), v.kind, *raw);
    }
    return true;
  }
  if (!typedArrayIndex(v, key).ok) return true;
  if (!IsObject(receiver)) return false;
  return receiverSet(realm, receiver, key, value);
}

base::Result<bool> typedArrayDefine(Realm& realm, Object* o, PropertyKey key,
                                    const PropertyDescriptor& desc) {
  const ViewRecord& v = *typedArrayOf(o);
  if (!typedArrayIndex(v, key).ok) return false;
  if ((desc.HasConfigurable() && !desc.Configurable()) || (desc.HasEnumerable() && !desc.Enumerable()) ||
      desc.HasGet() || desc.HasSet() || (desc.HasWritable() && !desc.Writable())) {
    return false;
  }
  if (desc.HasValue()) {
    auto raw = toRaw(realm, v.kind, desc.Value);
    if (!raw) return std::unexpected(raw.error());
    if (const TAIndex ix = typedArrayIndex(v, key); ix.ok) {
      storeElem(v.at(ix.index << kElemShift[v.kind]), v.kind, *raw);
    }
  }
  return true;
}

base::Status typedArraySetElement(Realm& realm, Object* o, std::int64_t i, Value value) {
  const ViewRecord& v = *typedArrayOf(o);
  auto raw = toRaw(realm, v.kind, value);
  if (!raw) return std::unexpected(raw.error());
  if (i >= 0 && i < v.elemLength()) storeElem(v.at(i << kElemShift[v.kind]), v.kind, *raw);
  return {};
}

void typedArrayIndexKeys(Object* o, KeyList& out) {
  const std::int64_t n = typedArrayOf(o)->elemLength();
  for (std::int64_t i = 0; i < n; i++) out.push_back(IndexKey(static_cast<std::uint32_t>(i)));
}

base::Status typedArrayKeysLimit(Realm& realm, Object* o) {
  if (typedArrayOf(o)->elemLength() > (std::int64_t{1} << 24)) {
    return std::unexpected(realm.NewError(KindRangeError, "Too many properties to enumerate"));
  }
  return {};
}

bool typedArrayMayPreventExtensions(Object* o) {
  const ViewRecord& v = *typedArrayOf(o);
  if (v.length < 0) return false;
  return !(v.data->resizable() && v.buf->cls != ClassSharedArrayBuffer);
}

base::Status typedArraySetIntegrity(Realm& realm, Object* o, bool freeze) {
  if (!typedArrayMayPreventExtensions(o)) {
    return std::unexpected(realm.NewError(
        KindTypeError, "Cannot prevent extensions on a length-tracking typed array or one over a resizable buffer"));
  }
  o->PreventExtensions(realm);
  if (typedArrayOf(o)->elemLength() > 0) {
    return std::unexpected(realm.NewError(KindTypeError, freeze ? "Cannot freeze array buffer views with elements"
                                                                : "Cannot seal array buffer views with elements"));
  }
  if (freeze) {
    o->Freeze(realm);
  } else {
    o->Seal(realm);
  }
  return {};
}

}  // namespace zolt::object
