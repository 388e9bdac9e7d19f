// %TypedArray%.prototype: the accessors and the methods. Every method recomputes the array's
// length after anything that can run script, and no storage pointer is kept across a call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_array_sort.h"
#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/bigint.h"
#include "zolt/object/builder.h"
#include "zolt/object/convert.h"
#include "zolt/object/operators.h"

namespace zolt::engine {

using object::Object;
using object::ViewRecord;

namespace {

constexpr const char* kProto = "%TypedArray%.prototype.";

std::string mname(const char* m) { return std::string(kProto) + m; }

Value numV(std::int64_t n) { return object::NumberValue(static_cast<double>(n)); }

// The element at k, or undefined past the current length.
Value getAt(RealmState& rs, const ViewRecord& v, std::int64_t k) {
  if (k < 0 || k >= v.elemLength()) return object::Undefined();
  return object::typedArrayAt(rs.heap, v, k);
}

base::Result<std::int64_t> relIndex(RealmState& rs, Value v, std::int64_t len, std::int64_t dflt) {
  if (object::IsUndefined(v)) return dflt;
  auto d = object::ToIntegerOrInfinity(*rs.obj, v);
  if (!d) return std::unexpected(d.error());
  if (*d < 0) return static_cast<std::int64_t>(std::max(static_cast<double>(len) + *d, 0.0));
  return static_cast<std::int64_t>(std::min(*d, static_cast<double>(len)));
}

// ---- accessors ----

base::Result<Value> taBuffer(Realm& realm, Value self, std::span<const Value>) {
  auto v = thisTypedArray(stateOf(realm), self, "get %TypedArray%.prototype.buffer");
  if (!v) return std::unexpected(v.error());
  return object::ObjectValue((*v)->buf);
}

base::Result<Value> taByteLength(Realm& realm, Value self, std::span<const Value>) {
  auto v = thisTypedArray(stateOf(realm), self, "get %TypedArray%.prototype.byteLength");
  if (!v) return std::unexpected(v.error());
  const std::int64_t n = (*v)->elemLength();
  return numV(n < 0 ? 0 : n << object::kElemShift[(*v)->kind]);
}

base::Result<Value> taByteOffset(Realm& realm, Value self, std::span<const Value>) {
  auto v = thisTypedArray(stateOf(realm), self, "get %TypedArray%.prototype.byteOffset");
  if (!v) return std::unexpected(v.error());
  return numV((*v)->elemLength() < 0 ? 0 : (*v)->offset);
}

base::Result<Value> taLength(Realm& realm, Value self, std::span<const Value>) {
  auto v = thisTypedArray(stateOf(realm), self, "get %TypedArray%.prototype.length");
  if (!v) return std::unexpected(v.error());
  return numV(std::max<std::int64_t>((*v)->elemLength(), 0));
}

base::Result<Value> taToStringTag(Realm&, Value self, std::span<const Value>) {
  const Object* o = asObject(self);
  if (o == nullptr || o->cls != object::ClassTypedArray) return object::Undefined();
  return object::StringValue(builtinAtom(object::kTypedArrayNames[object::typedArrayOf(o)->kind]));
}

// ---- callbacks ----

struct CallbackTA {
  ValidTA t;
  Value fn;
};

base::Result<CallbackTA> withCallback(RealmState& rs, Value self, std::span<const Value> args, const char* m) {
  auto t = validateTypedArray(rs, self, mname(m));
  if (!t) return std::unexpected(t.error());
  auto fn = callbackArg(rs, args);
  if (!fn) return std::unexpected(fn.error());
  return CallbackTA{*t, *fn};
}

base::Result<Value> callPred(RealmState& rs, const CallbackTA& c, Value thisArg, Value v, std::int64_t k) {
  const Value a[3] = {v, numV(k), object::ObjectValue(c.t.o)};
  const Value r = rs.callValue(c.fn, thisArg, a);
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

base::Result<Value> taForEach(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto c = withCallback(rs, self, args, "forEach");
  if (!c) return std::unexpected(c.error());
  for (std::int64_t k = 0; k < c->t.len; k++) {
    auto r = callPred(rs, *c, argAt(args, 1), getAt(rs, *c->t.v, k), k);
    if (!r) return std::unexpected(r.error());
  }
  return object::Undefined();
}

// every (0), some (1), find (2), findIndex (3), findLast (4), findLastIndex (5).
template <int Mode>
base::Result<Value> taSearch(Realm& realm, Value self, std::span<const Value> args) {
  static constexpr const char* kNames[] = {"every", "some", "find", "findIndex", "findLast", "findLastIndex"};
  RealmState& rs = stateOf(realm);
  auto c = withCallback(rs, self, args, kNames[Mode]);
  if (!c) return std::unexpected(c.error());
  const std::int64_t len = c->t.len;
  const bool back = Mode >= 4;
  for (std::int64_t i = 0; i < len; i++) {
    const std::int64_t k = back ? len - 1 - i : i;
    const Value v = getAt(rs, *c->t.v, k);
    auto r = callPred(rs, *c, argAt(args, 1), v, k);
    if (!r) return std::unexpected(r.error());
    const bool hit = object::ToBoolean(*r);
    if (Mode == 0 && !hit) return object::Bool(false);
    if (Mode == 1 && hit) return object::Bool(true);
    if ((Mode == 2 || Mode == 4) && hit) return v;
    if ((Mode == 3 || Mode == 5) && hit) return numV(k);
  }
  if (Mode == 0) return object::Bool(true);
  if (Mode == 1) return object::Bool(false);
  if (Mode == 2 || Mode == 4) return object::Undefined();
  return numV(-1);
}

template <bool Right>
base::Result<Value> taReduce(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto c = withCallback(rs, self, args, Right ? "reduceRight" : "reduce");
  if (!c) return std::unexpected(c.error());
  const std::int64_t len = c->t.len;
  std::int64_t k = Right ? len - 1 : 0;
  const int step = Right ? -1 : 1;
  Value acc;
  if (args.size() < 2) {
    if (len == 0) return std::unexpected(binTypeError(rs, "Reduce of empty array with no initial value"));
    acc = getAt(rs, *c->t.v, k);
    k += step;
  } else {
    acc = args[1];
  }
  gc::Rooted<Value> keep(rs.heap, acc);
  for (; k >= 0 && k < len; k += step) {
    const Value a[4] = {keep.Get(), getAt(rs, *c->t.v, k), numV(k), object::ObjectValue(c->t.o)};
    const Value r = rs.callValue(c->fn, object::Undefined(), a);
    if (IsAbrupt(r)) return std::unexpected(rs.takeError());
    keep.Set(r);
  }
  return keep.Get();
}

base::Result<Value> taMap(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto c = withCallback(rs, self, args, "map");
  if (!c) return std::unexpected(c.error());
  const Value len[1] = {numV(c->t.len)};
  auto a = typedArraySpeciesCreate(rs, c->t.o, len, mname("map"));
  if (!a) return std::unexpected(a.error());
  for (std::int64_t k = 0; k < c->t.len; k++) {
    auto r = callPred(rs, *c, argAt(args, 1), getAt(rs, *c->t.v, k), k);
    if (!r) return std::unexpected(r.error());
    BIN_TRY(object::typedArraySetElement(*rs.obj, a->o, k, *r));
  }
  return object::ObjectValue(a->o);
}

base::Result<Value> taFilter(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto c = withCallback(rs, self, args, "filter");
  if (!c) return std::unexpected(c.error());
  gc::RootedVector<Value> kept(rs.heap);
  for (std::int64_t k = 0; k < c->t.len; k++) {
    const Value v = getAt(rs, *c->t.v, k);
    auto r = callPred(rs, *c, argAt(args, 1), v, k);
    if (!r) return std::unexpected(r.error());
    if (object::ToBoolean(*r)) kept.push_back(v);
  }
  const Value len[1] = {numV(static_cast<std::int64_t>(kept.size()))};
  auto a = typedArraySpeciesCreate(rs, c->t.o, len, mname("filter"));
  if (!a) return std::unexpected(a.error());
  for (std::size_t k = 0; k < kept.size(); k++) {
    BIN_TRY(object::typedArraySetElement(*rs.obj, a->o, static_cast<std::int64_t>(k), kept[k]));
  }
  return object::ObjectValue(a->o);
}

// ---- search ----

// indexOf (0), lastIndexOf (1), includes (2).
template <int Mode>
base::Result<Value> taIndexOf(Realm& realm, Value self, std::span<const Value> args) {
  static constexpr const char* kNames[] = {"indexOf", "lastIndexOf", "includes"};
  RealmState& rs = stateOf(realm);
  auto t = validateTypedArray(rs, self, mname(kNames[Mode]));
  if (!t) return std::unexpected(t.error());
  const std::int64_t len = t->len;
  const Value notFound = Mode == 2 ? object::Bool(false) : numV(-1);
  if (len == 0) return notFound;
  const Value target = argAt(args, 0);
  std::int64_t k = 0;
  if (Mode == 1) {
    double n = static_cast<double>(len - 1);
    if (args.size() > 1) {
      auto d = object::ToIntegerOrInfinity(*rs.obj, args[1]);
      if (!d) return std::unexpected(d.error());
      n = *d;
    }
    if (n == -INFINITY) return notFound;
    k = n >= 0 ? static_cast<std::int64_t>(std::min(n, static_cast<double>(len - 1)))
               : static_cast<std::int64_t>(static_cast<double>(len) + n);
    for (; k >= 0; k--) {
      if (k >= t->v->elemLength()) continue;
      if (object::StrictEquals(object::typedArrayAt(rs.heap, *t->v, k), target)) return numV(k);
    }
    return notFound;
  }
  auto d = object::ToIntegerOrInfinity(*rs.obj, argAt(args, 1));
  if (!d) return std::unexpected(d.error());
  if (*d == INFINITY) return notFound;
  k = *d >= 0 ? static_cast<std::int64_t>(std::min(*d, static_cast<double>(len)))
              : static_cast<std::int64_t>(std::max(static_cast<double>(len) + *d, 0.0));
  for (; k < len; k++) {
    const Value v = getAt(rs, *t->v, k);
    if (Mode == 2 ? object::SameValueZero(v, target) : (k < t->v->elemLength() && object::StrictEquals(v, target))) {
      return Mode == 2 ? object::Bool(true) : numV(k);
    }
  }
  return notFound;
}

base::Result<Value> taAt(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto t = validateTypedArray(rs, self, mname("at"));
  if (!t) return std::unexpected(t.error());
  auto d = object::ToIntegerOrInfinity(*rs.obj, argAt(args, 0));
  if (!d) return std::unexpected(d.error());
  const double k = *d >= 0 ? *d : static_cast<double>(t->len) + *d;
  if (k < 0 || k >= static_cast<double>(t->len)) return object::Undefined();
  return getAt(rs, *t->v, static_cast<std::int64_t>(k));
}

// ---- joining ----

base::Result<Value> joinWith(RealmState& rs, Value self, Value sepArg, bool locale, const char* m) {
  auto t = validateTypedArray(rs, self, mname(m));
  if (!t) return std::unexpected(t.error());
  object::String* sep = builtinAtom(",");
  if (!locale && !object::IsUndefined(sepArg)) {
    auto s = object::ToString(*rs.obj, sepArg);
    if (!s) return std::unexpected(s.error());
    sep = *s;
  }
  object::StringBuilder b(&rs.heap);
  for (std::int64_t i = 0; i < t->len; i++) {
    if (i > 0) b.WriteString(sep);
    const Value v = getAt(rs, *t->v, i);
    if (object::IsUndefined(v)) continue;
    Value sv = v;
    if (locale) {
      auto f = object::GetV(*rs.obj, v, rs.obj->Key("toLocaleString"));
      if (!f) return std::unexpected(f.error());
      sv = rs.callValue(*f, v, {});
      if (IsAbrupt(sv)) return std::unexpected(rs.takeError());
    }
    auto s = object::ToString(*rs.obj, sv);
    if (!s) return std::unexpected(s.error());
    b.WriteString(*s);
    BIN_TRY(b.Check());
    BIN_TRY(checkInterrupt(rs, i + 1));
  }
  return builtString(rs, b);
}

base::Result<Value> taJoin(Realm& realm, Value self, std::span<const Value> args) {
  return joinWith(stateOf(realm), self, argAt(args, 0), false, "join");
}

base::Result<Value> taToLocaleString(Realm& realm, Value self, std::span<const Value>) {
  return joinWith(stateOf(realm), self, object::Undefined(), true, "toLocaleString");
}

// ---- in-place changes ----

base::Result<Value> taFill(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = mname("fill");
  auto t = validateTypedArray(rs, self, name);
  if (!t) return std::unexpected(t.error());
  auto raw = object::toRaw(*rs.obj, t->v->kind, argAt(args, 0));
  if (!raw) return std::unexpected(raw.error());
  auto range = relativeRange(rs, argAt(args, 1), argAt(args, 2), t->len);
  if (!range) return std::unexpected(range.error());
  const std::int64_t cur = t->v->elemLength();
  if (cur < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
  const std::int64_t end = std::min(range->final, cur);
  BIN_TRY(fillElements(rs, *t->v, range->first, end - range->first, *raw));
  return object::ObjectValue(t->o);
}

// Writes the first len elements of src into dst in reverse order; dst may be src itself (a
// reversal in place). Polls the interrupt word after each 1 MiB of elements written.
base::Status reverseElements(RealmState& rs, const ViewRecord& src, const ViewRecord& dst, std::int64_t len) {
  const std::uint8_t kind = src.kind;
  const int sh = object::kElemShift[kind];
  const std::int64_t slice = kPollBytes >> sh;
  if (&src == &dst) {
    // Each step writes two elements.
    for (std::int64_t lo = 0, hi = len - 1; lo < hi; lo++, hi--) {
      const std::uint64_t a = object::loadElem(src.at(lo << sh), kind);
      const std::uint64_t b = object::loadElem(src.at(hi << sh), kind);
      object::storeElem(dst.at(lo << sh), kind, b);
      object::storeElem(dst.at(hi << sh), kind, a);
      if ((lo + 1) % (slice / 2) == 0 && lo + 1 < hi - 1) BIN_TRY(pollInterrupt(rs));
    }
    return {};
  }
  for (std::int64_t i = 0; i < len; i++) {
    object::storeElem(dst.at(i << sh), kind, object::loadElem(src.at((len - 1 - i) << sh), kind));
    if ((i + 1) % slice == 0 && i + 1 < len) BIN_TRY(pollInterrupt(rs));
  }
  return {};
}

base::Result<Value> taReverse(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto t = validateTypedArray(rs, self, mname("reverse"));
  if (!t) return std::unexpected(t.error());
  BIN_TRY(reverseElements(rs, *t->v, *t->v, t->len));
  return object::ObjectValue(t->o);
}

base::Result<Value> taCopyWithin(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = mname("copyWithin");
  auto t = validateTypedArray(rs, self, name);
  if (!t) return std::unexpected(t.error());
  const std::int64_t len = t->len;
  auto to = relIndex(rs, argAt(args, 0), len, 0);
  if (!to) return std::unexpected(to.error());
  auto from = relIndex(rs, argAt(args, 1), len, 0);
  if (!from) return std::unexpected(from.error());
  auto fin = relIndex(rs, argAt(args, 2), len, len);
  if (!fin) return std::unexpected(fin.error());
  std::int64_t count = std::min(*fin - *from, len - *to);
  if (count > 0) {
    const std::int64_t cur = t->v->elemLength();
    if (cur < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
    const int sh = object::kElemShift[t->v->kind];
    const std::int64_t byteLen = cur << sh;
    const std::int64_t toB = *to << sh;
    const std::int64_t fromB = *from << sh;
    std::int64_t countB = count << sh;
    countB = std::min({countB, byteLen - fromB, byteLen - toB});
    if (countB > 0) BIN_TRY(moveBytes(rs, t->v->at(toB), t->v->at(fromB), countB));
  }
  return object::ObjectValue(t->o);
}

// The default sort's key: ascending keys give the numeric order, -0 before +0, NaN last.
std::uint64_t sortKey(std::uint8_t kind, std::uint64_t r) {
  switch (kind) {
    case object::ElemInt8:
      return r ^ 0x80;
    case object::ElemInt16:
      return r ^ 0x8000;
    case object::ElemInt32:
      return r ^ 0x80000000u;
    case object::ElemBigInt64:
      return r ^ 0x8000000000000000ull;
    case object::ElemFloat16:
      if ((r & 0x7C00) == 0x7C00 && (r & 0x3FF) != 0) return 0xFFFF;
      return (r & 0x8000) != 0 ? (~r & 0xFFFF) : (r | 0x8000);
    case object::ElemFloat32:
      if ((r & 0x7F800000) == 0x7F800000 && (r & 0x7FFFFF) != 0) return 0xFFFFFFFF;
      return (r & 0x80000000u) != 0 ? (~r & 0xFFFFFFFFu) : (r | 0x80000000u);
    case object::ElemFloat64:
      if ((r & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (r & 0xFFFFFFFFFFFFFull) != 0) return ~0ull;
      return (r & 0x8000000000000000ull) != 0 ? ~r : (r | 0x8000000000000000ull);
    default:
      return r;
  }
}

std::uint64_t canonicalNaN(std::uint8_t kind) {
  return kind == object::ElemFloat16 ? 0x7E00 : kind == object::ElemFloat32 ? 0x7FC00000 : 0x7FF8000000000000ull;
}

// Sorts the raw elements: by key by default, else with comparefn.
base::Status sortRaw(RealmState& rs, std::vector<std::uint64_t>& raw, std::uint8_t kind, Value comparefn) {
  if (object::IsUndefined(comparefn)) {
    for (auto& r : raw) {
      const std::uint64_t k = sortKey(kind, r);
      if (object::isFloatKind(kind) && k == (~0ull >> (64 - 8 * object::elemSize(kind)))) r = canonicalNaN(kind);
    }
    std::stable_sort(raw.begin(), raw.end(),
                     [kind](std::uint64_t a, std::uint64_t b) { return sortKey(kind, a) < sortKey(kind, b); });
    return {};
  }
  std::vector<std::uint64_t> scratch(raw.size());
  auto cmp = [&](std::uint64_t a, std::uint64_t b) -> base::Result<int> {
    const Value args[2] = {object::rawToValue(rs.heap, kind, a), object::rawToValue(rs.heap, kind, b)};
    const Value r = rs.callValue(comparefn, object::Undefined(), args);
    if (IsAbrupt(r)) return std::unexpected(rs.takeError());
    auto d = object::ToNumber(*rs.obj, r);
    if (!d) return std::unexpected(d.error());
    return *d < 0 ? -1 : *d > 0 ? 1 : 0;
  };
  return mergeSort(raw.data(), scratch.data(), raw.size(), cmp);
}

std::vector<std::uint64_t> readRaw(const ViewRecord& v, std::int64_t len) {
  std::vector<std::uint64_t> raw(static_cast<std::size_t>(len));
  for (std::int64_t i = 0; i < len; i++) raw[static_cast<std::size_t>(i)] = object::loadElem(v.at(i << object::kElemShift[v.kind]), v.kind);
  return raw;
}

void writeRaw(const ViewRecord& v, const std::vector<std::uint64_t>& raw) {
  const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(raw.size()), v.elemLength());
  for (std::int64_t i = 0; i < n; i++) object::storeElem(v.at(i << object::kElemShift[v.kind]), v.kind, raw[static_cast<std::size_t>(i)]);
}

base::Result<Value> taSort(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const Value comparefn = argAt(args, 0);
  BIN_TRY(checkComparefn(rs, comparefn));
  auto t = validateTypedArray(rs, self, mname("sort"));
  if (!t) return std::unexpected(t.error());
  std::vector<std::uint64_t> raw = readRaw(*t->v, t->len);
  BIN_TRY(sortRaw(rs, raw, t->v->kind, comparefn));
  writeRaw(*t->v, raw);
  return object::ObjectValue(t->o);
}

base::Result<ValidTA> createSameType(RealmState& rs, const ViewRecord& v, std::int64_t n) {
  auto o = allocTypedArray(rs, typedArrayProto(rs, v.kind), v.kind, n);
  if (!o) return std::unexpected(o.error());
  return ValidTA{*o, object::typedArrayOf(*o), n};
}

base::Result<Value> taToSorted(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const Value comparefn = argAt(args, 0);
  BIN_TRY(checkComparefn(rs, comparefn));
  auto t = validateTypedArray(rs, self, mname("toSorted"));
  if (!t) return std::unexpected(t.error());
  auto a = createSameType(rs, *t->v, t->len);
  if (!a) return std::unexpected(a.error());
  std::vector<std::uint64_t> raw = readRaw(*t->v, t->len);
  BIN_TRY(sortRaw(rs, raw, t->v->kind, comparefn));
  writeRaw(*a->v, raw);
  return object::ObjectValue(a->o);
}

base::Result<Value> taToReversed(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto t = validateTypedArray(rs, self, mname("toReversed"));
  if (!t) return std::unexpected(t.error());
  auto a = createSameType(rs, *t->v, t->len);
  if (!a) return std::unexpected(a.error());
  BIN_TRY(reverseElements(rs, *t->v, *a->v, t->len));
  return object::ObjectValue(a->o);
}

base::Result<Value> taWith(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto t = validateTypedArray(rs, self, mname("with"));
  if (!t) return std::unexpected(t.error());
  auto d = object::ToIntegerOrInfinity(*rs.obj, argAt(args, 0));
  if (!d) return std::unexpected(d.error());
  const double idx = *d >= 0 ? *d : static_cast<double>(t->len) + *d;
  auto raw = object::toRaw(*rs.obj, t->v->kind, argAt(args, 1));
  if (!raw) return std::unexpected(raw.error());
  if (!(idx >= 0 && idx < static_cast<double>(t->v->elemLength()))) {
    return std::unexpected(binRangeError(rs, "Invalid typed array index"));
  }
  auto a = createSameType(rs, *t->v, t->len);
  if (!a) return std::unexpected(a.error());
  std::vector<std::uint64_t> vals = readRaw(*t->v, std::min(t->len, t->v->elemLength()));
  // Elements past a shrunken length read as undefined: NaN for the float kinds, 0 otherwise.
  const std::uint64_t missing = object::isFloatKind(t->v->kind) ? object::numberToRaw(t->v->kind, NAN) : 0;
  vals.resize(static_cast<std::size_t>(t->len), missing);
  if (idx < static_cast<double>(t->len)) vals[static_cast<std::size_t>(idx)] = *raw;
  writeRaw(*a->v, vals);
  return object::ObjectValue(a->o);
}

// ---- copies ----

base::Result<Value> taSlice(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = mname("slice");
  auto t = validateTypedArray(rs, self, name);
  if (!t) return std::unexpected(t.error());
  auto range = relativeRange(rs, argAt(args, 0), argAt(args, 1), t->len);
  if (!range) return std::unexpected(range.error());
  const std::int64_t count = std::max<std::int64_t>(range->final - range->first, 0);
  const Value len[1] = {numV(count)};
  auto a = typedArraySpeciesCreate(rs, t->o, len, name);
  if (!a) return std::unexpected(a.error());
  if (count > 0) {
    const std::int64_t cur = t->v->elemLength();
    if (cur < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
    const std::int64_t end = std::min(range->final, cur);
    const std::int64_t n = std::max<std::int64_t>(end - range->first, 0);
    if (a->v->kind == t->v->kind) {
      const int sh = object::kElemShift[t->v->kind];
      const std::int64_t targetBytes = a->v->byteLength();
      const std::int64_t bytes = std::min(n << sh, targetBytes);
      auto* dst = reinterpret_cast<unsigned char*>(a->v->at(0));
      const auto* src = reinterpret_cast<const unsigned char*>(t->v->at(range->first << sh));
      if (dst > src && dst < src + bytes) {
        // A species result over the same buffer at a higher offset: the bytes are copied one by
        // one from the front, so it reads bytes it has already written.
        for (std::int64_t i = 0; i < bytes; i++) dst[i] = src[i];
      } else if (bytes > 0) {
        BIN_TRY(moveBytes(rs, a->v->at(0), t->v->at(range->first << sh), bytes));
      }
    } else {
      const std::int64_t slice = kPollBytes >> object::kElemShift[a->v->kind];
      for (std::int64_t k = 0; k < n; k++) {
        BIN_TRY(object::typedArraySetElement(*rs.obj, a->o, k, getAt(rs, *t->v, range->first + k)));
        if ((k + 1) % slice == 0) BIN_TRY(pollInterrupt(rs));
      }
    }
  }
  return object::ObjectValue(a->o);
}

base::Result<Value> taSubarray(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto r = thisTypedArray(rs, self, mname("subarray"));
  if (!r) return std::unexpected(r.error());
  ViewRecord* v = *r;
  const std::int64_t srcLen = std::max<std::int64_t>(v->elemLength(), 0);
  auto range = relativeRange(rs, argAt(args, 0), argAt(args, 1), srcLen);
  if (!range) return std::unexpected(range.error());
  const std::int64_t begin = v->offset + (range->first << object::kElemShift[v->kind]);
  if (v->length < 0 && object::IsUndefined(argAt(args, 1))) {
    const Value a[2] = {object::ObjectValue(v->buf), numV(begin)};
    auto t = typedArraySpeciesCreate(rs, asObject(self), a, mname("subarray"));
    if (!t) return std::unexpected(t.error());
    return object::ObjectValue(t->o);
  }
  const std::int64_t n = std::max<std::int64_t>(range->final - range->first, 0);
  const Value a[3] = {object::ObjectValue(v->buf), numV(begin), numV(n)};
  auto t = typedArraySpeciesCreate(rs, asObject(self), a, mname("subarray"));
  if (!t) return std::unexpected(t.error());
  return object::ObjectValue(t->o);
}

base::Result<Value> taSet(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const std::string name = mname("set");
  auto r = thisTypedArray(rs, self, name);
  if (!r) return std::unexpected(r.error());
  ViewRecord* target = *r;
  auto off = object::ToIntegerOrInfinity(*rs.obj, argAt(args, 1));
  if (!off) return std::unexpected(off.error());
  const auto outOfRange = [&] { return binRangeError(rs, "offset is out of bounds"); };
  if (*off < 0) return std::unexpected(outOfRange());
  const Value source = argAt(args, 0);
  Object* so = asObject(source);
  if (so != nullptr && so->cls == object::ClassTypedArray) {
    ViewRecord* src = object::typedArrayOf(so);
    const std::int64_t tlen = target->elemLength();
    if (tlen < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
    const std::int64_t slen = src->elemLength();
    if (slen < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
    if (static_cast<double>(slen) + *off > static_cast<double>(tlen)) return std::unexpected(outOfRange());
    if (object::isBigIntKind(src->kind) != object::isBigIntKind(target->kind)) {
      return std::unexpected(binTypeError(rs, "Cannot mix BigInt and other types, use explicit conversions"));
    }
    const auto to = static_cast<std::int64_t>(*off);
    if (src->kind == target->kind) {
      const int sh = object::kElemShift[src->kind];
      if (slen > 0) BIN_TRY(moveBytes(rs, target->at(to << sh), src->at(0), slen << sh));
    } else if (src->data == target->data) {
      // Overlapping storage of different kinds: read everything first.
      std::vector<std::uint64_t> raw = readRaw(*src, slen);
      for (std::int64_t i = 0; i < slen; i++) {
        const std::uint64_t x = raw[static_cast<std::size_t>(i)];
        const std::uint64_t out = object::isBigIntKind(target->kind)
                                      ? x
                                      : object::numberToRaw(target->kind, object::rawToFloat(src->kind, x));
        object::storeElem(target->at((to + i) << object::kElemShift[target->kind]), target->kind, out);
        if (((i + 1) << object::kElemShift[target->kind]) % kPollBytes == 0) BIN_TRY(pollInterrupt(rs));
      }
    } else {
      BIN_TRY(convertElements(rs, *target, to, *src, 0, slen));
    }
    return object::Undefined();
  }
  const std::int64_t tlen = target->elemLength();
  if (tlen < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
  auto o = object::ToObject(*rs.obj, source);
  if (!o) return std::unexpected(o.error());
  Object* src = *o;
  auto n = object::LengthOfArrayLike(*rs.obj, src);
  if (!n) return std::unexpected(n.error());
  if (static_cast<double>(*n) + *off > static_cast<double>(tlen)) return std::unexpected(outOfRange());
  const auto to = static_cast<std::int64_t>(*off);
  for (std::int64_t k = 0; k < *n; k++) {
    auto v = getIndex(rs, src, k);
    if (!v) return std::unexpected(v.error());
    BIN_TRY(object::typedArraySetElement(*rs.obj, asObject(self), to + k, *v));
    BIN_TRY(checkInterrupt(rs, k + 1));
  }
  return object::Undefined();
}

// ---- iteration ----

template <std::uint8_t Kind>
base::Result<Value> taIter(Realm& realm, Value self, std::span<const Value>) {
  static constexpr const char* kNames[] = {"values", "keys", "entries"};
  RealmState& rs = stateOf(realm);
  auto t = validateTypedArray(rs, self, mname(kNames[Kind]));
  if (!t) return std::unexpected(t.error());
  const Value it = newArrayIterator(rs, self, Kind);
  if (IsAbrupt(it)) return std::unexpected(rs.takeError());
  return it;
}

// Array.prototype.toString, or a fresh function with its behaviour when a script replaced it.
Value arrayToStringFn(RealmState& rs) {
  Object* ap = asObject(rs.intrinsics.ArrayPrototype);
  const object::Object::DataValue d = ap->GetOwnDataValue(*rs.obj, builtinKey("toString"));
  if (d.found) {
    if (const FunctionCell* f = asFunction(d.value); f != nullptr && f->data.native == &arrayProtoToString) {
      return d.value;
    }
  }
  return object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("toString"), 0, &arrayProtoToString));
}

}  // namespace

base::Result<Value> typedArrayValues(Realm& realm, Value self, std::span<const Value> args) {
  return taIter<0>(realm, self, args);
}

const NativeFunc kTypedArrayLengthGetter = &taLength;

void installTypedArrayMethods(RealmState& rs, Object* proto) {
  static constexpr GetterDef kGetters[] = {
      {"buffer", &taBuffer}, {"byteLength", &taByteLength}, {"byteOffset", &taByteOffset}, {"length", &taLength}};
  installGettersAttrs(rs, proto, kGetters, kAttrConfigurable);
  static constexpr BuiltinDef kMethods[] = {
      {"at", &taAt, 1},
      {"copyWithin", &taCopyWithin, 2},
      {"entries", &taIter<2>, 0},
      {"every", &taSearch<0>, 1},
      {"fill", &taFill, 1},
      {"filter", &taFilter, 1},
      {"find", &taSearch<2>, 1},
      {"findIndex", &taSearch<3>, 1},
      {"findLast", &taSearch<4>, 1},
      {"findLastIndex", &taSearch<5>, 1},
      {"forEach", &taForEach, 1},
      {"includes", &taIndexOf<2>, 1},
      {"indexOf", &taIndexOf<0>, 1},
      {"join", &taJoin, 1},
      {"keys", &taIter<1>, 0},
      {"lastIndexOf", &taIndexOf<1>, 1},
      {"map", &taMap, 1},
      {"reduce", &taReduce<false>, 1},
      {"reduceRight", &taReduce<true>, 1},
      {"reverse", &taReverse, 0},
      {"set", &taSet, 1},
      {"slice", &taSlice, 2},
      {"some", &taSearch<1>, 1},
      {"sort", &taSort, 1},
      {"subarray", &taSubarray, 2},
      {"toLocaleString", &taToLocaleString, 0},
      {"toReversed", &taToReversed, 0},
      {"toSorted", &taToSorted, 1},
      {"values", &taIter<0>, 0},
      {"with", &taWith, 2},
  };
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  installOrReplace(rs, proto, builtinKey("toString"), arrayToStringFn(rs), kAttrMethod);
  const object::Object::DataValue values = proto->GetOwnDataValue(*rs.obj, builtinKey("values"));
  installOrReplace(rs, proto, symbolKey(object::WellKnown::Iterator), values.value, kAttrMethod);
  Object* tagGetter =
      newNativeFunctionObject(rs, builtinAtom("get [Symbol.toStringTag]"), 0, &taToStringTag);
  installAccessor(rs, proto, symbolKey(object::WellKnown::ToStringTag), tagGetter, nullptr, kAttrConfigurable);
}

}  // namespace zolt::engine
