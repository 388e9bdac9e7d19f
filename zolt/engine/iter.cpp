// The iteration protocol: getting, stepping, collecting and closing iterators in general and
// fast form, the Array and String iterator objects, and the iteration instructions.
#include <cmath>

#include "base/errorf.h"
#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/symbol.h"
#include "zolt/object/typed_array.h"

namespace zolt::engine {

using bytecode::Op;
using object::Object;

namespace {

PropertyKey iteratorKey() {
  return object::SymbolKey(object::WellKnownSymbol(object::WellKnown::Iterator));
}

// The state of an Array Iterator or String Iterator object.
struct IterCell : gc::Cell {
  static const gc::CellKind kKind;
  Value target = object::Undefined();  // undefined once finished
  std::uint32_t index = 0;
  std::uint8_t kind = 0;  // 0 values, 1 keys, 2 entries
  bool done = false;
};

void traceIterCell(void* cell, gc::Visitor& v) { v.Visit(static_cast<IterCell*>(cell)->target); }

IterCell* iterData(Value v) {
  Object* o = asObject(v);
  if (o == nullptr || o->pkind != kPayloadIterator) return nullptr;
  return static_cast<IterCell*>(o->Ext() != nullptr ? o->Ext()->payload : o->ext);
}

// Guard i holds when o still has the property k with the wanted data value. The recorded shape
// and slot make the common check one compare each; a miss looks again and records afresh.
bool guardHolds(RealmState& rs, int i, Object* o, PropertyKey k, Value wanted) {
  // The shared template's prototypes cannot be written: their guards always hold.
  if (rs.sharedIntrinsics) return true;
  if (o == nullptr || object::IsUndefined(wanted)) return false;
  RealmState::ProtoGuard& g = rs.iterGuards[i];
  constexpr std::uint8_t kNoShape = object::FlagDictionary | object::FlagLazy;
  if (g.shape != nullptr && o->shape == g.shape && (o->flags & kNoShape) == 0 &&
      o->Slot(g.slot) == wanted) {
    return true;
  }
  g.shape = nullptr;
  if ((o->flags & kNoShape) != 0 || o->shape->IsDictionary()) {
    const Object::NamedCell c = o->lookupNamed(*rs.obj, k);
    return c.found && (c.attrs & object::AttrAccessor) == 0 && *c.value == wanted;
  }
  const object::Shape::Found f = o->shape->Lookup(*rs.obj, k);
  if (!f.found || (f.attrs & object::AttrAccessor) != 0 || o->Slot(f.slot) != wanted) return false;
  g.shape = o->shape;
  g.slot = f.slot;
  return true;
}

bool arrayNextGuard(RealmState& rs) {
  return guardHolds(rs, 1, asObject(rs.intrinsics.ArrayIteratorPrototype), iterKeys().next,
                    rs.intrinsics.ArrayIterNext);
}

bool arrayGuards(RealmState& rs) {
  return guardHolds(rs, 0, asObject(rs.intrinsics.ArrayPrototype), iteratorKey(),
                    rs.intrinsics.ArrayValues) &&
         arrayNextGuard(rs);
}

bool stringNextGuard(RealmState& rs) {
  // Strings have no prototype of their own yet: their iteration is the built-in one.
  if (rs.obj->StringPrototype == nullptr) return true;
  return guardHolds(rs, 3, asObject(rs.intrinsics.StringIteratorPrototype), iterKeys().next,
                    rs.intrinsics.StringIterNext);
}

bool stringGuards(RealmState& rs) {
  if (rs.obj->StringPrototype == nullptr) return true;
  return guardHolds(rs, 2, rs.obj->StringPrototype, iteratorKey(), rs.intrinsics.StringIterator) &&
         stringNextGuard(rs);
}

// One code point of s at i as a string, and its length in units.
Value codePointAt(RealmState& rs, String* s, std::int32_t i, std::int32_t& advance) {
  const char16_t c = s->At(i);
  advance = 1;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s->Len()) {
    const char16_t d = s->At(i + 1);
    if (d >= 0xDC00 && d <= 0xDFFF) advance = 2;
  }
  return object::StringValue(s->Substring(rs.heap, i, i + advance));
}

Value notObjectResult(RealmState& rs, Value r) {
  return rs.throwError(ErrorKind::KindTypeError,
                       "Iterator result " + DisplayString(r) + " is not an object");
}

// Steps an Array or String Iterator's state.
Value iterCellNext(RealmState& rs, IterCell* d, bool& done) {
  done = false;
  if (d->done) {
    done = true;
    return object::Undefined();
  }
  auto finish = [&]() {
    d->done = true;
    d->target = object::Undefined();
    done = true;
    return object::Undefined();
  };
  if (object::IsString(d->target)) {
    String* s = object::AsString(d->target);
    if (static_cast<std::int64_t>(d->index) >= s->Len()) return finish();
    std::int32_t adv = 1;
    const Value v = codePointAt(rs, s, static_cast<std::int32_t>(d->index), adv);
    d->index += static_cast<std::uint32_t>(adv);
    return v;
  }
  Object* o = asObject(d->target);
  if (o == nullptr) return finish();
  const std::int64_t len = lengthOf(rs, o);
  if (len < 0) {
    finish();
    return kAbrupt;
  }
  if (d->index >= len) return finish();
  const std::uint32_t i = d->index++;
  if (d->kind == 1) return object::NumberValue(i);
  const Value v = arrayElementAt(rs, o, i);
  if (IsAbrupt(v)) {
    finish();
    return kAbrupt;
  }
  if (d->kind == 0) return v;
  Object* pair = rs.obj->NewArray(2);
  const Value pv = object::ObjectValue(pair);
  if (IsAbrupt(rs.arrayAppend(pv, object::NumberValue(i))) || IsAbrupt(rs.arrayAppend(pv, v))) {
    return kAbrupt;
  }
  return pv;
}

// A new Array Iterator or String Iterator over target from index.
Value newIteratorObject(RealmState& rs, Value target, std::uint32_t index, std::uint8_t kind) {
  const bool str = object::IsString(target);
  Object* proto = asObject(str ? rs.intrinsics.StringIteratorPrototype
                               : rs.intrinsics.ArrayIteratorPrototype);
  auto mem = rs.heap.New<IterCell>();
  if (!mem) return rs.throwHost(mem.error());
  IterCell* d = *mem;
  d->target = target;
  d->index = index;
  d->kind = kind;
  Object* o = rs.obj->newObject(str ? kClassStringIterator : kClassArrayIterator,
                                rs.obj->rootShapeFor(proto), 0);
  o->pkind = kPayloadIterator;
  o->ext = d;
  return object::ObjectValue(o);
}

// The object whose `return` a close must call, or undefined.
Value closeTarget(RealmState& rs, const IterRecord& r) {
  if (!isCursor(r.next)) return object::IsObject(r.it) ? r.it : object::Undefined();
  if (rs.sharedIntrinsics) return object::Undefined();
  const bool str = object::IsString(r.it);
  Object* p = asObject(str ? rs.intrinsics.StringIteratorPrototype
                           : rs.intrinsics.ArrayIteratorPrototype);
  // Nothing to call unless script added `return` somewhere on the iterator prototype's chain.
  const PropertyKey ret = iterKeys().ret;
  bool maybe = false;
  for (Object* o = p; o != nullptr; o = o->shape->Proto()) {
    if (o->cls == object::ClassProxy || o->HasOwnProperty(*rs.obj, ret)) {
      maybe = true;
      break;
    }
  }
  if (!maybe) return object::Undefined();
  return newIteratorObject(rs, r.it, static_cast<std::uint32_t>(object::AsNumber(r.next)), 0);
}

}  // namespace

