// The Array.prototype methods that change their receiver in place: push, pop, shift, unshift,
// splice, reverse and fill. Each works on any array-like receiver; push, shift, reverse and
// fill also work straight on the element store of a writable plain Array, and so do the block
// moves of unshift and splice.
#include <algorithm>
#include <cstring>
#include <string>

#include "zolt/engine/builtin_array.h"
#include "zolt/object/object_internal.h"

namespace zolt::engine {

using object::Object;

namespace {

base::Error tooLong(RealmState& rs, const char* verb, std::size_t count, std::int64_t len) {
  return rs.obj->NewError(object::KindTypeError,
                          std::string(verb) + " " + std::to_string(count) +
                              " elements on an array-like of length " + std::to_string(len) +
                              " is disallowed, as the total surpasses 2**53-1");
}

// Moves the elements [from, from + count) to [to, to + count) of an array-like (ascending or
// descending order as the overlap requires), deleting the sources that are absent.
base::Status moveElements(RealmState& rs, Object* o, std::int64_t from, std::int64_t to,
                          std::int64_t count) {
  // A writable plain Array whose sources lie in its dense store moves them as one block: a hole
  // lands as a hole, as deleting the target of an absent source leaves it.
  if (writablePlainArray(rs, o) && copyDense(rs, o, from, o, to, count)) return {};
  auto step = [&](std::int64_t k) -> base::Status {
    auto has = hasIndex(rs, o, from + k);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, o, from + k);
      if (!v) return std::unexpected(v.error());
      ARR_TRY(setIndex(rs, o, to + k, *v));
    } else {
      ARR_TRY(deleteIndex(rs, o, to + k));
    }
    return checkInterrupt(rs, k);
  };
  if (to < from) {
    for (std::int64_t k = 0; k < count; k++) ARR_TRY(step(k));
  } else {
    for (std::int64_t k = count - 1; k >= 0; k--) ARR_TRY(step(k));
  }
  return {};
}

}  // namespace

base::Result<Value> arrayProtoPush(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  if (static_cast<std::int64_t>(args.size()) > kMaxSafeLength - len) {
    return std::unexpected(tooLong(rs, "Pushing", args.size(), len));
  }
  if (!args.empty() && writablePlainArray(rs, o) &&
      len + static_cast<std::int64_t>(args.size()) <= 4294967295LL) {
    for (std::size_t k = 0; k < args.size(); k++) {
      o->addIndex(*rs.obj, static_cast<std::uint32_t>(len) + static_cast<std::uint32_t>(k), args[k],
                  object::AttrDefault);
    }
    return object::NumberValue(static_cast<double>(o->aux));
  }
  for (std::size_t k = 0; k < args.size(); k++) {
    ARR_TRY(setIndex(rs, o, len + static_cast<std::int64_t>(k), args[k]));
  }
  const std::int64_t newLen = len + static_cast<std::int64_t>(args.size());
  ARR_TRY(setLength(rs, o, newLen));
  return object::NumberValue(static_cast<double>(newLen));
}

base::Result<Value> arrayProtoPop(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  if (al->len == 0) {
    ARR_TRY(setLength(rs, o, 0));
    return object::Undefined();
  }
  const std::int64_t idx = al->len - 1;
  auto v = getIndex(rs, o, idx);
  if (!v) return std::unexpected(v.error());
  ARR_TRY(deleteIndex(rs, o, idx));
  ARR_TRY(setLength(rs, o, idx));
  return *v;
}

base::Result<Value> arrayProtoShift(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  if (len == 0) {
    ARR_TRY(setLength(rs, o, 0));
    return object::Undefined();
  }
  if (writablePlainArray(rs, o)) {
    object::ElemStore* es = o->elements();
    Value first = es->p[0];
    if (object::IsHole(first)) first = object::Undefined();
    std::memmove(static_cast<void*>(es->p), es->p + 1, sizeof(Value) * (es->n - 1));
    es->p[es->n - 1] = object::Value{};
    es->n--;
    o->aux--;
    o->trimTrailingHoles();
    o->bumpEpoch(*rs.obj);
    return first;
  }
  auto first = getIndex(rs, o, 0);
  if (!first) return std::unexpected(first.error());
  ARR_TRY(moveElements(rs, o, 1, 0, len - 1));
  ARR_TRY(deleteIndex(rs, o, len - 1));
  ARR_TRY(setLength(rs, o, len - 1));
  return *first;
}

base::Result<Value> arrayProtoUnshift(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  const auto count = static_cast<std::int64_t>(args.size());
  if (count > 0) {
    if (count > kMaxSafeLength - len) {
      return std::unexpected(tooLong(rs, "Unshifting", args.size(), len));
    }
    ARR_TRY(moveElements(rs, o, 0, count, len));
    for (std::int64_t j = 0; j < count; j++) ARR_TRY(setIndex(rs, o, j, args[j]));
  }
  ARR_TRY(setLength(rs, o, len + count));
  return object::NumberValue(static_cast<double>(len + count));
}

