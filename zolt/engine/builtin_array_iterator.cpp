// Array.prototype keys, entries and values, which make Array Iterators, and
// Array.prototype[Symbol.unscopables].
#include "zolt/engine/builtin_array.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"

namespace zolt::engine {

namespace {

base::Result<Value> arrayIteratorOf(Realm& realm, Value self, std::uint8_t kind) {
  RealmState& rs = stateOf(realm);
  auto o = object::ToObject(*rs.obj, self);
  if (!o) return std::unexpected(o.error());
  const Value it = newArrayIterator(rs, object::ObjectValue(*o), kind);
  if (IsAbrupt(it)) return std::unexpected(rs.takeError());
  return it;
}

}  // namespace

base::Result<Value> arrayProtoValues(Realm& realm, Value self, std::span<const Value>) {
  return arrayIteratorOf(realm, self, 0);
}

base::Result<Value> arrayProtoKeys(Realm& realm, Value self, std::span<const Value>) {
  return arrayIteratorOf(realm, self, 1);
}

base::Result<Value> arrayProtoEntries(Realm& realm, Value self, std::span<const Value>) {
  return arrayIteratorOf(realm, self, 2);
}

void installArrayUnscopables(RealmState& rs, object::Object* proto) {
  // The names a `with` statement over an array does not bind, on an object without a prototype.
  static constexpr const char* kNames[] = {
      "at",       "copyWithin", "entries",  "fill",       "find",      "findIndex",
      "findLast", "findLastIndex", "flat",  "flatMap",    "includes",  "keys",
      "toReversed", "toSorted", "toSpliced", "values",
  };
  object::Object* list = newIntrinsic(rs, object::ClassObject, nullptr,
                                      static_cast<std::uint32_t>(std::size(kNames)));
  for (const char* name : kNames) {
    installOrReplace(rs, list, builtinKey(name), object::Bool(true), object::AttrDefault);
  }
  installOrReplace(rs, proto, symbolKey(object::WellKnown::Unscopables), object::ObjectValue(list),
                   kAttrConfigurable);
}

}  // namespace zolt::engine
