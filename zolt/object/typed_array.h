// Byte buffers and the views over them as the object model sees them: the buffer record shared by
// an ArrayBuffer or SharedArrayBuffer and every view on it, the view record of DataViews and
// typed arrays, the twelve element types with their conversions to and from the raw 64-bit form,
// and the integer-indexed behaviour of typed arrays that the internal methods dispatch to.
//
// A view never caches its extent: the byte length is computed from the buffer at every use, and
// no storage pointer is kept across anything that can run script.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/key.h"
#include "zolt/object/object.h"
#include "zolt/object/value.h"

namespace zolt::object {

// Class codes of buffers and views (typed arrays are ClassTypedArray).
inline constexpr std::uint8_t ClassArrayBuffer = 25;
inline constexpr std::uint8_t ClassSharedArrayBuffer = 26;
inline constexpr std::uint8_t ClassDataView = 27;

// Payload kinds: the view record (DataView), the view record (typed array), the buffer record.
inline constexpr std::uint8_t kPayloadDataView = 9;
inline constexpr std::uint8_t kPayloadTypedArray = 12;
inline constexpr std::uint8_t kPayloadBuffer = 18;

// The largest byte length of any buffer.
inline constexpr std::int64_t kMaxBufferLength = 2147483647;

// Element types, in constructor order.
enum ElemType : std::uint8_t {
  ElemInt8 = 0,
  ElemUint8 = 1,
  ElemUint8Clamped = 2,
  ElemInt16 = 3,
  ElemUint16 = 4,
  ElemInt32 = 5,
  ElemUint32 = 6,
  ElemFloat16 = 7,
  ElemFloat32 = 8,
  ElemFloat64 = 9,
  ElemBigInt64 = 10,
  ElemBigUint64 = 11,
};
inline constexpr int kElemTypeCount = 12;
inline constexpr std::uint8_t kElemShift[kElemTypeCount] = {0, 0, 0, 1, 1, 2, 2, 1, 2, 3, 3, 3};
inline std::int64_t elemSize(std::uint8_t kind) { return std::int64_t{1} << kElemShift[kind]; }
inline bool isBigIntKind(std::uint8_t kind) { return kind >= ElemBigInt64; }
inline bool isFloatKind(std::uint8_t kind) { return kind >= ElemFloat16 && kind <= ElemFloat64; }
// "Int8Array" ... "BigUint64Array".
extern const char* const kTypedArrayNames[kElemTypeCount];

// Zeroed byte storage of an engine-made buffer: a cell of its own (large ones in the heap's
// large-object space), so the heap's limit and measurement see it.
struct ByteStore : gc::Cell {
  static const gc::CellKind kKind;
  std::int64_t capacity;
  std::int64_t pad;
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

// Storage a host lent to a buffer: shared by every record that uses it, released (the host's
// action) when the last of them lets go. The engine never frees the bytes itself.
struct HostStorage {
  std::atomic<int> refs{1};
  void (*release)(void* context) = nullptr;
  void* context = nullptr;
  void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
  void drop() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (release != nullptr) release(context);
      delete this;
    }
  }
};

// The buffer record: one per backing store, shared by the buffer object, its views and every
// SharedArrayBuffer object over the same storage.
struct BufferRecord : gc::Cell {
  static const gc::CellKind kKind;
  ByteStore* store = nullptr;  // the engine's storage (null when detached, empty or lent)
  std::uint8_t* hostData = nullptr;  // storage lent by a host (store is null then)
  HostStorage* host = nullptr;
  std::int64_t length = 0;
  std::int64_t capacity = 0;
  std::int64_t max = -1;  // -1: fixed length
  const void* detachKey = nullptr;
  bool detached = false;
  bool externallyAccounted = false;

  bool resizable() const { return max >= 0; }
  // The first byte (null when there is none); valid until the next allocation or script.
  std::uint8_t* data() const { return store != nullptr ? store->bytes() : hostData; }
  // Drops the storage (a host's is released once no record uses it).
  void dropStorage() {
    store = nullptr;
    hostData = nullptr;
    if (host != nullptr) host->drop();
    host = nullptr;
    length = 0;
    capacity = 0;
  }
};

// The view record of DataViews and typed arrays.
struct ViewRecord : gc::Cell {
  static const gc::CellKind kKind;
  Object* buf = nullptr;
  BufferRecord* data = nullptr;
  std::int64_t offset = 0;
  std::int64_t length = -1;  // -1: tracks the buffer's length
  std::uint8_t kind = 0;     // typed arrays only

  // The current byte length, or -1 when out of bounds (detached, or the buffer too short).
  std::int64_t byteLength() const {
    if (data->detached || offset > data->length) return -1;
    if (length < 0) return data->length - offset;
    return offset + length <= data->length ? length : -1;
  }
  // The current element count of a typed array, or -1 when out of bounds.
  std::int64_t elemLength() const {
    const std::int64_t b = byteLength();
    return b < 0 ? -1 : b >> kElemShift[kind];
  }
  // The address of byte i of the view (the caller checked the bounds).
  std::uint8_t* at(std::int64_t i) const { return data->data() + offset + i; }
};