const gc::CellKind IterCell::kKind{"engine.IteratorData", &traceIterCell, nullptr,
                                   sizeof(IterCell), gc::Category::kObject};

Value newArrayIterator(RealmState& rs, Value target, std::uint8_t kind) {
  return newIteratorObject(rs, target, 0, kind);
}

std::int64_t lengthOf(RealmState& rs, Object* o) {
  if (o->IsArray()) return o->aux;
  if (const object::ViewRecord* ta = object::typedArrayOf(o)) {
    const std::int64_t n = ta->elemLength();
    if (n < 0) rs.throwError(ErrorKind::KindTypeError, "Cannot iterate a detached or out-of-bounds TypedArray");
    return n;
  }
  auto n = object::LengthOfArrayLike(*rs.obj, o);
  if (!n) {
    rs.fromError(n.error());
    return -1;
  }
  return *n;
}

Value arrayElementAt(RealmState& rs, Object* o, std::uint32_t i) {
  if (o->cls != object::ClassString) {
    if (object::ElemStore* es = o->elements(); es != nullptr && i < es->n) {
      const Value v = es->p[i];
      if (!object::IsHole(v)) return v;
    }
  }
  auto r = o->Get(*rs.obj, object::IndexKey(i), object::ObjectValue(o));
  if (!r) return rs.fromError(r.error());
  return *r;
}

