// The private-name instructions over the object model's private-name operations.
#include "zolt/engine/interp_private.h"

#include <string>

#include "zolt/bytecode/opcodes.h"
#include "zolt/object/private_name.h"

namespace zolt::engine {

using bytecode::Op;

namespace {

// "internal: %s expects %s": operands that correct bytecode never gives.
Value wrongOperand(RealmState& rs, Op op, const char* what) {
  return rs.throwError(ErrorKind::KindTypeError,
                       std::string("internal: ") + bytecode::Name(op) + " expects " + what);
}

}  // namespace

std::int64_t privateOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, std::uint32_t pc) {
  const bytecode::Function& code = *fn->data.code;
  const FuncMeta& meta = *fn->data.meta;
  const std::uint32_t w = code.Code[pc];
  const Op op = bytecode::OpOf(w);
  const int a = bytecode::FieldA(w), b = bytecode::FieldB(w), c = bytecode::FieldC(w);
  const std::uint32_t x0 = pc + 1 < code.Code.size() ? code.Code[pc + 1] : 0;
  const std::int64_t next = pc + 1 + bytecode::ExtraWords(op);
  object::Realm& realm = *rs.obj;
  auto R = [&](int i) -> Value& { return rs.stack->v[base + static_cast<std::uint32_t>(i)]; };
  auto name = [&](int i) -> object::PrivateName* {
    return object::IsPrivateNameValue(R(i)) ? object::AsPrivateName(R(i)) : nullptr;
  };
  auto fail = [&](const base::Error& e) -> std::int64_t {
    rs.fromError(e);
    return -1;
  };
  switch (op) {
    case Op::NewPrivateName: {
      const std::uint32_t k = bytecode::FieldBx(w);
      String* desc = k < meta.consts.size() && object::IsString(meta.consts[k])
                         ? object::AsString(meta.consts[k])
                         : nullptr;
      R(a) = object::PrivateNameValue(object::NewPrivateName(realm, desc));
      return next;
    }
    case Op::SetPrivateMethod: {
      object::PrivateName* n = name(a);
      object::Object* f = asObject(R(b));
      const bool isStatic = (x0 & 4) != 0;
      if (n == nullptr) return wrongOperand(rs, op, "a private name"), -1;
      if (f == nullptr) return wrongOperand(rs, op, "an object"), -1;
      if (isStatic ? asObject(R(c)) == nullptr : name(c) == nullptr) {
        return wrongOperand(rs, op, isStatic ? "an object" : "a private name"), -1;
      }
      if ((x0 & 3) != 0) {
        n->kind = object::PrivateAccessor;
        ((x0 & 1) != 0 ? n->get : n->set) = f;
      } else {
        n->kind = object::PrivateMethod;
        n->get = f;
      }
      if (isStatic) {
        n->home = asObject(R(c));
      } else {
        n->brand = name(c);
      }
      return next;
    }
    case Op::GetPrivate: {
      object::PrivateName* n = name(c);
      if (n == nullptr) return wrongOperand(rs, op, "a private name"), -1;
      auto r = object::PrivateGet(realm, R(b), n);
      if (!r) return fail(r.error());
      R(a) = *r;
      return next;
    }
    case Op::SetPrivate: {
      object::PrivateName* n = name(b);
      if (n == nullptr) return wrongOperand(rs, op, "a private name"), -1;
      if (auto st = object::PrivateSet(realm, R(a), n, R(c)); !st) return fail(st.error());
      return next;
    }
    case Op::DefPrivate:
    case Op::AddBrand: {
      object::Object* o = asObject(R(a));
      object::PrivateName* n = name(b);
      if (o == nullptr) return wrongOperand(rs, op, "an object"), -1;
      if (n == nullptr) return wrongOperand(rs, op, "a private name"), -1;
      auto st = op == Op::DefPrivate ? object::PrivateDefine(realm, o, n, R(c))
                                     : object::PrivateAddBrand(realm, o, n);
      if (!st) return fail(st.error());
      return next;
    }
    case Op::InPrivate: {
      object::PrivateName* n = name(b);
      if (n == nullptr) return wrongOperand(rs, op, "a private name"), -1;
      auto r = object::PrivateIn(realm, R(c), n);
      if (!r) return fail(r.error());
      R(a) = object::Bool(*r);
      return next;
    }
    default:
      break;
  }
  return rs.throwError(ErrorKind::KindTypeError, "internal: unknown opcode"), -1;
}

}  // namespace zolt::engine
