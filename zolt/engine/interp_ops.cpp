// The loop's helpers over values: truthiness, type tests, equality, the number operations and
// the slow paths of arithmetic and comparison over primitives.
#include <cmath>
#include <cstring>

#include "zolt/engine/interp_internal.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/concat.h"
#include "zolt/object/number_text.h"
#include "zolt/object/operators.h"

namespace zolt::engine {

using bytecode::Op;

double toNumberPrimitive(Value v) {
  if (object::IsNumber(v)) return object::AsNumber(v);
  if (object::IsString(v)) return object::StringToNumber(object::AsString(v));
  switch (v.bits) {
    case Value::kTrueBits:
      return 1;
    case Value::kFalseBits:
    case Value::kNullBits:
      return 0;
    default:
      return std::nan("");
  }
}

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
      return asFunction(v) != nullptr ? 7 : 1;
    default:
      return 0;
  }
}

bool typeIs(Value v, int code) { return typeCode(v) == code; }

const char* typeName(int code) {
  static const char* const kNames[] = {"undefined", "object", "boolean", "number",
                                       "string",    "symbol", "bigint",  "function"};
  return code >= 0 && code < 8 ? kNames[code] : "undefined";
}

namespace {

// The text atom of a fixed name, pinned for the process.
String* fixedAtom(std::string_view text) {
  String* s = object::lookupStaticAtom(text);
  if (s == nullptr) {
    s = object::globalASCIIAtom(text);
    gc::SharedSpace::Pin(s);
  }
  return s;
}

}  // namespace

Value typeofString(int code) {
  static String* const kStrings[8] = {fixedAtom("undefined"), fixedAtom("object"),
                                      fixedAtom("boolean"),   fixedAtom("number"),
                                      fixedAtom("string"),    fixedAtom("symbol"),
                                      fixedAtom("bigint"),    fixedAtom("function")};
  return object::StringValue(kStrings[code]);
}

// ToPrimitive of this stage: objects are refused until the object model gives them their
// conversion methods.
static Value toPrimitive(RealmState& rs, Value v) {
  if (!object::IsObject(v)) return v;
  return rs.throwError(ErrorKind::KindTypeError,
                       "internal: conversion of objects is not supported yet");
}

// ToString of a primitive, as a string value (abrupt for symbols).
static Value toStringValue(RealmState& rs, Value v) {
  if (object::IsString(v)) return v;
  if (object::IsNumber(v)) return object::StringValue(object::NumberToString(rs.heap, object::AsNumber(v)));
  if (object::IsSymbol(v)) {
    return rs.throwError(ErrorKind::KindTypeError, "Cannot convert a Symbol value to a string");
  }
  if (v.ptr == nullptr) {
    switch (v.bits) {
      case Value::kTrueBits:
        return object::StringValue(fixedAtom("true"));
      case Value::kFalseBits:
        return object::StringValue(fixedAtom("false"));
      case Value::kNullBits:
        return object::StringValue(fixedAtom("null"));
      default:
        return object::StringValue(fixedAtom("undefined"));
    }
  }
  return rs.throwError(ErrorKind::KindTypeError, "internal: conversion of " +
                                                 std::string(typeName(typeCode(v))) +
                                                 " values is not supported yet");
}

// ToNumber of a primitive (abrupt for symbols and BigInts).
static bool toNumber(RealmState& rs, Value v, double& out) {
  if (object::IsSymbol(v)) {
    rs.throwError(ErrorKind::KindTypeError, "Cannot convert a Symbol value to a number");
    return false;
  }
  if (object::IsBigInt(v)) {
    rs.throwError(ErrorKind::KindTypeError, "Cannot mix BigInt and other types, use explicit conversions");
    return false;
  }
  out = toNumberPrimitive(v);
  return true;
}

Value toStringOf(RealmState& rs, Value v) {
  const Value p = toPrimitive(rs, v);
  if (IsAbrupt(p)) return p;
  return toStringValue(rs, p);
}

