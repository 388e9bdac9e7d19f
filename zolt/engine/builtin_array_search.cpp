// The Array.prototype search and callback methods: at, the find family, indexOf, lastIndexOf,
// includes, every, some, forEach, map, filter, reduce, reduceRight, flat and flatMap.
#include <algorithm>
#include <cmath>
#include <optional>

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/interp_stack.h"
#include "zolt/object/operators.h"

namespace zolt::engine {

using object::Object;

namespace {

// The callback methods that visit present elements in ascending order.
enum class Visit { Every, Some, ForEach, Map, Filter };

base::Result<Value> visitElements(RealmState& rs, Value self, std::span<const Value> args,
                                  Visit kind) {
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  auto fn = callbackArg(rs, args);
  if (!fn) return std::unexpected(fn.error());
  const Value thisArg = argAt(args, 1);
  Object* out = nullptr;
  if (kind == Visit::Map || kind == Visit::Filter) {
    auto a = arraySpeciesCreate(rs, o, kind == Visit::Map ? len : 0);
    if (!a) return std::unexpected(a.error());
    out = *a;
  }
  std::int64_t to = 0;
  for (std::int64_t k = 0; k < len; k++) {
    auto has = hasIndex(rs, o, k);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, o, k);
      if (!v) return std::unexpected(v.error());
      const Value cargs[3] = {*v, object::NumberValue(static_cast<double>(k)),
                              object::ObjectValue(o)};
      auto r = callFunction(rs, *fn, thisArg, cargs);
      if (!r) return std::unexpected(r.error());
      switch (kind) {
        case Visit::Every:
          if (!object::ToBoolean(*r)) return object::Bool(false);
          break;
        case Visit::Some:
          if (object::ToBoolean(*r)) return object::Bool(true);
          break;
        case Visit::ForEach:
          break;
        case Visit::Map:
          ARR_TRY(createIndex(rs, out, k, *r));
          break;
        case Visit::Filter:
          if (object::ToBoolean(*r)) ARR_TRY(createIndex(rs, out, to++, cargs[0]));
          break;
      }
    }
    ARR_TRY(checkInterrupt(rs, k));
  }
  switch (kind) {
    case Visit::Every:
      return object::Bool(true);
    case Visit::Some:
      return object::Bool(false);
    case Visit::ForEach:
      return object::Undefined();
    default:
      return object::ObjectValue(out);
  }
}

// find, findIndex, findLast and findLastIndex: every index is visited, holes included.
base::Result<Value> findElement(RealmState& rs, Value self, std::span<const Value> args, bool last,
                                bool wantIndex) {
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  auto fn = callbackArg(rs, args);
  if (!fn) return std::unexpected(fn.error());
  for (std::int64_t n = 0; n < len; n++) {
    const std::int64_t k = last ? len - 1 - n : n;
    auto v = getIndex(rs, o, k);
    if (!v) return std::unexpected(v.error());
    const Value idx = object::NumberValue(static_cast<double>(k));
    const Value cargs[3] = {*v, idx, object::ObjectValue(o)};
    auto r = callFunction(rs, *fn, argAt(args, 1), cargs);
    if (!r) return std::unexpected(r.error());
    if (object::ToBoolean(*r)) return wantIndex ? idx : cargs[0];
    ARR_TRY(checkInterrupt(rs, n));
  }
  return wantIndex ? object::NumberValue(-1) : object::Undefined();
}

base::Result<Value> reduceElements(RealmState& rs, Value self, std::span<const Value> args,
                                   bool right) {
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  auto fn = callbackArg(rs, args);
  if (!fn) return std::unexpected(fn.error());
  std::int64_t n = 0;
  auto indexAt = [&](std::int64_t step) { return right ? len - 1 - step : step; };
  Value acc = object::Undefined();
  if (args.size() >= 2) {
    acc = args[1];
  } else {
    bool found = false;
    for (; n < len && !found; n++) {
      auto has = hasIndex(rs, o, indexAt(n));
      if (!has) return std::unexpected(has.error());
      if (*has) {
        auto v = getIndex(rs, o, indexAt(n));
        if (!v) return std::unexpected(v.error());
        acc = *v;
        found = true;
      }
    }
    if (!found) {
      return std::unexpected(
          rs.obj->NewError(object::KindTypeError, "Reduce of empty array with no initial value"));
    }
  }
  for (; n < len; n++) {
    const std::int64_t k = indexAt(n);
    auto has = hasIndex(rs, o, k);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, o, k);
      if (!v) return std::unexpected(v.error());
      const Value cargs[4] = {acc, *v, object::NumberValue(static_cast<double>(k)),
                              object::ObjectValue(o)};
      auto r = callFunction(rs, *fn, object::Undefined(), cargs);
      if (!r) return std::unexpected(r.error());
      acc = *r;
    }
    ARR_TRY(checkInterrupt(rs, n));
  }
  return acc;
}

