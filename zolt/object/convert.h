// The language's type conversions over Value: to primitive, boolean, number, numeric, string,
// object and property key, the integer conversions, and the property helpers that accept any
// value as their base. Conversions that may fail or run script take the realm whose
// prototypes, errors and interrupt flag they use; a script exception comes back as the error,
// and an error of any step they call (a getter, a conversion method) is returned unchanged.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/gc/handles.h"
#include "zolt/object/key.h"
#include "zolt/object/string.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;

// The hint of ToPrimitive.
enum Hint : std::uint8_t { HintDefault = 0, HintNumber = 1, HintString = 2 };

// Payload kinds of the wrapper objects: a PrimitiveWrapper cell (Boolean and Number wrappers),
// the String itself, the Symbol, the BigInt.
inline constexpr std::uint8_t kPayloadPrimitive = 23;
inline constexpr std::uint8_t kPayloadString = 24;
inline constexpr std::uint8_t kPayloadSymbol = 25;
inline constexpr std::uint8_t kPayloadBigInt = 26;

// The payload of Boolean and Number wrapper objects.
struct PrimitiveWrapper : gc::Cell {
  static const gc::CellKind kKind;
  Value value;
};

// What a conversion reports when the internal hole reaches it: a host-level fault of the engine,
// never a script exception.
inline const base::Error ErrHoleConversion =
    base::New("engine: internal hole marker reached a conversion");

// The largest length or index, 2^53 - 1.
inline constexpr std::int64_t kMaxSafeInteger = 9007199254740991;
// The most elements CreateListFromArrayLike accepts, and the most its dense path copies.
inline constexpr std::int64_t kMaxListLength = 16777216;
inline constexpr std::int64_t kMaxDenseList = 65536;

// --- without a realm ---

// ToBoolean: false for undefined, null, the hole, false, +0, -0, NaN, "" and the BigInt zero.
bool ToBoolean(Value v);
// ToInt32 and ToUint32 of a number.
std::int32_t ToInt32Float(double x);
std::uint32_t ToUint32Float(double x);
// Whether an object has a [[Call]] method: a function object or a callable proxy.
bool IsCallable(const Object* o);
bool IsCallableValue(Value v);
// The primitive inside a wrapper object (undefined for any other object).
Value PrimitiveValue(const Object* o);

// --- with a realm ---

base::Result<Value> ToPrimitive(Realm& realm, Value v, Hint hint);
base::Result<Value> OrdinaryToPrimitive(Realm& realm, Object* o, Hint hint);
base::Result<double> ToNumber(Realm& realm, Value v);
// A number value or a BigInt value.
base::Result<Value> ToNumeric(Realm& realm, Value v);
base::Result<String*> ToString(Realm& realm, Value v);
base::Result<Object*> ToObject(Realm& realm, Value v);
// A new String wrapper object around s.
Object* NewStringObject(Realm& realm, String* s);
base::Result<PropertyKey> ToPropertyKey(Realm& realm, Value v);

// An integral number, or an infinity; never -0.
base::Result<double> ToIntegerOrInfinity(Realm& realm, Value v);
base::Result<std::int32_t> ToInt32(Realm& realm, Value v);
base::Result<std::uint32_t> ToUint32(Realm& realm, Value v);
// 0 ... 2^53 - 1.
base::Result<std::int64_t> ToLength(Realm& realm, Value v);
// 0 ... 2^53 - 1, else RangeError "Invalid index".
base::Result<std::int64_t> ToIndex(Realm& realm, Value v);

// [[Get]] on any value; primitives read from their prototype with themselves as receiver.
base::Result<Value> GetV(Realm& realm, Value v, PropertyKey key);
// The callable at key, or undefined when the property is undefined or null.
base::Result<Value> GetMethod(Realm& realm, Value v, PropertyKey key);
// The strict-mode assignment of a property on any value.
base::Status SetV(Realm& realm, Value v, PropertyKey key, Value newValue);
// The prototype that a primitive's properties come from.
base::Result<Object*> protoForPrimitive(Realm& realm, Value v);

base::Result<std::int64_t> LengthOfArrayLike(Realm& realm, Object* o);
// The elements of an array-like object, in order, into out (which is emptied first).
base::Status CreateListFromArrayLike(Realm& realm, Value v, gc::RootedVector<Value>& out);
// The copy of a dense Array or arguments object's elements without any lookup; false (and out
// left empty) when the object does not qualify.
bool denseList(Realm& realm, Object* o, gc::RootedVector<Value>& out);

}  // namespace zolt::object