const IterKeys& iterKeys() {
  static const IterKeys keys{builtinKey("next"),      builtinKey("value"),
                             builtinKey("done"),      builtinKey("return"),
                             builtinKey("throw"),     builtinKey("prototype"),
                             builtinKey("constructor")};
  return keys;
}

bool fastIterable(RealmState& rs, Value v) {
  if (object::IsString(v)) return stringGuards(rs);
  Object* o = asObject(v);
  if (o == nullptr || !o->IsArray() || o->shape->Proto() != asObject(rs.intrinsics.ArrayPrototype)) {
    return false;
  }
  if ((o->flags & (object::FlagDictionary | object::FlagLazy)) != 0 || o->shape->IsDictionary()) {
    return false;
  }
  if (o->shape->Lookup(*rs.obj, iteratorKey()).found) return false;
  return arrayGuards(rs);
}

Value callIteratorMethod(RealmState& rs, Value iterable, Value method, IterRecord& r) {
  const Value it = rs.callValue(method, iterable, {});
  if (IsAbrupt(it)) return kAbrupt;
  if (!object::IsObject(it)) {
    return rs.throwError(ErrorKind::KindTypeError,
                         "Result of the Symbol.iterator method is not an object");
  }
  const Value next = rs.getNamed(it, iterKeys().next);
  if (IsAbrupt(next)) return kAbrupt;
  r = IterRecord{it, next};
  return object::Undefined();
}

namespace {

// GetIteratorFromMethod with the method already read.
Value iterFromMethod(RealmState& rs, Value iterable, Value method, IterRecord& r) {
  if (method == rs.intrinsics.ArrayValues && asObject(iterable) != nullptr &&
      asObject(iterable)->IsArray() && arrayNextGuard(rs)) {
    r = IterRecord{iterable, object::NumberValue(0)};
    return object::Undefined();
  }
  if (object::IsString(iterable) && method == rs.intrinsics.StringIterator &&
      stringNextGuard(rs)) {
    r = IterRecord{iterable, object::NumberValue(0)};
    return object::Undefined();
  }
  if (IsAbrupt(callIteratorMethod(rs, iterable, method, r))) return kAbrupt;
  if (!object::IsCallableValue(r.next)) r.next = object::Undefined();
  return object::Undefined();
}

}  // namespace

Value iterInit(RealmState& rs, Value v, IterRecord& r) {
  if (fastIterable(rs, v)) {
    r = IterRecord{v, object::NumberValue(0)};
    return object::Undefined();
  }
  const Value m = iteratorMethod(rs, v);
  if (IsAbrupt(m)) return kAbrupt;
  return iterFromMethod(rs, v, m, r);
}

Value iteratorMethod(RealmState& rs, Value v) {
  if (object::IsNullish(v)) {
    return rs.throwError(ErrorKind::KindTypeError,
                         std::string(object::IsNull(v) ? "null" : "undefined") + " is not iterable");
  }
  auto m = object::GetMethod(*rs.obj, v, iteratorKey());
  if (!m) return rs.fromError(m.error());
  if (object::IsUndefined(*m)) {
    return rs.throwError(ErrorKind::KindTypeError, DisplayString(v) + " is not iterable");
  }
  return *m;
}