base::Result<Value> arrayProtoSplice(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  auto start = relativeIndex(rs, argAt(args, 0), len, 0);
  if (!start) return std::unexpected(start.error());
  const std::int64_t actualStart = *start;
  std::int64_t itemCount = 0;
  std::int64_t deleteCount = 0;
  if (args.empty()) {
    deleteCount = 0;
  } else if (args.size() == 1) {
    deleteCount = len - actualStart;
  } else {
    itemCount = static_cast<std::int64_t>(args.size()) - 2;
    auto dc = object::ToIntegerOrInfinity(*rs.obj, args[1]);
    if (!dc) return std::unexpected(dc.error());
    deleteCount =
        static_cast<std::int64_t>(std::clamp(*dc, 0.0, static_cast<double>(len - actualStart)));
  }
  if (len + itemCount - deleteCount > kMaxSafeLength) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "Splicing the array-like would surpass 2**53-1 elements"));
  }
  auto a = arraySpeciesCreate(rs, o, deleteCount);
  if (!a) return std::unexpected(a.error());
  for (std::int64_t k = 0; k < deleteCount; k++) {
    auto has = hasIndex(rs, o, actualStart + k);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, o, actualStart + k);
      if (!v) return std::unexpected(v.error());
      ARR_TRY(createIndex(rs, *a, k, *v));
    }
    ARR_TRY(checkInterrupt(rs, k));
  }
  ARR_TRY(setLength(rs, *a, deleteCount));
  if (itemCount < deleteCount) {
    ARR_TRY(moveElements(rs, o, actualStart + deleteCount, actualStart + itemCount,
                         len - deleteCount - actualStart));
    for (std::int64_t k = len; k > len - deleteCount + itemCount; k--) {
      ARR_TRY(deleteIndex(rs, o, k - 1));
      ARR_TRY(checkInterrupt(rs, k));
    }
  } else if (itemCount > deleteCount) {
    ARR_TRY(moveElements(rs, o, actualStart + deleteCount, actualStart + itemCount,
                         len - deleteCount - actualStart));
  }
  for (std::int64_t j = 0; j < itemCount; j++) {
    ARR_TRY(setIndex(rs, o, actualStart + j, args[static_cast<std::size_t>(j) + 2]));
  }
  ARR_TRY(setLength(rs, o, len - deleteCount + itemCount));
  return object::ObjectValue(*a);
}

base::Result<Value> arrayProtoReverse(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  if (writablePlainArray(rs, o)) {
    object::ElemStore* es = o->elements();
    if (es != nullptr && es->n > 1) {
      std::reverse(es->p, es->p + es->n);
      o->bumpEpoch(*rs.obj);
    }
    return object::ObjectValue(o);
  }
  for (std::int64_t lower = 0; lower < len / 2; lower++) {
    const std::int64_t upper = len - lower - 1;
    auto lowerExists = hasIndex(rs, o, lower);
    if (!lowerExists) return std::unexpected(lowerExists.error());
    Value lowerValue = object::Undefined();
    if (*lowerExists) {
      auto v = getIndex(rs, o, lower);
      if (!v) return std::unexpected(v.error());
      lowerValue = *v;
    }
    auto upperExists = hasIndex(rs, o, upper);
    if (!upperExists) return std::unexpected(upperExists.error());
    Value upperValue = object::Undefined();
    if (*upperExists) {
      auto v = getIndex(rs, o, upper);
      if (!v) return std::unexpected(v.error());
      upperValue = *v;
    }
    if (*lowerExists && *upperExists) {
      ARR_TRY(setIndex(rs, o, lower, upperValue));
      ARR_TRY(setIndex(rs, o, upper, lowerValue));
    } else if (*upperExists) {
      ARR_TRY(setIndex(rs, o, lower, upperValue));
      ARR_TRY(deleteIndex(rs, o, upper));
    } else if (*lowerExists) {
      ARR_TRY(deleteIndex(rs, o, lower));
      ARR_TRY(setIndex(rs, o, upper, lowerValue));
    }
    ARR_TRY(checkInterrupt(rs, lower));
  }
  return object::ObjectValue(o);
}

base::Result<Value> arrayProtoFill(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  const Value value = argAt(args, 0);
  auto k = relativeIndex(rs, argAt(args, 1), len, 0);
  if (!k) return std::unexpected(k.error());
  auto final = relativeIndex(rs, argAt(args, 2), len, len);
  if (!final) return std::unexpected(final.error());
  if (writablePlainArray(rs, o)) {
    object::ElemStore* es = o->elements();
    if (es != nullptr && *final <= es->n) {
      for (std::int64_t i = *k; i < *final; i++) es->p[i] = value;
      if (*k < *final) o->bumpEpoch(*rs.obj);
      return object::ObjectValue(o);
    }
  }
  for (std::int64_t i = *k; i < *final; i++) {
    ARR_TRY(setIndex(rs, o, i, value));
    ARR_TRY(checkInterrupt(rs, i));
  }
  return object::ObjectValue(o);
}

}  // namespace zolt::engine
