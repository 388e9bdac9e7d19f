// The interpreter's numeric helpers beside the arithmetic of the object model: ToNumeric, the
// one-operand steps over numbers and BigInts, and the BigInt literals each realm makes for itself.
#include "zolt/engine/interp_internal.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"

namespace zolt::engine {

Value toNumericOf(RealmState& rs, Value v) {
  auto r = object::ToNumeric(*rs.obj, v);
  if (!r) return rs.fromError(r.error());
  return *r;
}

Value numericUnary(RealmState& rs, Value n, int delta, bool notFlag) {
  if (object::IsBigInt(n)) {
    auto r = object::bigintUnary(*rs.obj, n, delta, notFlag);
    if (!r) return rs.fromError(r.error());
    return *r;
  }
  const double d = object::AsNumber(n);
  if (notFlag) return object::NumberValue(~object::ToInt32Float(d));
  return object::NumberValue(delta == 0 ? -d : d + delta);
}

Value lazyConstant(RealmState& rs, FunctionCell* fn, std::uint32_t i) {
  const FuncMeta& meta = *fn->data.meta;
  const bytecode::Function& code = *fn->data.code;
  const std::uint32_t entry = i < meta.lazyIC.size() ? fn->data.icBase + meta.lazyIC[i] : 0;
  if (i >= meta.lazyIC.size() || i >= code.Consts.size() || entry >= rs.obj->ic.size()) {
    return rs.throwError(ErrorKind::KindTypeError, "internal: LoadConst expects a constant");
  }
  if (rs.obj->ic[entry].loc != 0) {
    if (auto it = rs.lazyConsts.find(entry); it != rs.lazyConsts.end()) return it->second;
  }
  // Only BigInt literals are made lazily; the compiler's digits always parse, and zero stands
  // in for text that does not.
  object::BigInt* b = object::newBigIntConst(rs.heap, code.Consts[i].Str);
  if (b == nullptr) b = object::NewBigIntFromUint64(rs.heap, 0);
  const Value v = object::BigIntValue(b);
  rs.lazyConsts[entry] = v;
  rs.obj->ic[entry].loc = 1;
  return v;
}

}  // namespace zolt::engine
