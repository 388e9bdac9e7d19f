// The Object statics that consume iterables: Object.fromEntries with the entry loop it shares
// with the Map and WeakMap constructors, and Object.groupBy with the grouping loop it shares with
// Map.groupBy.
#include <memory>
#include <unordered_map>
#include <vector>

#include "zolt/engine/builtin_object.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"

namespace zolt::engine {

using object::Object;
using object::PropertyKey;

namespace {

base::Error takeAbrupt(Realm& realm) { return realm.state().takeError(); }

// Closes the iterator after err ended the loop; an interruption while closing wins.
base::Error closeAfter(Realm& realm, IterRecord& rec, base::Error err) {
  if (IsAbrupt(iterCloseThrow(realm.state(), rec))) return takeAbrupt(realm);
  return err;
}

base::Status addEntry(Realm& realm, Value item, const EntrySink& add) {
  Object* o = asObject(item);
  if (o == nullptr) {
    return std::unexpected(
        TypeError(realm, "Iterator value " + DisplayString(item) + " is not an entry object"));
  }
  auto k = o->GetIndex(om(realm), 0);
  if (!k) return std::unexpected(k.error());
  const Value key = *k;
  auto v = o->GetIndex(om(realm), 1);
  if (!v) return std::unexpected(v.error());
  return add(key, *v);
}

}  // namespace

base::Status addEntriesFromIterable(Realm& realm, Value iterable, const EntrySink& add) {
  RealmState& rs = realm.state();
  IterRecord rec;
  if (IsAbrupt(iterInit(rs, iterable, rec))) return std::unexpected(takeAbrupt(realm));
  for (std::uint64_t step = 0;; ++step) {
    if (auto st = interruptAt(realm, step & 0xFFFF); !st) return st;
    bool done = false;
    const Value item = iterStep(rs, rec, done);
    if (IsAbrupt(item)) return std::unexpected(takeAbrupt(realm));
    if (done) return {};
    if (auto st = addEntry(realm, item, add); !st) {
      return std::unexpected(closeAfter(realm, rec, st.error()));
    }
  }
}

base::Status groupByLoop(Realm& realm, Value items, Value callback, const EntrySink& add) {
  RealmState& rs = realm.state();
  if (object::IsNullish(items)) {
    return std::unexpected(TypeError(realm, "groupBy called on " + DisplayString(items)));
  }
  if (!object::IsCallableValue(callback)) {
    return std::unexpected(TypeError(realm, DisplayString(callback) + " is not a function"));
  }
  IterRecord rec;
  if (IsAbrupt(iterInit(rs, items, rec))) return std::unexpected(takeAbrupt(realm));
  for (std::int64_t k = 0;; ++k) {
    if (auto st = interruptAt(realm, static_cast<std::uint64_t>(k)); !st) return st;
    if (k >= object::kMaxSafeInteger) {
      return std::unexpected(closeAfter(realm, rec, TypeError(realm, "groupBy: too many elements")));
    }
    bool done = false;
    const Value item = iterStep(rs, rec, done);
    if (IsAbrupt(item)) return std::unexpected(takeAbrupt(realm));
    if (done) return {};
    const Value args[2] = {item, object::NumberValue(static_cast<double>(k))};
    auto key = om(realm).Call(callback, object::Undefined(), args);
    if (!key) return std::unexpected(closeAfter(realm, rec, key.error()));
    if (auto st = add(*key, item); !st) return std::unexpected(closeAfter(realm, rec, st.error()));
  }
}

base::Result<Value> objectFromEntries(Realm& realm, Value, std::span<const Value> args) {
  const Value iterable = object::Arg(args, 0);
  if (object::IsNullish(iterable)) {
    return std::unexpected(TypeError(
        realm, "Object.fromEntries requires an iterable, got " + object::ValueString(iterable)));
  }
  object::Realm& r = om(realm);
  Object* obj = r.NewObject();
  std::uint64_t n = 0;
  auto st = addEntriesFromIterable(realm, iterable, [&](Value k, Value v) -> base::Status {
    if (auto s = interruptAt(realm, n++); !s) return s;
    auto key = object::ToPropertyKey(r, k);
    if (!key) return std::unexpected(key.error());
    return obj->CreateDataPropertyOrThrow(r, *key, v);
  });
  if (!st) return std::unexpected(st.error());
  return obj->AsValue();
}

base::Result<Value> objectGroupBy(Realm& realm, Value, std::span<const Value> args) {
  object::Realm& r = om(realm);
  // Groups in order of their key's first appearance; keys and values rooted while collected.
  gc::RootedVector<Value> keys(r.heap());
  std::vector<std::unique_ptr<gc::RootedVector<Value>>> groups;
  std::unordered_map<PropertyKey, std::size_t, object::LazyKeyHash> index;
  auto st = groupByLoop(realm, object::Arg(args, 0), object::Arg(args, 1),
                        [&](Value k, Value v) -> base::Status {
                          auto key = object::ToPropertyKey(r, k);
                          if (!key) return std::unexpected(key.error());
                          auto [it, fresh] = index.try_emplace(*key, groups.size());
                          if (fresh) {
                            keys.push_back(key->Value());
                            groups.push_back(std::make_unique<gc::RootedVector<Value>>(r.heap()));
                          }
                          groups[it->second]->push_back(v);
                          return {};
                        });
  if (!st) return std::unexpected(st.error());
  Object* result = r.NewObjectWithProto(nullptr);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const gc::RootedVector<Value>& vals = *groups[g];
    const Value arr = newArrayOf(realm, std::span<const Value>(vals.begin(), vals.end()));
    if (auto s = result->CreateDataPropertyOrThrow(r, PropertyKey(keys[g]), arr); !s) {
      return std::unexpected(s.error());
    }
  }
  return result->AsValue();
}

}  // namespace zolt::engine
