// Script values: the object model's constructors, predicates and accessors over the collector's
// two-word gc::Value, its type classification and the integer tests of the fast paths.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "zolt/gc/value.h"

namespace zolt::object {

using Value = gc::Value;

class String;

// The one NaN a number value carries. It is not the common quiet NaN 0x7FF8000000000000, and it
// lies outside the reserved 0x7FFA prefix.
inline constexpr std::uint64_t kCanonicalNaN = 0x7FF8000000000001;
inline constexpr std::uint64_t kReservedPrefix = 0x7FFA;
inline constexpr std::uint64_t kHoleBits = Value::kHoleBits;

// The classification of a value, one byte.
enum Type : std::uint8_t {
  TypeUndefined = 0,
  TypeNull = 1,
  TypeBoolean = 2,
  TypeNumber = 3,
  TypeString = 4,
  TypeSymbol = 5,
  TypeBigInt = 6,
  TypeObject = 7,
  TypeInternal = 8,
};

// --- constructors ---

// A number; every NaN becomes the canonical NaN, so that no number takes a reserved pattern.
constexpr Value NumberValue(double d) {
  return d != d ? Value{nullptr, kCanonicalNaN} : Value{nullptr, std::bit_cast<std::uint64_t>(d)};
}
// The nearest double to i (ties to even), as a number.
constexpr Value IntValue(std::int64_t i) { return NumberValue(static_cast<double>(i)); }
constexpr Value Int64Value(std::int64_t i) { return IntValue(i); }
constexpr Value Bool(bool b) { return Value{nullptr, b ? Value::kTrueBits : Value::kFalseBits}; }
constexpr Value Undefined() { return Value{nullptr, Value::kUndefinedBits}; }
constexpr Value Null() { return Value{nullptr, Value::kNullBits}; }
constexpr Value Hole() { return Value{nullptr, Value::kHoleBits}; }
inline Value StringValue(const String* s) {
  return Value{const_cast<String*>(s), Value::kTagString};
}
inline Value ObjectValue(void* object) { return Value{object, Value::kTagObject}; }

// --- predicates ---

constexpr bool IsNumber(Value v) { return v.ptr == nullptr && (v.bits >> 48) != kReservedPrefix; }
constexpr bool IsUndefined(Value v) { return v.ptr == nullptr && v.bits == Value::kUndefinedBits; }
constexpr bool IsNull(Value v) { return v.ptr == nullptr && v.bits == Value::kNullBits; }
constexpr bool IsNullish(Value v) {
  return v.ptr == nullptr && (v.bits == Value::kUndefinedBits || v.bits == Value::kNullBits);
}
constexpr bool IsBool(Value v) {
  return v.ptr == nullptr && (v.bits == Value::kFalseBits || v.bits == Value::kTrueBits);
}
constexpr bool IsTrue(Value v) { return v.ptr == nullptr && v.bits == Value::kTrueBits; }
constexpr bool IsFalse(Value v) { return v.ptr == nullptr && v.bits == Value::kFalseBits; }
constexpr bool IsHole(Value v) { return v.ptr == nullptr && v.bits == Value::kHoleBits; }
constexpr bool IsString(Value v) { return v.ptr != nullptr && v.bits == Value::kTagString; }
constexpr bool IsObject(Value v) { return v.ptr != nullptr && v.bits == Value::kTagObject; }
constexpr bool IsSymbol(Value v) { return v.ptr != nullptr && v.bits == Value::kTagSymbol; }
constexpr bool IsBigInt(Value v) { return v.ptr != nullptr && v.bits == Value::kTagBigInt; }
constexpr bool IsPrimitive(Value v) { return v.ptr == nullptr || v.bits != Value::kTagObject; }

// --- accessors (the caller has tested the kind) ---

constexpr double AsNumber(Value v) { return std::bit_cast<double>(v.bits); }
constexpr bool AsBool(Value v) { return v.bits == Value::kTrueBits; }
inline String* AsString(Value v) { return static_cast<String*>(v.ptr); }
inline void* AsObject(Value v) { return v.ptr; }
constexpr std::uint64_t Bits(Value v) { return v.bits; }

Type TypeOf(Value v);

// The integer of an integral number in the int32 range that is not -0.
struct Int32Test {
  std::int32_t value;
  bool ok;
};
Int32Test IsInt32(Value v);

// The index of an integral number in [0, 2^32 - 2] that is not -0.
struct IndexTest {
  std::uint32_t value;
  bool ok;
};
IndexTest IsArrayIndex(Value v);

// The element at i, or undefined past the end.
inline Value Arg(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i] : Undefined();
}

// Whether a and b are the same encoding, taking every NaN number as the one NaN: tables keyed by
// values do not rely on every producer having canonicalised its NaNs.
constexpr bool SameEncoding(Value a, Value b) {
  if (a.ptr != b.ptr) return false;
  if (a.bits == b.bits) return true;
  return a.ptr == nullptr && IsNumber(a) && IsNumber(b) && AsNumber(a) != AsNumber(a) &&
         AsNumber(b) != AsNumber(b);
}
// A hash of the encoding consistent with SameEncoding.
std::uint64_t HashEncoding(Value v);

// The value's text for messages: numbers as JavaScript spells them, strings without quotes,
// "<hole>" for the hole and internal values.
std::string ValueString(Value v);

}  // namespace zolt::object
