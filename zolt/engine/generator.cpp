// Generators: the saved frame of a generator object, suspension at GenStart and Yield,
// resumption by next, return and throw, delegation for yield*, and the generator intrinsics.
#include <cstring>

#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/builtin_function.h"
#include "zolt/engine/genframe.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

using bytecode::Op;
using object::Object;

namespace {

void traceGenFrame(void* cell, gc::Visitor& v) {
  auto* g = static_cast<GenFrame*>(cell);
  v.VisitCell(g->fd);
  v.Visit(g->self);
  v.VisitCell(g->env);
  v.Visit(g->out);
  v.VisitCell(g->re);
  v.Visit(g->promise);
  v.VisitCell(g->queue);
  v.Visit(g->regs, g->nregs);
}

}  // namespace

GenFrame* genData(Value v) {
  Object* o = asObject(v);
  if (o == nullptr || o->cls != kClassGenerator || o->pkind != kPayloadGenerator) return nullptr;
  return static_cast<GenFrame*>(o->Ext() != nullptr ? o->Ext()->payload : o->ext);
}

GenFrame* newGenFrame(RealmState& rs, FunctionCell* fn, Value self) {
  const std::uint32_t n = fn->data.code->NumRegs;
  const std::size_t bytes = sizeof(GenFrame) + (n > 0 ? n - 1 : 0) * sizeof(Value);
  auto mem = rs.heap.Allocate(GenFrame::kKind, bytes);
  if (!mem) {
    rs.throwHost(mem.error());
    return nullptr;
  }
  auto* g = ::new (*mem) GenFrame();
  gc::CellAccess::SetKind(g, &GenFrame::kKind);
  g->nregs = n;
  undefRegs(g->regs, n);
  g->fd = fn;
  g->self = self;
  return g;
}

void release(GenFrame* g) {
  g->state = kCompleted;
  g->env = nullptr;
  g->self = object::Undefined();
  undefRegs(g->regs, g->nregs);
}

std::int64_t suspend(RealmState& rs, GenFrame* g, std::uint32_t base, Env* env,
                     std::uint32_t envDepth, std::uint32_t resumeAt, Value out) {
  std::memcpy(static_cast<void*>(g->regs), rs.stack->v + base, g->nregs * sizeof(Value));
  g->env = env;
  g->pc = resumeAt | envDepth << 24;
  rs.suspendOut = out;
  rs.abrupt = Completion::Suspend;
  return -1;
}

Value resumeFrame(RealmState& rs, GenFrame* g, Value value, Value mode) {
  if (rs.interrupt.load(std::memory_order_relaxed) < 0) return rs.interrupted();
  if (g->fd->data.realm != &rs) {
    return rs.throwError(ErrorKind::KindTypeError,
                         "a function or generator of another realm runs only in its own realm");
  }
  const std::uint32_t base = rs.sp, end = base + g->nregs;
  if (!rs.ensureStack(end)) return kAbrupt;
  if (rs.nframes == rs.frames.size() && !rs.growFrames()) return kAbrupt;
  Value* R = rs.stack->v + base;
  std::memcpy(static_cast<void*>(R), g->regs, g->nregs * sizeof(Value));
  undefRegs(g->regs, g->nregs);
  if (g->state != kSuspendedStart && g->recv + 1u < g->nregs) {
    R[g->recv] = value;
    R[g->recv + 1] = mode;
  }
  const std::uint32_t savedFrames = rs.nframes;
  rs.frames[rs.nframes++] = FrameInfo{g->fd, g->pc, base};
  rs.sp = end;
  g->state = kExecuting;
  const Value r = rs.run(savedFrames, g->fd, base, g->env, g->self);
  rs.sp = base;
  rs.nframes = savedFrames;
  return r;
}

Value delegateIterator(RealmState& rs, Value v, IterRecord& r) {
  const Value m = iteratorMethod(rs, v);
  if (IsAbrupt(m)) return kAbrupt;
  return callIteratorMethod(rs, v, m, r);
}

