// Array.fromAsync: one state record per call, driven by promise reactions (one per awaited value)
// with the record as their reactor, instead of an async function frame.
#include "zolt/engine/async_internal.h"
#include "zolt/engine/builtin_array.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

using object::Object;

namespace {

// What the pending await is for.
enum Phase : std::uint8_t { kNextResult = 0, kElement = 1, kMapped = 2, kClosing = 3 };

struct FromAsync : gc::Cell {
  static const gc::CellKind kKind;
  Value promise = object::Undefined();
  Value mapper = object::Undefined();
  Value thisArg = object::Undefined();
  Value a = object::Undefined();
  Value it = object::Undefined();
  Value next = object::Undefined();
  Value arrayLike = object::Undefined();  // undefined in the iterable case
  Value err = object::Undefined();        // the thrown value delivered after a close
  std::int64_t n = 0;
  std::int64_t k = 0;
  std::uint8_t phase = kNextResult;
};

void traceFromAsync(void* cell, gc::Visitor& v) {
  auto* s = static_cast<FromAsync*>(cell);
  v.Visit(s->promise);
  v.Visit(s->mapper);
  v.Visit(s->thisArg);
  v.Visit(s->a);
  v.Visit(s->it);
  v.Visit(s->next);
  v.Visit(s->arrayLike);
  v.Visit(s->err);
}

}  // namespace

const gc::CellKind FromAsync::kKind{"engine.FromAsync", &traceFromAsync, nullptr, sizeof(FromAsync),
                                    gc::Category::kObject};

namespace {

Value resumeFromAsync(RealmState& rs, FromAsync* s, Value value, bool rejected);

Value settled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected) {
  auto* s = static_cast<FromAsync*>(reactor);
  if (!IsAbrupt(resumeFromAsync(rs, s, value, rejected))) return object::Undefined();
  return IsAbrupt(rejectedWithThrown(rs, asObject(s->promise))) ? kAbrupt : object::Undefined();
}

Value awaitValue(RealmState& rs, FromAsync* s, Value v) {
  const Value p = promiseResolve(rs, v);
  if (IsAbrupt(p)) return kAbrupt;
  PromiseReaction* re = newReactorReaction(rs, s, &settled);
  if (re == nullptr) return kAbrupt;
  performPromiseThen(rs, asObject(p), re);
  return object::Undefined();
}

Value fromError(RealmState& rs, const base::Error& e) { return rs.fromError(e); }

Value finish(RealmState& rs, FromAsync* s) {
  if (auto st = setLength(rs, asObject(s->a), s->k); !st) return fromError(rs, st.error());
  return resolvePromise(rs, asObject(s->promise), s->a);
}

Value step(RealmState& rs, FromAsync* s) {
  const Value r = rs.callValue(s->next, s->it, {});
  if (IsAbrupt(r)) return kAbrupt;
  s->phase = kNextResult;
  return awaitValue(rs, s, r);
}

Value element(RealmState& rs, FromAsync* s) {
  if (s->k >= s->n) return finish(rs, s);
  auto v = getIndex(rs, asObject(s->arrayLike), s->k);
  if (!v) return fromError(rs, v.error());
  s->phase = kElement;
  return awaitValue(rs, s, *v);
}

// A failure while mapping or storing: an iterator is closed (its `return` awaited) before the
// promise rejects with the failure; an array-like source and interrupts are never closed.
Value abrupt(RealmState& rs, FromAsync* s) {
  Value thrown;
  if (!object::IsUndefined(s->arrayLike) || !catchThrown(rs, thrown)) {
    if (rs.abrupt == Completion::Normal) rs.throwValue(thrown);
    return kAbrupt;
  }
  gc::Rooted<Value> keep(rs.heap, thrown);
  auto m = object::GetMethod(*rs.obj, s->it, builtinKey("return"));
  if (m && !object::IsUndefined(*m)) {
    const Value r = rs.callValue(*m, s->it, {});
    if (!IsAbrupt(r)) {
      s->phase = kClosing;
      s->err = keep.Get();
      return awaitValue(rs, s, r);
    }
  } else if (!m) {
    rs.fromError(m.error());
  }
  if (rs.abrupt == Completion::Interrupt) return kAbrupt;
  rs.abrupt = Completion::Normal;
  return rs.throwValue(keep.Get());
}

Value add(RealmState& rs, FromAsync* s, Value v) {
  if (auto st = createIndex(rs, asObject(s->a), s->k, v); !st) {
    rs.fromError(st.error());
    return abrupt(rs, s);
  }
  s->k++;
  return object::IsUndefined(s->arrayLike) ? step(rs, s) : element(rs, s);
}