// FlattenIntoArray: appends source[0, len) to target from start, descending depth levels into
// arrays (mapped through mapper first when given). The next free index, or an error.
base::Result<std::int64_t> flattenInto(RealmState& rs, Object* target, Object* source,
                                       std::int64_t len, std::int64_t start, double depth,
                                       Value mapper, Value thisArg) {
  if (!rs.nativeStackOK()) return std::unexpected(rs.takeError());
  std::int64_t to = start;
  for (std::int64_t k = 0; k < len; k++) {
    auto has = hasIndex(rs, source, k);
    if (!has) return std::unexpected(has.error());
    if (!*has) continue;
    auto v = getIndex(rs, source, k);
    if (!v) return std::unexpected(v.error());
    Value e = *v;
    if (!object::IsUndefined(mapper)) {
      const Value cargs[3] = {e, object::NumberValue(static_cast<double>(k)),
                              object::ObjectValue(source)};
      auto r = callFunction(rs, mapper, thisArg, cargs);
      if (!r) return std::unexpected(r.error());
      e = *r;
    }
    bool flatten = false;
    if (depth > 0) {
      auto isArr = isArrayValue(rs, e);
      if (!isArr) return std::unexpected(isArr.error());
      flatten = *isArr;
    }
    if (flatten) {
      Object* inner = asObject(e);
      auto innerLen = object::LengthOfArrayLike(*rs.obj, inner);
      if (!innerLen) return std::unexpected(innerLen.error());
      auto next = flattenInto(rs, target, inner, *innerLen, to, depth - 1, object::Undefined(),
                              object::Undefined());
      if (!next) return next;
      to = *next;
    } else {
      if (to >= kMaxSafeLength) {
        return std::unexpected(
            rs.obj->NewError(object::KindTypeError, "Flattening would surpass 2**53-1 elements"));
      }
      ARR_TRY(createIndex(rs, target, to, e));
      to++;
    }
    ARR_TRY(checkInterrupt(rs, k));
  }
  return to;
}

// indexOf and includes search ascending from a start; lastIndexOf descending.
base::Result<std::int64_t> searchFrom(RealmState& rs, std::int64_t len, Value from,
                                      std::int64_t dflt) {
  return relativeIndex(rs, from, len, dflt);
}

// The search loops of indexOf, lastIndexOf and includes folded over the dense store of a plain
// Array (nothing in them runs script, and with no elements on its prototypes a hole is absent:
// skipped, or undefined for includes). Positions from `from` towards `to` (inclusive, either
// direction) that lie in the store are compared; -1 when none matches; nullopt when o is not a
// plain Array and the generic loop must run.
std::optional<std::int64_t> denseSearch(RealmState& rs, Object* o, std::int64_t from,
                                        std::int64_t to, Value target, bool sameValueZero) {
  if (!plainArray(rs, o)) return std::nullopt;
  const object::ElemStore* es = o->elements();
  const std::int64_t n = es != nullptr ? es->n : 0;
  const bool holeMatches = sameValueZero && object::IsUndefined(target);
  auto matches = [&](Value v) {
    if (object::IsHole(v)) return holeMatches;
    return sameValueZero ? object::SameValueZero(v, target) : object::StrictEquals(v, target);
  };
  if (from <= to) {
    const std::int64_t end = std::min(to + 1, n);
    for (std::int64_t k = from; k < end; k++) {
      if (matches(es->p[k])) return k;
    }
    // Past the store every position is a hole.
    if (holeMatches && std::max(from, n) <= to) return std::max(from, n);
    return -1;
  }
  for (std::int64_t k = std::min(from, n - 1); k >= to; k--) {
    if (matches(es->p[k])) return k;
  }
  return -1;
}

}  // namespace

base::Result<Value> arrayProtoAt(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  auto rel = object::ToIntegerOrInfinity(*rs.obj, argAt(args, 0));
  if (!rel) return std::unexpected(rel.error());
  const double k = *rel >= 0 ? *rel : static_cast<double>(al->len) + *rel;
  if (k < 0 || k >= static_cast<double>(al->len)) return object::Undefined();
  return getIndex(rs, al->o, static_cast<std::int64_t>(k));
}

