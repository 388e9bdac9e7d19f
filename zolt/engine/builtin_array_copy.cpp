// The Array.prototype methods that copy: concat, slice and copyWithin, and the changed copies
// toReversed, toSorted, toSpliced and with.
#include <algorithm>
#include <cmath>

#include "zolt/engine/builtin_array.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

using object::Object;

namespace {

// IsConcatSpreadable.
base::Result<bool> concatSpreadable(RealmState& rs, Value v) {
  Object* o = asObject(v);
  if (o == nullptr) return false;
  auto s =
      o->Get(*rs.obj,
             object::SymbolKey(object::WellKnownSymbol(object::WellKnown::IsConcatSpreadable)), v);
  if (!s) return std::unexpected(s.error());
  if (!object::IsUndefined(*s)) return object::ToBoolean(*s);
  return isArrayValue(rs, v);
}

base::Error copyTooLong(RealmState& rs) {
  return rs.obj->NewError(object::KindTypeError,
                          "Result of the operation would surpass 2**53-1 elements");
}

// A new Array for a changed copy of length len (RangeError past 2^32 - 1).
base::Result<Object*> copyTarget(RealmState& rs, std::int64_t len) { return arrayCreate(rs, len); }

}  // namespace

base::Result<Value> arrayProtoConcat(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto o = object::ToObject(*rs.obj, self);
  if (!o) return std::unexpected(o.error());
  auto a = arraySpeciesCreate(rs, *o, 0);
  if (!a) return std::unexpected(a.error());
  std::int64_t n = 0;
  for (std::size_t i = 0; i <= args.size(); i++) {
    const Value e = i == 0 ? object::ObjectValue(*o) : args[i - 1];
    auto spreadable = concatSpreadable(rs, e);
    if (!spreadable) return std::unexpected(spreadable.error());
    if (*spreadable) {
      Object* eo = asObject(e);
      auto len = object::LengthOfArrayLike(*rs.obj, eo);
      if (!len) return std::unexpected(len.error());
      if (n + *len > kMaxSafeLength) return std::unexpected(copyTooLong(rs));
      if (copyDense(rs, eo, 0, *a, n, *len)) {
        n += *len;
        continue;
      }
      for (std::int64_t k = 0; k < *len; k++, n++) {
        auto has = hasIndex(rs, eo, k);
        if (!has) return std::unexpected(has.error());
        if (*has) {
          auto v = getIndex(rs, eo, k);
          if (!v) return std::unexpected(v.error());
          ARR_TRY(createIndex(rs, *a, n, *v));
        }
        ARR_TRY(checkInterrupt(rs, k));
      }
    } else {
      if (n >= kMaxSafeLength) return std::unexpected(copyTooLong(rs));
      ARR_TRY(createIndex(rs, *a, n, e));
      n++;
    }
  }
  ARR_TRY(setLength(rs, *a, n));
  return object::ObjectValue(*a);
}

base::Result<Value> arrayProtoSlice(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  auto k = relativeIndex(rs, argAt(args, 0), al->len, 0);
  if (!k) return std::unexpected(k.error());
  auto final = relativeIndex(rs, argAt(args, 1), al->len, al->len);
  if (!final) return std::unexpected(final.error());
  const std::int64_t count = std::max<std::int64_t>(*final - *k, 0);
  auto a = arraySpeciesCreate(rs, al->o, count);
  if (!a) return std::unexpected(a.error());
  std::int64_t n = 0;
  if (copyDense(rs, al->o, *k, *a, 0, count)) n = count;
  for (std::int64_t i = *k + n; i < *final; i++, n++) {
    auto has = hasIndex(rs, al->o, i);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, al->o, i);
      if (!v) return std::unexpected(v.error());
      ARR_TRY(createIndex(rs, *a, n, *v));
    }
    ARR_TRY(checkInterrupt(rs, i));
  }
  ARR_TRY(setLength(rs, *a, n));
  return object::ObjectValue(*a);
}

base::Result<Value> arrayProtoCopyWithin(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  auto to = relativeIndex(rs, argAt(args, 0), len, 0);
  if (!to) return std::unexpected(to.error());
  auto from = relativeIndex(rs, argAt(args, 1), len, 0);
  if (!from) return std::unexpected(from.error());
  auto final = relativeIndex(rs, argAt(args, 2), len, len);
  if (!final) return std::unexpected(final.error());
  std::int64_t count = std::min(*final - *from, len - *to);
  std::int64_t f = *from;
  std::int64_t t = *to;
  std::int64_t dir = 1;
  if (f < t && t < f + count) {
    dir = -1;
    f += count - 1;
    t += count - 1;
  }
  for (std::int64_t step = 0; count > 0; step++, count--, f += dir, t += dir) {
    auto has = hasIndex(rs, o, f);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, o, f);
      if (!v) return std::unexpected(v.error());
      ARR_TRY(setIndex(rs, o, t, *v));
    } else {
      ARR_TRY(deleteIndex(rs, o, t));
    }
    ARR_TRY(checkInterrupt(rs, step));
  }
  return object::ObjectValue(o);
}

