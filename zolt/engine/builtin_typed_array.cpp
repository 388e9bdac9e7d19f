// Typed array construction: %TypedArray% and the twelve constructors with their prototypes,
// allocation under the length limit, the four initialisation paths (buffer, typed array,
// iterable, array-like) with the plain-array fast path, the creation helpers of the prototype
// methods, and %TypedArray%.from and of.
#include <algorithm>
#include <cstring>
#include <string>

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/number_text.h"
#include "zolt/object/species.h"

namespace zolt::engine {

using object::Object;
using object::ViewRecord;

namespace {

constexpr Value RealmState::Intrinsics::* kProtoFields[object::kElemTypeCount] = {
    &RealmState::Intrinsics::Int8ArrayPrototype,    &RealmState::Intrinsics::Uint8ArrayPrototype,
    &RealmState::Intrinsics::Uint8ClampedArrayPrototype, &RealmState::Intrinsics::Int16ArrayPrototype,
    &RealmState::Intrinsics::Uint16ArrayPrototype,  &RealmState::Intrinsics::Int32ArrayPrototype,
    &RealmState::Intrinsics::Uint32ArrayPrototype,  &RealmState::Intrinsics::Float16ArrayPrototype,
    &RealmState::Intrinsics::Float32ArrayPrototype, &RealmState::Intrinsics::Float64ArrayPrototype,
    &RealmState::Intrinsics::BigInt64ArrayPrototype, &RealmState::Intrinsics::BigUint64ArrayPrototype};
constexpr Value RealmState::Intrinsics::* kCtorFields[object::kElemTypeCount] = {
    &RealmState::Intrinsics::Int8ArrayCtor,    &RealmState::Intrinsics::Uint8ArrayCtor,
    &RealmState::Intrinsics::Uint8ClampedArrayCtor, &RealmState::Intrinsics::Int16ArrayCtor,
    &RealmState::Intrinsics::Uint16ArrayCtor,  &RealmState::Intrinsics::Int32ArrayCtor,
    &RealmState::Intrinsics::Uint32ArrayCtor,  &RealmState::Intrinsics::Float16ArrayCtor,
    &RealmState::Intrinsics::Float32ArrayCtor, &RealmState::Intrinsics::Float64ArrayCtor,
    &RealmState::Intrinsics::BigInt64ArrayCtor, &RealmState::Intrinsics::BigUint64ArrayCtor};

base::Error checkLength(RealmState& rs, std::uint8_t kind, std::int64_t n) {
  if (n <= (object::kMaxBufferLength >> object::kElemShift[kind])) return {};
  return binRangeError(rs, "Invalid typed array length: %s", {num(n)});
}

base::Error mixedContent(RealmState& rs) {
  return binTypeError(rs, "Cannot mix BigInt and other types, use explicit conversions");
}

// The kind of an intrinsic typed-array constructor, or -1.
int ctorKind(RealmState& rs, Value c) {
  for (int k = 0; k < object::kElemTypeCount; k++) {
    if (rs.intrinsics.*kCtorFields[k] == c) return k;
  }
  return -1;
}

base::Result<Object*> fromBuffer(RealmState& rs, Object* proto, std::uint8_t kind, Object* buf, Value byteOffset,
                                 Value length) {
  object::BufferRecord* b = object::bufferRecordOf(buf);
  const std::int64_t size = object::elemSize(kind);
  auto offset = object::ToIndex(*rs.obj, byteOffset);
  if (!offset) return std::unexpected(offset.error());
  if (*offset % size != 0) {
    return std::unexpected(binRangeError(rs, "Start offset of %s should be a multiple of %s",
                                         {object::kTypedArrayNames[kind], num(size)}));
  }
  std::int64_t count = -1;
  if (!object::IsUndefined(length)) {
    auto c = object::ToIndex(*rs.obj, length);
    if (!c) return std::unexpected(c.error());
    count = *c;
  }
  if (b->detached) return std::unexpected(binTypeError(rs, "Cannot construct a TypedArray on a detached ArrayBuffer"));
  const std::int64_t L = b->length;
  if (count < 0 && b->resizable()) {
    if (*offset > L) {
      return std::unexpected(binRangeError(rs, "Start offset %s is outside the bounds of the buffer", {num(*offset)}));
    }
    return newTypedArrayObject(rs, proto, kind, buf, *offset, -1);
  }
  if (count >= 0) {
    if (count > (object::kMaxBufferLength >> object::kElemShift[kind]) || *offset + count * size > L) {
      return std::unexpected(binRangeError(rs, "Invalid typed array length: %s", {num(count)}));
    }
    return newTypedArrayObject(rs, proto, kind, buf, *offset, count * size);
  }
  if (L % size != 0) {
    return std::unexpected(binRangeError(rs, "Byte length of %s should be a multiple of %s",
                                         {object::kTypedArrayNames[kind], num(size)}));
  }
  if (*offset > L) {
    return std::unexpected(binRangeError(rs, "Start offset %s is outside the bounds of the buffer", {num(*offset)}));
  }
  return newTypedArrayObject(rs, proto, kind, buf, *offset, L - *offset);
}

base::Result<Object*> fromTypedArray(RealmState& rs, Object* proto, std::uint8_t kind, Object* srcObj) {
  ViewRecord* src = object::typedArrayOf(srcObj);
  const std::int64_t n = src->elemLength();
  if (n < 0) {
    return std::unexpected(binTypeError(rs, "Cannot construct a TypedArray from a detached or out-of-bounds TypedArray"));
  }
  if (auto e = checkLength(rs, kind, n)) return std::unexpected(e);
  if (object::isBigIntKind(kind) != object::isBigIntKind(src->kind)) return std::unexpected(mixedContent(rs));
  auto t = allocTypedArray(rs, proto, kind, n);
  if (!t) return std::unexpected(t.error());
  ViewRecord* dst = object::typedArrayOf(*t);
  if (dst->kind == src->kind) {
    BIN_TRY(moveBytes(rs, dst->at(0), src->at(0), n << object::kElemShift[kind]));
  } else {
    BIN_TRY(convertElements(rs, *dst, 0, *src, 0, n));
  }
  return *t;
}

// A plain array of numbers (or BigInts) straight from its element store; nullptr when declined.
base::Result<Object*> fromDense(RealmState& rs, Object* proto, std::uint8_t kind, Object* a) {
  const object::ElemStore* es = a->elements();
  const std::uint32_t len = a->aux;
  if (len == 0 || es == nullptr || es->n < len) return nullptr;
  const bool big = object::isBigIntKind(kind);
  for (std::uint32_t i = 0; i < len; i++) {
    if (big ? !object::IsBigInt(es->p[i]) : !object::IsNumber(es->p[i])) return nullptr;
  }
  auto t = allocTypedArray(rs, proto, kind, len);
  if (!t) return std::unexpected(t.error());
  ViewRecord* v = object::typedArrayOf(*t);
  es = a->elements();
  for (std::uint32_t i = 0; i < len && i < es->n; i++) {
    std::uint64_t raw = 0;
    if (big) {
      auto r = object::ToBigUint64(*rs.obj, es->p[i]);
      if (!r) return std::unexpected(r.error());
      raw = *r;
    } else {
      raw = object::numberToRaw(kind, object::AsNumber(es->p[i]));
    }
    object::storeElem(v->at(static_cast<std::int64_t>(i) << object::kElemShift[kind]), kind, raw);
  }
  return *t;
}

// IteratorToList with the length cap.
base::Status iterableToList(RealmState& rs, Value source, Value method, gc::RootedVector<Value>& out) {
  IterRecord r;
  if (IsAbrupt(callIteratorMethod(rs, source, method, r))) return std::unexpected(rs.takeError());
  for (std::int64_t step = 1;; step++) {
    bool done = false;
    const Value v = iterStep(rs, r, done);
    if (IsAbrupt(v)) return std::unexpected(rs.takeError());
    if (done) return {};
    if (static_cast<std::int64_t>(out.size()) >= object::kMaxBufferLength) {
      return std::unexpected(binRangeError(rs, "Invalid typed array length: %s", {"2147483648"}));
    }
    out.push_back(v);
    BIN_TRY(checkInterrupt(rs, step));
  }
}

base::Result<Value> constructKind(RealmState& rs, std::uint8_t kind, std::span<const Value> args, Value nt) {
  const Value first = object::Arg(args, 0);
  Object* fo = asObject(first);
  const Value fallback = rs.intrinsics.*kProtoFields[kind];
  if (fo == nullptr) {
    auto n = object::ToIndex(*rs.obj, first);
    if (!n) return std::unexpected(n.error());
    auto proto = protoFromCtor(rs, nt, fallback);
    if (!proto) return std::unexpected(proto.error());
    auto t = allocTypedArray(rs, *proto, kind, *n);
    if (!t) return std::unexpected(t.error());
    return object::ObjectValue(*t);
  }
  auto proto = protoFromCtor(rs, nt, fallback);
  if (!proto) return std::unexpected(proto.error());
  base::Result<Object*> made = nullptr;
  if (object::bufferRecordOf(fo) != nullptr) {
    made = fromBuffer(rs, *proto, kind, fo, object::Arg(args, 1), object::Arg(args, 2));
  } else if (fo->cls == object::ClassTypedArray) {
    made = fromTypedArray(rs, *proto, kind, fo);
  } else {
    if (fo->IsArray() && fastIterable(rs, first)) {
      made = fromDense(rs, *proto, kind, fo);
      if (!made || *made != nullptr) {
        if (!made) return std::unexpected(made.error());
        return object::ObjectValue(*made);
      }
    }
    auto method = object::GetMethod(*rs.obj, first, symbolKey(object::WellKnown::Iterator));
    if (!method) return std::unexpected(method.error());
    if (!object::IsUndefined(*method)) {
      gc::RootedVector<Value> values(rs.heap);
      BIN_TRY(iterableToList(rs, first, *method, values));
      const auto n = static_cast<std::int64_t>(values.size());
      auto t = allocTypedArray(rs, *proto, kind, n);
      if (!t) return std::unexpected(t.error());
      for (std::int64_t k = 0; k < n; k++) {
        BIN_TRY(object::typedArraySetElement(*rs.obj, *t, k, values[static_cast<std::size_t>(k)]));
      }
      made = *t;
    } else {
      auto n = object::LengthOfArrayLike(*rs.obj, fo);
      if (!n) return std::unexpected(n.error());
      auto t = allocTypedArray(rs, *proto, kind, *n);
      if (!t) return std::unexpected(t.error());
      for (std::int64_t k = 0; k < *n; k++) {
        auto v = getIndex(rs, fo, k);
        if (!v) return std::unexpected(v.error());
        BIN_TRY(object::typedArraySetElement(*rs.obj, *t, k, *v));
        BIN_TRY(checkInterrupt(rs, k + 1));
      }
      made = *t;
    }
  }
  if (!made) return std::unexpected(made.error());
  return object::ObjectValue(*made);
}

template <int K>
base::Result<Value> taConstruct(Realm& realm, std::span<const Value> args, Value nt) {
  return constructKind(stateOf(realm), K, args, nt);
}

base::Result<Value> taAbstract(Realm& realm, Value, std::span<const Value>) {
  return std::unexpected(binTypeError(stateOf(realm), "Abstract class TypedArray not directly constructable"));
}

base::Result<Value> taAbstractConstruct(Realm& realm, std::span<const Value>, Value) {
  return std::unexpected(binTypeError(stateOf(realm), "Abstract class TypedArray not directly constructable"));
}

// ---- statics ----

base::Result<Value> typedArrayFrom(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const Value name = object::Undefined();
  (void)name;
  if (!isConstructor(self)) {
    return std::unexpected(binTypeError(rs, "%s is not a constructor", {rs.obj->DisplayString(self)}));
  }
  const Value source = object::Arg(args, 0);
  const Value mapfn = object::Arg(args, 1);
  const Value thisArg = object::Arg(args, 2);
  const bool mapping = !object::IsUndefined(mapfn);
  if (mapping && (!object::IsObject(mapfn) || !rs.obj->hooks().IsCallable(*rs.obj, asObject(mapfn)))) {
    return std::unexpected(binTypeError(rs, "%s is not a function", {rs.obj->DisplayString(mapfn)}));
  }
  const auto fill = [&](ValidTA& t, std::int64_t n, auto get) -> base::Status {
    for (std::int64_t k = 0; k < n; k++) {
      auto v = get(k);
      if (!v) return std::unexpected(v.error());
      Value x = *v;
      if (mapping) {
        const Value cargs[2] = {x, object::NumberValue(static_cast<double>(k))};
        const Value r = rs.callValue(mapfn, thisArg, cargs);
        if (IsAbrupt(r)) return std::unexpected(rs.takeError());
        x = r;
      }
      BIN_TRY(object::typedArraySetElement(*rs.obj, t.o, k, x));
      BIN_TRY(checkInterrupt(rs, k + 1));
    }
    return {};
  };
  auto method = object::GetMethod(*rs.obj, source, symbolKey(object::WellKnown::Iterator));
  if (!method) return std::unexpected(method.error());
  if (!object::IsUndefined(*method)) {
    gc::RootedVector<Value> values(rs.heap);
    BIN_TRY(iterableToList(rs, source, *method, values));
    const auto n = static_cast<std::int64_t>(values.size());
    const Value len[1] = {object::NumberValue(static_cast<double>(n))};
    auto t = typedArrayCreate(rs, self, len, "%TypedArray%.from");
    if (!t) return std::unexpected(t.error());
    BIN_TRY(fill(*t, n, [&](std::int64_t k) -> base::Result<Value> { return values[static_cast<std::size_t>(k)]; }));
    return object::ObjectValue(t->o);
  }
  auto o = object::ToObject(*rs.obj, source);
  if (!o) return std::unexpected(o.error());
  Object* arrayLike = *o;
  auto n = object::LengthOfArrayLike(*rs.obj, arrayLike);
  if (!n) return std::unexpected(n.error());
  const Value len[1] = {object::NumberValue(static_cast<double>(*n))};
  auto t = typedArrayCreate(rs, self, len, "%TypedArray%.from");
  if (!t) return std::unexpected(t.error());
  BIN_TRY(fill(*t, *n, [&](std::int64_t k) { return getIndex(rs, arrayLike, k); }));
  return object::ObjectValue(t->o);
}

base::Result<Value> typedArrayOf(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  if (!isConstructor(self)) {
    return std::unexpected(binTypeError(rs, "%s is not a constructor", {rs.obj->DisplayString(self)}));
  }
  const Value len[1] = {object::NumberValue(static_cast<double>(args.size()))};
  auto t = typedArrayCreate(rs, self, len, "%TypedArray%.of");
  if (!t) return std::unexpected(t.error());
  for (std::size_t k = 0; k < args.size(); k++) {
    BIN_TRY(object::typedArraySetElement(*rs.obj, t->o, static_cast<std::int64_t>(k), args[k]));
  }
  return object::ObjectValue(t->o);
}

}  // namespace

// ---- shared steps ----

Object* typedArrayProto(RealmState& rs, std::uint8_t kind) {
  ensureBinary(rs);
  return asObject(rs.intrinsics.*kProtoFields[kind]);
}

Object* typedArrayCtor(RealmState& rs, std::uint8_t kind) {
  ensureBinary(rs);
  return asObject(rs.intrinsics.*kCtorFields[kind]);
}

Object* newTypedArrayObject(RealmState& rs, Object* proto, std::uint8_t kind, Object* buf, std::int64_t offset,
                            std::int64_t length) {
  proto->markPrototype();
  auto mem = rs.heap.New<ViewRecord>();
  if (!mem) panic("engine: out of memory for a typed array record");
  ViewRecord* v = *mem;
  v->buf = buf;
  v->data = object::bufferRecordOf(buf);
  v->offset = offset;
  v->length = length;
  v->kind = kind;
  Object* o = rs.obj->newObject(object::ClassTypedArray, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(o, object::kPayloadTypedArray, v);
  return o;
}

base::Result<Object*> allocTypedArray(RealmState& rs, Object* proto, std::uint8_t kind, std::int64_t n) {
  if (auto e = checkLength(rs, kind, n)) return std::unexpected(e);
  const std::int64_t bytes = n << object::kElemShift[kind];
  auto store = newBytes(rs, bytes);
  if (!store) return std::unexpected(binRangeError(rs, "Invalid typed array length: %s", {num(n)}));
  Object* buf = newBufferObject(rs, asObject(rs.intrinsics.ArrayBufferPrototype), object::ClassArrayBuffer, *store,
                                bytes, -1);
  return newTypedArrayObject(rs, proto, kind, buf, 0, bytes);
}

base::Result<ViewRecord*> thisTypedArray(RealmState& rs, Value v, std::string_view method) {
  if (Object* o = asObject(v)) {
    if (ViewRecord* r = object::typedArrayOf(o)) return r;
  }
  return std::unexpected(incompatibleReceiver(rs, method, v));
}

base::Error outOfBoundsTypedArray(RealmState& rs, std::string_view method) {
  return binTypeError(rs, "Cannot perform %s on a detached or out-of-bounds TypedArray", {method});
}

base::Result<ValidTA> validateTypedArray(RealmState& rs, Value v, std::string_view method) {
  auto r = thisTypedArray(rs, v, method);
  if (!r) return std::unexpected(r.error());
  const std::int64_t len = (*r)->elemLength();
  if (len < 0) return std::unexpected(outOfBoundsTypedArray(rs, method));
  return ValidTA{asObject(v), *r, len};
}

base::Result<ValidTA> typedArrayCreate(RealmState& rs, Value ctor, std::span<const Value> args,
                                       std::string_view method) {
  Value made;
  if (const int k = ctorKind(rs, ctor); k >= 0) {
    auto r = constructKind(rs, static_cast<std::uint8_t>(k), args, ctor);
    if (!r) return std::unexpected(r.error());
    made = *r;
  } else {
    made = rs.construct(ctor, args, ctor);
    if (IsAbrupt(made)) return std::unexpected(rs.takeError());
  }
  auto t = validateTypedArray(rs, made, method);
  if (!t) return std::unexpected(t.error());
  if (args.size() == 1 && object::IsNumber(args[0]) && object::AsNumber(args[0]) > static_cast<double>(t->len)) {
    return std::unexpected(
        binTypeError(rs, "%s: the constructor returned a TypedArray of length %s, shorter than %s",
                     {method, num(t->len), object::NumberToString(rs.heap, object::AsNumber(args[0]))->HostString()}));
  }
  return t;
}

base::Result<ValidTA> typedArraySpeciesCreate(RealmState& rs, Object* exemplar, std::span<const Value> args,
                                              std::string_view method) {
  const std::uint8_t kind = object::typedArrayOf(exemplar)->kind;
  auto c = object::speciesConstructor(*rs.obj, exemplar, typedArrayCtor(rs, kind));
  if (!c) return std::unexpected(c.error());
  auto t = typedArrayCreate(rs, object::ObjectValue(*c), args, method);
  if (!t) return std::unexpected(t.error());
  if (object::isBigIntKind(t->v->kind) != object::isBigIntKind(kind)) {
    return std::unexpected(
        binTypeError(rs, "%s: the species constructor returned a TypedArray of another content type", {method}));
  }
  return t;
}

base::Status convertElements(RealmState& rs, ViewRecord& dst, std::int64_t di, ViewRecord& src, std::int64_t si,
                             std::int64_t count) {
  const bool big = object::isBigIntKind(dst.kind);
  const std::int64_t slice = kPollBytes >> object::kElemShift[dst.kind];
  for (std::int64_t i = 0; i < count; i++) {
    const std::uint64_t raw = object::loadElem(src.at((si + i) << object::kElemShift[src.kind]), src.kind);
    const std::uint64_t out = big ? raw : object::numberToRaw(dst.kind, object::rawToFloat(src.kind, raw));
    object::storeElem(dst.at((di + i) << object::kElemShift[dst.kind]), dst.kind, out);
    if ((i + 1) % slice == 0 && i + 1 < count) BIN_TRY(pollInterrupt(rs));
  }
  return {};
}

base::Status pollInterrupt(RealmState& rs) {
  if (rs.interrupt.load(std::memory_order_relaxed) >= 0) return {};
  rs.interrupted();
  return std::unexpected(rs.takeError());
}

base::Status moveBytes(RealmState& rs, std::uint8_t* dst, const std::uint8_t* src, std::int64_t n) {
  if (n <= 0 || dst == src) return {};
  // Slices go in the direction that never overwrites source bytes still to be read.
  const bool down = dst > src && dst < src + n;
  for (std::int64_t done = 0; done < n;) {
    const std::int64_t k = std::min(kPollBytes, n - done);
    const std::int64_t at = down ? n - done - k : done;
    std::memmove(dst + at, src + at, static_cast<std::size_t>(k));
    done += k;
    if (done < n) BIN_TRY(pollInterrupt(rs));
  }
  return {};
}

base::Status fillElements(RealmState& rs, const ViewRecord& v, std::int64_t first, std::int64_t count,
                          std::uint64_t raw) {
  if (count <= 0) return {};
  const int sh = object::kElemShift[v.kind];
  std::uint8_t* p = v.at(first << sh);
  const std::int64_t bytes = count << sh;
  // One element, then the filled prefix copied onto the rest in doubling steps of at most a slice.
  object::storeElem(p, v.kind, raw);
  std::int64_t filled = std::int64_t{1} << sh;
  while (filled < bytes) {
    const std::int64_t k = std::min({filled, bytes - filled, kPollBytes});
    std::memcpy(p + filled, p, static_cast<std::size_t>(k));
    filled += k;
    if (filled < bytes && filled % kPollBytes == 0) BIN_TRY(pollInterrupt(rs));
  }
  return {};
}

void installTypedArrays(RealmState& rs) {
  RealmState::Intrinsics& in = rs.intrinsics;
  Object* taProto = newIntrinsic(rs, object::ClassObject, asObject(in.ObjectPrototype), 40);
  Object* ta = newConstructor(rs, "TypedArray", 0, &taAbstract, &taAbstractConstruct, taProto);
  in.TypedArrayPrototype = object::ObjectValue(taProto);
  in.TypedArrayCtor = object::ObjectValue(ta);
  static constexpr BuiltinDef kStatics[] = {{"from", &typedArrayFrom, 1}, {"of", &typedArrayOf, 0}};
  installBuiltinsAttrs(rs, ta, kStatics, kAttrMethod);
  installSpeciesGetter(rs, ta);
  installTypedArrayMethods(rs, taProto);
  ta->markPrototype();
  object::Shape* root = rs.obj->rootShapeFor(ta);
  static constexpr NativeCtor kConstructs[object::kElemTypeCount] = {
      &taConstruct<0>, &taConstruct<1>, &taConstruct<2>, &taConstruct<3>, &taConstruct<4>,  &taConstruct<5>,
      &taConstruct<6>, &taConstruct<7>, &taConstruct<8>, &taConstruct<9>, &taConstruct<10>, &taConstruct<11>};
  for (std::uint8_t k = 0; k < object::kElemTypeCount; k++) {
    Object* proto = newIntrinsic(rs, object::ClassObject, taProto, k == object::ElemUint8 ? 6 : 2);
    Object* ctor = newConstructor(rs, object::kTypedArrayNames[k], 3, nullptr, kConstructs[k], proto);
    ctor->shape = ctor->shape->rebase(*rs.obj, root);
    ctor->bumpEpoch(*rs.obj);
    const Value size = object::NumberValue(static_cast<double>(object::elemSize(k)));
    ctor->addNamed(*rs.obj, builtinKey("BYTES_PER_ELEMENT"), size, kAttrNone);
    proto->addNamed(*rs.obj, builtinKey("BYTES_PER_ELEMENT"), size, kAttrNone);
    if (k == object::ElemUint8) installUint8ArrayBase64(rs, ctor, proto);
    in.*kProtoFields[k] = object::ObjectValue(proto);
    in.*kCtorFields[k] = object::ObjectValue(ctor);
  }
}

}  // namespace zolt::engine
