// Rest parameters, arguments objects and kept arguments (the count in the arguments register,
// the values on the value stack just above the frame's registers).
#include "zolt/engine/interp_args.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "zolt/bytecode/opcodes.h"
#include "zolt/object/arguments.h"

namespace zolt::engine {

using bytecode::Op;

namespace {

}  // namespace

// The arguments object aliases environment cells through the object model's view of them, whose
// layout the interpreter's environments share (a test checks it).
object::EnvRecord* envRecord(Env* e) { return reinterpret_cast<object::EnvRecord*>(e); }

namespace {

// The restricted-property thrower behind strict arguments objects' "callee".
base::Result<Value> throwRestricted(Realm& realm, Value, std::span<const Value>) {
  return std::unexpected(stateOf(realm).obj->NewError(object::KindTypeError,
                                    "'caller', 'callee', and 'arguments' properties may not be "
                                    "accessed on strict mode functions or the arguments objects "
                                    "for calls to them"));
}

// The realm's restricted accessor pair, made on first need.
Value ensureRestricted(RealmState& rs) {
  object::Realm& r = *rs.obj;
  if (r.restrictedAccessor != nullptr) return object::Undefined();
  if (!object::IsObject(rs.intrinsics.ThrowTypeError)) {
    auto f = NewNativeFunction(*rs.realm, throwRestricted, "", 0);
    if (!f) return rs.fromError(f.error());
    object::Object* fo = object::AsObjectPtr(*f);
    fo->PreventExtensions(r);
    rs.intrinsics.ThrowTypeError = *f;
  }
  object::Object* t = object::AsObjectPtr(rs.intrinsics.ThrowTypeError);
  r.restrictedAccessor = r.NewAccessor(t, t);
  return object::Undefined();
}

// "internal: %s expects %s".
Value wrongKind(RealmState& rs, Op op, const char* what) {
  return rs.throwError(ErrorKind::KindTypeError,
                       std::string("internal: ") + bytecode::Name(op) + " expects " + what);
}

// The kept count in a register, when the kept values are intact.
struct Kept {
  std::uint32_t count;
  bool ok;
};
Kept keptArguments(RealmState& rs, const bytecode::Function& code, std::uint32_t base, Value v) {
  if (!object::IsNumber(v)) return {0, false};
  const double d = object::AsNumber(v);
  if (!(d >= 0) || d != std::trunc(d) || std::signbit(d) || d > 4294967295.0) return {0, false};
  const auto n = static_cast<std::uint32_t>(d);
  if (std::uint64_t{rs.sp} < std::uint64_t{base} + code.NumRegs + n) return {0, false};
  return {n, true};
}

Value newArgumentsObject(RealmState& rs, std::span<const Value> args) {
  if (IsAbrupt(ensureRestricted(rs))) return kAbrupt;
  if (object::IsUndefined(rs.obj->arrayValuesFn)) rs.obj->arrayValuesFn = rs.intrinsics.ArrayValues;
  return object::NewArguments(*rs.obj, args)->AsValue();
}

// The kept values made into an object (mapped: lazily, over the function's own environment).
Value createKeptArguments(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                          std::uint32_t count, bool mapped) {
  const bytecode::Function& code = *fn->data.code;
  const Value made = newArgumentsObject(
      rs, std::span<const Value>(rs.stack->v + base + code.NumRegs, count));
  if (IsAbrupt(made) || !mapped) return made;
  Env* own = nullptr;
  if (code.NumParams > 0) {
    for (Env* e = env; e != nullptr && e != fn->data.env; e = e->parent) {
      if (e->parent == fn->data.env) {
        own = e;
        break;
      }
    }
  }
  object::MapArguments(*rs.obj, object::AsObjectPtr(made), code.CaptureLayout, code.NumParams,
                       own != nullptr ? envRecord(own) : nullptr, fn->data.self, true);
  return made;
}

}  // namespace

Value enterArguments(RealmState& rs, const bytecode::Function& code, std::uint32_t base,
                     std::span<const Value> args) {
  if (code.HasArguments && !code.ForwardArguments) {
    const Value o = newArgumentsObject(rs, args);
    if (IsAbrupt(o)) return kAbrupt;
    rs.stack->v[base + static_cast<std::uint32_t>(code.ArgumentsRegister())] = o;
  }
  return object::Undefined();
}

std::int64_t argumentsOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                         std::uint32_t pc) {
  const bytecode::Function& code = *fn->data.code;
  const std::uint32_t w = code.Code[pc];
  const Op op = bytecode::OpOf(w);
  const int a = bytecode::FieldA(w), b = bytecode::FieldB(w), c = bytecode::FieldC(w);
  const std::uint32_t x0 = pc + 1 < code.Code.size() ? code.Code[pc + 1] : 0;
  const std::int64_t next = pc + 1 + bytecode::ExtraWords(op);
  auto R = [&](int i) -> Value& { return rs.stack->v[base + static_cast<std::uint32_t>(i)]; };
  auto put = [&](int i, Value v) -> std::int64_t {
    if (IsAbrupt(v)) return -1;
    R(i) = v;
    return next;
  };
  switch (op) {
    case Op::MapArguments: {
      object::Object* o = asObject(R(a));
      if (o == nullptr || o->cls != object::ClassArguments) {
        return wrongKind(rs, op, "an arguments object"), -1;
      }
      object::MapArguments(*rs.obj, o, code.CaptureLayout, code.NumParams,
                           env != fn->data.env ? envRecord(env) : nullptr, fn->data.self, b == 1);
      return next;
    }
    case Op::ArgsLen: {
      if (object::Object* o = asObject(R(b))) {
        auto r = o->Get(*rs.obj, rs.obj->lengthKey(), R(b));
        if (!r) return rs.fromError(r.error()), -1;
        return put(a, *r);
      }
      const Kept k = keptArguments(rs, code, base, R(b));
      if (!k.ok) return wrongKind(rs, op, "the count of the arguments its frame keeps"), -1;
      return put(a, object::NumberValue(k.count));
    }
    case Op::ArgsGet: {
      if (!object::IsObject(R(b))) {
        const Kept k = keptArguments(rs, code, base, R(b));
        if (!k.ok) return wrongKind(rs, op, "the count of the arguments its frame keeps"), -1;
        const Value i = R(c);
        if (object::IsNumber(i)) {
          const double x = object::AsNumber(i);
          if (x >= 0 && x < k.count && x == std::trunc(x)) {
            return put(a, rs.stack->v[base + code.NumRegs + static_cast<std::uint32_t>(x)]);
          }
        }
        const Value made = createKeptArguments(rs, fn, base, env, k.count, x0 == 1);
        if (IsAbrupt(made)) return -1;
        R(b) = made;
      }
      const Value recv = R(b), key = R(c);
      return put(a, rs.getElemSlow(recv, key));
    }
    case Op::ApplyArguments: {
      if (!object::IsObject(R(b))) {
        const Kept k = keptArguments(rs, code, base, R(b));
        if (!k.ok) return wrongKind(rs, op, "the count of the arguments its frame keeps"), -1;
        const Value apply = rs.obj->funcProtoApply;
        if (object::IsObject(apply) && R(a) == apply && object::IsObject(R(a + 1)) &&
            object::IsCallable(object::AsObjectPtr(R(a + 1)))) {
          if (rs.obj->callDepth >= kMaxCallDepth) {
            return rs.throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded"), -1;
          }
          rs.obj->callDepth++;
          const Value callee = R(a + 1), self = R(a + 2);
          // The kept values stay where they are: callValue copies them into the callee's frame
          // before anything can move the stack.
          const Value r = rs.callValue(
              callee, self, std::span<const Value>(rs.stack->v + base + code.NumRegs, k.count));
          rs.obj->callDepth--;
          return put(a, r);
        }
        const Value made = createKeptArguments(rs, fn, base, env, k.count, c == 1);
        if (IsAbrupt(made)) return -1;
        R(b) = made;
      }
      R(a + 3) = R(b);
      const Value callee = R(a), self = R(a + 1);
      const Value args[2] = {R(a + 2), R(a + 3)};
      return put(a, rs.callValue(callee, self, args));
    }
    default:
      break;
  }
  return rs.throwError(ErrorKind::KindTypeError, "internal: unknown opcode"), -1;
}

}  // namespace zolt::engine
