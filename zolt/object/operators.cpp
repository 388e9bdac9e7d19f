// Equality, the number operators, typeof and the string + number fast path.
#include "zolt/object/operators.h"

#include <array>
#include <cmath>
#include <cstring>

#include "zolt/object/concat.h"
#include "zolt/object/convert.h"
#include "zolt/object/convert_internal.h"
#include "zolt/object/number_text.h"
#include "zolt/object/object.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"
#include "zolt/syntax/numbers.h"

namespace zolt::object {

bool sameNonNumber(Value x, Value y) {
  if (x.bits != y.bits) return false;
  if (x.ptr == y.ptr) return true;
  if (x.ptr == nullptr || y.ptr == nullptr) return false;
  if (x.bits == Value::kTagString) return AsString(x)->Equals(AsString(y));
  if (x.bits == Value::kTagBigInt) return bigintEquals(x, y);
  return false;
}

bool StrictEquals(Value x, Value y) {
  if (IsNumber(x) && IsNumber(y)) return AsNumber(x) == AsNumber(y);
  return sameNonNumber(x, y);
}

bool SameValue(Value x, Value y) {
  if (IsNumber(x) && IsNumber(y)) {
    // Both NaNs are canonical in a value; a stray payload still counts as NaN.
    const double a = AsNumber(x), b = AsNumber(y);
    if (a != a) return b != b;
    return x.bits == y.bits;
  }
  return sameNonNumber(x, y);
}

bool SameValueZero(Value x, Value y) {
  if (IsNumber(x) && IsNumber(y)) {
    const double a = AsNumber(x), b = AsNumber(y);
    return a == b || (a != a && b != b);
  }
  return sameNonNumber(x, y);
}

double jsMod(double a, double b) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (a >= -kExact && a <= kExact && b >= -kExact && b <= kExact && b != 0 && a == std::trunc(a) &&
      b == std::trunc(b)) {
    const auto ia = static_cast<std::int64_t>(a);
    const auto ib = static_cast<std::int64_t>(b);
    const std::int64_t r = ib == -1 ? 0 : ia % ib;
    if (r == 0) return std::signbit(a) ? -0.0 : 0.0;
    return static_cast<double>(r);
  }
  return std::fmod(a, b);
}

double jsPow(double a, double b) {
  if (b == 0) return 1;
  if (b != b) return NAN;
  if (std::isinf(b) && (a == 1 || a == -1)) return NAN;
  return std::pow(a, b);
}

double numericOp(bytecode::Op op, double a, double b) {
  switch (op) {
    case bytecode::Op::Mul:
      return a * b;
    case bytecode::Op::Sub:
      return a - b;
    case bytecode::Op::Div:
      return a / b;
    case bytecode::Op::Mod:
      return jsMod(a, b);
    case bytecode::Op::Exp:
      return jsPow(a, b);
    default:
      return a + b;
  }
}

double bitwiseOp(bytecode::Op op, double a, double b) {
  const std::int32_t x = ToInt32Float(a);
  const std::int32_t y = ToInt32Float(b);
  const unsigned count = static_cast<std::uint32_t>(y) & 31;
  switch (op) {
    case bytecode::Op::BitAnd:
      return x & y;
    case bytecode::Op::BitOr:
      return x | y;
    case bytecode::Op::BitXor:
      return x ^ y;
    case bytecode::Op::Shl:
      // Shifted as unsigned: a signed left shift into the sign bit is not portable C++.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << count);
    case bytecode::Op::Shr:
      return x >> count;
    case bytecode::Op::UShr:
      return static_cast<double>(static_cast<std::uint32_t>(x) >> count);
    default:
      return NAN;
  }
}

String* TypeOfString(Value v) {
  static const std::array<String*, 8> names = {processAtom("undefined"), processAtom("object"),
                                               processAtom("boolean"),   processAtom("number"),
                                               processAtom("string"),    processAtom("symbol"),
                                               processAtom("bigint"),    processAtom("function")};
  switch (TypeOf(v)) {
    case TypeNull:
      return names[1];
    case TypeBoolean:
      return names[2];
    case TypeNumber:
      return names[3];
    case TypeString:
      return names[4];
    case TypeSymbol:
      return names[5];
    case TypeBigInt:
      return names[6];
    case TypeObject:
      return names[IsCallableValue(v) ? 7 : 1];
    case TypeUndefined:
    case TypeInternal:
      break;
  }
  return names[0];
}