Value iterStep(RealmState& rs, IterRecord& r, bool& done, bool wantValue) {
  done = false;
  auto end = [&]() {
    r.it = object::Undefined();
    done = true;
    return object::Undefined();
  };
  auto fail = [&]() {
    r.it = object::Undefined();
    return kAbrupt;
  };
  if (object::IsObject(r.it) && !isCursor(r.next)) {
    if (IterCell* d = iterData(r.it);
        d != nullptr && ((asObject(r.it)->cls == kClassArrayIterator &&
                          r.next == rs.intrinsics.ArrayIterNext) ||
                         (asObject(r.it)->cls == kClassStringIterator &&
                          r.next == rs.intrinsics.StringIterNext))) {
      const Value v = iterCellNext(rs, d, done);
      if (IsAbrupt(v)) return fail();
      if (done) return end();
      return v;
    }
    // Map and Set iterators with their built-in next step without result objects.
    if (CollIterCell* d = collIterData(r.it);
        d != nullptr && ((asObject(r.it)->cls == kClassMapIterator &&
                          r.next == rs.intrinsics.MapIterNext) ||
                         (asObject(r.it)->cls == kClassSetIterator &&
                          r.next == rs.intrinsics.SetIterNext))) {
      const Value v = collIterStep(rs, d, asObject(r.it)->cls == kClassSetIterator, done);
      if (IsAbrupt(v)) return fail();
      if (done) return end();
      return v;
    }
    if (!object::IsCallableValue(r.next)) {
      r.it = object::Undefined();
      return rs.throwError(ErrorKind::KindTypeError, "iterator.next is not a function");
    }
    const Value res = rs.callValue(r.next, r.it, {});
    if (IsAbrupt(res)) return fail();
    if (!object::IsObject(res)) {
      r.it = object::Undefined();
      return notObjectResult(rs, res);
    }
    const Value d = rs.getNamed(res, iterKeys().done);
    if (IsAbrupt(d)) return fail();
    if (object::ToBoolean(d)) return end();
    if (!wantValue) return object::Undefined();
    const Value v = rs.getNamed(res, iterKeys().value);
    if (IsAbrupt(v)) return fail();
    return v;
  }
  if (!isCursor(r.next)) return end();
  const double i = object::AsNumber(r.next);
  if (Object* o = asObject(r.it)) {
    if (i >= o->aux) return end();
    r.next = object::NumberValue(i + 1);
    // The built-in next reads the element even for an elision (an accessor runs).
    const Value v = arrayElementAt(rs, o, static_cast<std::uint32_t>(i));
    if (IsAbrupt(v)) return fail();
    return v;
  }
  if (object::IsString(r.it)) {
    String* s = object::AsString(r.it);
    if (i >= s->Len()) return end();
    std::int32_t adv = 1;
    const Value v = codePointAt(rs, s, static_cast<std::int32_t>(i), adv);
    r.next = object::NumberValue(i + adv);
    return v;
  }
  return end();
}

