// The Array built-ins: the constructor and its statics, the element access helpers every array
// method shares (index keys, get/has/set/delete of elements, length writes, relative indices,
// callback checks, species creation), the dense fast-path guard and the stable merge sort.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// Returns the error of a failed status from the enclosing function.
#define ARR_TRY(expr) \
  if (auto st_ = (expr); !st_) return std::unexpected(st_.error())

// The largest length of an array-like (2^53 - 1).
inline constexpr std::int64_t kMaxSafeLength = 9007199254740991;

// The receiver as an object and its length (ToObject, LengthOfArrayLike).
struct ArrayLike {
  object::Object* o = nullptr;
  std::int64_t len = 0;
};
base::Result<ArrayLike> arrayLikeThis(RealmState& rs, Value self);

// The property key of an index up to 2^53 - 1.
PropertyKey indexKey(RealmState& rs, std::int64_t i);
// Element access: a present dense element is read straight from the element store; everything
// else goes through the ordinary property operations.
base::Result<Value> getIndex(RealmState& rs, object::Object* o, std::int64_t i);
base::Result<bool> hasIndex(RealmState& rs, object::Object* o, std::int64_t i);
// Set with the object as receiver; a refused write throws.
base::Status setIndex(RealmState& rs, object::Object* o, std::int64_t i, Value v);
base::Status deleteIndex(RealmState& rs, object::Object* o, std::int64_t i);
base::Status createIndex(RealmState& rs, object::Object* o, std::int64_t i, Value v);
// Makes the dense store of an extensible Array (not sealed, frozen or shared, no sparse elements,
// writable length) hold at least `length` positions, new ones holes, and gives its element
// store; null, with nothing changed, when o is not in that form or length is past 2^32 - 2.
object::ElemStore* growDense(RealmState& rs, object::Object* o, std::int64_t length);
// Copies the elements [from, from + count) of a plain Array into positions from `at` of an
// Array growDense accepts, holes included, as one block; false, with nothing changed, when
// either is not in that form.
bool copyDense(RealmState& rs, object::Object* src, std::int64_t from, object::Object* dst,
               std::int64_t at, std::int64_t count);
// Appends v at index i = the length of an Array that growDense accepts and whose prototype chain
// supplies no indexed property, so that the store is what an ordinary Set would do; false, with
// nothing changed, in every other case.
bool appendIndex(RealmState& rs, object::Object* o, std::uint32_t i, Value v);
// Appends the values of an array literal under construction (no holes) to an Array in that
// form as one block, with at most one growth; false, with nothing changed, otherwise.
bool appendValues(RealmState& rs, object::Object* o, std::span<const Value> values);
// Writes `length` (a refused write throws; an Array rejects 2^32 and more).
base::Status setLength(RealmState& rs, object::Object* o, std::int64_t len);
// A relative start or end: undefined gives dflt; negative values count from len.
base::Result<std::int64_t> relativeIndex(RealmState& rs, Value v, std::int64_t len,
                                         std::int64_t dflt);
// The first argument when callable, else TypeError "%s is not a function".
base::Result<Value> callbackArg(RealmState& rs, std::span<const Value> args);
// The argument at i, undefined when missing.
inline Value argAt(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i] : object::Undefined();
}
// Calls f with this and arguments; an abrupt completion becomes the error.
base::Result<Value> callFunction(RealmState& rs, Value f, Value self, std::span<const Value> args);

// IsArray (a Proxy is looked through once Proxies exist).
base::Result<bool> isArrayValue(RealmState& rs, Value v);
// A new Array of that length (all absent); RangeError "Invalid array length" past 2^32 - 1.
base::Result<object::Object*> arrayCreate(RealmState& rs, std::int64_t len);
// ArraySpeciesCreate(original, len).
base::Result<object::Object*> arraySpeciesCreate(RealmState& rs, object::Object* original,
                                                 std::int64_t len);
// A new Array holding copies of the values.
object::Object* newArrayCopy(RealmState& rs, std::span<const Value> values);