namespace {

const char* const kModeNames[3] = {"next", "return", "throw"};

// The common body of next, return and throw: mode 0 next, 1 return, 2 throw.
Value genResume(RealmState& rs, Value receiver, Value value, int mode) {
  GenFrame* g = genData(receiver);
  if (g == nullptr) {
    return rs.throwError(ErrorKind::KindTypeError, std::string("Generator.prototype.") +
                                                       kModeNames[mode] +
                                                       " called on incompatible receiver " +
                                                       DisplayString(receiver));
  }
  if (g->state == kExecuting) {
    return rs.throwError(ErrorKind::KindTypeError, "Generator is already running");
  }
  if (g->state == kSuspendedStart && mode != 0) release(g);
  if (g->state == kCompleted) {
    if (mode == 2) return rs.throwValue(value);
    return iterResult(rs, mode == 1 ? value : object::Undefined(), true);
  }
  const Value modeValue = mode == 0 ? object::Undefined() : object::Bool(mode == 2);
  const Value r = resumeFrame(rs, g, value, modeValue);
  if (g->state != kExecuting) return r;
  release(g);
  if (IsAbrupt(r)) return kAbrupt;
  return iterResult(rs, r, true);
}

// One step of yield*: the value and the signal (undefined: yield the inner result unchanged;
// true: the value of the yield* expression; false: return the value).
Value delegateStep(RealmState& rs, Value it, Value next, Value received, Value mode,
                   Value& signal) {
  const Value args[1] = {received};
  Value r;
  if (object::IsUndefined(mode)) {
    r = rs.callValue(next, it, args);
  } else {
    const bool isThrow = object::ToBoolean(mode);
    auto m = object::GetMethod(*rs.obj, it, isThrow ? iterKeys().thr : iterKeys().ret);
    if (!m) return rs.fromError(m.error());
    if (object::IsUndefined(*m)) {
      if (!isThrow) {
        signal = object::Bool(false);
        return received;
      }
      IterRecord rec{it, next};
      if (IsAbrupt(iterClose(rs, rec))) return kAbrupt;
      return rs.throwError(ErrorKind::KindTypeError,
                           "The iterator does not provide a 'throw' method");
    }
    r = rs.callValue(*m, it, args);
  }
  if (IsAbrupt(r)) return kAbrupt;
  if (!object::IsObject(r)) {
    return rs.throwError(ErrorKind::KindTypeError,
                         "Iterator result " + DisplayString(r) + " is not an object");
  }
  const Value done = rs.getNamed(r, iterKeys().done);
  if (IsAbrupt(done)) return kAbrupt;
  if (!object::ToBoolean(done)) {
    signal = object::Undefined();
    return r;
  }
  const Value v = rs.getNamed(r, iterKeys().value);
  if (IsAbrupt(v)) return kAbrupt;
  const bool isReturn = object::IsBool(mode) && !object::AsBool(mode);
  signal = object::Bool(!isReturn);
  return v;
}

base::Result<Value> genMethod(Realm& realm, Value self, std::span<const Value> args, int mode) {
  RealmState& rs = stateOf(realm);
  const Value r = genResume(rs, self, args.empty() ? object::Undefined() : args[0], mode);
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

base::Result<Value> generatorNext(Realm& realm, Value self, std::span<const Value> args) {
  return genMethod(realm, self, args, 0);
}
base::Result<Value> generatorReturn(Realm& realm, Value self, std::span<const Value> args) {
  return genMethod(realm, self, args, 1);
}
base::Result<Value> generatorThrow(Realm& realm, Value self, std::span<const Value> args) {
  return genMethod(realm, self, args, 2);
}

// GeneratorFunction(...params, body), called or constructed: a generator function compiled at
// run time.
base::Result<Value> generatorFunction(Realm& realm, Value, std::span<const Value> args) {
  return createDynamicFunction(realm.state(), nullptr, 1, args);
}
base::Result<Value> generatorFunctionConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  return createDynamicFunction(realm.state(), asObject(newTarget), 1, args);
}

}  // namespace

const gc::CellKind GenFrame::kKind{"engine.GenFrame", &traceGenFrame, nullptr, 0,
                                   gc::Category::kObject};

Value iterResult(RealmState& rs, Value v, bool done) {
  Object* res = rs.obj->NewObjectCap(2);
  res->addNamed(*rs.obj, iterKeys().value, v, object::AttrDefault);
  res->addNamed(*rs.obj, iterKeys().done, object::Bool(done), object::AttrDefault);
  return object::ObjectValue(res);
}

Value makeGeneratorFunction(RealmState& rs, Value fn) {
  Object* f = asObject(fn);
  f->SetPrototypeOf(*rs.obj, asObject(rs.intrinsics.GeneratorFunctionPrototype));
  Object* proto = rs.obj->NewObjectWithProto(asObject(rs.intrinsics.GeneratorPrototype));
  f->addNamed(*rs.obj, iterKeys().prototype, object::ObjectValue(proto),
              object::AttrWritable);
  return object::Undefined();
}

