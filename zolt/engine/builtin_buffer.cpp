// ArrayBuffer and SharedArrayBuffer: allocation and the storage policy, the constructors, their
// getters and methods (resize, grow, slice, transfer), the host detach, and installBinary, which
// makes the whole binary group (buffers, DataView, typed arrays, Atomics) of a realm at once.
#include <algorithm>
#include <cstring>
#include <string>

#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/memory.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/species.h"

namespace zolt::engine {

using object::BufferRecord;
using object::ByteStore;
using object::Object;

namespace {

base::Error allocFailed(RealmState& rs) { return binRangeError(rs, "Array buffer allocation failed"); }

// GetArrayBufferMaxByteLengthOption: -1 when absent.
base::Result<std::int64_t> maxByteLengthOption(RealmState& rs, Value options) {
  Object* o = asObject(options);
  if (o == nullptr) return -1;
  auto v = o->GetProp(*rs.obj, builtinKey("maxByteLength"));
  if (!v) return std::unexpected(v.error());
  if (object::IsUndefined(*v)) return -1;
  return object::ToIndex(*rs.obj, *v);
}

base::Result<Value> allocateBuffer(RealmState& rs, Value newTarget, Value fallback, std::uint8_t cls,
                                   std::int64_t length, std::int64_t max) {
  if (max >= 0 && length > max) {
    return std::unexpected(
        binRangeError(rs, "Invalid array buffer length: %s exceeds maxByteLength %s", {num(length), num(max)}));
  }
  auto proto = protoFromCtor(rs, newTarget, fallback);
  if (!proto) return std::unexpected(proto.error());
  if (length > object::kMaxBufferLength || max > object::kMaxBufferLength) return std::unexpected(allocFailed(rs));
  auto store = newBytes(rs, length);
  if (!store) return std::unexpected(store.error());
  return object::ObjectValue(newBufferObject(rs, *proto, cls, *store, length, max));
}

base::Result<Value> arrayBufferConstruct(Realm& realm, std::span<const Value> args, Value nt) {
  RealmState& rs = stateOf(realm);
  auto len = object::ToIndex(*rs.obj, object::Arg(args, 0));
  if (!len) return std::unexpected(len.error());
  auto max = maxByteLengthOption(rs, object::Arg(args, 1));
  if (!max) return std::unexpected(max.error());
  return allocateBuffer(rs, nt, rs.intrinsics.ArrayBufferPrototype, object::ClassArrayBuffer, *len, *max);
}

base::Result<Value> sharedArrayBufferConstruct(Realm& realm, std::span<const Value> args, Value nt) {
  RealmState& rs = stateOf(realm);
  auto len = object::ToIndex(*rs.obj, object::Arg(args, 0));
  if (!len) return std::unexpected(len.error());
  auto max = maxByteLengthOption(rs, object::Arg(args, 1));
  if (!max) return std::unexpected(max.error());
  return allocateBuffer(rs, nt, rs.intrinsics.SharedArrayBufferPrototype, object::ClassSharedArrayBuffer, *len,
                        *max);
}

base::Result<Value> arrayBufferIsView(Realm&, Value, std::span<const Value> args) {
  const Object* o = asObject(object::Arg(args, 0));
  return object::Bool(o != nullptr && (o->cls == object::ClassDataView || o->cls == object::ClassTypedArray));
}

// ---- getters ----

template <std::uint8_t Cls>
base::Result<BufferRecord*> getterBuffer(Realm& realm, Value self, const char* name) {
  return thisBuffer(stateOf(realm), self, Cls, name);
}

base::Result<Value> abByteLength(Realm& realm, Value self, std::span<const Value>) {
  auto r = getterBuffer<object::ClassArrayBuffer>(realm, self, "ArrayBuffer.prototype.byteLength");
  if (!r) return std::unexpected(r.error());
  return object::NumberValue(static_cast<double>((*r)->length));
}

base::Result<Value> abMaxByteLength(Realm& realm, Value self, std::span<const Value>) {
  auto r = getterBuffer<object::ClassArrayBuffer>(realm, self, "ArrayBuffer.prototype.maxByteLength");
  if (!r) return std::unexpected(r.error());
  const BufferRecord* b = *r;
  return object::NumberValue(static_cast<double>(b->detached || b->max < 0 ? b->length : b->max));
}

base::Result<Value> abResizable(Realm& realm, Value self, std::span<const Value>) {
  auto r = getterBuffer<object::ClassArrayBuffer>(realm, self, "ArrayBuffer.prototype.resizable");
  if (!r) return std::unexpected(r.error());
  return object::Bool((*r)->resizable());
}

base::Result<Value> abDetached(Realm& realm, Value self, std::span<const Value>) {
  auto r = getterBuffer<object::ClassArrayBuffer>(realm, self, "ArrayBuffer.prototype.detached");
  if (!r) return std::unexpected(r.error());
  return object::Bool((*r)->detached);
}

base::Result<Value> sabByteLength(Realm& realm, Value self, std::span<const Value>) {
  auto r = getterBuffer<object::ClassSharedArrayBuffer>(realm, self, "SharedArrayBuffer.prototype.byteLength");
  if (!r) return std::unexpected(r.error());
  return object::NumberValue(static_cast<double>((*r)->length));
}

base::Result<Value> sabGrowable(Realm& realm, Value self, std::span<const Value>) {
  auto r = getterBuffer<object::ClassSharedArrayBuffer>(realm, self, "SharedArrayBuffer.prototype.growable");
  if (!r) return std::unexpected(r.error());
  return object::Bool((*r)->resizable());
}

base::Result<Value> sabMaxByteLength(Realm& realm, Value self, std::span<const Value>) {
  auto r =
      getterBuffer<object::ClassSharedArrayBuffer>(realm, self, "SharedArrayBuffer.prototype.maxByteLength");
  if (!r) return std::unexpected(r.error());
  const BufferRecord* b = *r;
  return object::NumberValue(static_cast<double>(b->max < 0 ? b->length : b->max));
}

// ---- methods ----

base::Result<Value> abResize(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto r = thisBuffer(rs, self, object::ClassArrayBuffer, "ArrayBuffer.prototype.resize");
  if (!r) return std::unexpected(r.error());
  BufferRecord* b = *r;
  if (!b->resizable()) {
    return std::unexpected(binTypeError(rs, "Method ArrayBuffer.prototype.resize called on a fixed-length ArrayBuffer"));
  }
  auto n = object::ToIndex(*rs.obj, object::Arg(args, 0));
  if (!n) return std::unexpected(n.error());
  if (b->detached) return std::unexpected(binTypeError(rs, "Cannot resize a detached ArrayBuffer"));
  if (*n > b->max) return std::unexpected(binRangeError(rs, "ArrayBuffer.prototype.resize: invalid length %s", {num(*n)}));
  BIN_TRY(resizeBytes(rs, b, *n));
  return object::Undefined();
}

base::Result<Value> sabGrow(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto r = thisBuffer(rs, self, object::ClassSharedArrayBuffer, "SharedArrayBuffer.prototype.grow");
  if (!r) return std::unexpected(r.error());
  BufferRecord* b = *r;
  if (!b->resizable()) {
    return std::unexpected(
        binTypeError(rs, "Method SharedArrayBuffer.prototype.grow called on a fixed-length SharedArrayBuffer"));
  }
  auto n = object::ToIndex(*rs.obj, object::Arg(args, 0));
  if (!n) return std::unexpected(n.error());
  if (*n < b->length || *n > b->max) {
    return std::unexpected(binRangeError(rs, "SharedArrayBuffer.prototype.grow: invalid length %s", {num(*n)}));
  }
  BIN_TRY(resizeBytes(rs, b, *n));
  return object::Undefined();
}

// slice of both buffer kinds: the species result checked as the kind requires, then the copy.
base::Result<Value> bufferSlice(RealmState& rs, Value self, std::span<const Value> args, std::uint8_t cls) {
  const bool shared = cls == object::ClassSharedArrayBuffer;
  const std::string name = shared ? "SharedArrayBuffer.prototype.slice" : "ArrayBuffer.prototype.slice";
  auto r = thisBuffer(rs, self, cls, name);
  if (!r) return std::unexpected(r.error());
  BufferRecord* b = *r;
  const auto detachedError = [&] {
    return binTypeError(rs, "Cannot perform %s on a detached ArrayBuffer", {name});
  };
  if (b->detached) return std::unexpected(detachedError());
  auto range = relativeRange(rs, object::Arg(args, 0), object::Arg(args, 1), b->length);
  if (!range) return std::unexpected(range.error());
  const std::int64_t newLen = std::max<std::int64_t>(range->final - range->first, 0);
  Object* defaultCtor = asObject(shared ? rs.intrinsics.SharedArrayBufferCtor : rs.intrinsics.ArrayBufferCtor);
  auto ctor = object::speciesConstructor(*rs.obj, asObject(self), defaultCtor);
  if (!ctor) return std::unexpected(ctor.error());
  const Value arg[1] = {object::NumberValue(static_cast<double>(newLen))};
  const Value made = rs.construct(object::ObjectValue(*ctor), arg, object::ObjectValue(*ctor));
  if (IsAbrupt(made)) return std::unexpected(rs.takeError());
  auto nr = thisBuffer(rs, made, cls, name + " species result");
  if (!nr) return std::unexpected(nr.error());
  BufferRecord* nb = *nr;
  if (nb->length < newLen) {
    return std::unexpected(
        binTypeError(rs, "%s: the species constructor returned a buffer smaller than %s bytes", {name, num(newLen)}));
  }
  if (!shared && nb->detached) {
    return std::unexpected(binTypeError(rs, "%s: the species constructor returned a detached ArrayBuffer", {name}));
  }
  if (shared ? nb == b : made == self) {
    return std::unexpected(binTypeError(rs, shared ? "%s: the species constructor returned the same SharedArrayBuffer"
                                                   : "%s: the species constructor returned the same ArrayBuffer",
                                        {name}));
  }
  if (b->detached) return std::unexpected(detachedError());
  const std::int64_t cur = b->length;
  if (range->first < cur) {
    const std::int64_t n = std::min(cur - range->first, newLen);
    if (n > 0) BIN_TRY(moveBytes(rs, nb->data(), b->data() + range->first, n));
  }
  return made;
}

base::Result<Value> abSlice(Realm& realm, Value self, std::span<const Value> args) {
  return bufferSlice(stateOf(realm), self, args, object::ClassArrayBuffer);
}

base::Result<Value> sabSlice(Realm& realm, Value self, std::span<const Value> args) {
  return bufferSlice(stateOf(realm), self, args, object::ClassSharedArrayBuffer);
}

base::Result<Value> copyAndDetach(RealmState& rs, Value self, Value newLength, bool preserve, const char* name) {
  auto r = thisBuffer(rs, self, object::ClassArrayBuffer, name);
  if (!r) return std::unexpected(r.error());
  BufferRecord* b = *r;
  std::int64_t newLen = b->length;
  if (!object::IsUndefined(newLength)) {
    auto n = object::ToIndex(*rs.obj, newLength);
    if (!n) return std::unexpected(n.error());
    newLen = *n;
  }
  if (b->detached) return std::unexpected(binTypeError(rs, "Cannot perform %s on a detached ArrayBuffer", {name}));
  if (b->detachKey != nullptr) return std::unexpected(binTypeError(rs, "ArrayBuffer has a host detach key"));
  const std::int64_t newMax = preserve && b->resizable() ? b->max : -1;
  if (newMax >= 0 && newLen > newMax) {
    return std::unexpected(
        binRangeError(rs, "Invalid array buffer length: %s exceeds maxByteLength %s", {num(newLen), num(newMax)}));
  }
  if (newLen > object::kMaxBufferLength) return std::unexpected(allocFailed(rs));
  // The new record takes the old storage, then the policy of the new maximum applies.
  Object* nbo = newBufferObject(rs, asObject(rs.intrinsics.ArrayBufferPrototype), object::ClassArrayBuffer, nullptr, 0,
                                newMax);
  BufferRecord* nb = object::bufferRecordOf(nbo);
  nb->store = b->store;
  nb->hostData = b->hostData;
  nb->host = b->host;
  if (nb->host != nullptr) nb->host->retain();
  nb->length = b->length;
  nb->capacity = b->capacity;
  if (auto st = resizeBytes(rs, nb, newLen); !st) {
    nb->dropStorage();
    return std::unexpected(st.error());
  }
  b->dropStorage();
  b->detached = true;
  return object::ObjectValue(nbo);
}

base::Result<Value> abTransfer(Realm& realm, Value self, std::span<const Value> args) {
  return copyAndDetach(stateOf(realm), self, object::Arg(args, 0), true, "ArrayBuffer.prototype.transfer");
}

base::Result<Value> abTransferToFixedLength(Realm& realm, Value self, std::span<const Value> args) {
  return copyAndDetach(stateOf(realm), self, object::Arg(args, 0), false,
                       "ArrayBuffer.prototype.transferToFixedLength");
}

}  // namespace

// ---- shared steps ----

base::Error binTypeError(RealmState& rs, std::string_view format, std::initializer_list<std::string_view> args) {
  return rs.obj->NewError(object::KindTypeError, format, args);
}

base::Error binRangeError(RealmState& rs, std::string_view format, std::initializer_list<std::string_view> args) {
  return rs.obj->NewError(object::KindRangeError, format, args);
}

base::Error incompatibleReceiver(RealmState& rs, std::string_view method, Value v) {
  const std::string shown = rs.obj->DisplayString(v);
  return binTypeError(rs, "Method %s called on incompatible receiver %s", {method, shown});
}

void ensureBinary(RealmState& rs) { ensureColdGlobal(rs, kLateArrayBuffer); }

base::Result<Object*> protoFromCtor(RealmState& rs, Value newTarget, Value fallback) {
  if (!object::IsObject(newTarget)) return asObject(fallback);
  const Value proto = rs.getNamed(newTarget, builtinKey("prototype"));
  if (IsAbrupt(proto)) return std::unexpected(rs.takeError());
  return object::IsObject(proto) ? asObject(proto) : asObject(fallback);
}

base::Result<ByteStore*> newBytes(RealmState& rs, std::int64_t capacity) {
  if (capacity > 0 && capacity < 16) capacity = (capacity + 7) & ~std::int64_t{7};
  // Refused before anything is taken when it would pass the memory limit.
  if (capacity > kBudgetChecked && overBudget(rs, capacity)) return std::unexpected(allocFailed(rs));
  auto mem = rs.heap.Allocate(ByteStore::kKind, sizeof(ByteStore) + static_cast<std::size_t>(capacity));
  if (!mem) return std::unexpected(allocFailed(rs));
  ByteStore* s = gc::ConstructCell<ByteStore>(*mem);
  s->capacity = capacity;
  return s;
}

Object* newBufferObject(RealmState& rs, Object* proto, std::uint8_t cls, ByteStore* store, std::int64_t length,
                        std::int64_t max) {
  auto mem = rs.heap.New<BufferRecord>();
  if (!mem) panic("engine: out of memory for a buffer record");
  BufferRecord* rec = *mem;
  rec->store = store;
  rec->length = length;
  rec->capacity = store != nullptr ? store->capacity : 0;
  rec->max = max;
  proto->markPrototype();
  Object* o = rs.obj->newObject(cls, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(o, object::kPayloadBuffer, rec);
  return o;
}

Object* shareBuffer(RealmState& rs, BufferRecord* rec) {
  Object* proto = asObject(rs.intrinsics.SharedArrayBufferPrototype);
  proto->markPrototype();
  Object* o = rs.obj->newObject(object::ClassSharedArrayBuffer, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(o, object::kPayloadBuffer, rec);
  return o;
}

base::Status resizeBytes(RealmState& rs, BufferRecord* b, std::int64_t n) {
  const std::int64_t c = b->capacity;
  const std::int64_t m = b->max;
  const bool grow = c < n;
  const bool shrinkFar = (m < 0 || n < c / 4) && n < c - c / 8;
  if (grow || shrinkFar) {
    const std::int64_t cap = m >= 0 && grow ? std::min(m, std::max(n, 2 * c)) : n;
    auto store = newBytes(rs, cap);
    if (!store) return std::unexpected(store.error());
    const std::int64_t keep = std::min(n, b->length);
    if (keep > 0) std::memcpy((*store)->bytes(), b->data(), static_cast<std::size_t>(keep));
    const std::int64_t len = b->length;
    b->dropStorage();  // a host's storage is released once the bytes moved
    b->length = len;
    b->store = *store;
    b->capacity = (*store)->capacity;
  } else if (n > b->length) {
    std::memset(b->data() + b->length, 0, static_cast<std::size_t>(n - b->length));
  }
  b->length = n;
  return {};
}

base::Result<BufferRecord*> thisBuffer(RealmState& rs, Value v, std::uint8_t cls, std::string_view method) {
  if (Object* o = asObject(v); o != nullptr && o->cls == cls) {
    if (BufferRecord* b = object::bufferRecordOf(o)) return b;
  }
  return std::unexpected(incompatibleReceiver(rs, method, v));
}

base::Result<Range> relativeRange(RealmState& rs, Value start, Value end, std::int64_t len) {
  const auto clamp = [len](double r) -> std::int64_t {
    if (r < 0) return static_cast<std::int64_t>(std::max(static_cast<double>(len) + r, 0.0));
    return static_cast<std::int64_t>(std::min(r, static_cast<double>(len)));
  };
  auto s = object::ToIntegerOrInfinity(*rs.obj, start);
  if (!s) return std::unexpected(s.error());
  Range r{clamp(*s), len};
  if (!object::IsUndefined(end)) {
    auto e = object::ToIntegerOrInfinity(*rs.obj, end);
    if (!e) return std::unexpected(e.error());
    r.final = clamp(*e);
  }
  return r;
}

// ---- installation ----

void installBinary(RealmState& rs) {
  Object* objProto = asObject(rs.intrinsics.ObjectPrototype);
  RealmState::Intrinsics& in = rs.intrinsics;

  Object* abProto = newIntrinsic(rs, object::ClassObject, objProto, 10);
  Object* ab = newConstructor(rs, "ArrayBuffer", 1, nullptr, &arrayBufferConstruct, abProto);
  in.ArrayBufferPrototype = object::ObjectValue(abProto);
  in.ArrayBufferCtor = object::ObjectValue(ab);
  static constexpr BuiltinDef kAbStatics[] = {{"isView", &arrayBufferIsView, 1}};
  installBuiltinsAttrs(rs, ab, kAbStatics, kAttrMethod);
  installSpeciesGetter(rs, ab);
  static constexpr GetterDef kAbGetters[] = {{"byteLength", &abByteLength},
                                             {"maxByteLength", &abMaxByteLength},
                                             {"resizable", &abResizable},
                                             {"detached", &abDetached}};
  installGettersAttrs(rs, abProto, kAbGetters, kAttrConfigurable);
  static constexpr BuiltinDef kAbMethods[] = {{"resize", &abResize, 1},
                                              {"slice", &abSlice, 2},
                                              {"transfer", &abTransfer, 0},
                                              {"transferToFixedLength", &abTransferToFixedLength, 0}};
  installBuiltinsAttrs(rs, abProto, kAbMethods, kAttrMethod);
  installToStringTag(rs, abProto, "ArrayBuffer");

  Object* sabProto = newIntrinsic(rs, object::ClassObject, objProto, 7);
  Object* sab = newConstructor(rs, "SharedArrayBuffer", 1, nullptr, &sharedArrayBufferConstruct, sabProto);
  in.SharedArrayBufferPrototype = object::ObjectValue(sabProto);
  in.SharedArrayBufferCtor = object::ObjectValue(sab);
  installSpeciesGetter(rs, sab);
  static constexpr GetterDef kSabGetters[] = {
      {"byteLength", &sabByteLength}, {"growable", &sabGrowable}, {"maxByteLength", &sabMaxByteLength}};
  installGettersAttrs(rs, sabProto, kSabGetters, kAttrConfigurable);
  static constexpr BuiltinDef kSabMethods[] = {{"grow", &sabGrow, 1}, {"slice", &sabSlice, 2}};
  installBuiltinsAttrs(rs, sabProto, kSabMethods, kAttrMethod);
  installToStringTag(rs, sabProto, "SharedArrayBuffer");

  installDataView(rs);
  installTypedArrays(rs);
  installAtomics(rs);

  bindGlobal(rs, "ArrayBuffer", in.ArrayBufferCtor);
  bindGlobal(rs, "SharedArrayBuffer", in.SharedArrayBufferCtor);
  bindGlobal(rs, "DataView", in.DataViewCtor);
  for (std::uint8_t k = 0; k < object::kElemTypeCount; k++) {
    bindGlobal(rs, object::kTypedArrayNames[k], object::ObjectValue(typedArrayCtor(rs, k)));
  }
  bindGlobal(rs, "Atomics", in.Atomics);
}

}  // namespace zolt::engine
