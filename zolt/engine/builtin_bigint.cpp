// The BigInt built-ins.
#include "zolt/engine/builtin_bigint.h"

#include <algorithm>
#include <cmath>

#include "zolt/engine/intrinsics.h"
#include "zolt/object/bigint_mag.h"
#include "zolt/object/convert.h"
#include "zolt/object/string.h"

namespace zolt::engine {

namespace {

using object::BigInt;
using object::Magnitude;

bool interruptSet(RealmState& rs) { return rs.interrupt.load(std::memory_order_relaxed) < 0; }

base::Result<Value> interruptedError(RealmState& rs) {
  rs.interrupted();
  return std::unexpected(rs.takeError());
}

base::Result<Value> bigintCall(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto prim = object::ToPrimitive(*rs.obj, object::Arg(args, 0), object::HintNumber);
  if (!prim) return std::unexpected(prim.error());
  auto b = object::IsNumber(*prim) ? object::numberToBigInt(*rs.obj, object::AsNumber(*prim))
                                   : object::ToBigInt(*rs.obj, *prim);
  if (!b) return std::unexpected(b.error());
  return object::BigIntValue(*b);
}

base::Result<Value> bigintConstruct(Realm& realm, std::span<const Value>, Value) {
  return std::unexpected(
      realm.state().obj->NewError(object::KindTypeError, "BigInt is not a constructor"));
}

struct AsNArgs {
  std::int64_t bits;
  BigInt* n;
};

base::Result<AsNArgs> bigintAsN(RealmState& rs, std::span<const Value> args) {
  auto bits = object::ToIndex(*rs.obj, object::Arg(args, 0));
  if (!bits) return std::unexpected(bits.error());
  auto n = object::ToBigInt(*rs.obj, object::Arg(args, 1));
  if (!n) return std::unexpected(n.error());
  return AsNArgs{*bits, *n};
}

// n mod 2^bits in two's complement, as a magnitude in [0, 2^bits).
Magnitude lowBitsTwos(const BigInt* n, std::int64_t bits) {
  const auto ubits = static_cast<std::uint64_t>(bits);
  const std::size_t words = static_cast<std::size_t>((ubits + 63) / 64);
  Magnitude m(n->Words().begin(), n->Words().begin() + std::min<std::size_t>(words, n->Len()));
  if (ubits % 64 != 0 && m.size() == words) m.back() &= (std::uint64_t{1} << (ubits % 64)) - 1;
  object::mag::trim(m);
  if (!n->Negative() || m.empty()) return m;
  // 2^bits - m.
  Magnitude power = object::mag::shiftLeft(Magnitude{1}, ubits);
  return object::mag::sub(power, m);
}

base::Result<Value> bigintAsIntN(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto a = bigintAsN(rs, args);
  if (!a) return std::unexpected(a.error());
  if (a->bits == 0) return object::BigIntValue(object::NewBigIntFromUint64(rs.heap, 0));
  if (a->n->BitLength() < a->bits) return object::BigIntValue(a->n);
  Magnitude r = lowBitsTwos(a->n, a->bits);
  const auto top = static_cast<std::uint64_t>(a->bits - 1);
  const bool negative = r.size() > top / 64 && ((r[top / 64] >> (top % 64)) & 1) != 0;
  if (negative) {
    Magnitude power = object::mag::shiftLeft(Magnitude{1}, static_cast<std::uint64_t>(a->bits));
    r = object::mag::sub(power, r);
  }
  return object::BigIntValue(object::newBigInt(rs.heap, negative, r));
}

base::Result<Value> bigintAsUintN(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto a = bigintAsN(rs, args);
  if (!a) return std::unexpected(a.error());
  if (!a->n->Negative() && a->n->BitLength() <= a->bits) return object::BigIntValue(a->n);
  if (a->bits > object::kMaxBigIntBits) {
    return std::unexpected(rs.obj->NewError(object::KindRangeError, "Maximum BigInt size exceeded"));
  }
  const Magnitude r = lowBitsTwos(a->n, a->bits);
  return object::BigIntValue(object::newBigInt(rs.heap, false, r));
}

base::Result<Value> bigintProtoValueOf(Realm& realm, Value self, std::span<const Value>) {
  auto n = thisBigIntValue(realm, self, "valueOf");
  if (!n) return std::unexpected(n.error());
  return object::BigIntValue(*n);
}

base::Result<Value> bigintProtoToString(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto n = thisBigIntValue(realm, self, "toString");
  if (!n) return std::unexpected(n.error());
  gc::Rooted<Value> keep(rs.heap, object::BigIntValue(*n));
  int radix = 10;
  if (!object::IsUndefined(object::Arg(args, 0))) {
    auto r = object::ToIntegerOrInfinity(*rs.obj, object::Arg(args, 0));
    if (!r) return std::unexpected(r.error());
    if (!(*r >= 2 && *r <= 36)) {
      return std::unexpected(
          rs.obj->NewError(object::KindRangeError, "toString() radix must be between 2 and 36"));
    }
    radix = static_cast<int>(*r);
  }
  const BigInt* b = object::AsBigInt(keep.Get());
  if (b->Len() > 64 && interruptSet(rs)) return interruptedError(rs);
  std::string text;
  if (!bigintRadixText(rs, b, radix, text)) return interruptedError(rs);
  return object::StringValue(object::asciiString(rs.heap, text));
}

}  // namespace

bool bigintRadixText(RealmState& rs, const BigInt* n, int radix, std::string& out) {
  out.clear();
  if (n->IsZero()) {
    out = "0";
    return true;
  }
  if (radix == 10) {
    // The divide-and-conquer conversion polls the interrupt request as it goes.
    auto digits = object::mag::polled(
        *rs.obj, [&]() -> base::Result<std::string> { return object::mag::toDecimal(n->Words()); });
    if (!digits) return false;
    out = std::move(*digits);
  } else {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Divide by the largest power of the radix that fits a word, one chunk of digits at a time.
    std::uint64_t chunk = static_cast<std::uint64_t>(radix);
    int perChunk = 1;
    while (chunk <= UINT64_MAX / static_cast<std::uint64_t>(radix)) {
      chunk *= static_cast<std::uint64_t>(radix);
      perChunk++;
    }
    Magnitude cur(n->Words().begin(), n->Words().end());
    Magnitude q;
    std::string reversed;
    for (std::uint64_t step = 0; !cur.empty(); step++) {
      if ((step & 63) == 63 && interruptSet(rs)) return false;
      std::uint64_t r = object::mag::divWord(cur, chunk, q);
      object::mag::trim(q);
      cur.swap(q);
      for (int k = 0; k < perChunk && (r != 0 || !cur.empty()); k++) {
        reversed.push_back(kDigits[r % static_cast<std::uint64_t>(radix)]);
        r /= static_cast<std::uint64_t>(radix);
      }
    }
    out.assign(reversed.rbegin(), reversed.rend());
  }
  if (n->Negative()) out.insert(0, 1, '-');
  return true;
}

base::Result<BigInt*> thisBigIntValue(Realm& realm, Value v, std::string_view method) {
  if (object::IsBigInt(v)) return object::AsBigInt(v);
  if (object::IsObject(v)) {
    const object::Object* o = asObject(v);
    if (o->cls == object::ClassBigInt) {
      const Value p = object::PrimitiveValue(o);
      if (object::IsBigInt(p)) return object::AsBigInt(p);
    }
  }
  return std::unexpected(realm.state().obj->NewError(
      object::KindTypeError, "BigInt.prototype.%s requires that 'this' be a BigInt",
      {std::string(method)}));
}

namespace {

void installBigIntProtoMethods(RealmState& rs, object::Object* proto) {
  static constexpr BuiltinDef kProto[] = {
      {"toString", &bigintProtoToString, 0},
      {"valueOf", &bigintProtoValueOf, 0},
  };
  installBuiltinsAttrs(rs, proto, kProto, kAttrMethod);
  installToStringTag(rs, proto, "BigInt");
}

}  // namespace

void installBigIntGlobal(RealmState& rs) {
  if (!object::IsObject(rs.intrinsics.BigIntPrototype)) {
    object::Object* proto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 3);
    installBigIntProtoMethods(rs, proto);
    rs.intrinsics.BigIntPrototype = object::ObjectValue(proto);
    rs.obj->BigIntPrototype = proto;
  }
  object::Object* ctor = newConstructor(rs, "BigInt", 1, &bigintCall, &bigintConstruct,
                                        asObject(rs.intrinsics.BigIntPrototype));
  static constexpr BuiltinDef kStatics[] = {
      {"asIntN", &bigintAsIntN, 2},
      {"asUintN", &bigintAsUintN, 2},
  };
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  bindGlobal(rs, "BigInt", object::ObjectValue(ctor));
}

void installBigIntMethods(RealmState& rs) {
  // The shared template has no BigInt.prototype: its group comes with the global's first use.
  if (rs.buildingShared) return;
  installBigIntProtoMethods(rs, asObject(rs.intrinsics.BigIntPrototype));
  installBigIntGlobal(rs);
}

}  // namespace zolt::engine
