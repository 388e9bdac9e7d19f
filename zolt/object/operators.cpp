// Equality, the number operators, typeof and the string + number fast path.
#include "zolt/object/operators.h"

#include <cmath>
#include <cstring>

#include "zolt/object/bigint_hooks.h"
#include "zolt/object/convert.h"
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

}  // namespace zolt::object
