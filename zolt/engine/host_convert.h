// Host values and their eager conversion to and from script values (package zolt/engine): the
// host value model every value exchange of the runtime refers to, FromHost (host → script),
// ToHost and ToHostStrict (script → host), and the nesting-limit error they share with the JSON
// parser and writer.
//
// The host value model. A host value is a base::Dynamic: null, one of its own scalars, texts,
// arrays and objects, or a value of any type described by base::TypeDesc, boxed.
//
//   host value                                 | script value (FromHost)
//   -------------------------------------------+-----------------------------------------------
//   null; an absent reference, handle, big     | null
//     integer or host function (see below)     |
//   bool                                       | boolean
//   integers of 8 to 64 bits, signed or not    | number (the nearest double)
//   float, double                              | number (widened exactly; every NaN canonical)
//   std::complex, other std::function types    | refused: "unsupported host type"
//   text (std::string, DynamicText, and types  | string; longer than the maximum string length:
//     stored as a std::string)                 |   RangeError "Invalid string length"
//   pellam::json::Number                       | number (its JSON number text)
//   pellam::json::RawMessage                   | the value of its JSON text, parsed at once
//   byte list: std::vector<std::uint8_t>,      | ArrayBuffer over a copy of the bytes
//     std::shared_ptr<const std::vector<...>>  |
//   std::shared_ptr<std::vector<std::uint8_t>> | ArrayBuffer sharing the host's bytes (mutable
//                                              |   shared storage: script writes are seen)
//   lists (Dynamic arrays, std::vector,        | array
//     std::array)                              |
//   maps (Dynamic objects in their order;      | plain object (map keys in byte order; index
//     std::map, std::unordered_map by the JSON |   keys become elements)
//     library's key texts)                     |
//   records (BASE_DESCRIBE), types with their  | the value of the JSON library's text of it
//     own JSON or text form, base::Time        |   (Marshal); a record whose fields JSON would
//                                              |   all leave out is refused
//   base::Error                                | refused: pass its message text
//   references (std::shared_ptr, unique_ptr,   | what the target gives; null when absent
//     optional, raw pointers)                  |
//   NativeFunc (engine::HostFunc)              | function object calling it; an empty one gives
//                                              |   a function that throws TypeError
//   BigInteger                                 | BigInt (RangeError past 2^20 bits)
//   engine handles: Value (valid while the     | the handle's own value; a cell of another
//     host holds it where the collector sees   |   runtime is refused (ErrForeignFunction)
//     it), gc::Persistent<Value> (kept)        |
//   SymbolRef                                  | refused (a record without exported fields):
//                                              |   hand symbols back as a Value
//
//   script value                               | host value (ToHost)
//   -------------------------------------------+-----------------------------------------------
//   undefined, null                            | null
//   boolean                                    | bool
//   integral number in [-2^63, 2^63), not -0   | 64-bit integer
//   any other number                           | double
//   string                                     | text (lone surrogates as U+FFFD); one long
//                                              |   string reached many times shares its bytes
//   symbol                                     | SymbolRef
//   BigInt                                     | BigInteger
//   function, callable proxy                   | gc::Persistent<Value> of the function
//   Boolean, Number, String, BigInt wrapper    | as the wrapped primitive
//   array, array-like proxy                    | array of exactly its length (holes as null);
//                                              |   a sparse array far longer than its elements
//                                              |   is refused (ErrValueTooLarge)
//   Map, Set                                   | array of [key, value] pairs, array of values
//   ArrayBuffer, typed array, DataView         | std::vector<std::uint8_t> copy of the viewed
//                                              |   bytes; null when detached or out of range
//   any other object                           | object of its own enumerable string keys
//
// Containers: a sub-object reached twice becomes one shared immutable container (a boxed
// DynamicObject or DynamicArray that both places refer to) instead of a copy, so that chains of
// shared objects stay linear. A cycle is refused: ToHostStrict fails, ToHost puts null at the
// edge that closes it. Nesting stops at 10000 levels both ways (RangeError carrying
// ErrTooDeep). The host memory a ToHost produces counts against the realm's memory limit while it
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/dynamic.h"
#include "base/error.h"
#include "base/type_desc.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host.h"
#include "zolt/gc/handles.h"

namespace zolt::gc {

// Engine handles travel in dynamic values as boxed values of these types. They have no JSON
// form: the JSON library's writer refuses them.
const base::TypeDesc* BaseDescribe(base::TypeTag<Value>);
inline std::string BaseTypeName(base::TypeTag<Value>) { return "zolt::Value"; }
const base::TypeDesc* BaseDescribe(base::TypeTag<Persistent<Value>>);
inline std::string BaseTypeName(base::TypeTag<Persistent<Value>>) {
  return "zolt::gc::Persistent<Value>";
}

}  // namespace zolt::gc

namespace zolt::engine {

// The error a nesting limit wraps (the conversions here, the JSON parser and writer).
inline const base::Error ErrTooDeep = base::New("nesting is too deep");
// The error a value too large for the host wraps.
inline const base::Error ErrValueTooLarge = base::New("zolt: decoded value too large");
// A function, generator or proxy of another runtime handed to this one.
inline const base::Error ErrForeignFunction =
    base::New("zolt: function or generator of another runtime");

// The deepest nesting of containers the conversions accept.
inline constexpr int kMaxHostDepth = 10000;

// An arbitrary-precision signed integer of the host: the magnitude in 64-bit words, least
// significant first, without leading zero words (zero has none and is never negative). Its JSON
// form is its decimal digits, a JSON number.
struct BigInteger {
  bool negative = false;
  std::vector<std::uint64_t> magnitude;

  // Decimal digits, '-' first when negative.
  std::string String() const;
  base::Result<std::string> MarshalJSON() const { return String(); }
  friend bool operator==(const BigInteger&, const BigInteger&) = default;
};
const base::TypeDesc* BaseDescribe(base::TypeTag<BigInteger>);
inline std::string BaseTypeName(base::TypeTag<BigInteger>) { return "zolt::BigInteger"; }

// A script symbol held by the host. The host cannot hand it back (FromHost refuses it as a
// record without exported fields); a symbol goes back into script as a Value.
struct SymbolRef {
  gc::Persistent<Value> handle;
};
const base::TypeDesc* BaseDescribe(base::TypeTag<SymbolRef>);
inline std::string BaseTypeName(base::TypeTag<SymbolRef>) { return "zolt::SymbolRef"; }

// The RangeError of a nesting limit: the format's %d filled with 10000, thrown as an Exception
// that also wraps ErrTooDeep (base::Is finds it; rethrown to the host it comes back the same).
base::Error TooDeepError(Realm& realm, std::string_view format);

// A host value as a script value. Errors: the refusals of the model above, RangeErrors as
// thrown Exceptions, the JSON parser's SyntaxError for raw JSON text; the value is undefined.
base::Result<Value> FromHost(Realm& realm, const base::Dynamic& v);

// A script value as a host value; getters and proxy traps run. The lenient form drops every
// error (an unreadable property or container gives null; an interruption or a memory-limit hit
// gives null for the whole value); the strict form fails on the first error. The caller raises
// the call level (both may run script).
base::Dynamic ToHost(Realm& realm, Value v);
base::Result<base::Dynamic> ToHostStrict(Realm& realm, Value v);

}  // namespace zolt::engine
