// The loop's helpers over values: truthiness, type tests, equality, the number operations and
// the slow paths of arithmetic and comparison over primitives.
#include <cmath>
#include <cstring>

#include "zolt/engine/interp_internal.h"
#include "zolt/object/concat.h"
#include "zolt/object/number_text.h"
#include "zolt/object/operators.h"

namespace zolt::engine {

using bytecode::Op;

int typeCode(Value v) {
  if (v.ptr == nullptr) {
    if (object::IsNumber(v)) return 3;
    if (object::IsBool(v)) return 2;
    if (object::IsNull(v)) return 1;
    return 0;
  }
  switch (v.bits) {
    case Value::kTagString:
      return 4;
    case Value::kTagSymbol:
      return 5;
    case Value::kTagBigInt:
      return 6;
    case Value::kTagObject:
      return object::IsCallable(static_cast<const object::Object*>(v.ptr)) ? 7 : 1;
    default:
      return 0;
  }
}

bool typeIs(Value v, int code) { return typeCode(v) == code; }

Value typeofValue(Value v) { return object::StringValue(object::TypeOfString(v)); }

Value toStringOf(RealmState& rs, Value v) {
  auto r = object::ToString(*rs.obj, v);
  if (!r) return rs.fromError(r.error());
  return object::StringValue(*r);
}

Value toNumberOf(RealmState& rs, Value v) {
  auto r = object::ToNumeric(*rs.obj, v);
  if (!r) return rs.fromError(r.error());
  if (!object::IsNumber(*r)) {
    return rs.throwError(ErrorKind::KindTypeError, "internal: BigInt arithmetic is not supported yet");
  }
  return *r;
}

Value RealmState::arithSlow(Op op, Value a, Value b) {
  auto r = op == Op::Add ? object::Add(*obj, a, b) : object::BinaryOp(*obj, op, a, b);
  if (!r) return fromError(r.error());
  return *r;
}

Value RealmState::compareSlow(Op op, Value a, Value b) {
  base::Result<bool> r = false;
  switch (op) {
    case Op::Lt:
      r = object::LessThan(*obj, a, b);
      break;
    case Op::Le:
      r = object::LessThanOrEqual(*obj, a, b);
      break;
    case Op::Gt:
      r = object::GreaterThan(*obj, a, b);
      break;
    default:
      r = object::GreaterThanOrEqual(*obj, a, b);
      break;
  }
  if (!r) return fromError(r.error());
  return object::Bool(*r);
}

Value RealmState::looseEqualSlow(Value a, Value b) {
  auto r = object::LooseEquals(*obj, a, b);
  if (!r) return fromError(r.error());
  return object::Bool(*r);
}

}  // namespace zolt::engine
