// The rare-operation handler: the opcodes the loop does not run inline, and the full form of the
// inline ones whose fast condition failed.
#include <cmath>

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/interp_args.h"
#include "zolt/engine/interp_private.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/engine/module_internal.h"
#include "zolt/object/concat.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/literal.h"
#include "zolt/object/template.h"

namespace zolt::engine {

using bytecode::Op;

namespace {

// The slot of an environment access, or null (with the internal TypeError raised) when the
// bytecode reaches past the chain or past the environment's slots.
Value* envSlot(RealmState& rs, bytecode::Op op, Env* env, std::uint32_t depth, std::uint32_t slot) {
  Env* e = envAt(env, depth);
  if (e != nullptr && slot < e->n) return &e->slots[slot];
  rs.throwError(ErrorKind::KindTypeError,
                "internal: " + bytecode::String(op) + " expects an environment slot");
  return nullptr;
}

// The ReferenceError of a read of an uninitialised binding named by constant i.
Value tdzError(RealmState& rs, const FuncMeta& m, std::uint32_t i) {
  std::string name = "binding";
  if (i < m.consts.size() && object::IsString(m.consts[i])) {
    name = object::AsString(m.consts[i])->HostString();
  }
  if (name == "%this") {
    return rs.throwError(ErrorKind::KindReferenceError,
                         "Must call super constructor in derived class before accessing 'this' or "
                         "returning from derived constructor");
  }
  return rs.throwError(ErrorKind::KindReferenceError, "Cannot access '" + name + "' before initialization");
}

}  // namespace


std::int64_t RealmState::coldOp(FunctionCell* fn, std::uint32_t base, Env*& env,
                                std::uint32_t& envDepth, Value self, std::uint32_t pc) {
  const bytecode::Function& code = *fn->data.code;
  const FuncMeta& meta = *fn->data.meta;
  const std::uint32_t w = code.Code[pc];
  const Op op = bytecode::OpOf(w);
  const int a = bytecode::FieldA(w), b = bytecode::FieldB(w), c = bytecode::FieldC(w);
  const std::uint32_t x0 = pc + 1 < code.Code.size() ? code.Code[pc + 1] : 0;
  const std::int64_t next = pc + 1 + bytecode::ExtraWords(op);
  auto R = [&](int i) -> Value& { return stack->v[base + static_cast<std::uint32_t>(i)]; };
  // Writes a result unless it is abrupt.
  auto put = [&](int i, Value v) -> std::int64_t {
    if (IsAbrupt(v)) return -1;
    R(i) = v;
    return next;
  };
  // The property key of a property-name constant.
  auto key = [&](std::uint32_t i) { return keyOf(object::AsString(meta.consts[i])); };
  // A jump of a compare: backward jumps poll the interrupt word.
  auto jump = [&](bool take) -> std::int64_t {
    if (!take) return next;
    const std::int32_t sbx = bytecode::FieldSBx(w);
    if (sbx < 0 && interrupt.load(std::memory_order_relaxed) < 0) {
      interrupted();
      return -1;
    }
    return pc + 1 + sbx;
  };

  switch (op) {
    case Op::Add:
    case Op::Concat:
      return put(a, arithSlow(Op::Add, R(b), R(c)));
    case Op::Mul:
    case Op::Sub:
    case Op::Div:
    case Op::Mod:
    case Op::Exp:
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::Shl:
    case Op::Shr:
    case Op::UShr:
      return put(a, arithSlow(op, R(b), R(c)));
    case Op::AddImm:
      return put(a, arithSlow(Op::Add, R(b), object::NumberValue(static_cast<std::int8_t>(c))));
    case Op::SubImm:
      return put(a, arithSlow(Op::Sub, R(b), object::NumberValue(static_cast<std::int8_t>(c))));
    case Op::Inc:
    case Op::Dec: {
      const Value n = toNumericOf(*this, R(b));
      if (IsAbrupt(n)) return -1;
      return put(a, numericUnary(*this, n, op == Op::Inc ? 1 : -1, false));
    }
    case Op::PostInc:
    case Op::PostDec: {
      const Value n = toNumericOf(*this, R(b));
      if (IsAbrupt(n)) return -1;
      const Value s = numericUnary(*this, n, op == Op::PostInc ? 1 : -1, false);
      if (IsAbrupt(s)) return -1;
      R(a) = n;
      R(b) = s;
      return next;
    }
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
      return put(a, compareSlow(op, R(b), R(c)));
    case Op::Eq:
    case Op::Ne: {
      const Value r = looseEqualSlow(R(b), R(c));
      if (IsAbrupt(r)) return -1;
      return put(a, object::Bool(object::AsBool(r) == (op == Op::Eq)));
    }
    case Op::JmpLt:
    case Op::JmpLe:
    case Op::JmpGt:
    case Op::JmpGe:
    case Op::JmpNLt:
    case Op::JmpNLe:
    case Op::JmpNGt:
    case Op::JmpNGe:
    case Op::JmpLtI:
    case Op::JmpLeI:
    case Op::JmpGtI:
    case Op::JmpGeI:
    case Op::JmpNLtI:
    case Op::JmpNLeI:
    case Op::JmpNGtI:
    case Op::JmpNGeI: {
      const bool imm = op >= Op::JmpLtI;
      const int rel = static_cast<int>(op) - static_cast<int>(imm ? Op::JmpLtI : Op::JmpLt);
      Value right = object::NumberValue(static_cast<std::int32_t>(x0));
      if (!imm && x0 <= 0xFFFF) right = R(static_cast<int>(x0 & 0xFF));
      if (!imm && x0 > 0xFFFF) {
        const Value* slot = envSlot(*this, op, env, 0, (x0 >> 8) & 0xFF);
        if (slot == nullptr) return -1;
        right = *slot;
      }
      // The relation as Lt/Le/Gt/Ge computes it: undefined (false) when a NaN is involved.
      const Value r =
          compareSlow(static_cast<Op>(static_cast<int>(Op::Lt) + (rel & 3)), R(a), right);
      if (IsAbrupt(r)) return -1;
      const bool holds = object::AsBool(r);
      return jump(rel >= 4 ? !holds : holds);
    }
    case Op::ToStr:
      return put(a, toStringOf(*this, R(b)));
    case Op::GetLen:
      if (object::IsString(R(b))) return put(a, object::NumberValue(object::AsString(R(b))->Len()));
      return put(a, getLenSlow(R(b), fn->data.icBase + (x0 >> 16)));
    // ---- properties and elements ----
    case Op::GetProp: {
      const PropertyKey k = key(x0 & 0xFFFF);
      const std::uint32_t ic = fn->data.icBase + (x0 >> 16);
      if (object::Object* o = asObject(R(b))) return put(a, getPropSlow(o, R(b), k, ic));
      if (object::IsString(R(b)) && obj->StringPrototype != nullptr) {
        return put(a, getPropSlow(obj->StringPrototype, R(b), k, ic));
      }
      return put(a, getNamed(R(b), k));
    }
    case Op::SetProp:
    case Op::SetPropSloppy: {
      const bool strict = op == Op::SetProp && c == 0;
      const PropertyKey k = key(x0 & 0xFFFF);
      const Value r = asObject(R(a)) != nullptr
                          ? setPropSlow(asObject(R(a)), k, R(b), strict, fn->data.icBase + (x0 >> 16))
                          : setNamed(R(a), k, R(b), strict);
      return IsAbrupt(r) ? -1 : next;
    }
    case Op::GetElem:
      return put(a, getElemSlow(R(b), R(c)));
    case Op::GetElemInc: {
      // o[++i]: the index register is incremented first, then the element read.
      const Value n = toNumericOf(*this, R(c));
      if (IsAbrupt(n)) return -1;
      const Value i = numericUnary(*this, n, 1, false);
      if (IsAbrupt(i)) return -1;
      R(c) = i;
      return put(a, getElemSlow(R(b), R(c)));
    }
    case Op::GetElemRef: {
      // The read of a compound assignment o[k] op= v: an object key is converted once, here,
      // and R[C] keeps the converted key for the store that follows.
      Value k = R(static_cast<int>(x0 & 0xFF));
      if (object::IsObject(k) && !object::IsNullish(R(b))) {
        PropertyKey pk;
        if (IsAbrupt(elemKey(k, pk))) return -1;
        k = pk.IsIndex() ? object::StringValue(obj->names().ToJSString(pk)) : pk.Value();
      }
      R(c) = k;
      return put(a, getElemSlow(R(b), R(c)));
    }
    case Op::SetElem:
    case Op::SetElemSloppy:
      if (IsAbrupt(setElemSlow(R(a), R(b), R(c), op == Op::SetElem && isStrict()))) return -1;
      return next;
    case Op::DelProp:
    case Op::DelPropSloppy:
      return put(a, deleteSlow(R(b), key(x0).Value(), true, op == Op::DelProp));
    case Op::DelElem:
    case Op::DelElemSloppy:
      return put(a, deleteSlow(R(b), R(c), false, op == Op::DelElem));
    case Op::In: {
      if (!object::IsObject(R(c))) {
        const Value k = toStringOf(*this, R(b));
        const std::string shown =
            IsAbrupt(k) ? DisplayString(R(b)) : object::AsString(k)->HostString();
        abrupt = Completion::Normal;
        throwError(ErrorKind::KindTypeError, "Cannot use 'in' operator to search for '" + shown +
                                                 "' in " + DisplayString(R(c)));
        return -1;
      }
      auto r = object::HasPropertyIn(*obj, R(b), R(c));
      if (!r) return fromError(r.error()), -1;
      return put(a, object::Bool(*r));
    }
    case Op::DefineField:
      if (IsAbrupt(defineFieldSlow(R(a), key(x0 & 0xFFFF), R(b), fn->data.icBase + (x0 >> 16)))) return -1;
      return next;
    case Op::DefineElem: {
      PropertyKey k;
      if (IsAbrupt(elemKey(R(b), k)) || IsAbrupt(defineData(R(a), k, R(c)))) return -1;
      return next;
    }
    case Op::New:
      return put(a, constructAt(base + static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)));
    case Op::SetProto: {
      object::Object* o = asObject(R(a));
      if (o == nullptr) break;
      if (object::IsObject(R(b)) || object::IsNull(R(b))) o->SetPrototypeOf(*obj, asObject(R(b)));
      return next;
    }
    case Op::DefineMethod: {
      PropertyKey k;
      if (IsAbrupt(elemKey(R(b), k))) return -1;
      if (FunctionCell* f = asFunction(R(c)); f != nullptr && !setFunctionNameFromKey(*this, f, k, "")) return -1;
      if (IsAbrupt(defineData(R(a), k, R(c)))) return -1;
      return next;
    }
    case Op::DefineAccessor: {
      // x0: bit 0 setter (else getter), bit 1 enumerable.
      object::Object* o = asObject(R(a));
      if (o == nullptr || !object::IsObject(R(c))) break;
      PropertyKey k;
      if (IsAbrupt(elemKey(R(b), k))) return -1;
      // Bit 2: the key is computed, so it names the function here.
      if (FunctionCell* f = asFunction(R(c));
          f != nullptr && (x0 & 4) != 0 && !setFunctionNameFromKey(*this, f, k, (x0 & 1) != 0 ? "set " : "get ")) {
        return -1;
      }
      object::PropertyDescriptor d;
      if ((x0 & 1) != 0) {
        d.SetSet(R(c));
      } else {
        d.SetGet(R(c));
      }
      d.SetEnumerable((x0 & 2) != 0);
      d.SetConfigurable(true);
      auto st = o->DefinePropertyOrThrow(*obj, k, d);
      if (!st) return fromError(st.error()), -1;
      return next;
    }
    case Op::ToPropertyKey: {
      PropertyKey k;
      if (IsAbrupt(elemKey(R(b), k))) return -1;
      return put(a, k.IsIndex() ? object::StringValue(obj->names().ToJSString(k)) : k.Value());
    }
    case Op::ToObject: {
      auto r = object::ToObject(*obj, R(b));
      if (!r) return fromError(r.error()), -1;
      return put(a, object::ObjectValue(*r));
    }
    case Op::NewObject:
      return put(a, object::ObjectValue(obj->NewObjectCap(bytecode::FieldBx(w))));
    case Op::NewObjectLit: {
      // Keys are c property-name constants from lo16(x0); values are R[b..b+c-1]; hi16(x0) is
      // the literal's inline-cache entry, which holds the shape of its first result.
      const std::span<const Value> values(&R(b), static_cast<std::size_t>(c));
      object::ICEntry& entry = icAt(fn->data.icBase + (x0 >> 16));
      if (object::Object* o = object::objectLitFast(*obj, entry, values)) {
        R(a) = object::ObjectValue(o);
        return next;
      }
      PropertyKey keys[256];
      for (int i = 0; i < c; i++) keys[i] = key((x0 & 0xFFFF) + static_cast<std::uint32_t>(i));
      object::objectLitSlow(*obj, entry, std::span<const PropertyKey>(keys, static_cast<std::size_t>(c)),
                            values, R(a));
      return next;
    }
    case Op::GetTemplate: {
      // lo16(x0) names the template constant, hi16(x0) the site's inline-cache entry.
      auto t = object::templateObject(*obj, code.Consts[x0 & 0xFFFF], icAt(fn->data.icBase + (x0 >> 16)));
      if (!t) return fromError(t.error()), -1;
      return put(a, object::ObjectValue(*t));
    }
    case Op::NewArray:
      return put(a, newArrayAt(fn, pc, bytecode::FieldBx(w)));
    case Op::NewArrayK:
    case Op::ArrayPushK: {
      if (op == Op::NewArrayK) R(a) = object::ObjectValue(obj->NewArray(x0 >> 16));
      const std::span<const Value> ks(meta.consts.data() + (x0 & 0xFFFF), x0 >> 16);
      if (object::Object* o = asObject(R(a)); o != nullptr && appendValues(*this, o, ks)) return next;
      for (std::uint32_t i = 0; i < (x0 >> 16); i++) {
        if (IsAbrupt(arrayAppend(R(a), meta.consts[(x0 & 0xFFFF) + i]))) return -1;
      }
      return next;
    }
    case Op::ArrayPush:
      if (IsAbrupt(arrayAppend(R(a), R(b)))) return -1;
      return next;
    case Op::ArrayHole:
      if (IsAbrupt(arrayAppend(R(a), object::Hole()))) return -1;
      return next;
    case Op::LoadHole:
      return put(a, object::Hole());
    case Op::GetEnv0:
    case Op::GetEnv1:
    case Op::GetEnv2:
    case Op::GetEnv:
    case Op::SetEnv: {
      Value* slot = envSlot(*this, op, env, op == Op::GetEnv0 ? 0 : b, c);
      if (slot == nullptr) return -1;
      if (op == Op::SetEnv) {
        *slot = R(a);
        return next;
      }
      return put(a, *slot);
    }
    case Op::PopEnv:
    case Op::CopyEnv:
      envSlot(*this, op, env, 0, 0);
      return -1;
    case Op::GetEnvChk:
    case Op::GetEnvW:
    case Op::GetEnvChkW: {
      const Value* slot = envSlot(*this, op, env, b, op == Op::GetEnvChk ? c : x0);
      if (slot == nullptr) return -1;
      if (op != Op::GetEnvW && object::IsHole(*slot)) {
        tdzError(*this, meta, op == Op::GetEnvChk ? x0 : code.Code[pc + 2]);
        return -1;
      }
      return put(a, *slot);
    }
    case Op::SetEnvW: {
      Value* slot = envSlot(*this, op, env, b, x0);
      if (slot == nullptr) return -1;
      *slot = R(a);
      return next;
    }
    case Op::CheckTDZ:
      if (object::IsHole(R(a))) {
        tdzError(*this, meta, x0);
        return -1;
      }
      return next;
    case Op::Neg:
    case Op::BitNot: {
      const Value n = toNumericOf(*this, R(b));
      if (IsAbrupt(n)) return -1;
      return put(a, numericUnary(*this, n, 0, op == Op::BitNot));
    }
    case Op::Plus: {
      auto n = object::ToNumber(*obj, R(b));
      if (!n) return put(a, fromError(n.error()));
      return put(a, object::NumberValue(*n));
    }
    case Op::ToNumeric:
      return put(a, toNumericOf(*this, R(b)));
    case Op::LoadConst:
      return put(a, lazyConstant(*this, fn, bytecode::FieldBx(w)));
    case Op::Typeof:
      return put(a, typeofValue(R(b)));
    case Op::RequireObjectCoercible:
      if (object::IsNullish(R(a))) {
        const char* t = object::IsNull(R(a)) ? "null" : "undefined";
        throwError(ErrorKind::KindTypeError,
                   std::string("Cannot destructure '") + t + "' as it is " + t + ".");
        return -1;
      }
      return next;
    case Op::ThrowConstAssign:
      throwError(ErrorKind::KindTypeError, "Assignment to constant variable.");
      return -1;
    case Op::InitGlobal:
      if (IsAbrupt(initGlobalLexical(object::AsString(meta.consts[x0 & 0xFFFF]), R(a), (x0 >> 16) != 0))) {
        return -1;
      }
      return next;
    case Op::SetGlobalVar: {
      String* name = object::AsString(meta.consts[x0]);
      if (globals.contains(name)) return next;
      if (IsAbrupt(setGlobal(name, R(a), false))) return -1;
      return next;
    }
    case Op::SetGlobalSloppy:
      if (IsAbrupt(setGlobal(object::AsString(meta.consts[x0 & 0xFFFF]), R(a), false))) return -1;
      return next;
    case Op::DelGlobal:
      return put(a, deleteGlobal(object::AsString(meta.consts[x0])));
    case Op::MapArguments:
    case Op::ArgsLen:
    case Op::ArgsGet:
    case Op::ApplyArguments:
      return argumentsOp(*this, fn, base, env, pc);
    case Op::NewPrivateName:
    case Op::SetPrivateMethod:
    case Op::GetPrivate:
    case Op::SetPrivate:
    case Op::DefPrivate:
    case Op::AddBrand:
    case Op::InPrivate:
      return privateOp(*this, fn, base, pc);
    case Op::NewRegExp:
    case Op::RegExpTest:
      return regexpOp(*this, fn, base, pc);
    case Op::GetImport:
    case Op::GetImportW:
    case Op::ImportCall:
    case Op::ImportMeta:
      return moduleOp(*this, fn, base, env, pc);
    default:
      if (const std::int64_t r = sloppyOp(fn, base, env, self, pc); r != kUnhandled) return r;
      break;
  }
  return iterOp(*this, fn, base, env, envDepth, self, pc);
}

}  // namespace zolt::engine
