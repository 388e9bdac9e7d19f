// Array.prototype.sort and the value sorter it shares with toSorted: the elements are collected
// into a list of their own, sorted there with a stable merge sort and written back, so that a
// comparator sees a fixed snapshot and an error before the write-back leaves the array as it was.
#include "zolt/engine/builtin_array_sort.h"

#include <vector>

#include "zolt/engine/builtin_array.h"

namespace zolt::engine {

using object::Object;

namespace {

// One element of the default sort: the value and its string, computed once.
struct SortItem {
  Value v;
  String* key;
};

}  // namespace

base::Status checkComparefn(RealmState& rs, Value comparefn) {
  if (!object::IsUndefined(comparefn) && !object::IsCallableValue(comparefn)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "The comparison function must be either a function or undefined"));
  }
  return {};
}

base::Status sortValues(RealmState& rs, gc::RootedVector<Value>& list, Value comparefn) {
  std::size_t m = 0;
  for (std::size_t i = 0; i < list.size(); i++) {
    if (!object::IsUndefined(list[i])) list[m++] = list[i];
  }
  for (std::size_t i = m; i < list.size(); i++) list[i] = object::Undefined();
  if (m <= 1) return {};
  if (!object::IsUndefined(comparefn)) {
    gc::RootedVector<Value> scratch(rs.heap);
    scratch.resize(m);
    auto cmp = [&](Value a, Value b) -> base::Result<int> {
      const Value args[2] = {a, b};
      auto r = callFunction(rs, comparefn, object::Undefined(), args);
      if (!r) return std::unexpected(r.error());
      double d = 0;
      if (object::IsNumber(*r)) {
        d = object::AsNumber(*r);
      } else {
        auto n = object::ToNumber(*rs.obj, *r);
        if (!n) return std::unexpected(n.error());
        d = *n;
      }
      return d < 0 ? -1 : d > 0 ? 1 : 0;
    };
    return mergeSort(list.data(), scratch.data(), m, cmp);
  }
  // The keys are strings of the heap: a rooted list keeps them alive while later conversions
  // allocate.
  gc::RootedVector<Value> keys(rs.heap);
  keys.reserve(m);
  for (std::size_t i = 0; i < m; i++) {
    auto s = object::ToString(*rs.obj, list[i]);
    if (!s) return std::unexpected(s.error());
    keys.push_back(object::StringValue(*s));
    ARR_TRY(checkInterrupt(rs, static_cast<std::int64_t>(i)));
  }
  std::vector<SortItem> items(m);
  std::vector<SortItem> scratch(m);
  for (std::size_t i = 0; i < m; i++) items[i] = {list[i], object::AsString(keys[i])};
  std::uint32_t calls = 0;
  auto cmp = [&](const SortItem& a, const SortItem& b) -> base::Result<int> {
    if ((++calls & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
      rs.interrupted();
      return std::unexpected(rs.takeError());
    }
    return a.key->Compare(b.key);
  };
  ARR_TRY(mergeSort(items.data(), scratch.data(), m, cmp));
  for (std::size_t i = 0; i < m; i++) list[i] = items[i].v;
  return {};
}

base::Result<Value> arrayProtoSort(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const Value comparefn = argAt(args, 0);
  ARR_TRY(checkComparefn(rs, comparefn));
  auto al = arrayLikeThis(rs, self);
  if (!al) return std::unexpected(al.error());
  Object* o = al->o;
  const std::int64_t len = al->len;
  gc::RootedVector<Value> list(rs.heap);
  for (std::int64_t i = 0; i < len; i++) {
    auto has = hasIndex(rs, o, i);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = getIndex(rs, o, i);
      if (!v) return std::unexpected(v.error());
      list.push_back(*v);
    }
    ARR_TRY(checkInterrupt(rs, i));
  }
  ARR_TRY(sortValues(rs, list, comparefn));
  const auto j = static_cast<std::int64_t>(list.size());
  // The comparator may have changed the array: the fast write-back needs the guards to hold now
  // and the store to still hold the length read at the start.
  if (writablePlainArray(rs, o) && o->aux == len) {
    if (object::ElemStore* es = o->elements(); es != nullptr && es->n == len) {
      for (std::int64_t k = 0; k < j; k++) es->p[k] = list[static_cast<std::size_t>(k)];
      for (std::int64_t k = j; k < len; k++) es->p[k] = object::Hole();
      o->trimTrailingHoles();
      o->bumpEpoch(*rs.obj);
      return object::ObjectValue(o);
    }
  }
  for (std::int64_t k = 0; k < j; k++) {
    ARR_TRY(setIndex(rs, o, k, list[static_cast<std::size_t>(k)]));
    ARR_TRY(checkInterrupt(rs, k));
  }
  for (std::int64_t k = j; k < len; k++) {
    ARR_TRY(deleteIndex(rs, o, k));
    ARR_TRY(checkInterrupt(rs, k));
  }
  return object::ObjectValue(o);
}

}  // namespace zolt::engine