base::Result<Value> arrayProtoEvery(Realm& realm, Value self, std::span<const Value> args) {
  return visitElements(stateOf(realm), self, args, Visit::Every);
}
base::Result<Value> arrayProtoSome(Realm& realm, Value self, std::span<const Value> args) {
  return visitElements(stateOf(realm), self, args, Visit::Some);
}
base::Result<Value> arrayProtoForEach(Realm& realm, Value self, std::span<const Value> args) {
  return visitElements(stateOf(realm), self, args, Visit::ForEach);
}
base::Result<Value> arrayProtoMap(Realm& realm, Value self, std::span<const Value> args) {
  return visitElements(stateOf(realm), self, args, Visit::Map);
}
base::Result<Value> arrayProtoFilter(Realm& realm, Value self, std::span<const Value> args) {
  return visitElements(stateOf(realm), self, args, Visit::Filter);
}
base::Result<Value> arrayProtoFind(Realm& realm, Value self, std::span<const Value> args) {
  return findElement(stateOf(realm), self, args, false, false);
}
base::Result<Value> arrayProtoFindIndex(Realm& realm, Value self, std::span<const Value> args) {
  return findElement(stateOf(realm), self, args, false, true);
}
base::Result<Value> arrayProtoFindLast(Realm& realm, Value self, std::span<const Value> args) {
  return findElement(stateOf(realm), self, args, true, false);
}
base::Result<Value> arrayProtoFindLastIndex(Realm& realm, Value self, std::span<const Value> args) {
  return findElement(stateOf(realm), self, args, true, true);
}
base::Result<Value> arrayProtoReduce(Realm& realm, Value self, std::span<const Value> args) {
  return reduceElements(stateOf(realm), self, args, false);
}
base::Result<Value> arrayProtoReduceRight(Realm& realm, Value self, std::span<const Value> args) {
  return reduceElements(stateOf(realm), self, args, true);
}

base::Result<Value> arrayProtoIndexOf(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  const std::int64_t len = al->len;
  if (len == 0) return object::NumberValue(-1);
  auto n = searchFrom(rs, len, argAt(args, 1), 0);
  if (!n) return std::unexpected(n.error());
  const Value target = argAt(args, 0);
  if (auto found = *n < len ? denseSearch(rs, al->o, *n, len - 1, target, false) : std::nullopt) {
    return object::NumberValue(static_cast<double>(*found));
  }
  for (std::int64_t k = *n; k < len; k++) {
    auto has = hasIndex(rs, al->o, k);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, al->o, k);
      if (!v) return std::unexpected(v.error());
      if (object::StrictEquals(*v, target)) return object::NumberValue(static_cast<double>(k));
    }
    ARR_TRY(checkInterrupt(rs, k));
  }
  return object::NumberValue(-1);
}

base::Result<Value> arrayProtoLastIndexOf(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  const std::int64_t len = al->len;
  if (len == 0) return object::NumberValue(-1);
  std::int64_t k = len - 1;
  if (args.size() >= 2) {
    auto from = object::ToIntegerOrInfinity(*rs.obj, args[1]);
    if (!from) return std::unexpected(from.error());
    if (*from == -INFINITY) return object::NumberValue(-1);
    k = *from >= 0 ? static_cast<std::int64_t>(std::min(*from, static_cast<double>(len - 1)))
                   : static_cast<std::int64_t>(static_cast<double>(len) + *from);
  }
  const Value target = argAt(args, 0);
  if (k < 0) return object::NumberValue(-1);
  if (auto found = denseSearch(rs, al->o, k, 0, target, false)) {
    return object::NumberValue(static_cast<double>(*found));
  }
  for (; k >= 0; k--) {
    auto has = hasIndex(rs, al->o, k);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, al->o, k);
      if (!v) return std::unexpected(v.error());
      if (object::StrictEquals(*v, target)) return object::NumberValue(static_cast<double>(k));
    }
    ARR_TRY(checkInterrupt(rs, k));
  }
  return object::NumberValue(-1);
}

base::Result<Value> arrayProtoIncludes(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  const std::int64_t len = al->len;
  if (len == 0) return object::Bool(false);
  auto n = searchFrom(rs, len, argAt(args, 1), 0);
  if (!n) return std::unexpected(n.error());
  const Value target = argAt(args, 0);
  if (auto found = *n < len ? denseSearch(rs, al->o, *n, len - 1, target, true) : std::nullopt) {
    return object::Bool(*found >= 0);
  }
  for (std::int64_t k = *n; k < len; k++) {
    auto v = getIndex(rs, al->o, k);
    if (!v) return std::unexpected(v.error());
    if (object::SameValueZero(*v, target)) return object::Bool(true);
    ARR_TRY(checkInterrupt(rs, k));
  }
  return object::Bool(false);
}

base::Result<Value> arrayProtoFlat(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  double depth = 1;
  if (!object::IsUndefined(argAt(args, 0))) {
    auto d = object::ToIntegerOrInfinity(*rs.obj, args[0]);
    if (!d) return std::unexpected(d.error());
    depth = *d < 0 ? 0 : *d;
  }
  auto a = arraySpeciesCreate(rs, al->o, 0);
  if (!a) return std::unexpected(a.error());
  auto r = flattenInto(rs, *a, al->o, al->len, 0, depth, object::Undefined(), object::Undefined());
  if (!r) return std::unexpected(r.error());
  return object::ObjectValue(*a);
}

base::Result<Value> arrayProtoFlatMap(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  auto fn = callbackArg(rs, args);
  if (!fn) return std::unexpected(fn.error());
  auto a = arraySpeciesCreate(rs, al->o, 0);
  if (!a) return std::unexpected(a.error());
  auto r = flattenInto(rs, *a, al->o, al->len, 0, 1, *fn, argAt(args, 1));
  if (!r) return std::unexpected(r.error());
  return object::ObjectValue(*a);
}

}  // namespace zolt::engine
