// The loop's helpers over values: truthiness, type tests, equality, the number operations and
// the slow paths of arithmetic and comparison over primitives.
#include <cmath>
#include <cstring>

#include "zolt/engine/interp_internal.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/concat.h"
#include "zolt/object/number_text.h"

namespace zolt::engine {

using bytecode::Op;

bool toBoolean(Value v) {
  if (v.ptr == nullptr) {
    if (object::IsNumber(v)) {
      const double d = object::AsNumber(v);
      return d != 0 && d == d;
    }
    return v.bits == Value::kTrueBits;
  }
  if (object::IsString(v)) return object::AsString(v)->Len() > 0;
  // BigInts are decided by their value once the object model provides them.
  return true;
}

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

std::int32_t toInt32(double d) {
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  const double m = std::fmod(t, 4294967296.0);
  const double u = m < 0 ? m + 4294967296.0 : m;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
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

bool sameNonNumber(Value a, Value b) {
  if (a.ptr == b.ptr && a.bits == b.bits) return true;
  if (a.ptr == nullptr || b.ptr == nullptr || a.bits != b.bits) return false;
  if (a.bits == Value::kTagString) return object::AsString(a)->Equals(object::AsString(b));
  return false;
}

bool strictEquals(Value a, Value b) {
  if (object::IsNumber(a) && object::IsNumber(b)) return object::AsNumber(a) == object::AsNumber(b);
  if (a == b) return true;
  return a.ptr != nullptr && b.ptr != nullptr && a.bits == b.bits && sameNonNumber(a, b);
}

double jsMod(double a, double b) {
  constexpr double k53 = 9007199254740992.0;
  if (a >= -k53 && a <= k53 && b >= -k53 && b <= k53 && b != 0 && std::trunc(a) == a &&
      std::trunc(b) == b) {
    const auto ia = static_cast<std::int64_t>(a), ib = static_cast<std::int64_t>(b);
    const std::int64_t r = ib == -1 ? 0 : ia % ib;
    if (r == 0) return std::signbit(a) ? -0.0 : 0.0;
    return static_cast<double>(r);
  }
  return std::fmod(a, b);
}

double jsPow(double a, double b) {
  if (b == 0) return 1;
  if (b != b) return std::nan("");
  if (std::isinf(b) && (a == 1 || a == -1)) return std::nan("");
  return std::pow(a, b);
}

double numericOp(Op op, double a, double b) {
  switch (op) {
    case Op::Mul:
      return a * b;
    case Op::Sub:
      return a - b;
    case Op::Div:
      return a / b;
    case Op::Mod:
      return jsMod(a, b);
    case Op::Exp:
      return jsPow(a, b);
    default:
      return a + b;
  }
}

Value bitwiseOp(Op op, double a, double b) {
  const std::int32_t x = toInt32(a), y = toInt32(b);
  const auto ux = static_cast<std::uint32_t>(x);
  const unsigned sh = static_cast<std::uint32_t>(y) & 31u;
  switch (op) {
    case Op::BitAnd:
      return object::NumberValue(x & y);
    case Op::BitOr:
      return object::NumberValue(x | y);
    case Op::BitXor:
      return object::NumberValue(x ^ y);
    case Op::Shl:
      return object::NumberValue(static_cast<std::int32_t>(ux << sh));
    case Op::Shr:
      return object::NumberValue(x >> sh);
    default:
      return object::NumberValue(ux >> sh);
  }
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
  return rs.throwError(ErrorKind::TypeError,
                       "internal: conversion of objects is not supported yet");
}

// ToString of a primitive, as a string value (abrupt for symbols).
static Value toStringValue(RealmState& rs, Value v) {
  if (object::IsString(v)) return v;
  if (object::IsNumber(v)) return object::StringValue(object::NumberToString(rs.heap, object::AsNumber(v)));
  if (object::IsSymbol(v)) {
    return rs.throwError(ErrorKind::TypeError, "Cannot convert a Symbol value to a string");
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
  return rs.throwError(ErrorKind::TypeError, "internal: conversion of " +
                                                 std::string(typeName(typeCode(v))) +
                                                 " values is not supported yet");
}

// ToNumber of a primitive (abrupt for symbols and BigInts).
static bool toNumber(RealmState& rs, Value v, double& out) {
  if (object::IsSymbol(v)) {
    rs.throwError(ErrorKind::TypeError, "Cannot convert a Symbol value to a number");
    return false;
  }
  if (object::IsBigInt(v)) {
    rs.throwError(ErrorKind::TypeError, "Cannot mix BigInt and other types, use explicit conversions");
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
    if (!s) return throwError(ErrorKind::RangeError, s.error().message());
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
      return bitwiseOp(op, x, y);
    default:
      return object::NumberValue(numericOp(op, x, y));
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
    if (strictEquals(a, b)) return object::Bool(true);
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