base::Result<Value> arrayProtoToReversed(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  auto a = copyTarget(rs, al->len);
  if (!a) return std::unexpected(a.error());
  for (std::int64_t k = 0; k < al->len; k++) {
    auto v = getIndex(rs, al->o, al->len - 1 - k);
    if (!v) return std::unexpected(v.error());
    ARR_TRY(createIndex(rs, *a, k, *v));
    ARR_TRY(checkInterrupt(rs, k));
  }
  return object::ObjectValue(*a);
}

base::Result<Value> arrayProtoToSorted(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const Value comparefn = argAt(args, 0);
  ARR_TRY(checkComparefn(rs, comparefn));
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  auto a = copyTarget(rs, al->len);
  if (!a) return std::unexpected(a.error());
  gc::RootedVector<Value> list(rs.heap);
  for (std::int64_t k = 0; k < al->len; k++) {
    auto v = getIndex(rs, al->o, k);
    if (!v) return std::unexpected(v.error());
    list.push_back(*v);
    ARR_TRY(checkInterrupt(rs, k));
  }
  ARR_TRY(sortValues(rs, list, comparefn));
  for (std::size_t k = 0; k < list.size(); k++) {
    ARR_TRY(createIndex(rs, *a, static_cast<std::int64_t>(k), list[k]));
  }
  return object::ObjectValue(*a);
}

base::Result<Value> arrayProtoToSpliced(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  const std::int64_t len = al->len;
  auto start = relativeIndex(rs, argAt(args, 0), len, 0);
  if (!start) return std::unexpected(start.error());
  std::int64_t insertCount = 0;
  std::int64_t skipCount = 0;
  if (args.empty()) {
    skipCount = 0;
  } else if (args.size() == 1) {
    skipCount = len - *start;
  } else {
    insertCount = static_cast<std::int64_t>(args.size()) - 2;
    auto sc = object::ToIntegerOrInfinity(*rs.obj, args[1]);
    if (!sc) return std::unexpected(sc.error());
    skipCount = static_cast<std::int64_t>(std::clamp(*sc, 0.0, static_cast<double>(len - *start)));
  }
  const std::int64_t newLen = len + insertCount - skipCount;
  if (newLen > kMaxSafeLength) return std::unexpected(copyTooLong(rs));
  auto a = copyTarget(rs, newLen);
  if (!a) return std::unexpected(a.error());
  std::int64_t i = 0;
  for (; i < *start; i++) {
    auto v = getIndex(rs, al->o, i);
    if (!v) return std::unexpected(v.error());
    ARR_TRY(createIndex(rs, *a, i, *v));
    ARR_TRY(checkInterrupt(rs, i));
  }
  for (std::int64_t j = 0; j < insertCount; j++, i++) {
    ARR_TRY(createIndex(rs, *a, i, args[static_cast<std::size_t>(j) + 2]));
  }
  for (std::int64_t r = *start + skipCount; i < newLen; i++, r++) {
    auto v = getIndex(rs, al->o, r);
    if (!v) return std::unexpected(v.error());
    ARR_TRY(createIndex(rs, *a, i, *v));
    ARR_TRY(checkInterrupt(rs, i));
  }
  return object::ObjectValue(*a);
}

base::Result<Value> arrayProtoWith(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  const std::int64_t len = al->len;
  auto rel = object::ToIntegerOrInfinity(*rs.obj, argAt(args, 0));
  if (!rel) return std::unexpected(rel.error());
  const double actual = *rel >= 0 ? *rel : static_cast<double>(len) + *rel;
  if (actual >= static_cast<double>(len) || actual < 0) {
    return std::unexpected(rs.obj->NewError(object::KindRangeError, "Invalid index"));
  }
  const auto index = static_cast<std::int64_t>(actual);
  auto a = copyTarget(rs, len);
  if (!a) return std::unexpected(a.error());
  for (std::int64_t k = 0; k < len; k++) {
    Value v = argAt(args, 1);
    if (k != index) {
      auto e = getIndex(rs, al->o, k);
      if (!e) return std::unexpected(e.error());
      v = *e;
    }
    ARR_TRY(createIndex(rs, *a, k, v));
    ARR_TRY(checkInterrupt(rs, k));
  }
  return object::ObjectValue(*a);
}

}  // namespace zolt::engine