ConcatNumberResult concatNumber(gc::Heap& heap, Value x, Value y) {
  const bool numberFirst = IsNumber(x);
  const Value str = numberFirst ? y : x;
  const Value num = numberFirst ? x : y;
  if (!IsString(str) || !IsNumber(num)) return {nullptr, false};
  String* s = AsString(str);
  if (s->kind != kindASCII || s->n == 0 || s->n >= 64) return {nullptr, false};
  char text[syntax::kNumberTextMax];
  const auto len = static_cast<std::int32_t>(syntax::FormatNumber(AsNumber(num), text) - text);
  if (len + s->n >= 64) return {nullptr, false};
  auto [out, data] = newASCIIBuf(heap, len + s->n);
  if (numberFirst) {
    std::memcpy(data, text, static_cast<std::size_t>(len));
    std::memcpy(data + len, s->s, static_cast<std::size_t>(s->n));
  } else {
    std::memcpy(data, s->s, static_cast<std::size_t>(s->n));
    std::memcpy(data + s->n, text, static_cast<std::size_t>(len));
  }
  return {out, true};
}

// --- concatenation ---

base::Result<Value> concatValues(Realm& realm, String* a, String* b) {
  auto r = Concat(realm.heap(), a, b);
  if (!r) {
    if (base::Is(r.error(), gc::ErrOutOfMemory)) return std::unexpected(r.error());
    return std::unexpected(realm.NewError(KindRangeError, "Invalid string length"));
  }
  return StringValue(*r);
}

base::Status concatTo(Realm& realm, Value* dst, String* a, String* b) {
  if (static_cast<std::int64_t>(a->n) + b->n < 64) {
    *dst = StringValue(concatShort(realm.heap(), a, b));
    return {};
  }
  auto r = concatValues(realm, a, b);
  if (!r) return std::unexpected(r.error());
  *dst = *r;
  return {};
}

// --- loose equality ---

base::Result<bool> LooseEquals(Realm& realm, Value x, Value y) {
  for (;;) {
    const Type tx = TypeOf(x), ty = TypeOf(y);
    if (tx == ty) return StrictEquals(x, y);
    const bool nx = tx == TypeUndefined || tx == TypeNull;
    const bool ny = ty == TypeUndefined || ty == TypeNull;
    if (nx && ny) return true;
    if (tx == TypeNumber && ty == TypeString) return AsNumber(x) == StringToNumber(AsString(y));
    if (tx == TypeString && ty == TypeNumber) return StringToNumber(AsString(x)) == AsNumber(y);
    if ((tx == TypeBigInt && ty == TypeString) || (tx == TypeString && ty == TypeBigInt)) {
      const Value b = tx == TypeBigInt ? x : y;
      auto parsed = parseBigInt(realm, AsString(tx == TypeString ? x : y));
      if (!parsed) return std::unexpected(parsed.error());
      if (!parsed->valid || parsed->tooBig != 0) return false;
      return bigintEquals(b, parsed->value);
    }
    if (tx == TypeBoolean) {
      x = NumberValue(AsBool(x) ? 1 : 0);
      continue;
    }
    if (ty == TypeBoolean) {
      y = NumberValue(AsBool(y) ? 1 : 0);
      continue;
    }
    auto primitiveOperand = [](Type t) {
      return t == TypeNumber || t == TypeString || t == TypeSymbol || t == TypeBigInt;
    };
    if (tx == TypeObject && primitiveOperand(ty)) {
      auto p = ToPrimitive(realm, x, HintDefault);
      if (!p) return std::unexpected(p.error());
      x = *p;
      continue;
    }
    if (ty == TypeObject && primitiveOperand(tx)) {
      auto p = ToPrimitive(realm, y, HintDefault);
      if (!p) return std::unexpected(p.error());
      y = *p;
      continue;
    }
    if (tx == TypeBigInt && ty == TypeNumber) return bigIntEqualsNumber(x, AsNumber(y));
    if (tx == TypeNumber && ty == TypeBigInt) return bigIntEqualsNumber(y, AsNumber(x));
    return false;
  }
}

// --- relational comparison ---

namespace {

Tri numberLess(double a, double b) {
  if (a != a || b != b) return Tri::Undefined;
  return a < b ? Tri::True : Tri::False;
}

Tri triOf(std::uint8_t byte) { return static_cast<Tri>(byte); }

}  // namespace