std::int64_t genOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                   std::uint32_t& envDepth, Value self, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  const std::uint32_t w = in.w, a = in.a, b = in.b, c = in.c;
  const Op op = in.op;
  const std::int64_t next = in.next;
  auto R = [&](std::uint32_t i) -> Value& { return in.R(i); };
  switch (op) {
    case Op::GenFunc: {
      FunctionCell* f = asFunction(R(a));
      if (f == nullptr || f->data.kind != FuncKind::Script || !f->data.code->Generator ||
          f->data.code->Async) {
        return wrongKind(rs, w, "a generator function");
      }
      makeGeneratorFunction(rs, R(a));
      return next;
    }
    case Op::GenStart: {
      // The generator object: its prototype from the function's `prototype`.
      const Value fv = object::ObjectValue(fn->data.self);
      const Value pv = rs.getNamed(fv, iterKeys().prototype);
      if (IsAbrupt(pv)) return -1;
      Object* proto = object::IsObject(pv) ? asObject(pv) : asObject(rs.intrinsics.GeneratorPrototype);
      GenFrame* g = newGenFrame(rs, fn, R(a));
      if (g == nullptr) return -1;
      proto->markPrototype();
      Object* o = rs.obj->newObject(kClassGenerator, rs.obj->rootShapeFor(proto), 0);
      o->pkind = kPayloadGenerator;
      o->ext = g;
      const Value gv = object::ObjectValue(o);
      R(a) = gv;
      g->state = kSuspendedStart;
      return suspend(rs, g, base, env, envDepth, static_cast<std::uint32_t>(next), gv);
    }
    case Op::Yield: {
      GenFrame* g = genData(R(b));
      if (g == nullptr) return wrongKind(rs, w, "a generator");
      if (g->fd != fn || g->state != kExecuting) {
        return wrongKind(rs, w, "the generator its frame runs");
      }
      Value out = R(a);
      if (c == 0) out = iterResult(rs, R(a), false);
      g->recv = static_cast<std::uint8_t>(a);
      g->state = kSuspendedYield;
      return suspend(rs, g, base, env, envDepth, static_cast<std::uint32_t>(next), out);
    }
    case Op::GenIter: {
      IterRecord r;
      if (IsAbrupt(delegateIterator(rs, R(b), r))) return -1;
      R(a) = r.it;
      R(a + 1) = r.next;
      return next;
    }
    case Op::Delegate: {
      Value signal = object::Undefined();
      const Value v = delegateStep(rs, R(b), R(b + 1), R(a), R(a + 1), signal);
      if (IsAbrupt(v)) return -1;
      R(a) = v;
      R(a + 1) = signal;
      return next;
    }
    default:
      break;
  }
  return asyncOp(rs, fn, base, env, envDepth, self, pc);
}

void installGenerators(RealmState& rs) {
  auto& in = rs.intrinsics;
  Object* gfp = newIntrinsic(rs, object::ClassObject, asObject(in.FunctionPrototype), 3);
  Object* gp = newIntrinsic(rs, object::ClassObject, asObject(in.IteratorPrototype), 5);
  in.GeneratorFunctionPrototype = object::ObjectValue(gfp);
  in.GeneratorPrototype = object::ObjectValue(gp);
  Object* gf = newNativeCtorObject(rs, builtinAtom("GeneratorFunction"), 1, generatorFunction,
                                   generatorFunctionConstruct);
  if (Object* fc = asObject(in.FunctionCtor)) gf->SetPrototypeOf(*rs.obj, fc);
  in.GeneratorFunction = object::ObjectValue(gf);
  installOrReplace(rs, gf, builtinKey("prototype"), in.GeneratorFunctionPrototype, kAttrNone);
  installOrReplace(rs, gfp, builtinKey("constructor"), in.GeneratorFunction, kAttrConfigurable);
  installOrReplace(rs, gfp, builtinKey("prototype"), in.GeneratorPrototype, kAttrConfigurable);
  installToStringTag(rs, gfp, "GeneratorFunction");
  installOrReplace(rs, gp, builtinKey("constructor"), in.GeneratorFunctionPrototype,
                   kAttrConfigurable);
  static constexpr BuiltinDef kMethods[] = {
      {"next", generatorNext, 1},
      {"return", generatorReturn, 1},
      {"throw", generatorThrow, 1},
  };
  installBuiltinsAttrs(rs, gp, kMethods, kAttrMethod);
  installToStringTag(rs, gp, "Generator");
}

}  // namespace zolt::engine