Value resumeFromAsync(RealmState& rs, FromAsync* s, Value value, bool rejected) {
  if (s->phase == kClosing) return rs.throwValue(s->err);
  if (rejected) {
    rs.throwValue(value);
    return s->phase == kMapped ? abrupt(rs, s) : kAbrupt;
  }
  if (s->phase == kMapped) return add(rs, s, value);
  if (s->phase == kNextResult) {
    if (!object::IsObject(value)) {
      return rs.throwError(ErrorKind::KindTypeError,
                           "Iterator result " + DisplayString(value) + " is not an object");
    }
    const Value done = rs.getNamed(value, builtinKey("done"));
    if (IsAbrupt(done)) return kAbrupt;
    if (object::ToBoolean(done)) return finish(rs, s);
    value = rs.getNamed(value, builtinKey("value"));
    if (IsAbrupt(value)) return kAbrupt;
  }
  if (object::IsUndefined(s->mapper)) return add(rs, s, value);
  const Value args[2] = {value, object::NumberValue(static_cast<double>(s->k))};
  const Value mapped = rs.callValue(s->mapper, s->thisArg, args);
  if (IsAbrupt(mapped)) return abrupt(rs, s);
  s->phase = kMapped;
  if (IsAbrupt(awaitValue(rs, s, mapped))) return abrupt(rs, s);
  return object::Undefined();
}

// ArrayCreate, or Construct(C) (with the length for an array-like source).
Value fromAsyncCreate(RealmState& rs, Value c, std::int64_t len, bool hasLen) {
  if (isConstructor(c) && c != rs.intrinsics.ArrayCtor) {
    const Value arg = object::NumberValue(static_cast<double>(len));
    const Value r = rs.construct(c, hasLen ? std::span<const Value>(&arg, 1) : std::span<const Value>(), c);
    if (IsAbrupt(r)) return kAbrupt;
    if (!object::IsObject(r)) return rs.throwError(ErrorKind::KindTypeError, "constructor did not return an object");
    return r;
  }
  auto a = arrayCreate(rs, hasLen ? len : 0);
  if (!a) return fromError(rs, a.error());
  return object::ObjectValue(*a);
}

Value start(RealmState& rs, FromAsync* s, Value c, Value items, Value mapfn) {
  if (!object::IsUndefined(mapfn)) {
    if (!object::IsCallableValue(mapfn)) {
      return rs.throwError(ErrorKind::KindTypeError, DisplayString(mapfn) + " is not a function");
    }
    s->mapper = mapfn;
  }
  bool sync = false;
  auto m = object::GetMethod(*rs.obj, items, symbolKey(object::WellKnown::AsyncIterator));
  if (m && object::IsUndefined(*m)) {
    sync = true;
    m = object::GetMethod(*rs.obj, items, symbolKey(object::WellKnown::Iterator));
  }
  if (!m) return fromError(rs, m.error());
  if (!object::IsUndefined(*m)) {
    const Value it = rs.callValue(*m, items, {});
    if (IsAbrupt(it)) return kAbrupt;
    if (!object::IsObject(it)) {
      return rs.throwError(ErrorKind::KindTypeError,
                           sync ? "Result of the Symbol.iterator method is not an object"
                                : "Result of the Symbol.asyncIterator method is not an object");
    }
    const Value next = rs.getNamed(it, builtinKey("next"));
    if (IsAbrupt(next)) return kAbrupt;
    s->it = it;
    s->next = next;
    if (sync) {
      s->it = newAsyncFromSyncIterator(rs, it, next);
      if (IsAbrupt(s->it)) return kAbrupt;
      s->next = rs.intrinsics.AsyncFromSyncNext;
    }
    const Value a = fromAsyncCreate(rs, c, 0, false);
    if (IsAbrupt(a)) return kAbrupt;
    s->a = a;
    return step(rs, s);
  }
  auto o = object::ToObject(*rs.obj, items);
  if (!o) return fromError(rs, o.error());
  s->arrayLike = object::ObjectValue(*o);
  auto n = object::LengthOfArrayLike(*rs.obj, *o);
  if (!n) return fromError(rs, n.error());
  s->n = *n;
  const Value a = fromAsyncCreate(rs, c, s->n, true);
  if (IsAbrupt(a)) return kAbrupt;
  s->a = a;
  return element(rs, s);
}

}  // namespace

base::Result<Value> arrayFromAsync(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  Object* p = newPromise(rs);
  if (p == nullptr) return std::unexpected(rs.takeError());
  auto cell = rs.heap.New<FromAsync>();
  if (!cell) return std::unexpected(cell.error());
  FromAsync* s = *cell;
  s->promise = object::ObjectValue(p);
  s->thisArg = object::Arg(args, 2);
  if (IsAbrupt(start(rs, s, self, object::Arg(args, 0), object::Arg(args, 1))) &&
      IsAbrupt(rejectedWithThrown(rs, p))) {
    return std::unexpected(rs.takeError());
  }
  return object::ObjectValue(p);
}

void installArrayFromAsync(RealmState& rs) {
  static constexpr BuiltinDef kDefs[] = {{"fromAsync", &arrayFromAsync, 1}};
  installBuiltinsAttrs(rs, asObject(rs.intrinsics.ArrayCtor), kDefs, kAttrMethod);
}

}  // namespace zolt::engine
