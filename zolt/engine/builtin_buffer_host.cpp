// The host side of buffers and typed arrays: buffers over lent bytes, detaching with a key, and
// zero-copy access to the bytes and elements of buffers and views.
#include <string>

#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/intrinsics.h"

namespace zolt::engine {

using object::BufferRecord;
using object::Object;

namespace {

void releaseBytes(const HostBytes& bytes) {
  if (bytes.release != nullptr) bytes.release(bytes.context);
}

}  // namespace

base::Result<Value> NewArrayBufferWithOptions(Realm& realm, HostBytes bytes, ArrayBufferOptions options) {
  RealmState& rs = stateOf(realm);
  if (bytes.length > object::kMaxBufferLength || bytes.length < 0) {
    releaseBytes(bytes);
    return std::unexpected(binRangeError(rs, "Array buffer allocation failed"));
  }
  ensureBinary(rs);
  Object* o = newBufferObject(rs, asObject(rs.intrinsics.ArrayBufferPrototype), object::ClassArrayBuffer, nullptr,
                              0, -1);
  BufferRecord* b = object::bufferRecordOf(o);
  if (bytes.data != nullptr && bytes.length > 0) {
    auto* host = new object::HostStorage;
    host->release = bytes.release;
    host->context = bytes.context;
    b->host = host;
    b->hostData = bytes.data;
    b->length = bytes.length;
    b->capacity = bytes.length;
  } else {
    releaseBytes(bytes);
  }
  b->detachKey = options.DetachKey;
  b->externallyAccounted = options.ExternallyAccounted;
  return object::ObjectValue(o);
}

base::Result<Value> NewArrayBuffer(Realm& realm, HostBytes bytes) {
  return NewArrayBufferWithOptions(realm, bytes, {});
}

base::Result<Value> NewUint8Array(Realm& realm, HostBytes bytes, Value prototype) {
  RealmState& rs = stateOf(realm);
  auto buf = NewArrayBuffer(realm, bytes);
  if (!buf) return std::unexpected(buf.error());
  Object* proto = asObject(prototype);
  if (proto == nullptr) proto = typedArrayProto(rs, object::ElemUint8);
  const std::int64_t n = object::bufferRecordOf(asObject(*buf))->length;
  return object::ObjectValue(newTypedArrayObject(rs, proto, object::ElemUint8, asObject(*buf), 0, n));
}

base::Status DetachArrayBufferWithKey(Realm& realm, Value v, const ArrayBufferDetachKey* key) {
  RealmState& rs = stateOf(realm);
  Object* o = asObject(v);
  BufferRecord* b = o != nullptr && o->cls == object::ClassArrayBuffer ? object::bufferRecordOf(o) : nullptr;
  if (b == nullptr) {
    const std::string shown = rs.obj->DisplayString(v);
    return std::unexpected(binTypeError(rs, "DetachArrayBuffer: %s is not an ArrayBuffer", {shown}));
  }
  if (b->detachKey != key) return std::unexpected(binTypeError(rs, "ArrayBuffer has a host detach key"));
  b->dropStorage();
  b->detached = true;
  return {};
}

base::Status DetachArrayBuffer(Realm& realm, Value v) { return DetachArrayBufferWithKey(realm, v, nullptr); }

BufferBytes BufferData(Value v) {
  const Object* o = asObject(v);
  if (o == nullptr) return {};
  if (const BufferRecord* b = object::bufferRecordOf(o)) {
    return {{b->data(), static_cast<std::size_t>(b->length)}, true};
  }
  if (const object::ViewRecord* view = object::viewRecordOf(o)) {
    std::int64_t n = view->byteLength();
    if (o->cls == object::ClassTypedArray && n >= 0) n = view->elemLength() << object::kElemShift[view->kind];
    if (n <= 0) return {{}, true};
    return {{view->at(0), static_cast<std::size_t>(n)}, true};
  }
  return {};
}

bool IsDetachedBuffer(Value v) {
  const Object* o = asObject(v);
  const BufferRecord* b = o != nullptr ? object::bufferRecordOf(o) : nullptr;
  return b != nullptr && b->detached;
}

TypedElements TypedArrayElements(Value v) {
  const Object* o = asObject(v);
  const object::ViewRecord* view = o != nullptr ? object::typedArrayOf(o) : nullptr;
  if (view == nullptr) return {};
  const std::int64_t n = std::max<std::int64_t>(view->elemLength(), 0);
  std::uint8_t* p = n > 0 ? view->at(0) : nullptr;
  const auto align = static_cast<std::uintptr_t>(object::elemSize(view->kind));
  if (p != nullptr && reinterpret_cast<std::uintptr_t>(p) % align != 0) return {};
  return {view->kind, p, n, true};
}

}  // namespace zolt::engine
