// The points where conversions and operators meet parts that come with their own files later:
// BigInt values and their arithmetic, the well-known symbols, proxies and the interpreter's
// function records. Until those exist, the answers here fit the only values there can be (no
// BigInt, no symbol property, no proxy, no bound function), and an operation that would need a
// missing part refuses with the TypeError "%s are not supported yet" instead of guessing. Each
// later part replaces its functions.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "zolt/bytecode/opcodes.h"
#include "zolt/object/key.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;

// --- BigInt (no realm; cannot fail) ---

// Whether two BigInts have the same value.
bool bigintEquals(Value a, Value b);
// -1, 0 or 1 as a is below, equal to or above b (two BigInts).
int bigintCompare(Value a, Value b);
// Whether the BigInt b equals the number x exactly (NaN, infinities and fractions: false).
bool bigIntEqualsNumber(Value b, double x);
// b < x, or b > x when reversed: 1 true, 0 false, 255 undefined (x NaN); exact.
std::uint8_t lessBigIntNumber(Value b, bool reversed, double x);
// Whether the BigInt is zero.
bool bigintIsZero(Value b);

// --- BigInt (with a realm) ---

// The decimal text of a BigInt ("-" first when negative).
base::Result<String*> bigintToString(Realm& realm, Value b);
// A string read as a BigInt literal (StringToBigInt): `valid` false when it is none; `tooBig`
// +1 or -1 when it is one whose value passes the size limit (by its sign), `value` unset then.
// Polls the realm's interrupt flag first for strings longer than 1024 units.
struct ParsedBigInt {
  Value value;
  bool valid;
  int tooBig;
};
base::Result<ParsedBigInt> parseBigInt(Realm& realm, String* s);
// The operators + - * / % ** & | ^ << >> >>> on two BigInts; TypeError "Cannot mix BigInt and
// other types, use explicit conversions" unless both are BigInts.
base::Result<Value> bigintBinary(Realm& realm, bytecode::Op op, Value x, Value y);
// Negation (delta 0), increment and decrement (delta +1, -1), bitwise not (notFlag).
base::Result<Value> bigintUnary(Realm& realm, Value b, int delta, bool notFlag);
// ToObject of a BigInt: a BigInt wrapper (defining the cold BigInt global first).
base::Result<Object*> bigintToObject(Realm& realm, Value b);
// The prototype of BigInt primitives, defining the cold BigInt global first.
base::Result<Object*> bigintPrototype(Realm& realm);

// --- well-known symbols ---

// The key of Symbol.toPrimitive, or false while symbols do not exist.
struct SymbolKeyResult {
  PropertyKey key;
  bool ok;
};
SymbolKeyResult symbolToPrimitive(Realm& realm);
// The prototype of symbol primitives (Symbol.prototype), or an error while there is none.
base::Result<Object*> symbolPrototype(Realm& realm);
// The Symbol.hasInstance method of c, or undefined when it has none or it is the built-in
// Function.prototype[Symbol.hasInstance] (whose answer is OrdinaryHasInstance).
base::Result<Value> hasInstanceMethod(Realm& realm, Object* c);

// --- functions and exotic objects ---

// The target of a bound function, or null for any other object (through the hook the
// interpreter installs; null while none is).
Object* boundTargetFunction(Object* f);
using BoundTargetHook = Object* (*)(Object* f);
void SetBoundTargetHook(BoundTargetHook hook);
// [[GetPrototypeOf]] of an exotic object (class 24: proxies, module namespaces).
base::Result<Object*> exoticGetPrototypeOf(Realm& realm, Object* o);
// IsArray of a proxy: whether its target (followed through proxies) is an Array.
base::Result<bool> proxyIsArray(Realm& realm, Object* proxy);
// [[HasProperty]] through proxy traps along the chain; ordinary objects answer directly.
base::Result<bool> hasProperty(Realm& realm, Object* o, PropertyKey key);

}  // namespace zolt::object
