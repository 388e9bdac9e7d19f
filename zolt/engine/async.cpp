// Async functions: the instructions that make a closure async, suspend a call at await and settle
// its promise at the end; the heap frame of a suspended call and its resumption by a reaction
// job; the await fast path; and the async intrinsics (%AsyncFunction%, %AsyncGeneratorFunction%,
// %AsyncGeneratorPrototype%, %AsyncIteratorPrototype%, %AsyncFromSyncIteratorPrototype%).
#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/async_internal.h"
#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/builtin_function.h"
#include "zolt/engine/intrinsics.h"

namespace zolt::engine {

using bytecode::Op;
using object::Object;

namespace {

// The frame register holds `this` until the first suspending await replaces it with the frame.
Value frameValue(GenFrame* g) { return Value::Cell(g, Value::kTagAsyncFrame); }
GenFrame* frameOf(Value v) {
  return v.ptr != nullptr && v.bits == Value::kTagAsyncFrame ? static_cast<GenFrame*>(v.ptr) : nullptr;
}

// The reactor operation of an async function call: resume it with the settlement.
Value asyncFrameSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected) {
  auto* g = static_cast<GenFrame*>(reactor);
  JobState& js = jobState(rs);
  js.af = g;
  rs.obj->callDepth++;
  const Value r = resumeFrame(rs, g, value, rejected ? object::Bool(true) : object::Undefined());
  rs.obj->callDepth--;
  js.af = nullptr;
  if (g->state == kExecuting) {
    release(g);
    g->out = object::Undefined();
  }
  return IsAbrupt(r) ? kAbrupt : object::Undefined();
}

GenFrame* newAsyncFrame(RealmState& rs, FunctionCell* fn, Value self) {
  GenFrame* g = newGenFrame(rs, fn, self);
  if (g == nullptr) return nullptr;
  g->state = kExecuting;
  g->re = newReactorReaction(rs, g, &asyncFrameSettled);
  if (g->re == nullptr) return nullptr;
  Object* p = newPromise(rs);
  if (p == nullptr) return nullptr;
  g->promise = object::ObjectValue(p);
  return g;
}

std::int64_t awaitOp(RealmState& rs, FunctionCell* fn, const Insn& in, Env* env,
                     std::uint32_t envDepth, Value self) {
  const std::uint32_t a = in.a, b = in.b;
  Object* target = nullptr;
  if (IsAbrupt(awaitTarget(rs, in.R(a), target))) return -1;
  GenFrame* g = nullptr;
  if (!fn->data.code->Generator) {
    g = frameOf(in.R(b));
    if (g != nullptr) {
      if (g->fd != fn || g->state != kExecuting) {
        return wrongKind(rs, in.w, "the async function or generator its frame runs");
      }
      // The fast path: the resumption would be the very next job, so continue at once.
      JobState& js = jobState(rs);
      if (js.af == g && js.empty() && rs.interrupt.load(std::memory_order_relaxed) == 0) {
        // Continuing at once ends a job as the queued resumption would: the kept list empties.
        if (target == nullptr) {
          clearKeptObjects(rs);
          in.R(a + 1) = object::Undefined();
          return in.next;
        }
        auto* d = static_cast<PromiseData*>(object::PayloadOf(target));
        if (d->state == kFulfilled || (d->state == kRejected && d->handled)) {
          clearKeptObjects(rs);
          in.R(a) = d->result;
          in.R(a + 1) = d->state == kRejected ? object::Bool(true) : object::Undefined();
          return in.next;
        }
      }
    } else {
      g = newAsyncFrame(rs, fn, self);
      if (g == nullptr) return -1;
      in.R(b) = frameValue(g);
    }
    g->out = g->promise;
  } else {
    g = asyncGenData(in.R(b));
    if (g == nullptr) return wrongKind(rs, in.w, "an async function or generator");
    if (g->fd != fn || g->state != kExecuting) {
      return wrongKind(rs, in.w, "the async function or generator its frame runs");
    }
    g->out = object::Undefined();
  }
  g->recv = static_cast<std::uint8_t>(a);
  g->state = kAwaiting;
  if (target != nullptr) {
    performPromiseThen(rs, target, g->re);
  } else {
    enqueueReactionJob(rs, g->re, in.R(a), false);
  }
  return suspend(rs, g, in.base, env, envDepth, static_cast<std::uint32_t>(in.next), g->out);
}

std::int64_t asyncEnd(RealmState& rs, FunctionCell* fn, const Insn& in) {
  if (!fn->data.code->Async || fn->data.code->Generator) return wrongKind(rs, in.w, "an async function");
  const bool isThrow = in.op == Op::AsyncThrow;
  const Value v = in.R(in.a);
  Object* p = nullptr;
  if (GenFrame* g = frameOf(in.R(in.b))) {
    p = asObject(g->promise);
  } else {
    p = newPromise(rs);
    if (p == nullptr) return -1;
    if (!isThrow && !object::IsObject(v)) {
      // A call that never suspended and returns a primitive: fulfilled at once.
      settlePromise(rs, p, v, false);
      in.R(in.a) = object::ObjectValue(p);
      return in.next;
    }
  }
  if (isThrow) {
    settlePromise(rs, p, v, true);
  } else if (IsAbrupt(resolvePromise(rs, p, v))) {
    return -1;
  }
  in.R(in.a) = object::ObjectValue(p);
  return in.next;
}

void makeAsyncFunction(RealmState& rs, Object* f, bool generator) {
  auto& in = rs.intrinsics;
  if (generator) {
    f->SetPrototypeOf(*rs.obj, asObject(in.AsyncGeneratorFunctionPrototype));
    Object* proto = rs.obj->NewObjectWithProto(asObject(in.AsyncGeneratorPrototype));
    f->addNamed(*rs.obj, builtinKey("prototype"), object::ObjectValue(proto), object::AttrWritable);
  } else {
    f->SetPrototypeOf(*rs.obj, asObject(in.AsyncFunctionPrototype));
  }
}

base::Result<Value> asyncFunctionCall(Realm& realm, Value, std::span<const Value> args) {
  return createDynamicFunction(realm.state(), nullptr, 2, args);
}
base::Result<Value> asyncFunctionConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  return createDynamicFunction(realm.state(), asObject(newTarget), 2, args);
}
base::Result<Value> asyncGeneratorFunctionCall(Realm& realm, Value, std::span<const Value> args) {
  return createDynamicFunction(realm.state(), nullptr, 3, args);
}
base::Result<Value> asyncGeneratorFunctionConstruct(Realm& realm, std::span<const Value> args,
                                                    Value newTarget) {
  return createDynamicFunction(realm.state(), asObject(newTarget), 3, args);
}