base::Result<Tri> IsLessThan(Realm& realm, Value x, Value y, bool leftFirst) {
  if (IsNumber(x) && IsNumber(y)) return numberLess(AsNumber(x), AsNumber(y));
  Value px, py;
  if (leftFirst) {
    auto a = ToPrimitive(realm, x, HintNumber);
    if (!a) return std::unexpected(a.error());
    px = *a;
    auto b = ToPrimitive(realm, y, HintNumber);
    if (!b) return std::unexpected(b.error());
    py = *b;
  } else {
    auto b = ToPrimitive(realm, y, HintNumber);
    if (!b) return std::unexpected(b.error());
    py = *b;
    auto a = ToPrimitive(realm, x, HintNumber);
    if (!a) return std::unexpected(a.error());
    px = *a;
  }
  if (IsString(px) && IsString(py)) {
    return AsString(px)->Compare(AsString(py)) < 0 ? Tri::True : Tri::False;
  }
  if ((IsBigInt(px) && IsString(py)) || (IsString(px) && IsBigInt(py))) {
    const bool bigFirst = IsBigInt(px);
    auto parsed = parseBigInt(realm, AsString(bigFirst ? py : px));
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->valid) return Tri::Undefined;
    if (parsed->tooBig != 0) {
      // Beyond every BigInt: BigInt < string holds for a positive string, string < BigInt for a
      // negative one.
      const bool positive = parsed->tooBig > 0;
      return (bigFirst ? positive : !positive) ? Tri::True : Tri::False;
    }
    const int c = bigFirst ? bigintCompare(px, parsed->value) : bigintCompare(parsed->value, py);
    return c < 0 ? Tri::True : Tri::False;
  }
  auto nx = ToNumeric(realm, px);
  if (!nx) return std::unexpected(nx.error());
  auto ny = ToNumeric(realm, py);
  if (!ny) return std::unexpected(ny.error());
  if (IsBigInt(*nx) && IsBigInt(*ny)) return bigintCompare(*nx, *ny) < 0 ? Tri::True : Tri::False;
  if (IsBigInt(*nx)) return triOf(lessBigIntNumber(*nx, false, AsNumber(*ny)));
  if (IsBigInt(*ny)) return triOf(lessBigIntNumber(*ny, true, AsNumber(*nx)));
  return numberLess(AsNumber(*nx), AsNumber(*ny));
}

namespace {

// IsLessThan(a, b, leftFirst) compared with the answer that makes the operator true.
base::Result<bool> relation(Realm& realm, Value a, Value b, bool leftFirst, Tri want) {
  auto r = IsLessThan(realm, a, b, leftFirst);
  if (!r) return std::unexpected(r.error());
  return *r == want;
}

}  // namespace

base::Result<bool> LessThan(Realm& realm, Value x, Value y) {
  return relation(realm, x, y, true, Tri::True);
}

base::Result<bool> GreaterThan(Realm& realm, Value x, Value y) {
  return relation(realm, y, x, false, Tri::True);
}

base::Result<bool> LessThanOrEqual(Realm& realm, Value x, Value y) {
  return relation(realm, y, x, false, Tri::False);
}

base::Result<bool> GreaterThanOrEqual(Realm& realm, Value x, Value y) {
  return relation(realm, x, y, true, Tri::False);
}

// --- arithmetic ---

base::Result<Value> Add(Realm& realm, Value x, Value y) {
  if (IsNumber(x) && IsNumber(y)) return NumberValue(AsNumber(x) + AsNumber(y));
  if (IsString(x) && IsString(y)) return concatValues(realm, AsString(x), AsString(y));
  if (ConcatNumberResult fast = concatNumber(realm.heap(), x, y); fast.applied) {
    return StringValue(fast.s);
  }
  auto px = ToPrimitive(realm, x, HintDefault);
  if (!px) return px;
  auto py = ToPrimitive(realm, y, HintDefault);
  if (!py) return py;
  if (IsString(*px) || IsString(*py)) {
    auto sx = ToString(realm, *px);
    if (!sx) return std::unexpected(sx.error());
    auto sy = ToString(realm, *py);
    if (!sy) return std::unexpected(sy.error());
    return concatValues(realm, *sx, *sy);
  }
  auto nx = ToNumeric(realm, *px);
  if (!nx) return nx;
  auto ny = ToNumeric(realm, *py);
  if (!ny) return ny;
  if (IsBigInt(*nx) || IsBigInt(*ny)) return bigintBinary(realm, bytecode::Op::Add, *nx, *ny);
  return NumberValue(AsNumber(*nx) + AsNumber(*ny));
}