Value iterRest(RealmState& rs, IterRecord& r) {
  std::uint32_t cap = 0;
  if (Object* o = asObject(r.it); o != nullptr && o->IsArray() && isCursor(r.next)) {
    const double left = o->aux - object::AsNumber(r.next);
    cap = left > 0 ? static_cast<std::uint32_t>(std::min(left, 1e6)) : 0;
  }
  const Value out = object::ObjectValue(rs.obj->NewArray(cap));
  for (std::uint64_t n = 0;; n++) {
    if ((n & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
      r.it = object::Undefined();
      return rs.interrupted();
    }
    bool done = false;
    const Value v = iterStep(rs, r, done);
    if (IsAbrupt(v)) return kAbrupt;
    if (done) return out;
    if (IsAbrupt(pushFresh(rs, out, v))) return kAbrupt;
  }
}

Value iterClose(RealmState& rs, IterRecord& r) {
  const Value target = closeTarget(rs, r);
  r.it = object::Undefined();
  if (IsAbrupt(target)) return kAbrupt;
  if (!object::IsObject(target)) return object::Undefined();
  auto m = object::GetMethod(*rs.obj, target, iterKeys().ret);
  if (!m) return rs.fromError(m.error());
  if (object::IsUndefined(*m)) return object::Undefined();
  const Value res = rs.callValue(*m, target, {});
  if (IsAbrupt(res)) return kAbrupt;
  if (!object::IsObject(res)) return notObjectResult(rs, res);
  return object::Undefined();
}

Value iterCloseThrow(RealmState& rs, IterRecord& r) {
  // The pending exception stays where it is while `return` runs.
  const Value pending = rs.thrown;
  const Completion kind = rs.abrupt;
  auto restore = [&]() {
    if (rs.abrupt == Completion::Interrupt) return kAbrupt;
    rs.thrown = pending;
    rs.abrupt = kind;
    return object::Undefined();
  };
  const Value target = closeTarget(rs, r);
  r.it = object::Undefined();
  if (IsAbrupt(target)) return restore();
  if (!object::IsObject(target)) return object::Undefined();
  auto m = object::GetMethod(*rs.obj, target, iterKeys().ret);
  if (!m) {
    rs.fromError(m.error());
    return restore();
  }
  if (!object::IsUndefined(*m)) {
    const Value res = rs.callValue(*m, target, {});
    if (IsAbrupt(res)) return restore();
  }
  return object::Undefined();
}

std::int64_t wrongKind(RealmState& rs, std::uint32_t word, std::string_view what) {
  rs.throwError(ErrorKind::KindTypeError,
                "internal: " + bytecode::String(bytecode::OpOf(word)) + " expects " +
                    std::string(what));
  return -1;
}

std::int64_t iterOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                    std::uint32_t& envDepth, Value self, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  const std::uint32_t a = in.a, b = in.b;
  const Op op = in.op;
  const std::int64_t next = in.next;
  auto R = [&](std::uint32_t i) -> Value& { return in.R(i); };
  auto load = [&]() { return IterRecord{R(a), R(a + 1)}; };
  auto store = [&](const IterRecord& r) {
    R(a) = r.it;
    R(a + 1) = r.next;
  };
  switch (op) {
    case Op::IterInit: {
      IterRecord r;
      const Value v = R(b);
      if (IsAbrupt(iterInit(rs, v, r))) return -1;
      store(r);
      return next;
    }
    case Op::IterNext: {
      IterRecord r = load();
      bool done = false;
      const Value v = iterStep(rs, r, done);
      store(r);
      if (IsAbrupt(v)) return -1;
      if (done) return in.jump;
      R(a + 2) = v;
      return next;
    }
    case Op::IterValue: {
      // B == A marks an elision: the step's value is never read.
      IterRecord r = load();
      bool done = false;
      const Value v = iterStep(rs, r, done, b != a);
      store(r);
      if (IsAbrupt(v)) return -1;
      if (b != a) R(b) = v;
      return next;
    }
    case Op::IterRest: {
      IterRecord r = load();
      const Value v = iterRest(rs, r);
      store(r);
      if (IsAbrupt(v)) return -1;
      R(b) = v;
      return next;
    }
    case Op::IterClose: {
      const std::int64_t target = in.jump;
      // A fast record on the shared template has nothing to close and stays as it is.
      if (object::IsUndefined(R(a)) || (rs.sharedIntrinsics && isCursor(R(a + 1)))) return target;
      IterRecord r = load();
      R(a) = object::Undefined();
      if (IsAbrupt(iterClose(rs, r))) return -1;
      return target;
    }
    case Op::IterThrow: {
      // The handler put the exception into R[B]: close, then rethrow it.
      if (!object::IsUndefined(R(a))) {
        IterRecord r = load();
        R(a) = object::Undefined();
        rs.throwValue(R(b));
        if (IsAbrupt(iterCloseThrow(rs, r))) return -1;
      }
      rs.throwValue(R(b));
      return -1;
    }
    default:
      break;
  }
  return spreadOp(rs, fn, base, env, envDepth, self, pc);
}

// ---- built-ins ----

