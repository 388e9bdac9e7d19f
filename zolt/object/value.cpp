// Value classification, the integer fast-path tests and message text.
#include "zolt/object/value.h"

#include <array>

#include "zolt/object/bigint.h"
#include "zolt/object/string.h"
#include "zolt/object/symbol.h"
#include "zolt/syntax/numbers.h"

namespace zolt::object {

Type TypeOf(Value v) {
  if (v.ptr != nullptr) {
    switch (v.bits) {
      case Value::kTagString:
        return TypeString;
      case Value::kTagObject:
        return TypeObject;
      case Value::kTagSymbol:
        return TypeSymbol;
      case Value::kTagBigInt:
        return TypeBigInt;
      default:
        return TypeInternal;
    }
  }
  if ((v.bits >> 48) != kReservedPrefix) return TypeNumber;
  static constexpr std::array<Type, 4> kReserved = {TypeBoolean, TypeBoolean, TypeUndefined,
                                                    TypeNull};
  const std::uint64_t low = v.bits & 0xFFFFFFFFFFFF;
  return low < kReserved.size() ? kReserved[low] : TypeInternal;
}

Int32Test IsInt32(Value v) {
  if (!IsNumber(v)) return {0, false};
  const double d = AsNumber(v);
  // The range test first: it fails for NaN, and keeps the conversion defined.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return {0, false};
  const auto i = static_cast<std::int32_t>(d);
  if (static_cast<double>(i) != d || (i == 0 && std::signbit(d))) return {0, false};
  return {i, true};
}

IndexTest IsArrayIndex(Value v) {
  if (!IsNumber(v)) return {0, false};
  const double d = AsNumber(v);
  if (!(d >= 0 && d < 4294967295.0)) return {0, false};
  const auto i = static_cast<std::uint32_t>(d);
  if (static_cast<double>(i) != d || (i == 0 && std::signbit(d))) return {0, false};
  return {i, true};
}

std::uint64_t HashEncoding(Value v) {
  std::uint64_t bits = v.bits;
  if (IsNumber(v) && AsNumber(v) != AsNumber(v)) bits = kCanonicalNaN;
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(v.ptr) * 0x9E3779B97F4A7C15 ^ bits;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9;
  return h ^ (h >> 32);
}

std::string ValueString(Value v) {
  switch (TypeOf(v)) {
    case TypeUndefined:
      return "undefined";
    case TypeNull:
      return "null";
    case TypeBoolean:
      return AsBool(v) ? "true" : "false";
    case TypeNumber:
      return syntax::NumberToHostString(AsNumber(v));
    case TypeString:
      return AsString(v)->HostString();
    // Symbols, BigInts and objects describe themselves once their cells exist.
    case TypeSymbol:
      return symbolDescriptiveText(static_cast<const Symbol*>(v.ptr));
    case TypeBigInt:
      return bigintDisplayString(static_cast<const BigInt*>(v.ptr));
    case TypeObject:
      return "[object Object]";
    case TypeInternal:
      break;
  }
  return "<hole>";
}

}  // namespace zolt::object