base::Result<Value> BinaryOp(Realm& realm, bytecode::Op op, Value x, Value y) {
  if (op == bytecode::Op::Add) return Add(realm, x, y);
  auto nx = ToNumeric(realm, x);
  if (!nx) return nx;
  auto ny = ToNumeric(realm, y);
  if (!ny) return ny;
  if (IsBigInt(*nx) || IsBigInt(*ny)) return bigintBinary(realm, op, *nx, *ny);
  const bool bitwise = op == bytecode::Op::BitAnd || op == bytecode::Op::BitOr ||
                       op == bytecode::Op::BitXor || op == bytecode::Op::Shl ||
                       op == bytecode::Op::Shr || op == bytecode::Op::UShr;
  const double a = AsNumber(*nx), b = AsNumber(*ny);
  return NumberValue(bitwise ? bitwiseOp(op, a, b) : numericOp(op, a, b));
}

// --- instanceof and in ---

InstanceOfPlainResult instanceOfPlain(Realm&, Value, Value) {
  // Ordinary script functions are recognised by the interpreter's function shape, which the
  // realm does not carry yet: the full operation decides every case meanwhile.
  return {false, false};
}

base::Result<bool> InstanceOf(Realm& realm, Value o, Value c) {
  if (InstanceOfPlainResult fast = instanceOfPlain(realm, o, c); fast.decided) return fast.result;
  return instanceOfSlow(realm, o, c);
}

base::Result<bool> instanceOfSlow(Realm& realm, Value o, Value c) {
  if (!IsObject(c)) {
    return std::unexpected(
        realm.NewError(KindTypeError, "Right-hand side of 'instanceof' is not an object"));
  }
  auto method = hasInstanceMethod(realm, AsObjectPtr(c));
  if (!method) return std::unexpected(method.error());
  if (!IsUndefined(*method)) {
    auto r = realm.Call(*method, c, std::span<const Value>(&o, 1));
    if (!r) return std::unexpected(r.error());
    return ToBoolean(*r);
  }
  if (!IsCallableValue(c)) {
    return std::unexpected(
        realm.NewError(KindTypeError, "Right-hand side of 'instanceof' is not callable"));
  }
  return OrdinaryHasInstance(realm, c, o);
}

base::Result<bool> OrdinaryHasInstance(Realm& realm, Value c, Value o) {
  if (!IsCallableValue(c)) return false;
  if (Object* target = boundTargetFunction(AsObjectPtr(c))) {
    return InstanceOf(realm, o, ObjectValue(target));
  }
  if (!IsObject(o)) return false;
  static String* const prototypeName = processAtom("prototype");
  auto p = AsObjectPtr(c)->Get(realm, StringKey(prototypeName), c);
  if (!p) return std::unexpected(p.error());
  if (!IsObject(*p)) {
    return std::unexpected(
        realm.NewError(KindTypeError, "Function has non-object prototype '%s' in instanceof check",
                       {ValueString(*p)}));
  }
  const Object* want = AsObjectPtr(*p);
  Object* cur = AsObjectPtr(o);
  for (std::uint16_t step = 0;; step++) {
    Object* next;
    if (cur->cls == ClassProxy) {
      auto r = exoticGetPrototypeOf(realm, cur);
      if (!r) return std::unexpected(r.error());
      next = *r;
    } else {
      next = cur->Proto();
    }
    if (next == nullptr) return false;
    if (next == want) return true;
    cur = next;
    if ((step & 0xFFF) == 0xFFF) {
      if (auto st = pollInterrupt(realm); !st) return std::unexpected(st.error());
    }
  }
}

base::Result<bool> HasPropertyIn(Realm& realm, Value key, Value obj) {
  if (!IsObject(obj)) {
    return std::unexpected(realm.NewError(KindTypeError,
                                          "Cannot use 'in' operator to search for '%s' in %s",
                                          {ValueString(key), realm.DisplayString(obj)}));
  }
  auto k = ToPropertyKey(realm, key);
  if (!k) return std::unexpected(k.error());
  return hasProperty(realm, AsObjectPtr(obj), *k);
}

}  // namespace zolt::object
