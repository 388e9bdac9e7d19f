// Promises: the promise record, settling and resolving with thenable detection, reactions and the
// two promise jobs, capabilities and resolving functions, and the script-visible Promise
// constructor with its prototype and static methods.
#include <string>
#include <vector>

#include "zolt/engine/builtin_object.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/interp_stack.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/engine/promise.h"
#include "zolt/object/convert.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/species.h"

namespace zolt::engine {

using object::Object;

namespace {

void traceReaction(void* cell, gc::Visitor& v) {
  auto* r = static_cast<PromiseReaction*>(cell);
  v.VisitCell(r->next);
  v.Visit(r->capPromise);
  v.Visit(r->capResolve);
  v.Visit(r->capReject);
  v.Visit(r->onFulfilled);
  v.Visit(r->onRejected);
  v.VisitCell(r->reactor);
}

void tracePromiseData(void* cell, gc::Visitor& v) {
  auto* d = static_cast<PromiseData*>(cell);
  v.Visit(d->result);
  v.VisitCell(d->last);
}

// The data cells of native functions that carry state: the shared record of a pair of resolving
// functions, a capability executor's record, the state of a finally call and a boxed value.
struct ResolvingCell : gc::Cell {
  static const gc::CellKind kKind;
  Value promise = object::Undefined();  // undefined once either function acted
};
struct ExecutorCell : gc::Cell {
  static const gc::CellKind kKind;
  Value resolve = object::Undefined();
  Value reject = object::Undefined();
};
struct FinallyCell : gc::Cell {
  static const gc::CellKind kKind;
  Value onFinally = object::Undefined();
  Value ctor = object::Undefined();
};
struct BoxCell : gc::Cell {
  static const gc::CellKind kKind;
  Value value = object::Undefined();
};

// One all, allSettled or any call.
enum Combinator : std::uint8_t { kAll = 0, kAllSettled = 1, kAny = 2, kRace = 3 };
struct CombineState : gc::Cell {
  static const gc::CellKind kKind;
  std::vector<Value> values;
  std::int64_t remaining = 1;
  Value capPromise = object::Undefined();
  Value capResolve = object::Undefined();
  Value capReject = object::Undefined();
  std::uint8_t kind = kAll;
};
struct CombineElement : gc::Cell {
  static const gc::CellKind kKind;
  CombineState* state = nullptr;
  std::uint32_t index = 0;
  bool called = false;
};

void traceResolving(void* c, gc::Visitor& v) { v.Visit(static_cast<ResolvingCell*>(c)->promise); }
void traceExecutor(void* c, gc::Visitor& v) {
  v.Visit(static_cast<ExecutorCell*>(c)->resolve);
  v.Visit(static_cast<ExecutorCell*>(c)->reject);
}
void traceFinally(void* c, gc::Visitor& v) {
  v.Visit(static_cast<FinallyCell*>(c)->onFinally);
  v.Visit(static_cast<FinallyCell*>(c)->ctor);
}
void traceBox(void* c, gc::Visitor& v) { v.Visit(static_cast<BoxCell*>(c)->value); }
void traceCombine(void* c, gc::Visitor& v) {
  auto* s = static_cast<CombineState*>(c);
  for (const Value& x : s->values) v.Visit(x);
  v.Visit(s->capPromise);
  v.Visit(s->capResolve);
  v.Visit(s->capReject);
}
void finalizeCombine(void* c) { static_cast<CombineState*>(c)->~CombineState(); }
void traceElement(void* c, gc::Visitor& v) { v.VisitCell(static_cast<CombineElement*>(c)->state); }

}  // namespace

const gc::CellKind PromiseReaction::kKind{"engine.PromiseReaction", &traceReaction, nullptr,
                                          sizeof(PromiseReaction), gc::Category::kObject};
const gc::CellKind PromiseData::kKind{"engine.PromiseData", &tracePromiseData, nullptr,
                                      sizeof(PromiseData), gc::Category::kObject};
const gc::CellKind ResolvingCell::kKind{"engine.ResolvingFns", &traceResolving, nullptr,
                                        sizeof(ResolvingCell), gc::Category::kObject};
const gc::CellKind ExecutorCell::kKind{"engine.CapabilityExecutor", &traceExecutor, nullptr,
                                       sizeof(ExecutorCell), gc::Category::kObject};
const gc::CellKind FinallyCell::kKind{"engine.FinallyData", &traceFinally, nullptr,
                                      sizeof(FinallyCell), gc::Category::kObject};
const gc::CellKind BoxCell::kKind{"engine.Box", &traceBox, nullptr, sizeof(BoxCell),
                                  gc::Category::kObject};
const gc::CellKind CombineState::kKind{"engine.CombineState", &traceCombine, &finalizeCombine,
                                       sizeof(CombineState), gc::Category::kObject};
const gc::CellKind CombineElement::kKind{"engine.CombineElement", &traceElement, nullptr,
                                         sizeof(CombineElement), gc::Category::kObject};

namespace {

struct PromiseKeys {
  PropertyKey then, constructor, resolve, prototype, promise, reject, status, value, reason,
      errors, species;
};
const PromiseKeys& keys() {
  static const PromiseKeys k{builtinKey("then"),    builtinKey("constructor"),
                             builtinKey("resolve"), builtinKey("prototype"),
                             builtinKey("promise"), builtinKey("reject"),
                             builtinKey("status"),  builtinKey("value"),
                             builtinKey("reason"),  builtinKey("errors"),
                             symbolKey(object::WellKnown::Species)};
  return k;
}

// A new cell of type T, or null with the completion raised.
template <typename T>
T* newCell(RealmState& rs) {
  auto c = rs.heap.New<T>();
  if (!c) {
    rs.throwHost(c.error());
    return nullptr;
  }
  return *c;
}

// Internal cells kept in a native function's data: a value no script sees.
Value cellValue(gc::Cell* c) { return Value::Cell(c, Value::kTagAsyncFrame); }
template <typename T>
T* nativeData(RealmState& rs) {
  FunctionCell* f = runningNative(rs);
  if (f == nullptr || f->data.thisValue.ptr == nullptr) panic("engine: a native data function without its data");
  return static_cast<T*>(f->data.thisValue.ptr);
}

// A native function with the empty name carrying a data cell.
Object* newDataFunction(RealmState& rs, NativeFunc fn, int length, gc::Cell* data) {
  Object* f = newNativeFunctionObject(rs, builtinAtom(""), length, fn);
  asFunction(object::ObjectValue(f))->data.thisValue = cellValue(data);
  return f;
}

base::Result<Value> fail(RealmState& rs) { return std::unexpected(rs.takeError()); }

Value throwType(RealmState& rs, const std::string& msg) {
  return rs.throwError(ErrorKind::KindTypeError, msg);
}

void track(RealmState& rs, Object* p, PromiseRejectionOperation op) {
  if (rs.jobs && rs.jobs->tracker) rs.jobs->tracker(p, op);
}

// ---- guards ----

// Whether o's own property k is the data value want. Records where it was found.
bool protoHolds(RealmState& rs, JobState::Guard& g, Object* o, PropertyKey k, Value want) {
  if (rs.sharedIntrinsics) return true;
  const bool plain = !o->IsDictionaryMode() && (o->flags & object::FlagLazy) == 0;
  if (plain && o->shape == g.shape && g.slot < o->nslots &&
      object::SameEncoding(o->slots[g.slot], want)) {
    return true;
  }
  const Object::NamedCell c = o->lookupNamed(*rs.obj, k);
  if (!c.found || (o->flags & object::FlagLazy) != 0 || !object::SameEncoding(*c.value, want)) {
    return false;
  }
  if (plain) {
    g.shape = o->shape;
    g.slot = static_cast<std::uint32_t>(c.value - o->slots);
  }
  return true;
}

// Whether o has no own "then" (checked again only after its shape changed).
bool absentHolds(RealmState& rs, object::Shape*& seen, Object* o) {
  if (rs.sharedIntrinsics) return true;
  const bool plain = !o->IsDictionaryMode() && (o->flags & object::FlagLazy) == 0;
  if (plain && o->shape == seen) return true;
  if (o->HasOwnProperty(*rs.obj, keys().then)) return false;
  if (plain) seen = o->shape;
  return true;
}

Object* promiseProto(RealmState& rs) { return asObject(rs.intrinsics.PromisePrototype); }
Object* promiseCtor(RealmState& rs) { return asObject(rs.intrinsics.PromiseCtor); }

// The structural part of plainPromise and nativeThen.
bool structurallyPlain(RealmState& rs, Object* p) {
  return p->cls == kClassPromise && p->pkind == kPayloadPromise && p->Proto() == promiseProto(rs) &&
         p->shape->count == 0 && (p->flags & (object::FlagDictionary | object::FlagLazy)) == 0;
}

bool nativeThen(RealmState& rs, Object* p) {
  return structurallyPlain(rs, p) &&
         protoHolds(rs, jobState(rs).thenGuard, promiseProto(rs), keys().then, rs.intrinsics.PromiseThen);
}

// Whether Promise[Symbol.species] is still the intrinsic getter.
bool speciesHolds(RealmState& rs) {
  if (rs.sharedIntrinsics) return true;
  Object* c = promiseCtor(rs);
  JobState::Guard& g = jobState(rs).speciesGuard;
  const bool plain = !c->IsDictionaryMode() && (c->flags & object::FlagLazy) == 0;
  if (plain && c->shape == g.shape && g.slot < c->nslots) {
    const Value v = c->slots[g.slot];
    if (object::IsAccessorPair(v) &&
        object::AsAccessor(v)->Get == asObject(rs.intrinsics.PromiseSpeciesGetter)) {
      return true;
    }
  }
  const Object::NamedCell cell = c->lookupNamed(*rs.obj, keys().species);
  if (!cell.found || !object::IsAccessorPair(*cell.value) ||
      object::AsAccessor(*cell.value)->Get != asObject(rs.intrinsics.PromiseSpeciesGetter)) {
    return false;
  }
  if (plain) {
    g.shape = c->shape;
    g.slot = static_cast<std::uint32_t>(cell.value - c->slots);
  }
  return true;
}

// SpeciesConstructor(p, %Promise%): null with the completion raised on failure.
Object* promiseSpecies(RealmState& rs, Object* p) {
  ensurePromise(rs);
  if (plainPromise(rs, p) && speciesHolds(rs)) return promiseCtor(rs);
  auto c = object::speciesConstructor(*rs.obj, p, promiseCtor(rs));
  if (!c) {
    rs.fromError(c.error());
    return nullptr;
  }
  return *c;
}

// ---- calls ----

Value call1(RealmState& rs, Value fn, Value self, Value a) {
  const Value args[1] = {a};
  return rs.callValue(fn, self, args);
}

// Invoke(v, "then", args).
Value invokeThen(RealmState& rs, Value v, std::span<const Value> args) {
  auto then = object::GetV(*rs.obj, v, keys().then);
  if (!then) return rs.fromError(then.error());
  if (!object::IsCallableValue(*then)) return throwType(rs, DisplayString(*then) + " is not a function");
  return rs.callValue(*then, v, args);
}

// ---- resolving functions ----

base::Result<Value> resolveFunction(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto* c = nativeData<ResolvingCell>(rs);
  if (object::IsUndefined(c->promise)) return object::Undefined();
  Object* p = asObject(c->promise);
  c->promise = object::Undefined();
  if (IsAbrupt(resolvePromise(rs, p, object::Arg(args, 0)))) return fail(rs);
  return object::Undefined();
}

void rejectOnce(RealmState& rs, ResolvingCell* c, Value reason) {
  if (object::IsUndefined(c->promise)) return;
  Object* p = asObject(c->promise);
  c->promise = object::Undefined();
  settlePromise(rs, p, reason, true);
}

base::Result<Value> rejectFunction(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  rejectOnce(rs, nativeData<ResolvingCell>(rs), object::Arg(args, 0));
  return object::Undefined();
}

struct Resolving {
  ResolvingCell* cell = nullptr;
  Value resolve, reject;
};

// The resolve and reject functions of p; false with the completion raised.
bool createResolvingFunctions(RealmState& rs, Object* p, Resolving& out) {
  out.cell = newCell<ResolvingCell>(rs);
  if (out.cell == nullptr) return false;
  out.cell->promise = object::ObjectValue(p);
  out.resolve = object::ObjectValue(newDataFunction(rs, &resolveFunction, 1, out.cell));
  out.reject = object::ObjectValue(newDataFunction(rs, &rejectFunction, 1, out.cell));
  return true;
}

// ---- capabilities ----

struct Capability {
  Value promise = object::Undefined();
  Value resolve = object::Undefined();  // undefined: a built-in promise settled directly
  Value reject = object::Undefined();
};

base::Result<Value> capabilityExecutor(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto* c = nativeData<ExecutorCell>(rs);
  if (!object::IsUndefined(c->resolve) || !object::IsUndefined(c->reject)) {
    return std::unexpected(TypeError(
        realm, "Promise executor has already been invoked with non-undefined arguments"));
  }
  c->resolve = object::Arg(args, 0);
  c->reject = object::Arg(args, 1);
  return object::Undefined();
}

// NewPromiseCapability(C); withFns: resolving functions also for %Promise%. False with the
// completion raised.
bool newPromiseCapability(RealmState& rs, Value c, bool withFns, Capability& cap) {
  ensurePromise(rs);
  if (asObject(c) != nullptr && asObject(c) == promiseCtor(rs)) {
    Object* p = newPromise(rs);
    if (p == nullptr) return false;
    cap.promise = object::ObjectValue(p);
    if (!withFns) return true;
    Resolving r;
    if (!createResolvingFunctions(rs, p, r)) return false;
    cap.resolve = r.resolve;
    cap.reject = r.reject;
    return true;
  }
  if (!isConstructor(c)) {
    throwType(rs, DisplayString(c) + " is not a constructor");
    return false;
  }
  ExecutorCell* ec = newCell<ExecutorCell>(rs);
  if (ec == nullptr) return false;
  const Value exec[1] = {object::ObjectValue(newDataFunction(rs, &capabilityExecutor, 2, ec))};
  auto made = rs.hooks->Construct(*rs.obj, c, exec, c);
  if (!made) {
    rs.fromError(made.error());
    return false;
  }
  if (!object::IsCallableValue(ec->resolve) || !object::IsCallableValue(ec->reject)) {
    throwType(rs, "Promise resolve or reject function is not callable");
    return false;
  }
  if (!object::IsObject(*made)) {
    throwType(rs, "Promise constructor returned a non-object");
    return false;
  }
  cap.promise = *made;
  cap.resolve = ec->resolve;
  cap.reject = ec->reject;
  return true;
}

Value capResolve(RealmState& rs, const Capability& cap, Value v) {
  if (object::IsUndefined(cap.resolve)) return resolvePromise(rs, asObject(cap.promise), v);
  const Value r = call1(rs, cap.resolve, object::Undefined(), v);
  return IsAbrupt(r) ? kAbrupt : object::Undefined();
}

Value capReject(RealmState& rs, const Capability& cap, Value reason) {
  if (object::IsUndefined(cap.reject)) {
    settlePromise(rs, asObject(cap.promise), reason, true);
    return object::Undefined();
  }
  const Value r = call1(rs, cap.reject, object::Undefined(), reason);
  return IsAbrupt(r) ? kAbrupt : object::Undefined();
}

// IfAbruptRejectPromise: the capability's promise rejected with the thrown value, or kAbrupt for
// an interrupt (or a failing reject function).
Value rejectAbrupt(RealmState& rs, const Capability& cap) {
  Value thrown;
  if (!catchThrown(rs, thrown)) return kAbrupt;
  if (IsAbrupt(capReject(rs, cap, thrown))) return kAbrupt;
  return cap.promise;
}

// PromiseResolve(C, x).
Value promiseResolveWith(RealmState& rs, Value c, Value x) {
  ensurePromise(rs);
  if (asObject(c) == promiseCtor(rs)) return promiseResolve(rs, x);
  if (promiseData(x) != nullptr) {
    const Value ctor = rs.getNamed(x, keys().constructor);
    if (IsAbrupt(ctor)) return kAbrupt;
    if (object::SameEncoding(ctor, c)) return x;
  }
  Capability cap;
  if (!newPromiseCapability(rs, c, true, cap)) return kAbrupt;
  if (IsAbrupt(capResolve(rs, cap, x))) return kAbrupt;
  return cap.promise;
}

// ---- the constructor ----

base::Result<Value> promiseConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  const Value executor = object::Arg(args, 0);
  if (!object::IsCallableValue(executor)) {
    return std::unexpected(
        TypeError(realm, "Promise resolver " + DisplayString(executor) + " is not a function"));
  }
  ensurePromise(rs);
  Object* proto = promiseProto(rs);
  if (object::IsObject(newTarget) && asObject(newTarget) != promiseCtor(rs)) {
    const Value pv = rs.getNamed(newTarget, keys().prototype);
    if (IsAbrupt(pv)) return fail(rs);
    if (object::IsObject(pv)) proto = asObject(pv);
  }
  Object* p = allocPromise(rs, proto);
  if (p == nullptr) return fail(rs);
  Resolving r;
  if (!createResolvingFunctions(rs, p, r)) return fail(rs);
  const Value fns[2] = {r.resolve, r.reject};
  if (IsAbrupt(rs.callValue(executor, object::Undefined(), fns))) {
    Value thrown;
    if (!catchThrown(rs, thrown)) return fail(rs);
    rejectOnce(rs, r.cell, thrown);
  }
  return object::ObjectValue(p);
}

// ---- Promise.prototype ----

base::Result<Value> promiseThen(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (promiseData(self) == nullptr) {
    return std::unexpected(TypeError(
        realm, "Method Promise.prototype.then called on incompatible receiver " + DisplayString(self)));
  }
  Object* p = asObject(self);
  Object* c = promiseSpecies(rs, p);
  if (c == nullptr) return fail(rs);
  Value onF = object::Arg(args, 0), onR = object::Arg(args, 1);
  if (!object::IsCallableValue(onF)) onF = object::Undefined();
  if (!object::IsCallableValue(onR)) onR = object::Undefined();
  Capability cap;
  if (c == promiseCtor(rs)) {
    Object* derived = allocPromise(rs, promiseProto(rs));
    if (derived == nullptr) return fail(rs);
    static_cast<PromiseData*>(object::PayloadOf(derived))->derived = true;
    cap.promise = object::ObjectValue(derived);
  } else if (!newPromiseCapability(rs, object::ObjectValue(c), true, cap)) {
    return fail(rs);
  }
  PromiseReaction* r = newCell<PromiseReaction>(rs);
  if (r == nullptr) return fail(rs);
  r->capPromise = cap.promise;
  r->capResolve = cap.resolve;
  r->capReject = cap.reject;
  r->onFulfilled = onF;
  r->onRejected = onR;
  performPromiseThen(rs, p, r);
  return cap.promise;
}

base::Result<Value> promiseCatch(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value a[2] = {object::Undefined(), object::Arg(args, 0)};
  const Value r = invokeThen(rs, self, a);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

// The fulfilment and rejection closures of finally share this body.
Value runFinally(RealmState& rs, Value v, NativeFunc after) {
  auto* d = nativeData<FinallyCell>(rs);
  const Value res = rs.callValue(d->onFinally, object::Undefined(), {});
  if (IsAbrupt(res)) return kAbrupt;
  const Value p = promiseResolveWith(rs, d->ctor, res);
  if (IsAbrupt(p)) return kAbrupt;
  BoxCell* box = newCell<BoxCell>(rs);
  if (box == nullptr) return kAbrupt;
  box->value = v;
  const Value a[1] = {object::ObjectValue(newDataFunction(rs, after, 0, box))};
  return invokeThen(rs, p, a);
}

base::Result<Value> valueThunk(Realm& realm, Value, std::span<const Value>) {
  return nativeData<BoxCell>(realm.state())->value;
}

base::Result<Value> thrower(Realm& realm, Value, std::span<const Value>) {
  RealmState& rs = realm.state();
  rs.throwValue(nativeData<BoxCell>(rs)->value);
  return fail(rs);
}

base::Result<Value> thenFinally(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value r = runFinally(rs, object::Arg(args, 0), &valueThunk);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

base::Result<Value> catchFinally(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value r = runFinally(rs, object::Arg(args, 0), &thrower);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

base::Result<Value> promiseFinally(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) {
    return std::unexpected(TypeError(
        realm, "Method Promise.prototype.finally called on incompatible receiver " + DisplayString(self)));
  }
  Object* c = promiseSpecies(rs, asObject(self));
  if (c == nullptr) return fail(rs);
  const Value onFinally = object::Arg(args, 0);
  Value a[2] = {onFinally, onFinally};
  if (object::IsCallableValue(onFinally)) {
    FinallyCell* d = newCell<FinallyCell>(rs);
    if (d == nullptr) return fail(rs);
    d->onFinally = onFinally;
    d->ctor = object::ObjectValue(c);
    a[0] = object::ObjectValue(newDataFunction(rs, &thenFinally, 1, d));
    a[1] = object::ObjectValue(newDataFunction(rs, &catchFinally, 1, d));
  }
  const Value r = invokeThen(rs, self, a);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

// ---- statics ----

base::Result<Value> promiseResolveStatic(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) {
    return std::unexpected(TypeError(realm, "Promise.resolve called on non-object"));
  }
  const Value r = promiseResolveWith(rs, self, object::Arg(args, 0));
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

base::Result<Value> promiseRejectStatic(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  Capability cap;
  if (!newPromiseCapability(rs, self, false, cap)) return fail(rs);
  if (IsAbrupt(capReject(rs, cap, object::Arg(args, 0)))) return fail(rs);
  return cap.promise;
}

base::Result<Value> promiseTry(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) return std::unexpected(TypeError(realm, "Promise.try called on non-object"));
  const Value cb = object::Arg(args, 0);
  const Value res = rs.callValue(cb, object::Undefined(), args.empty() ? args : args.subspan(1));
  if (IsAbrupt(res)) {
    if (rs.abrupt == Completion::Interrupt) return fail(rs);
    Value thrown;
    if (!catchThrown(rs, thrown)) return fail(rs);
    gc::Rooted<Value> keep(rs.heap, thrown);
    Capability cap;
    if (!newPromiseCapability(rs, self, true, cap)) return fail(rs);
    if (IsAbrupt(capReject(rs, cap, keep.Get()))) return fail(rs);
    return cap.promise;
  }
  const Value r = promiseResolveWith(rs, self, res);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

base::Result<Value> promiseWithResolvers(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  Capability cap;
  if (!newPromiseCapability(rs, self, true, cap)) return fail(rs);
  Object* o = rs.obj->NewObjectCap(3);
  o->addNamed(*rs.obj, keys().promise, cap.promise, object::AttrDefault);
  o->addNamed(*rs.obj, keys().resolve, cap.resolve, object::AttrDefault);
  o->addNamed(*rs.obj, keys().reject, cap.reject, object::AttrDefault);
  return object::ObjectValue(o);
}

// ---- combinators ----

Value aggregateError(RealmState& rs, const std::vector<Value>& values) {
  const Value e = newErrorObjectSkip(rs, asObject(rs.intrinsics.AggregateErrorPrototype),
                                     object::Undefined(), nullptr);
  if (IsAbrupt(e)) return kAbrupt;
  const Value list = newArrayOf(*rs.realm, values);
  asObject(e)->addNamed(*rs.obj, keys().errors, list, object::AttrWritable | object::AttrConfigurable);
  return e;
}

Value settledRecord(RealmState& rs, bool fulfilled, Value x) {
  Object* o = rs.obj->NewObjectCap(2);
  o->addNamed(*rs.obj, keys().status,
              object::StringValue(builtinAtom(fulfilled ? "fulfilled" : "rejected")), object::AttrDefault);
  o->addNamed(*rs.obj, fulfilled ? keys().value : keys().reason, x, object::AttrDefault);
  return object::ObjectValue(o);
}

Capability capOf(const CombineState* s) { return Capability{s->capPromise, s->capResolve, s->capReject}; }

// Settles through the capability: the function's result, or undefined for a built-in promise.
Value capSettle(RealmState& rs, const Capability& cap, bool rejected, Value v) {
  const Value fn = rejected ? cap.reject : cap.resolve;
  if (object::IsUndefined(fn)) {
    const Value r = rejected ? capReject(rs, cap, v) : capResolve(rs, cap, v);
    return IsAbrupt(r) ? kAbrupt : object::Undefined();
  }
  return call1(rs, fn, object::Undefined(), v);
}

Value combineElement(RealmState& rs, Value x, bool fulfilled) {
  auto* el = nativeData<CombineElement>(rs);
  if (el->called) return object::Undefined();
  el->called = true;
  CombineState* s = el->state;
  if (s->kind == kAllSettled) x = settledRecord(rs, fulfilled, x);
  s->values[el->index] = x;
  if (--s->remaining != 0) return object::Undefined();
  if (s->kind == kAny) {
    const Value e = aggregateError(rs, s->values);
    if (IsAbrupt(e)) return kAbrupt;
    return capSettle(rs, capOf(s), true, e);
  }
  return capSettle(rs, capOf(s), false, newArrayOf(*rs.realm, s->values));
}

base::Result<Value> elementFulfilled(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value r = combineElement(rs, object::Arg(args, 0), true);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

base::Result<Value> elementRejected(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value r = combineElement(rs, object::Arg(args, 0), false);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

Value performCombine(RealmState& rs, IterRecord& it, Value c, const Capability& cap,
                     Value resolveFn, std::uint8_t kind) {
  CombineState* s = nullptr;
  if (kind != kRace) {
    s = newCell<CombineState>(rs);
    if (s == nullptr) return kAbrupt;
    s->capPromise = cap.promise;
    s->capResolve = cap.resolve;
    s->capReject = cap.reject;
    s->kind = kind;
  }
  for (std::uint32_t n = 0;; n++) {
    if ((n & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) return rs.interrupted();
    bool done = false;
    const Value next = iterStep(rs, it, done);
    if (IsAbrupt(next)) return kAbrupt;
    if (done) {
      if (kind == kRace || --s->remaining != 0) return object::Undefined();
      if (kind == kAny) {
        const Value e = aggregateError(rs, s->values);
        if (IsAbrupt(e)) return kAbrupt;
        return rs.throwValue(e);
      }
      return capResolve(rs, cap, newArrayOf(*rs.realm, s->values));
    }
    if (kind != kRace) s->values.push_back(object::Undefined());
    const Value np = call1(rs, resolveFn, c, next);
    if (IsAbrupt(np)) return kAbrupt;
    Value handlers[2] = {cap.resolve, cap.reject};
    if (kind != kRace) {
      CombineElement* el = newCell<CombineElement>(rs);
      if (el == nullptr) return kAbrupt;
      el->state = s;
      el->index = n;
      const Value f = object::ObjectValue(newDataFunction(rs, &elementFulfilled, 1, el));
      const Value r = object::ObjectValue(newDataFunction(rs, &elementRejected, 1, el));
      if (kind == kAll) handlers[0] = f;
      if (kind == kAllSettled) handlers[0] = f, handlers[1] = r;
      if (kind == kAny) handlers[1] = r;
      s->remaining++;
    }
    if (IsAbrupt(invokeThen(rs, np, handlers))) return kAbrupt;
  }
}

Value promiseCombine(RealmState& rs, Value c, Value iterable, std::uint8_t kind) {
  Capability cap;
  if (!newPromiseCapability(rs, c, kind != kAllSettled, cap)) return kAbrupt;
  const Value resolveFn = rs.getNamed(c, keys().resolve);
  if (IsAbrupt(resolveFn)) return rejectAbrupt(rs, cap);
  if (!object::IsCallableValue(resolveFn)) {
    throwType(rs, "Promise resolve " + DisplayString(resolveFn) + " is not a function");
    return rejectAbrupt(rs, cap);
  }
  IterRecord it;
  if (IsAbrupt(iterInit(rs, iterable, it))) return rejectAbrupt(rs, cap);
  if (!IsAbrupt(performCombine(rs, it, c, cap, resolveFn, kind))) return cap.promise;
  if (rs.abrupt == Completion::Interrupt) return kAbrupt;
  if (!object::IsUndefined(it.it) && !isCursor(it.next) && IsAbrupt(iterCloseThrow(rs, it))) {
    return kAbrupt;
  }
  return rejectAbrupt(rs, cap);
}

template <std::uint8_t Kind>
base::Result<Value> combinator(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value r = promiseCombine(rs, self, object::Arg(args, 0), Kind);
  if (IsAbrupt(r)) return fail(rs);
  return r;
}

}  // namespace

// ---- the promise operations ----

FunctionCell* runningNative(RealmState& rs) { return rs.nativeFn; }

PromiseData* promiseData(Value v) {
  Object* o = asObject(v);
  if (o == nullptr || o->cls != kClassPromise || o->pkind != kPayloadPromise) return nullptr;
  return static_cast<PromiseData*>(object::PayloadOf(o));
}

void ensurePromise(RealmState& rs) {
  if (object::IsUndefined(rs.intrinsics.PromisePrototype)) ensureColdGlobal(rs, kLatePromise);
  if (object::IsUndefined(rs.intrinsics.PromisePrototype)) panic("engine: the Promise intrinsics are missing");
}

object::Object* allocPromise(RealmState& rs, object::Object* proto) {
  PromiseData* d = newCell<PromiseData>(rs);
  if (d == nullptr) return nullptr;
  proto->markPrototype();
  Object* o = rs.obj->newObject(kClassPromise, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(o, kPayloadPromise, d);
  return o;
}

object::Object* newPromise(RealmState& rs) {
  ensurePromise(rs);
  return allocPromise(rs, promiseProto(rs));
}

void settlePromise(RealmState& rs, object::Object* p, Value v, bool rejected) {
  auto* d = static_cast<PromiseData*>(object::PayloadOf(p));
  if (d->state != kPending) return;
  PromiseReaction* last = d->last;
  d->last = nullptr;
  d->result = v;
  d->state = rejected ? kRejected : kFulfilled;
  if (rejected && !d->handled) track(rs, p, PromiseRejectionOperation::Reject);
  if (last == nullptr) return;
  PromiseReaction* r = last->next;
  last->next = nullptr;
  while (r != nullptr) {
    PromiseReaction* next = r->next;
    r->next = nullptr;
    enqueueReactionJob(rs, r, v, rejected);
    r = next;
  }
}

void performPromiseThen(RealmState& rs, object::Object* p, PromiseReaction* r) {
  auto* d = static_cast<PromiseData*>(object::PayloadOf(p));
  switch (d->state) {
    case kPending:
      if (d->last == nullptr) {
        r->next = r;
      } else {
        r->next = d->last->next;
        d->last->next = r;
      }
      d->last = r;
      break;
    case kFulfilled:
      enqueueReactionJob(rs, r, d->result, false);
      break;
    default:
      if (!d->handled) track(rs, p, PromiseRejectionOperation::Handle);
      enqueueReactionJob(rs, r, d->result, true);
      break;
  }
  d->handled = true;
}

bool plainPromise(RealmState& rs, object::Object* p) {
  return structurallyPlain(rs, p) && protoHolds(rs, jobState(rs).ctorGuard, promiseProto(rs),
                                                keys().constructor, rs.intrinsics.PromiseCtor);
}

bool notThenable(RealmState& rs, object::Object* o) {
  if ((o->flags & (object::FlagDictionary | object::FlagLazy)) != 0) return false;
  Object* proto = o->Proto();
  Object* objectProto = rs.obj->ObjectPrototype;
  JobState& js = jobState(rs);
  if (proto != objectProto) {
    Object* arrayProto = asObject(rs.intrinsics.ArrayPrototype);
    if (proto == nullptr || proto != arrayProto || proto->Proto() != objectProto ||
        !absentHolds(rs, js.arrayThen, proto)) {
      return false;
    }
  }
  if (o->shape->count > 0 && o->shape->Lookup(*rs.obj, keys().then).found) return false;
  return absentHolds(rs, js.objectThen, objectProto);
}

bool catchThrown(RealmState& rs, Value& out) {
  if (rs.abrupt == Completion::Host) rs.fromError(rs.hostError);
  if (rs.abrupt != Completion::Throw) return false;
  out = rs.thrown;
  rs.thrown = object::Undefined();
  rs.abrupt = Completion::Normal;
  return true;
}

Value rejectedWithThrown(RealmState& rs, object::Object* p) {
  Value thrown;
  if (!catchThrown(rs, thrown)) return kAbrupt;
  settlePromise(rs, p, thrown, true);
  return object::ObjectValue(p);
}

Value resolvePromise(RealmState& rs, object::Object* p, Value resolution) {
  if (Object* o = asObject(resolution)) {
    if (o == p) {
      const Value e = rs.newErrorObject(ErrorKind::KindTypeError,
                                        "Chaining cycle detected for promise #<Promise>");
      if (IsAbrupt(e)) return kAbrupt;
      settlePromise(rs, p, e, true);
      return object::Undefined();
    }
    if (!object::IsUndefined(rs.intrinsics.PromisePrototype)) {
      if (nativeThen(rs, o)) {
        enqueueJob(rs, Job{nullptr, p, asObject(rs.intrinsics.PromiseThen), resolution, false});
        return object::Undefined();
      }
      if (notThenable(rs, o)) {
        settlePromise(rs, p, resolution, false);
        return object::Undefined();
      }
    }
    const Value then = rs.getNamed(resolution, keys().then);
    if (IsAbrupt(then)) {
      Value thrown;
      if (!catchThrown(rs, thrown)) return kAbrupt;
      settlePromise(rs, p, thrown, true);
      return object::Undefined();
    }
    if (object::IsCallableValue(then)) {
      enqueueJob(rs, Job{nullptr, p, asObject(then), resolution, false});
      return object::Undefined();
    }
  }
  settlePromise(rs, p, resolution, false);
  return object::Undefined();
}

PromiseReaction* newReactorReaction(RealmState& rs, gc::Cell* reactor, PromiseSettled settled) {
  PromiseReaction* r = newCell<PromiseReaction>(rs);
  if (r == nullptr) return nullptr;
  r->reactor = reactor;
  r->settled = settled;
  return r;
}

Value promiseResolve(RealmState& rs, Value v) {
  ensurePromise(rs);
  if (promiseData(v) != nullptr) {
    if (plainPromise(rs, asObject(v))) return v;
    const Value ctor = rs.getNamed(v, keys().constructor);
    if (IsAbrupt(ctor)) return kAbrupt;
    if (object::SameEncoding(ctor, rs.intrinsics.PromiseCtor)) return v;
  }
  Object* p = newPromise(rs);
  if (p == nullptr) return kAbrupt;
  if (IsAbrupt(resolvePromise(rs, p, v))) return kAbrupt;
  return object::ObjectValue(p);
}

Value promiseReactionJob(RealmState& rs, PromiseReaction* r, Value v, bool rejected) {
  if (r->reactor != nullptr) return r->settled(rs, r->reactor, v, rejected);
  const Value h = rejected ? r->onRejected : r->onFulfilled;
  r->onFulfilled = object::Undefined();
  r->onRejected = object::Undefined();
  if (!object::IsUndefined(h)) {
    const Value res = call1(rs, h, object::Undefined(), v);
    if (IsAbrupt(res)) {
      if (!catchThrown(rs, v)) return kAbrupt;
      rejected = true;
    } else {
      v = res;
      rejected = false;
    }
  }
  if (object::IsUndefined(r->capPromise)) return object::Undefined();
  const Capability cap{r->capPromise, r->capResolve, r->capReject};
  return rejected ? capReject(rs, cap, v) : capResolve(rs, cap, v);
}

Value promiseResolveThenableJob(RealmState& rs, object::Object* p, Value thenable, object::Object* then) {
  if (!object::IsUndefined(rs.intrinsics.PromiseThen) && then == asObject(rs.intrinsics.PromiseThen) &&
      plainPromise(rs, asObject(thenable)) && speciesHolds(rs)) {
    // The derived promise and resolving functions of a real then call cannot be observed here.
    PromiseReaction* r = newCell<PromiseReaction>(rs);
    if (r == nullptr) return kAbrupt;
    r->capPromise = object::ObjectValue(p);
    performPromiseThen(rs, asObject(thenable), r);
    return object::Undefined();
  }
  Resolving fns;
  if (!createResolvingFunctions(rs, p, fns)) return kAbrupt;
  const Value args[2] = {fns.resolve, fns.reject};
  if (IsAbrupt(rs.callValue(object::ObjectValue(then), thenable, args))) {
    Value thrown;
    if (!catchThrown(rs, thrown)) return kAbrupt;
    rejectOnce(rs, fns.cell, thrown);
  }
  return object::Undefined();
}

void installPromise(RealmState& rs) {
  auto& in = rs.intrinsics;
  Object* proto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 5);
  Object* ctor = newConstructor(rs, "Promise", 1, nullptr, &promiseConstruct, proto);
  in.PromisePrototype = object::ObjectValue(proto);
  in.PromiseCtor = object::ObjectValue(ctor);
  static constexpr BuiltinDef kProto[] = {
      {"then", &promiseThen, 2},
      {"catch", &promiseCatch, 1},
      {"finally", &promiseFinally, 1},
  };
  installBuiltinsAttrs(rs, proto, kProto, kAttrMethod);
  installToStringTag(rs, proto, "Promise");
  static constexpr BuiltinDef kStatics[] = {
      {"all", &combinator<kAll>, 1},
      {"allSettled", &combinator<kAllSettled>, 1},
      {"any", &combinator<kAny>, 1},
      {"race", &combinator<kRace>, 1},
      {"reject", &promiseRejectStatic, 1},
      {"resolve", &promiseResolveStatic, 1},
      {"try", &promiseTry, 1},
      {"withResolvers", &promiseWithResolvers, 0},
  };
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  in.PromiseSpeciesGetter = object::ObjectValue(installSpeciesGetter(rs, ctor));
  in.PromiseThen = proto->GetOwnDataValue(*rs.obj, keys().then).value;
  bindGlobal(rs, "Promise", in.PromiseCtor);
}

base::Result<PromiseWithResolvers> NewPromiseWithResolvers(Realm& realm) {
  RealmState& rs = realm.state();
  ensurePromise(rs);
  Object* p = newPromise(rs);
  if (p == nullptr) return std::unexpected(rs.takeError());
  Resolving fns;
  if (!createResolvingFunctions(rs, p, fns)) return std::unexpected(rs.takeError());
  return PromiseWithResolvers{object::ObjectValue(p), fns.resolve, fns.reject};
}

}  // namespace zolt::engine
