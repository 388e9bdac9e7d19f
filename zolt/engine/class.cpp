// Classes at run time: construction with the new.target handoff, class objects and their
// methods with home objects, super property access and super calls, the `this` rules of derived
// constructors and the early errors the compiler left to run time.
#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/builtin_function.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/operators.h"
#include "zolt/object/proxy.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

using bytecode::Kind;
using bytecode::Op;
using object::Object;

bool isConstructor(Value v) {
  if (const object::Object* o = asObject(v); o != nullptr && object::IsProxy(o)) {
    return object::ProxyDataOf(o)->ctor;
  }
  const FunctionCell* f = asFunction(v);
  return f != nullptr && isConstructor(f);
}

namespace {

// The `this` object of a construction: its prototype comes from new.target.
Value constructThis(RealmState& rs, Value newTarget) {
  const Value proto = rs.getNamed(newTarget, iterKeys().prototype);
  if (IsAbrupt(proto)) return kAbrupt;
  if (!object::IsObject(proto)) {
    // The default prototype comes from new.target's realm, which a revoked proxy (its getter may
    // have revoked it) no longer has.
    for (Object* o = asObject(newTarget); o != nullptr && object::IsProxy(o);) {
      const object::ProxyData* d = object::ProxyDataOf(o);
      if (d->handler == nullptr) {
        return rs.throwError(ErrorKind::KindTypeError,
                             "Cannot perform 'construct' on a proxy that has been revoked");
      }
      o = d->target;
    }
  }
  Object* p = object::IsObject(proto) ? asObject(proto) : rs.obj->ObjectPrototype;
  return object::ObjectValue(rs.obj->NewObjectWithProto(p));
}


FunctionCell* closureArg(Value v) {
  FunctionCell* f = asFunction(v);
  return f != nullptr && f->data.kind == FuncKind::Script ? f : nullptr;
}

void setHome(FunctionCell* f, Value home) {
  if (!f->data.isArrow) f->data.thisValue = home;
}

}  // namespace

bool setFunctionNameFromKey(RealmState& rs, FunctionCell* f, PropertyKey k, std::string_view prefix) {
  String* name = nullptr;
  if (k.IsSymbol()) {
    const auto* sym = static_cast<const object::Symbol*>(k.Value().ptr);
    std::string text(prefix);
    if (sym->description != nullptr) text += "[" + sym->description->HostString() + "]";
    auto s = object::FromHostUTF8(rs.heap, text);
    if (!s) return rs.fromError(s.error()), false;
    name = *s;
  } else {
    name = rs.obj->names().ToJSString(k);
    if (!prefix.empty()) {
      auto s = object::FromHostUTF8(rs.heap, std::string(prefix) + name->HostString());
      if (!s) return rs.fromError(s.error()), false;
      name = *s;
    }
  }
  f->data.name = name;
  if (Object* o = f->data.self) {
    const Object::NamedCell cell = o->lookupNamed(*rs.obj, rs.obj->Key("name"));
    if (cell.found && (cell.attrs & object::AttrAccessor) == 0) *cell.value = object::StringValue(name);
  }
  return true;
}

Value constructScript(RealmState& rs, Value callee, std::span<const Value> args, Value newTarget) {
  const bytecode::Function& code = *asFunction(callee)->data.code;
  const bool derived = code.Kind == Kind::DerivedConstructor;
  Value self = object::Undefined();
  if (!derived) {
    // args may live on the value stack: building `this` runs script (a `prototype` getter)
    // that may move it, so keep the position.
    const Value* p = args.data();
    const bool onStack = rs.stack != nullptr && p >= rs.stack->v && p < rs.stack->v + rs.stackLen;
    const std::ptrdiff_t off = onStack ? p - rs.stack->v : 0;
    self = constructThis(rs, newTarget);
    if (IsAbrupt(self)) return kAbrupt;
    if (onStack) args = std::span<const Value>(rs.stack->v + off, args.size());
  }
  // The frame's first instruction takes new.target; a native constructor that runs this one
  // gets its own back afterwards.
  const Value outer = rs.newTarget;
  if (code.NewTarget) rs.newTarget = newTarget;
  const Value r = rs.callValue(callee, self, args);
  rs.newTarget = outer;
  if (IsAbrupt(r)) return kAbrupt;
  if (derived || object::IsObject(r)) return r;
  return self;
}