// The dense fast-path guard: an Array whose element store holds its whole length, without
// sparse elements, and no object on its prototype chain can supply an indexed property.
bool plainArray(RealmState& rs, object::Object* o);
// plainArray and writable in place: extensible, not sealed or frozen, not shared, length
// writable.
bool writablePlainArray(RealmState& rs, object::Object* o);

// Tests the realm's interrupt flag every 4096 steps: false (with the interruption raised as the
// error) when it is set.
base::Status checkInterrupt(RealmState& rs, std::int64_t step);

// Sorting (builtin_array_sort.cpp): sorts values in place by SortCompare (undefined last, then
// comparefn or string order); a comparefn error leaves the list in some order.
base::Status sortValues(RealmState& rs, gc::RootedVector<Value>& list, Value comparefn);
// The comparefn argument check of sort and toSorted.
base::Status checkComparefn(RealmState& rs, Value comparefn);

// The array iterator methods (builtin_array_iterator.cpp).
base::Result<Value> arrayProtoKeys(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> arrayProtoEntries(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> arrayProtoValues(Realm& realm, Value self, std::span<const Value> args);
// Array.prototype[Symbol.unscopables].
void installArrayUnscopables(RealmState& rs, object::Object* proto);

// The methods of each concern, by file.
#define ZOLT_ARRAY_METHOD(name) \
  base::Result<Value> name(Realm& realm, Value self, std::span<const Value> args);
// builtin_array_mutate.cpp
ZOLT_ARRAY_METHOD(arrayProtoPush)
ZOLT_ARRAY_METHOD(arrayProtoPop)
ZOLT_ARRAY_METHOD(arrayProtoShift)
ZOLT_ARRAY_METHOD(arrayProtoUnshift)
ZOLT_ARRAY_METHOD(arrayProtoSplice)
ZOLT_ARRAY_METHOD(arrayProtoReverse)
ZOLT_ARRAY_METHOD(arrayProtoFill)
// builtin_array_sort.cpp
ZOLT_ARRAY_METHOD(arrayProtoSort)
// builtin_array_search.cpp
ZOLT_ARRAY_METHOD(arrayProtoAt)
ZOLT_ARRAY_METHOD(arrayProtoEvery)
ZOLT_ARRAY_METHOD(arrayProtoSome)
ZOLT_ARRAY_METHOD(arrayProtoForEach)
ZOLT_ARRAY_METHOD(arrayProtoMap)
ZOLT_ARRAY_METHOD(arrayProtoFilter)
ZOLT_ARRAY_METHOD(arrayProtoFind)
ZOLT_ARRAY_METHOD(arrayProtoFindIndex)
ZOLT_ARRAY_METHOD(arrayProtoFindLast)
ZOLT_ARRAY_METHOD(arrayProtoFindLastIndex)
ZOLT_ARRAY_METHOD(arrayProtoIndexOf)
ZOLT_ARRAY_METHOD(arrayProtoLastIndexOf)
ZOLT_ARRAY_METHOD(arrayProtoIncludes)
ZOLT_ARRAY_METHOD(arrayProtoReduce)
ZOLT_ARRAY_METHOD(arrayProtoReduceRight)
ZOLT_ARRAY_METHOD(arrayProtoFlat)
ZOLT_ARRAY_METHOD(arrayProtoFlatMap)
// builtin_array_join.cpp
ZOLT_ARRAY_METHOD(arrayProtoJoin)
ZOLT_ARRAY_METHOD(arrayProtoToString)
ZOLT_ARRAY_METHOD(arrayProtoToLocaleString)
// builtin_array_copy.cpp
ZOLT_ARRAY_METHOD(arrayProtoConcat)
ZOLT_ARRAY_METHOD(arrayProtoSlice)
ZOLT_ARRAY_METHOD(arrayProtoCopyWithin)
ZOLT_ARRAY_METHOD(arrayProtoToReversed)
ZOLT_ARRAY_METHOD(arrayProtoToSorted)
ZOLT_ARRAY_METHOD(arrayProtoToSpliced)
ZOLT_ARRAY_METHOD(arrayProtoWith)
#undef ZOLT_ARRAY_METHOD

// The Array constructor, its statics and Array.prototype's methods.
void installArray(RealmState& rs);

}  // namespace zolt::engine
