// The language's value comparisons and generic operators: equality in its three strengths, the
// relational comparison, `+`, the number operators behind - * / % ** and the bitwise and shift
// operators, and typeof. The interpreter's inline fast paths fall back on these, and the
// built-ins call them directly.
#pragma once

#include <cstdint>
#include <utility>

#include "base/error.h"
#include "zolt/bytecode/opcodes.h"
#include "zolt/gc/heap.h"
#include "zolt/object/string.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;

// --- equality without a realm (cannot fail) ---

// IsStrictlyEqual: numbers by IEEE equality (NaN unequal to itself, +0 equal to -0).
bool StrictEquals(Value x, Value y);
// SameValue: numbers by their bits (NaN is canonical, so NaN equals NaN; +0 differs from -0).
bool SameValue(Value x, Value y);
// SameValueZero: as SameValue, but +0 equals -0.
bool SameValueZero(Value x, Value y);
// The comparison of two values of which at least one is not a number: equal tags, then the same
// cell, string contents or BigInt values; objects and symbols by identity.
bool sameNonNumber(Value x, Value y);

// --- the number operators ---

// The remainder of the % operator on numbers.
double jsMod(double a, double b);
// The ** operator on numbers.
double jsPow(double a, double b);
// Mul, Sub, Div, Mod, Exp on numbers; any other opcode adds.
double numericOp(bytecode::Op op, double a, double b);
// BitAnd, BitOr, BitXor, Shl, Shr and UShr on numbers (both converted with ToInt32).
double bitwiseOp(bytecode::Op op, double a, double b);

// --- typeof ---

// The typeof operator's result as an interned string ("undefined" for the hole too, "function"
// for callable objects). Named apart from TypeOf, which gives the value's Type.
String* TypeOfString(Value v);

// --- concatenation helpers ---

// The one-allocation path of string + number and number + string: applies when the string
// operand is a non-empty ASCII string and the result has fewer than 64 units; otherwise nothing
// is allocated and the flag is false.
struct ConcatNumberResult {
  String* s;
  bool applied;
};
ConcatNumberResult concatNumber(gc::Heap& heap, Value x, Value y);

// The concatenation of two strings as a value; RangeError "Invalid string length" past the
// longest string.
base::Result<Value> concatValues(Realm& realm, String* a, String* b);
// The interpreter's concatenation into a register: short results are built directly.
base::Status concatTo(Realm& realm, Value* dst, String* a, String* b);

// --- with a realm ---

// IsLooselyEqual (==).
base::Result<bool> LooseEquals(Realm& realm, Value x, Value y);

// The relational result: true, false, or undefined (a NaN or an unparsable string took part).
enum class Tri : std::uint8_t { False = 0, True = 1, Undefined = 255 };
// IsLessThan: x < y; with leftFirst x is converted to a primitive before y, else after.
base::Result<Tri> IsLessThan(Realm& realm, Value x, Value y, bool leftFirst);
// The four relational operators; an undefined comparison makes each of them false.
base::Result<bool> LessThan(Realm& realm, Value x, Value y);
base::Result<bool> GreaterThan(Realm& realm, Value x, Value y);
base::Result<bool> LessThanOrEqual(Realm& realm, Value x, Value y);
base::Result<bool> GreaterThanOrEqual(Realm& realm, Value x, Value y);

// The + operator.
base::Result<Value> Add(Realm& realm, Value x, Value y);
// Any two-operand arithmetic, bitwise or shift operator by its opcode (Add included): both
// operands through ToNumeric, left first; BigInt pairs through the BigInt operators, which
// refuse a BigInt mixed with a number.
base::Result<Value> BinaryOp(Realm& realm, bytecode::Op op, Value x, Value y);

// instanceof: the fast path for ordinary script functions, else the full operation.
base::Result<bool> InstanceOf(Realm& realm, Value o, Value c);
struct InstanceOfPlainResult {
  bool result;
  bool decided;
};
InstanceOfPlainResult instanceOfPlain(Realm& realm, Value o, Value c);
base::Result<bool> instanceOfSlow(Realm& realm, Value o, Value c);
base::Result<bool> OrdinaryHasInstance(Realm& realm, Value c, Value o);
// The in operator: whether obj (which must be an object) has the property key.
base::Result<bool> HasPropertyIn(Realm& realm, Value key, Value obj);

}  // namespace zolt::object