base::Result<Value> returnThis(Realm&, Value self, std::span<const Value>) { return self; }

}  // namespace

Value awaitTarget(RealmState& rs, Value v, Object*& target) {
  target = nullptr;
  Object* o = asObject(v);
  if (o == nullptr) return object::Undefined();
  const PropertyKey thenKey = builtinKey("then");
  if (promiseData(v) != nullptr) {
    ensurePromise(rs);
    if (plainPromise(rs, o)) {
      target = o;
      return object::Undefined();
    }
    const Value ctor = rs.getNamed(v, builtinKey("constructor"));
    if (IsAbrupt(ctor)) return kAbrupt;
    if (object::SameEncoding(ctor, rs.intrinsics.PromiseCtor)) {
      target = o;
      return object::Undefined();
    }
  } else if (notThenable(rs, o)) {
    return object::Undefined();
  }
  const Value then = rs.getNamed(v, thenKey);
  if (IsAbrupt(then)) {
    Value thrown;
    if (!catchThrown(rs, thrown)) return kAbrupt;
    target = newPromise(rs);
    if (target == nullptr) return kAbrupt;
    settlePromise(rs, target, thrown, true);
    return object::Undefined();
  }
  if (object::IsCallableValue(then)) {
    target = newPromise(rs);
    if (target == nullptr) return kAbrupt;
    enqueueJob(rs, Job{nullptr, target, asObject(then), v, false});
  }
  return object::Undefined();
}

std::int64_t asyncOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                     std::uint32_t& envDepth, Value self, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  switch (in.op) {
    case Op::AsyncFunc: {
      FunctionCell* f = asFunction(in.R(in.a));
      if (f == nullptr || f->data.kind != FuncKind::Script || f->data.code == nullptr ||
          (asObject(in.R(in.a))->flags & object::FlagShared) != 0) {
        return wrongKind(rs, in.w, "a closure");
      }
      if (!f->data.code->Async) return wrongKind(rs, in.w, "an async function");
      makeAsyncFunction(rs, asObject(in.R(in.a)), f->data.code->Generator);
      return in.next;
    }
    case Op::Await:
      return awaitOp(rs, fn, in, env, envDepth, self);
    case Op::AsyncReturn:
    case Op::AsyncThrow:
      return asyncEnd(rs, fn, in);
    case Op::AsyncGenStart:
      return asyncGenStart(rs, fn, base, env, envDepth, in.a, in.next);
    case Op::AsyncYield:
      return asyncYield(rs, fn, base, env, envDepth, in.w, in.next);
    case Op::AsyncIterInit:
    case Op::AsyncIterNext:
    case Op::AsyncIterResult:
    case Op::AsyncIterClose:
    case Op::AsyncIterClosed:
    case Op::AsyncDelegate:
      return asyncIterOp(rs, fn, base, pc);
    default:
      break;
  }
  rs.throwError(ErrorKind::KindTypeError, "internal: unknown opcode");
  return -1;
}