std::int64_t classOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                     std::uint32_t& envDepth, Value self, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  const std::uint32_t w = in.w, a = in.a, b = in.b, c = in.c;
  const Op op = in.op;
  const std::int64_t next = in.next;
  auto R = [&](std::uint32_t i) -> Value& { return in.R(i); };
  auto put = [&](std::uint32_t i, Value v) -> std::int64_t {
    if (IsAbrupt(v)) return -1;
    R(i) = v;
    return next;
  };
  switch (op) {
    case Op::CtorEntry:
      if (!object::IsObject(rs.newTarget)) {
        rs.throwError(ErrorKind::KindTypeError, "Class constructor " +
                                                    fn->data.name->HostString() +
                                                    " cannot be invoked without 'new'");
        return -1;
      }
      [[fallthrough]];
    case Op::LoadNewTarget: {
      const Value nt = rs.newTarget;
      rs.newTarget = object::Undefined();
      return put(a, nt);
    }
    case Op::LoadHome: {
      const FunctionData& d = fn->data;
      return put(a, !d.isArrow && object::IsObject(d.thisValue) ? d.thisValue : object::Undefined());
    }
    case Op::SetHome: {
      FunctionCell* f = closureArg(R(a));
      if (f == nullptr) return wrongKind(rs, w, "a closure");
      if (!object::IsObject(R(b))) return wrongKind(rs, w, "an object");
      setHome(f, R(b));
      return next;
    }
    case Op::CreateClass: {
      FunctionCell* f = closureArg(R(a));
      if (f == nullptr) return wrongKind(rs, w, "a closure");
      if ((c & 2) != 0) {
        PropertyKey k;
        if (IsAbrupt(rs.elemKey(R(a + 1), k)) || !setFunctionNameFromKey(rs, f, k, "")) return -1;
      }
      Object* ctor = f->data.self;
      Object* parent = rs.obj->ObjectPrototype;
      if ((c & 1) != 0) {
        const Value super = R(b);
        if (object::IsNull(super)) {
          parent = nullptr;
        } else {
          if (!isConstructor(super)) {
            rs.throwError(ErrorKind::KindTypeError, "Class extends value " + DisplayString(super) +
                                                        " is not a constructor or null");
            return -1;
          }
          const Value pp = rs.getNamed(super, iterKeys().prototype);
          if (IsAbrupt(pp)) return -1;
          if (object::IsNull(pp)) {
            parent = nullptr;
          } else if (object::IsObject(pp)) {
            parent = asObject(pp);
          } else {
            rs.throwError(ErrorKind::KindTypeError,
                          "Class extends value does not have valid prototype property " +
                              DisplayString(pp));
            return -1;
          }
          ctor->SetPrototypeOf(*rs.obj, asObject(R(b)));
        }
      }
      Object* proto = rs.obj->NewObjectWithProto(parent);
      proto->addNamed(*rs.obj, iterKeys().constructor, object::ObjectValue(ctor),
                      object::AttrWritable | object::AttrConfigurable);
      ctor->addNamed(*rs.obj, iterKeys().prototype, object::ObjectValue(proto), 0);
      setHome(f, object::ObjectValue(proto));
      R(a + 1) = object::ObjectValue(proto);
      return next;
    }
    case Op::DefineClassMethod: {
      Object* target = asObject(R(a));
      if (target == nullptr) return wrongKind(rs, w, "an object");
      FunctionCell* f = closureArg(R(c));
      if (f == nullptr) return wrongKind(rs, w, "a closure");
      PropertyKey k;
      if (IsAbrupt(rs.elemKey(R(b), k))) return -1;
      setHome(f, R(a));
      if ((f->data.name == nullptr || f->data.name->Len() == 0) && !setFunctionNameFromKey(rs, f, k, "")) {
        return -1;
      }
      object::PropertyDescriptor d;
      d.SetValue(R(c));
      d.SetWritable(true);
      d.SetEnumerable(false);
      d.SetConfigurable(true);
      auto st = target->DefinePropertyOrThrow(*rs.obj, k, d);
      if (!st) return rs.fromError(st.error()), -1;
      return next;
    }
    case Op::GetProtoOf: {
      Object* o = asObject(R(b));
      Object* p = o != nullptr ? o->shape->Proto() : nullptr;
      return put(a, p != nullptr ? object::ObjectValue(p) : object::Null());
    }
    case Op::GetSuper: {
      Object* base = asObject(R(b));
      if (base == nullptr) {
        rs.throwError(ErrorKind::KindTypeError, "Cannot read properties of " +
                                                    object::ValueString(R(b)) + " (reading '" +
                                                    object::ValueString(R(c)) + "')");
        return -1;
      }
      PropertyKey k;
      if (IsAbrupt(rs.elemKey(R(c), k))) return -1;
      auto r = base->Get(*rs.obj, k, R(b + 1));
      if (!r) return rs.fromError(r.error()), -1;
      return put(a, *r);
    }
    case Op::SetSuper:
    case Op::SetSuperSloppy: {
      Object* base = asObject(R(a));
      if (base == nullptr) {
        rs.throwError(ErrorKind::KindTypeError, "Cannot set properties of " +
                                                    object::ValueString(R(a)) + " (setting '" +
                                                    object::ValueString(R(b)) + "')");
        return -1;
      }
      PropertyKey k;
      if (IsAbrupt(rs.elemKey(R(b), k))) return -1;
      const Value receiver = R(a + 1);
      auto r = base->Set(*rs.obj, k, R(c), receiver);
      if (!r) return rs.fromError(r.error()), -1;
      if (!*r && op == Op::SetSuper) {
        if (Object* ro = asObject(receiver)) return rs.fromError(rs.obj->readOnlyError(ro, k)), -1;
        rs.throwError(ErrorKind::KindTypeError,
                      "Cannot assign to read only property '" + k.HostString() + "' of object");
        return -1;
      }
      return next;
    }
    case Op::SuperCall:
    case Op::SuperCallSpread: {
      const Value parent = R(a);
      if (!isConstructor(parent)) {
        const bool null = parent == rs.intrinsics.FunctionPrototype;
        rs.throwError(ErrorKind::KindTypeError, "Super constructor " +
                                                    (null ? std::string("null")
                                                          : DisplayString(parent)) +
                                                    " is not a constructor");
        return -1;
      }
      if (!object::IsObject(R(a + 1))) {
        rs.throwError(ErrorKind::KindTypeError, "internal: SuperCall expects new.target");
        return -1;
      }
      const std::uint32_t saved = rs.sp;
      std::span<const Value> args(rs.stack->v + base + a + 2, b);
      if (op == Op::SuperCallSpread) {
        std::uint32_t n = 0;
        if (!spreadArgs(rs, saved, R(a + 2), n)) {
          rs.sp = saved;
          return -1;
        }
        args = std::span<const Value>(rs.stack->v + saved, n);
      }
      const Value r = rs.construct(parent, args, R(a + 1));
      rs.sp = saved;
      return put(a, r);
    }
    case Op::CheckSuper:
      if (!object::IsHole(R(a))) {
        rs.throwError(ErrorKind::KindReferenceError, "Super constructor may only be called once");
        return -1;
      }
      return next;
    case Op::DerivedResult: {
      const Value r = R(a);
      if (object::IsObject(r)) return next;
      if (!object::IsUndefined(r)) {
        rs.throwError(ErrorKind::KindTypeError,
                      "Derived constructors may only return object or undefined");
        return -1;
      }
      if (object::IsHole(R(b))) {
        rs.throwError(ErrorKind::KindReferenceError,
                      "Must call super constructor in derived class before accessing 'this' or "
                      "returning from derived constructor");
        return -1;
      }
      R(a) = R(b);
      return next;
    }
    case Op::InstanceOf: {
      // The loop hands every instanceof here: ordinary functions decide without script, the
      // rest runs Symbol.hasInstance and the prototype walk.
      auto r = object::InstanceOf(*rs.obj, R(b), R(c));
      if (!r) return rs.fromError(r.error()), -1;
      return put(a, object::Bool(*r));
    }
    case Op::ThrowError: {
      const Value msg = fn->data.meta->consts[bytecode::FieldBx(w)];
      rs.throwError(a == 1 ? ErrorKind::KindReferenceError : ErrorKind::KindTypeError,
                    object::IsString(msg) ? object::AsString(msg)->HostString() : "");
      return -1;
    }
    default:
      break;
  }
  return genOp(rs, fn, base, env, envDepth, self, pc);
}

}  // namespace zolt::engine
