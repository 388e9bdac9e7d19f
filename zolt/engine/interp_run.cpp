// The dispatch loop in its two forms, and the call entries that run script frames.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_function.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/interp_args.h"
#include "zolt/engine/interp_elem.h"
#include "zolt/engine/interp_proxy.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/concat.h"

namespace zolt::engine {

namespace {

// Drops the frames a loop activation entered in place above entry (top is the innermost): the
// call depth they counted, their frame records and the stack above the first one's caller.
inline void leaveInPlace(RealmState& rs, std::uint32_t entry, std::uint32_t top) {
  rs.obj->callDepth -= static_cast<std::int32_t>(top - entry);
  rs.sp = rs.frames[entry + 1].callerSp;
  rs.nframes = entry + 1;
}

}  // namespace

#define ZOLT_STEP() ((void)0)
#if defined(__GNUC__)
#define ZOLT_THREADED 1
Value RealmState::runThreaded(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base,
                              Env* env, const Value& selfArg)
#include "zolt/engine/interp_loop.inc"
#undef ZOLT_THREADED
#else
Value RealmState::runThreaded(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base,
                              Env* env, const Value& selfArg) {
  return runSwitch(frameIndex, fn, base, env, selfArg);
}
#endif

#define ZOLT_THREADED 0
Value RealmState::runSwitch(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base,
                            Env* env, const Value& selfArg)
#include "zolt/engine/interp_loop.inc"
#undef ZOLT_STEP

// The measuring form: the switch loop counting every instruction it runs.
#define ZOLT_STEP() (rs.steps++)
Value RealmState::runCounting(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base,
                              Env* env, const Value& selfArg)
#include "zolt/engine/interp_loop.inc"
#undef ZOLT_STEP
#undef ZOLT_THREADED

Value RealmState::run(std::uint32_t frameIndex, FunctionCell* fn, std::uint32_t base, Env* env,
                      const Value& self) {
  if (!nativeStackOK()) return kAbrupt;
  Value r = countSteps                        ? runCounting(frameIndex, fn, base, env, self)
            : dispatch == Dispatch::Threaded ? runThreaded(frameIndex, fn, base, env, self)
                                             : runSwitch(frameIndex, fn, base, env, self);
  if (IsAbrupt(r) && abrupt == Completion::Suspend) [[unlikely]] {
    // A generator frame suspended: its run ends normally with what it handed out.
    abrupt = Completion::Normal;
    r = suspendOut;
    suspendOut = object::Undefined();
  }
  return r;
}

namespace {

// Counts one call level for the scope of a call; the constructor reports an exceeded limit.
struct DepthScope {
  explicit DepthScope(RealmState& s) : rs(s) { rs.obj->callDepth++; }
  ~DepthScope() { rs.obj->callDepth--; }
  RealmState& rs;
};

Value callNative(RealmState& rs, FunctionCell* f, Value self, std::span<const Value> args) {
  if (f->data.native == nullptr) {
    return rs.throwError(ErrorKind::KindTypeError,
                         "Constructor " + f->data.name->HostString() + " requires 'new'");
  }
  RealmState& nr = nativeRealm(rs, f);
  FunctionCell* const outer = nr.nativeFn;
  nr.nativeFn = f;
  base::Result<Value> r = f->data.native(*nr.realm, self, args);
  nr.nativeFn = outer;
  if (!r) return rs.fromError(r.error());
  return *r;
}

}  // namespace

Value RealmState::enterFrame(FunctionCell* fn, Value self, std::span<const Value> args) {
  // Entry checks: interrupts and the realm of the function.
  if (interrupt.load(std::memory_order_relaxed) < 0) return interrupted();
  FunctionData& d = fn->data;
  if (d.realm != this) {
    return throwError(ErrorKind::KindTypeError,
                      "a function or generator of another realm runs only in its own realm");
  }
  const bytecode::Function& code = *d.code;
  const std::uint32_t nparams = code.NumParams;
  const std::uint32_t extraArgs =
      code.ForwardArguments ? static_cast<std::uint32_t>(args.size()) : 0;
  const std::uint32_t b = sp;
  // args may point into the stack array: keep the cell and the offset across a move.
  const Value* argp = args.data();
  std::ptrdiff_t argOffset = -1;
  if (stack != nullptr && argp >= stack->v && argp < stack->v + stackLen) {
    argOffset = argp - stack->v;
  }
  if (!ensureStack(b + code.NumRegs + extraArgs)) return kAbrupt;
  if (argOffset >= 0) argp = stack->v + argOffset;
  if (nframes == frames.size() && !growFrames()) return kAbrupt;
  Value* R = stack->v + b;
  const std::size_t n = args.size();
  const std::size_t copy = std::min<std::size_t>(n, nparams);
  if (copy > 0) std::memmove(static_cast<void*>(R), argp, copy * sizeof(Value));
  undefRegs(R + copy, nparams - copy);
  sp = b + code.NumRegs;
  Env* env = d.env;
  if (!d.plain) {
    if (code.HasArguments && !code.ForwardArguments) {
      if (IsAbrupt(enterArguments(*this, code, b, std::span<const Value>(argp, n)))) {
        sp = b;
        return kAbrupt;
      }
      R = stack->v + b;
    }
    if (code.HasRest) {
      // The rest parameter: a new array of the arguments after the named ones.
      object::Object* rest = obj->NewArray(n > nparams ? static_cast<std::uint32_t>(n - nparams) : 0);
      const Value rv = object::ObjectValue(rest);
      R[nparams] = rv;
      for (std::size_t i = nparams; i < n; i++) {
        if (IsAbrupt(arrayAppend(rv, argp[i]))) {
          sp = b;
          return kAbrupt;
        }
      }
    }
    if (code.ForwardArguments) {
      R[code.ArgumentsRegister()] = object::NumberValue(static_cast<double>(n));
      if (n > 0) std::memmove(static_cast<void*>(stack->v + sp), argp, n * sizeof(Value));
      sp += static_cast<std::uint32_t>(n);
    }
    const auto& layout = code.CaptureLayout;
    if (!layout.empty() && code.Kind != bytecode::Kind::Module &&
        code.Kind != bytecode::Kind::Script) {
      Env* e = newEnv(env, static_cast<std::uint32_t>(layout.size()));
      if (e == nullptr) {
        sp = b;
        return kAbrupt;
      }
      R = stack->v + b;
      for (std::size_t i = 0; i < layout.size(); i++) {
        if (layout[i] != bytecode::kCaptureUnset) e->slots[i] = R[layout[i]];
      }
      env = e;
    }
  }
  if (d.isArrow) self = d.thisValue;
  const std::uint32_t savedFrames = nframes;
  frames[nframes++] = FrameInfo{fn, 0, b};
  const Value r = run(savedFrames, fn, b, env, self);
  sp = b;
  nframes = savedFrames;
  return r;
}

Value RealmState::callAt(Value callee, Value self, std::uint32_t p, std::uint32_t word) {
  FunctionCell* f = asFunction(callee);
  if (f == nullptr) {
    if (isCallableProxy(callee)) {
      return callProxy(*this, callee, self,
                       std::span<const Value>(stack->v + p, bytecode::FieldB(word)));
    }
    return throwError(ErrorKind::KindTypeError, DisplayString(callee) + " is not a function");
  }
  if (obj->callDepth >= kMaxCallDepth) {
    return throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
  }
  DepthScope depth(*this);
  const std::uint32_t n = bytecode::FieldB(word);
  FunctionData& d = f->data;
  if (d.kind == FuncKind::Native) {
    return callNative(*this, f, self, std::span<const Value>(stack->v + p, n));
  }
  if (d.kind == FuncKind::Bound) return callBound(*this, f, std::span<const Value>(stack->v + p, n));
  const std::uint32_t b = (word & bytecode::kCallOverlap) ? p : sp;
  const std::uint32_t need = b + d.numRegs;
  if (d.plain && n >= d.numParams && d.realm == this && need <= stackLen &&
      nframes < frames.size() && interrupt.load(std::memory_order_relaxed) == 0) {
    Value* v = stack->v;
    if (p != b) std::memmove(static_cast<void*>(v + b), v + p, d.numParams * sizeof(Value));
    if (d.isArrow) self = d.thisValue;
    const std::uint32_t savedSp = sp, savedFrames = nframes;
    frames[nframes++] = FrameInfo{f, 0, b};
    sp = std::max(sp, need);
    const Value r = run(savedFrames, f, b, d.env, self);
    sp = savedSp;
    nframes = savedFrames;
    return r;
  }
  const bytecode::Function& code = *d.code;
  if (p == b && !code.HasRest && !code.HasArguments && d.realm == this &&
      interrupt.load(std::memory_order_relaxed) >= 0) {
    // In place: the arguments are the callee's first registers.
    if (!ensureStack(need)) return kAbrupt;
    if (nframes == frames.size() && !growFrames()) return kAbrupt;
    Value* R = stack->v + b;
    if (n < code.NumParams) undefRegs(R + n, code.NumParams - n);
    const std::uint32_t savedSp = sp, savedFrames = nframes;
    sp = std::max(sp, need);
    Env* env = d.env;
    const auto& layout = code.CaptureLayout;
    if (!d.plain && !layout.empty()) {
      Env* e = newEnv(env, static_cast<std::uint32_t>(layout.size()));
      if (e == nullptr) {
        sp = savedSp;
        return kAbrupt;
      }
      R = stack->v + b;
      for (std::size_t i = 0; i < layout.size(); i++) {
        if (layout[i] != bytecode::kCaptureUnset) e->slots[i] = R[layout[i]];
      }
      env = e;
    }
    if (d.isArrow) self = d.thisValue;
    frames[nframes++] = FrameInfo{f, 0, b};
    const Value r = run(savedFrames, f, b, env, self);
    sp = savedSp;
    nframes = savedFrames;
    return r;
  }
  const std::uint32_t savedSp = sp;
  const Value r = enterFrame(f, self, std::span<const Value>(stack->v + p, n));
  sp = savedSp;
  return r;
}

Value RealmState::callValue(Value callee, Value self, std::span<const Value> args) {
  FunctionCell* f = asFunction(callee);
  if (f == nullptr) {
    if (isCallableProxy(callee)) return callProxy(*this, callee, self, args);
    return throwError(ErrorKind::KindTypeError, DisplayString(callee) + " is not a function");
  }
  if (obj->callDepth >= kMaxCallDepth) {
    return throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
  }
  DepthScope depth(*this);
  if (f->data.kind == FuncKind::Native) return callNative(*this, f, self, args);
  if (f->data.kind == FuncKind::Bound) return callBound(*this, f, args);
  const std::uint32_t savedSp = sp;
  const Value r = enterFrame(f, self, args);
  sp = savedSp;
  return r;
}

}  // namespace zolt::engine