void installAsync(RealmState& rs) {
  auto& in = rs.intrinsics;
  Object* fnProto = asObject(in.FunctionPrototype);
  Object* fnCtor = asObject(in.FunctionCtor);
  // AsyncFunction and its prototype.
  Object* afp = newIntrinsic(rs, object::ClassObject, fnProto, 2);
  Object* af = newNativeCtorObject(rs, builtinAtom("AsyncFunction"), 1, &asyncFunctionCall,
                                   &asyncFunctionConstruct);
  if (fnCtor != nullptr) af->SetPrototypeOf(*rs.obj, fnCtor);
  installOrReplace(rs, af, builtinKey("prototype"), object::ObjectValue(afp), kAttrNone);
  installOrReplace(rs, afp, builtinKey("constructor"), object::ObjectValue(af), kAttrConfigurable);
  installToStringTag(rs, afp, "AsyncFunction");
  in.AsyncFunctionPrototype = object::ObjectValue(afp);
  in.AsyncFunction = object::ObjectValue(af);
  // %AsyncIteratorPrototype%.
  Object* aip = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 1);
  installSymbolMethod(rs, aip, object::WellKnown::AsyncIterator, "[Symbol.asyncIterator]",
                      &returnThis, 0, kAttrMethod);
  in.AsyncIteratorPrototype = object::ObjectValue(aip);
  // AsyncGeneratorFunction, its prototype and %AsyncGeneratorPrototype%.
  Object* agfp = newIntrinsic(rs, object::ClassObject, fnProto, 3);
  Object* agp = newIntrinsic(rs, object::ClassObject, aip, 5);
  Object* agf = newNativeCtorObject(rs, builtinAtom("AsyncGeneratorFunction"), 1,
                                    &asyncGeneratorFunctionCall, &asyncGeneratorFunctionConstruct);
  if (fnCtor != nullptr) agf->SetPrototypeOf(*rs.obj, fnCtor);
  installOrReplace(rs, agf, builtinKey("prototype"), object::ObjectValue(agfp), kAttrNone);
  installOrReplace(rs, agfp, builtinKey("constructor"), object::ObjectValue(agf), kAttrConfigurable);
  installOrReplace(rs, agfp, builtinKey("prototype"), object::ObjectValue(agp), kAttrConfigurable);
  installToStringTag(rs, agfp, "AsyncGeneratorFunction");
  installOrReplace(rs, agp, builtinKey("constructor"), object::ObjectValue(agfp), kAttrConfigurable);
  static constexpr BuiltinDef kGenMethods[] = {
      {"next", &asyncGenNext, 1},
      {"return", &asyncGenReturn, 1},
      {"throw", &asyncGenThrow, 1},
  };
  installBuiltinsAttrs(rs, agp, kGenMethods, kAttrMethod);
  installToStringTag(rs, agp, "AsyncGenerator");
  in.AsyncGeneratorFunctionPrototype = object::ObjectValue(agfp);
  in.AsyncGeneratorPrototype = object::ObjectValue(agp);
  in.AsyncGeneratorFunction = object::ObjectValue(agf);
  // %AsyncFromSyncIteratorPrototype%.
  Object* afsp = newIntrinsic(rs, object::ClassObject, aip, 3);
  static constexpr BuiltinDef kFromSync[] = {
      {"next", &asyncFromSyncNext, 1},
      {"return", &asyncFromSyncReturn, 1},
      {"throw", &asyncFromSyncThrow, 1},
  };
  installBuiltinsAttrs(rs, afsp, kFromSync, kAttrMethod);
  in.AsyncFromSyncIteratorPrototype = object::ObjectValue(afsp);
  in.AsyncFromSyncNext = afsp->GetOwnDataValue(*rs.obj, builtinKey("next")).value;
  installArrayFromAsync(rs);
}

}  // namespace zolt::engine