Value toNumberOf(RealmState& rs, Value v) {
  const Value p = toPrimitive(rs, v);
  if (IsAbrupt(p)) return p;
  double d = 0;
  if (!toNumber(rs, p, d)) return kAbrupt;
  return object::NumberValue(d);
}

Value RealmState::arithSlow(Op op, Value a, Value b) {
  const Value pa = toPrimitive(*this, a);
  if (IsAbrupt(pa)) return pa;
  const Value pb = toPrimitive(*this, b);
  if (IsAbrupt(pb)) return pb;
  if (op == Op::Add && (object::IsString(pa) || object::IsString(pb))) {
    const Value sa = toStringValue(*this, pa);
    if (IsAbrupt(sa)) return sa;
    const Value sb = toStringValue(*this, pb);
    if (IsAbrupt(sb)) return sb;
    auto s = object::Concat(heap, object::AsString(sa), object::AsString(sb));
    if (!s) return throwError(ErrorKind::KindRangeError, s.error().message());
    return object::StringValue(*s);
  }
  double x = 0, y = 0;
  if (!toNumber(*this, pa, x) || !toNumber(*this, pb, y)) return kAbrupt;
  switch (op) {
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::Shl:
    case Op::Shr:
    case Op::UShr:
      return object::NumberValue(object::bitwiseOp(op, x, y));
    default:
      return object::NumberValue(object::numericOp(op, x, y));
  }
}

Value RealmState::compareSlow(Op op, Value a, Value b) {
  // Lt/Le/Gt/Ge as relation index 0-3.
  const int rel = static_cast<int>(op) - static_cast<int>(Op::Lt);
  const Value pa = toPrimitive(*this, a);
  if (IsAbrupt(pa)) return pa;
  const Value pb = toPrimitive(*this, b);
  if (IsAbrupt(pb)) return pb;
  if (object::IsString(pa) && object::IsString(pb)) {
    const int c = object::AsString(pa)->Compare(object::AsString(pb));
    switch (rel) {
      case 0:
        return object::Bool(c < 0);
      case 1:
        return object::Bool(c <= 0);
      case 2:
        return object::Bool(c > 0);
      default:
        return object::Bool(c >= 0);
    }
  }
  double x = 0, y = 0;
  if (!toNumber(*this, pa, x) || !toNumber(*this, pb, y)) return kAbrupt;
  switch (rel) {
    case 0:
      return object::Bool(x < y);
    case 1:
      return object::Bool(x <= y);
    case 2:
      return object::Bool(x > y);
    default:
      return object::Bool(x >= y);
  }
}

Value RealmState::looseEqualSlow(Value a, Value b) {
  for (;;) {
    if (object::StrictEquals(a, b)) return object::Bool(true);
    if (object::IsNullish(a) && object::IsNullish(b)) return object::Bool(true);
    if (object::IsNullish(a) || object::IsNullish(b) || object::IsHole(a) || object::IsHole(b)) {
      return object::Bool(false);
    }
    const int ta = typeCode(a), tb = typeCode(b);
    if (ta == tb) return object::Bool(false);
    if (ta == 3 && tb == 4) return object::Bool(object::AsNumber(a) == toNumberPrimitive(b));
    if (ta == 4 && tb == 3) return object::Bool(toNumberPrimitive(a) == object::AsNumber(b));
    if (ta == 2) {
      a = object::NumberValue(toNumberPrimitive(a));
      continue;
    }
    if (tb == 2) {
      b = object::NumberValue(toNumberPrimitive(b));
      continue;
    }
    const bool oa = ta == 1 || ta == 7, ob = tb == 1 || tb == 7;
    if (oa != ob) {
      const Value pa = toPrimitive(*this, oa ? a : b);
      if (IsAbrupt(pa)) return pa;
      (oa ? a : b) = pa;
      continue;
    }
    return object::Bool(false);
  }
}

}  // namespace zolt::engine
