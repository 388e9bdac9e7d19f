// DataView: the constructor, the buffer, byteLength and byteOffset getters and the 22 get and
// set methods, which assemble elements byte by byte in either byte order.
#include <string>

#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"

namespace zolt::engine {

using object::Object;
using object::ViewRecord;

namespace {

base::Result<ViewRecord*> thisDataView(RealmState& rs, Value v, std::string_view method) {
  if (Object* o = asObject(v); o != nullptr && o->cls == object::ClassDataView) {
    if (ViewRecord* r = object::viewRecordOf(o)) return r;
  }
  return std::unexpected(incompatibleReceiver(rs, method, v));
}

base::Error outOfBoundsView(RealmState& rs, std::string_view method) {
  return binTypeError(rs, "Cannot perform %s on a detached or out-of-bounds DataView", {method});
}

base::Result<Value> dataViewConstruct(Realm& realm, std::span<const Value> args, Value nt) {
  RealmState& rs = stateOf(realm);
  Object* buf = asObject(object::Arg(args, 0));
  object::BufferRecord* b = buf != nullptr ? object::bufferRecordOf(buf) : nullptr;
  if (b == nullptr) return std::unexpected(binTypeError(rs, "First argument to DataView constructor must be an ArrayBuffer"));
  auto offset = object::ToIndex(*rs.obj, object::Arg(args, 1));
  if (!offset) return std::unexpected(offset.error());
  const auto detached = [&] { return binTypeError(rs, "Cannot construct a DataView on a detached ArrayBuffer"); };
  if (b->detached) return std::unexpected(detached());
  if (*offset > b->length) {
    return std::unexpected(binRangeError(rs, "Start offset %s is outside the bounds of the buffer", {num(*offset)}));
  }
  const Value lenArg = object::Arg(args, 2);
  const bool explicitLen = !object::IsUndefined(lenArg);
  std::int64_t viewLen = -1;
  if (explicitLen) {
    auto l = object::ToIndex(*rs.obj, lenArg);
    if (!l) return std::unexpected(l.error());
    viewLen = *l;
    if (*offset + viewLen > b->length) return std::unexpected(binRangeError(rs, "Invalid DataView length %s", {num(viewLen)}));
  } else if (!b->resizable()) {
    viewLen = b->length - *offset;
  }
  auto proto = protoFromCtor(rs, nt, rs.intrinsics.DataViewPrototype);
  if (!proto) return std::unexpected(proto.error());
  if (b->detached) return std::unexpected(detached());
  if (*offset > b->length || (explicitLen && *offset + viewLen > b->length)) {
    return std::unexpected(binRangeError(rs, "Invalid DataView length %s", {num(viewLen)}));
  }
  auto o = newDataViewObject(rs, *proto, buf, *offset, viewLen);
  if (!o) return std::unexpected(o.error());
  return object::ObjectValue(*o);
}

base::Result<Value> dvBuffer(Realm& realm, Value self, std::span<const Value>) {
  auto v = thisDataView(stateOf(realm), self, "DataView.prototype.buffer");
  if (!v) return std::unexpected(v.error());
  return object::ObjectValue((*v)->buf);
}

base::Result<Value> dvByteLength(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto v = thisDataView(rs, self, "DataView.prototype.byteLength");
  if (!v) return std::unexpected(v.error());
  const std::int64_t n = (*v)->byteLength();
  if (n < 0) return std::unexpected(outOfBoundsView(rs, "DataView.prototype.byteLength"));
  return object::NumberValue(static_cast<double>(n));
}

base::Result<Value> dvByteOffset(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto v = thisDataView(rs, self, "DataView.prototype.byteOffset");
  if (!v) return std::unexpected(v.error());
  if ((*v)->byteLength() < 0) return std::unexpected(outOfBoundsView(rs, "DataView.prototype.byteOffset"));
  return object::NumberValue(static_cast<double>((*v)->offset));
}

// The DataView element types by method position (no Uint8Clamped).
constexpr std::uint8_t kDvKinds[11] = {object::ElemInt8,    object::ElemUint8,    object::ElemInt16,
                                       object::ElemUint16,  object::ElemInt32,    object::ElemUint32,
                                       object::ElemFloat16, object::ElemFloat32,  object::ElemFloat64,
                                       object::ElemBigInt64, object::ElemBigUint64};
constexpr const char* kDvNames[11] = {"Int8",    "Uint8",   "Int16",   "Uint16",   "Int32",    "Uint32",
                                      "Float16", "Float32", "Float64", "BigInt64", "BigUint64"};

// The element's first byte after the bounds checks.
base::Result<std::uint8_t*> viewBytes(RealmState& rs, ViewRecord* v, std::int64_t index, std::uint8_t kind,
                                      const std::string& name) {
  const std::int64_t len = v->byteLength();
  if (len < 0) return std::unexpected(outOfBoundsView(rs, name));
  if (index + object::elemSize(kind) > len) {
    return std::unexpected(binRangeError(rs, "Offset is outside the bounds of the DataView"));
  }
  return v->at(index);
}

template <int P>
base::Result<Value> dvGet(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = std::string("DataView.prototype.get") + kDvNames[P];
  auto v = thisDataView(rs, self, name);
  if (!v) return std::unexpected(v.error());
  auto index = object::ToIndex(*rs.obj, object::Arg(args, 0));
  if (!index) return std::unexpected(index.error());
  const bool little = object::ToBoolean(object::Arg(args, 1));
  constexpr std::uint8_t kind = kDvKinds[P];
  auto p = viewBytes(rs, *v, *index, kind, name);
  if (!p) return std::unexpected(p.error());
  const std::uint64_t raw = object::loadRaw(*p, static_cast<int>(object::elemSize(kind)), little);
  return object::rawToValue(rs.heap, kind, raw);
}

template <int P>
base::Result<Value> dvSet(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = std::string("DataView.prototype.set") + kDvNames[P];
  auto v = thisDataView(rs, self, name);
  if (!v) return std::unexpected(v.error());
  auto index = object::ToIndex(*rs.obj, object::Arg(args, 0));
  if (!index) return std::unexpected(index.error());
  constexpr std::uint8_t kind = kDvKinds[P];
  auto raw = object::toRaw(*rs.obj, kind, object::Arg(args, 1));
  if (!raw) return std::unexpected(raw.error());
  const bool little = object::ToBoolean(object::Arg(args, 2));
  auto p = viewBytes(rs, *v, *index, kind, name);
  if (!p) return std::unexpected(p.error());
  object::storeRaw(*p, static_cast<int>(object::elemSize(kind)), *raw, little);
  return object::Undefined();
}

}  // namespace

base::Result<Object*> newDataViewObject(RealmState& rs, Object* proto, Object* buf, std::int64_t offset,
                                        std::int64_t length) {
  proto->markPrototype();
  auto mem = rs.heap.New<ViewRecord>();
  if (!mem) return std::unexpected(rs.takeError());
  ViewRecord* v = *mem;
  v->buf = buf;
  v->data = object::bufferRecordOf(buf);
  v->offset = offset;
  v->length = length;
  Object* o = rs.obj->newObject(object::ClassDataView, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(o, object::kPayloadDataView, v);
  return o;
}

void installDataView(RealmState& rs) {
  Object* proto = newIntrinsic(rs, object::ClassObject, asObject(rs.intrinsics.ObjectPrototype), 28);
  Object* ctor = newConstructor(rs, "DataView", 1, nullptr, &dataViewConstruct, proto);
  rs.intrinsics.DataViewPrototype = object::ObjectValue(proto);
  rs.intrinsics.DataViewCtor = object::ObjectValue(ctor);
  static constexpr GetterDef kGetters[] = {
      {"buffer", &dvBuffer}, {"byteLength", &dvByteLength}, {"byteOffset", &dvByteOffset}};
  installGettersAttrs(rs, proto, kGetters, kAttrConfigurable);
  static constexpr BuiltinDef kMethods[] = {
      {"getInt8", &dvGet<0>, 1},      {"getUint8", &dvGet<1>, 1},     {"getInt16", &dvGet<2>, 1},
      {"getUint16", &dvGet<3>, 1},    {"getInt32", &dvGet<4>, 1},     {"getUint32", &dvGet<5>, 1},
      {"getFloat16", &dvGet<6>, 1},   {"getFloat32", &dvGet<7>, 1},   {"getFloat64", &dvGet<8>, 1},
      {"getBigInt64", &dvGet<9>, 1},  {"getBigUint64", &dvGet<10>, 1}, {"setInt8", &dvSet<0>, 2},
      {"setUint8", &dvSet<1>, 2},     {"setInt16", &dvSet<2>, 2},     {"setUint16", &dvSet<3>, 2},
      {"setInt32", &dvSet<4>, 2},     {"setUint32", &dvSet<5>, 2},    {"setFloat16", &dvSet<6>, 2},
      {"setFloat32", &dvSet<7>, 2},   {"setFloat64", &dvSet<8>, 2},   {"setBigInt64", &dvSet<9>, 2},
      {"setBigUint64", &dvSet<10>, 2},
  };
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  installToStringTag(rs, proto, "DataView");
}

}  // namespace zolt::engine