BufferRecord* bufferRecordOf(const Object* o);  // null unless a buffer object
ViewRecord* viewRecordOf(const Object* o);      // null unless a DataView or a typed array
inline ViewRecord* typedArrayOf(const Object* o) {
  return o->cls == ClassTypedArray ? viewRecordOf(o) : nullptr;
}

// ---- element encoding ----

// n bytes (1, 2, 4 or 8) assembled little- or big-endian, zero-extended.
inline std::uint64_t loadRaw(const std::uint8_t* p, int n, bool little) {
  std::uint64_t r = 0;
  for (int i = 0; i < n; i++) {
    const std::uint64_t b = p[little ? i : n - 1 - i];
    r |= b << (8 * i);
  }
  return r;
}
inline void storeRaw(std::uint8_t* p, int n, std::uint64_t raw, bool little) {
  for (int i = 0; i < n; i++) {
    p[little ? i : n - 1 - i] = static_cast<std::uint8_t>(raw >> (8 * i));
  }
}
// The element's bytes of a typed array read little-endian (memcpy, any alignment).
inline std::uint64_t loadElem(const std::uint8_t* p, std::uint8_t kind) {
  switch (kElemShift[kind]) {
    case 0:
      return *p;
    case 1: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 2: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}
inline void storeElem(std::uint8_t* p, std::uint8_t kind, std::uint64_t raw) {
  switch (kElemShift[kind]) {
    case 0:
      *p = static_cast<std::uint8_t>(raw);
      return;
    case 1: {
      const auto v = static_cast<std::uint16_t>(raw);
      std::memcpy(p, &v, 2);
      return;
    }
    case 2: {
      const auto v = static_cast<std::uint32_t>(raw);
      std::memcpy(p, &v, 4);
      return;
    }
    default:
      std::memcpy(p, &raw, 8);
      return;
  }
}

// The bits of every NaN a Float64 element receives.
inline constexpr std::uint64_t kStoredNaN = 0x7FF8000000000000;
// A number stored as the element type's raw bits (Number kinds only).
std::uint64_t numberToRaw(std::uint8_t kind, double d);
// The element of a Number kind as a double (NaN payloads kept).
double rawToFloat(std::uint8_t kind, std::uint64_t raw);
// The element as a value: a number (NaN canonical) or a new BigInt.
Value rawToValue(gc::Heap& heap, std::uint8_t kind, std::uint64_t raw);
// ToNumber and the store conversion, or ToBigUint64 for the BigInt kinds; may run script.
base::Result<std::uint64_t> toRaw(Realm& realm, std::uint8_t kind, Value v);

// ---- typed arrays as the internal methods see them ----

// Whether key is one a typed array answers itself: an index key or a canonical numeric string.
inline bool typedArrayKey(PropertyKey key) {
  return key.IsIndex() || (key.IsString() && key.String()->numeric);
}
// The element index of key when it is an index below the current length.
struct TAIndex {
  std::int64_t index;
  bool ok;
};
TAIndex typedArrayIndex(const ViewRecord& v, PropertyKey key);
// The element at i (0 <= i < current length).
Value typedArrayAt(gc::Heap& heap, const ViewRecord& v, std::int64_t i);
OwnCell typedArrayOwnCell(Realm& realm, Object* o, PropertyKey key);
// Element reads and writes keyed by a number (the interpreter's element instructions): a key
// that is not a non-negative integer, or is past the length, reads undefined and writes nothing
// (after converting the value). No prototype lookup; never an error but the conversion's.
Value typedArrayGetNumber(gc::Heap& heap, Object* o, double n);
base::Status typedArraySetNumber(Realm& realm, Object* o, Value v, double n);
base::Result<bool> typedArraySet(Realm& realm, Object* o, PropertyKey key, Value v, Value receiver);
base::Result<bool> typedArrayDefine(Realm& realm, Object* o, PropertyKey key,
                                    const PropertyDescriptor& desc);
// A write by the built-ins: converts, then stores when i is still in range.
base::Status typedArraySetElement(Realm& realm, Object* o, std::int64_t i, Value v);
void typedArrayIndexKeys(Object* o, KeyList& out);
// RangeError "Too many properties to enumerate" past 2^24 elements.
base::Status typedArrayKeysLimit(Realm& realm, Object* o);
// Whether preventExtensions may proceed (not length-tracking, not over a resizable ArrayBuffer).
bool typedArrayMayPreventExtensions(Object* o);
// Object.freeze (freeze true) and Object.seal of a typed array: refused past preventExtensions
// when it has elements.
base::Status typedArraySetIntegrity(Realm& realm, Object* o, bool freeze);

}  // namespace zolt::object
