// The Atomics namespace. A realm's shared buffers never reach another thread, so every operation
// is a plain read or write that follows the validation and conversion order; wait can never
// block and throws once its arguments are valid, notify wakes nobody.
#include <string>

#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

using object::Object;
using object::ViewRecord;

namespace {

base::Result<ValidTA> validateIntegerTA(RealmState& rs, Value v, bool waitable, const std::string& name) {
  auto t = validateTypedArray(rs, v, name);
  if (!t) return std::unexpected(t.error());
  const std::uint8_t k = t->v->kind;
  if (waitable) {
    if (k != object::ElemInt32 && k != object::ElemBigInt64) {
      return std::unexpected(binTypeError(rs, "%s: the typed array must be an Int32Array or a BigInt64Array", {name}));
    }
  } else if (k == object::ElemUint8Clamped || object::isFloatKind(k)) {
    return std::unexpected(
        binTypeError(rs, "%s: the typed array must be of an integer type other than Uint8Clamped", {name}));
  }
  return t;
}

base::Result<std::int64_t> validateAccess(RealmState& rs, std::int64_t len, Value index) {
  auto i = object::ToIndex(*rs.obj, index);
  if (!i) return std::unexpected(i.error());
  if (*i >= len) return std::unexpected(binRangeError(rs, "Invalid atomic access index"));
  return *i;
}

base::Status revalidate(RealmState& rs, const ViewRecord& v, std::int64_t i, const std::string& name) {
  const std::int64_t len = v.elemLength();
  if (len < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
  if (i >= len) return std::unexpected(binRangeError(rs, "Invalid atomic access index"));
  return {};
}

struct Access {
  ValidTA t;
  std::int64_t i;
};

base::Result<Access> atomicAccess(RealmState& rs, std::span<const Value> args, const std::string& name) {
  auto t = validateIntegerTA(rs, object::Arg(args, 0), false, name);
  if (!t) return std::unexpected(t.error());
  auto i = validateAccess(rs, t->len, object::Arg(args, 1));
  if (!i) return std::unexpected(i.error());
  return Access{*t, *i};
}

struct Converted {
  Value v;
  std::uint64_t raw;
};

base::Result<Converted> atomicValue(RealmState& rs, std::uint8_t kind, Value v) {
  if (object::isBigIntKind(kind)) {
    auto b = object::ToBigInt(*rs.obj, v);
    if (!b) return std::unexpected(b.error());
    const Value bv = object::BigIntValue(*b);
    auto raw = object::ToBigUint64(*rs.obj, bv);
    if (!raw) return std::unexpected(raw.error());
    return Converted{bv, *raw};
  }
  auto n = object::ToIntegerOrInfinity(*rs.obj, v);
  if (!n) return std::unexpected(n.error());
  const double d = *n == 0 ? 0.0 : *n;
  return Converted{object::NumberValue(d), object::numberToRaw(kind, d)};
}

std::uint8_t* elemAt(const Access& a) { return a.t.v->at(a.i << object::kElemShift[a.t.v->kind]); }

enum class Rmw { Add, And, Exchange, Or, Sub, Xor };

template <Rmw Op>
base::Result<Value> atomicsRmw(Realm& realm, Value, std::span<const Value> args) {
  static constexpr const char* kNames[] = {"Atomics.add", "Atomics.and", "Atomics.exchange",
                                           "Atomics.or",  "Atomics.sub", "Atomics.xor"};
  RealmState& rs = stateOf(realm);
  const std::string name = kNames[static_cast<int>(Op)];
  auto a = atomicAccess(rs, args, name);
  if (!a) return std::unexpected(a.error());
  const std::uint8_t kind = a->t.v->kind;
  auto c = atomicValue(rs, kind, object::Arg(args, 2));
  if (!c) return std::unexpected(c.error());
  BIN_TRY(revalidate(rs, *a->t.v, a->i, name));
  const std::uint64_t old = object::loadElem(elemAt(*a), kind);
  std::uint64_t next = c->raw;
  switch (Op) {
    case Rmw::Add:
      next = old + c->raw;
      break;
    case Rmw::And:
      next = old & c->raw;
      break;
    case Rmw::Or:
      next = old | c->raw;
      break;
    case Rmw::Sub:
      next = old - c->raw;
      break;
    case Rmw::Xor:
      next = old ^ c->raw;
      break;
    case Rmw::Exchange:
      break;
  }
  object::storeElem(elemAt(*a), kind, next);
  return object::rawToValue(rs.heap, kind, old);
}

base::Result<Value> atomicsCompareExchange(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = "Atomics.compareExchange";
  auto a = atomicAccess(rs, args, name);
  if (!a) return std::unexpected(a.error());
  const std::uint8_t kind = a->t.v->kind;
  auto expected = atomicValue(rs, kind, object::Arg(args, 2));
  if (!expected) return std::unexpected(expected.error());
  auto replacement = atomicValue(rs, kind, object::Arg(args, 3));
  if (!replacement) return std::unexpected(replacement.error());
  BIN_TRY(revalidate(rs, *a->t.v, a->i, name));
  const std::int64_t size = object::elemSize(kind);
  const std::uint64_t mask = size == 8 ? ~0ull : (std::uint64_t{1} << (8 * size)) - 1;
  const std::uint64_t old = object::loadElem(elemAt(*a), kind);
  if (old == (expected->raw & mask)) object::storeElem(elemAt(*a), kind, replacement->raw);
  return object::rawToValue(rs.heap, kind, old);
}

base::Result<Value> atomicsLoad(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto a = atomicAccess(rs, args, "Atomics.load");
  if (!a) return std::unexpected(a.error());
  BIN_TRY(revalidate(rs, *a->t.v, a->i, "Atomics.load"));
  return object::typedArrayAt(rs.heap, *a->t.v, a->i);
}

base::Result<Value> atomicsStore(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto a = atomicAccess(rs, args, "Atomics.store");
  if (!a) return std::unexpected(a.error());
  auto c = atomicValue(rs, a->t.v->kind, object::Arg(args, 2));
  if (!c) return std::unexpected(c.error());
  BIN_TRY(revalidate(rs, *a->t.v, a->i, "Atomics.store"));
  object::storeElem(elemAt(*a), a->t.v->kind, c->raw);
  return c->v;
}

base::Result<Value> atomicsIsLockFree(Realm& realm, Value, std::span<const Value> args) {
  auto n = object::ToIntegerOrInfinity(*stateOf(realm).obj, object::Arg(args, 0));
  if (!n) return std::unexpected(n.error());
  return object::Bool(*n == 1 || *n == 2 || *n == 4 || *n == 8);
}

base::Result<Value> atomicsWait(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = "Atomics.wait";
  auto t = validateIntegerTA(rs, object::Arg(args, 0), true, name);
  if (!t) return std::unexpected(t.error());
  if (t->v->buf->cls != object::ClassSharedArrayBuffer) {
    return std::unexpected(binTypeError(rs, "%s: the typed array must view a SharedArrayBuffer", {name}));
  }
  auto i = validateAccess(rs, t->len, object::Arg(args, 1));
  if (!i) return std::unexpected(i.error());
  if (t->v->kind == object::ElemBigInt64) {
    auto v = object::ToBigInt64(*rs.obj, object::Arg(args, 2));
    if (!v) return std::unexpected(v.error());
  } else {
    auto v = object::ToInt32(*rs.obj, object::Arg(args, 2));
    if (!v) return std::unexpected(v.error());
  }
  auto timeout = object::ToNumber(*rs.obj, object::Arg(args, 3));
  if (!timeout) return std::unexpected(timeout.error());
  return std::unexpected(binTypeError(rs, "Atomics.wait cannot be called in this context"));
}

base::Result<Value> atomicsNotify(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto t = validateIntegerTA(rs, object::Arg(args, 0), true, "Atomics.notify");
  if (!t) return std::unexpected(t.error());
  auto i = validateAccess(rs, t->len, object::Arg(args, 1));
  if (!i) return std::unexpected(i.error());
  if (!object::IsUndefined(object::Arg(args, 2))) {
    auto c = object::ToIntegerOrInfinity(*rs.obj, object::Arg(args, 2));
    if (!c) return std::unexpected(c.error());
  }
  return object::NumberValue(0);
}

const KeyTable& atomicsTable() {
  static const KeyTable t = [] {
    static constexpr BuiltinDef kFns[] = {
        {"add", &atomicsRmw<Rmw::Add>, 3},
        {"and", &atomicsRmw<Rmw::And>, 3},
        {"compareExchange", &atomicsCompareExchange, 4},
        {"exchange", &atomicsRmw<Rmw::Exchange>, 3},
        {"isLockFree", &atomicsIsLockFree, 1},
        {"load", &atomicsLoad, 2},
        {"notify", &atomicsNotify, 3},
        {"or", &atomicsRmw<Rmw::Or>, 3},
        {"store", &atomicsStore, 3},
        {"sub", &atomicsRmw<Rmw::Sub>, 3},
        {"wait", &atomicsWait, 4},
        {"xor", &atomicsRmw<Rmw::Xor>, 3},
    };
    return newKeyTable({}, kFns, "Atomics");
  }();
  return t;
}

}  // namespace

void installAtomics(RealmState& rs) {
  Object* a = rs.obj->newObject(object::ClassObject, rs.obj->rootShapeFor(asObject(rs.intrinsics.ObjectPrototype)), 0);
  installKeys(rs, a, atomicsTable());
  rs.intrinsics.Atomics = object::ObjectValue(a);
}

}  // namespace zolt::engine