namespace {

base::Result<Value> nativeResult(RealmState& rs, Value v) {
  if (IsAbrupt(v)) return std::unexpected(rs.takeError());
  return v;
}

base::Result<Value> iteratorProtoIterator(Realm&, Value self, std::span<const Value>) {
  return self;
}

base::Result<Value> arrayValues(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto o = object::ToObject(*rs.obj, self);
  if (!o) return std::unexpected(o.error());
  return nativeResult(rs, newIteratorObject(rs, object::ObjectValue(*o), 0, 0));
}

base::Result<Value> iteratorNext(Realm& realm, Value self, std::uint8_t cls, const char* name) {
  RealmState& rs = stateOf(realm);
  IterCell* d = iterData(self);
  if (d == nullptr || asObject(self)->cls != cls) {
    return std::unexpected(TypeError(
        realm, std::string(name) + ".prototype.next called on incompatible receiver " +
                   DisplayString(self)));
  }
  bool done = false;
  const Value v = iterCellNext(rs, d, done);
  if (IsAbrupt(v)) return std::unexpected(rs.takeError());
  return nativeResult(rs, iterResult(rs, v, done));
}

base::Result<Value> arrayIterNext(Realm& realm, Value self, std::span<const Value>) {
  return iteratorNext(realm, self, kClassArrayIterator, "Array Iterator");
}

base::Result<Value> stringIterNext(Realm& realm, Value self, std::span<const Value>) {
  return iteratorNext(realm, self, kClassStringIterator, "String Iterator");
}

base::Result<Value> stringIterator(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  if (object::IsNullish(self)) {
    return std::unexpected(TypeError(
        realm, "String.prototype[Symbol.iterator] called on null or undefined"));
  }
  auto s = object::ToString(*rs.obj, self);
  if (!s) return std::unexpected(s.error());
  return nativeResult(rs, newIteratorObject(rs, object::StringValue(*s), 0, 0));
}

}  // namespace

void installGenerators(RealmState& rs);

void installIteration(RealmState& rs) {
  auto& in = rs.intrinsics;
  constexpr auto kIter = object::WellKnown::Iterator;
  auto fn = [&](NativeFunc f, std::string_view name, int length) {
    return object::ObjectValue(newNativeFunctionObject(rs, builtinAtom(name), length, f));
  };
  Object* iterProto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 1);
  in.IteratorPrototype = object::ObjectValue(iterProto);
  installSymbolMethod(rs, iterProto, kIter, "[Symbol.iterator]", iteratorProtoIterator, 0,
                      kAttrMethod);

  Object* arrayIterProto = newIntrinsic(rs, object::ClassObject, iterProto, 2);
  in.ArrayIteratorPrototype = object::ObjectValue(arrayIterProto);
  in.ArrayIterNext = fn(arrayIterNext, "next", 0);
  installOrReplace(rs, arrayIterProto, builtinKey("next"), in.ArrayIterNext, kAttrMethod);
  installToStringTag(rs, arrayIterProto, "Array Iterator");

  Object* stringIterProto = newIntrinsic(rs, object::ClassObject, iterProto, 2);
  in.StringIteratorPrototype = object::ObjectValue(stringIterProto);
  in.StringIterNext = fn(stringIterNext, "next", 0);
  installOrReplace(rs, stringIterProto, builtinKey("next"), in.StringIterNext, kAttrMethod);
  installToStringTag(rs, stringIterProto, "String Iterator");
  if (Object* sp = asObject(in.StringPrototype)) {
    in.StringIterator = object::ObjectValue(
        installSymbolMethod(rs, sp, kIter, "[Symbol.iterator]", stringIterator, 0, kAttrMethod));
  }

  // Until the array built-ins land, Array.prototype gets the least an array's iteration needs:
  // `values`, which is also its Symbol.iterator.
  if (Object* ap = asObject(in.ArrayPrototype)) {
    in.ArrayValues = fn(arrayValues, "values", 0);
    installOrReplace(rs, ap, builtinKey("values"), in.ArrayValues, kAttrMethod);
    installOrReplace(rs, ap, symbolKey(kIter), in.ArrayValues, kAttrMethod);
  }
  installGenerators(rs);
}

void traceIteration(RealmState& rs, gc::Visitor& v) {
  v.Visit(rs.suspendOut);
  for (const RealmState::ProtoGuard& g : rs.iterGuards) v.VisitCell(g.shape);
  if (rs.forInCache) {
    for (std::size_t i = 0; i < 256; i++) {
      v.VisitCell(rs.forInCache[i].shape);
      v.VisitCell(rs.forInCache[i].keys);
    }
  }
}

}  // namespace zolt::engine
