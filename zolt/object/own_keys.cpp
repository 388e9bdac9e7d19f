// Own property keys in the ordinary order: indices ascending, then string keys, then symbols,
// each in creation order.
#include <algorithm>

#include "zolt/object/lazy_props.h"
#include "zolt/object/object.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"
#include "zolt/object/typed_array.h"

namespace zolt::object {

void Object::appendIndexKeys(KeyList& out) {
  if (cls == ClassTypedArray) {
    typedArrayIndexKeys(this, out);
    return;
  }
  // A String wrapper's unit indices come first; its stored index keys are all above them.
  if (const String* str = wrappedString(this)) {
    for (std::int32_t i = 0; i < str->n; ++i) out.push_back(IndexKey(static_cast<std::uint32_t>(i)));
  }
  std::vector<std::uint32_t> sparse;
  if (ObjectExt* e = Ext()) sparse = e->dict.sparseKeys();
  ElemStore* es = elements();
  const std::uint32_t n = es != nullptr ? es->n : 0;
  std::size_t s = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (IsHole(es->p[i])) continue;
    while (s < sparse.size() && sparse[s] < i) out.push_back(IndexKey(sparse[s++]));
    out.push_back(IndexKey(i));
  }
  while (s < sparse.size()) out.push_back(IndexKey(sparse[s++]));
}

void Object::appendEnumerableIndexKeys(Realm& realm, KeyList& out) {
  if ((flags & (FlagFrozenElements | FlagSealedElements)) == 0 && !hasSparse()) {
    appendIndexKeys(out);
    return;
  }
  KeyList all(realm.heap());
  appendIndexKeys(all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if ((getOwnCell(realm, all[i]).attrs & AttrEnumerable) != 0) out.push_back(all[i]);
  }
}

namespace {

bool wanted(PropertyKey k, bool strings) {
  if (strings) return k.IsString();
  return !k.IsString() && !k.IsPrivate() && !k.IsIndex();
}

template <typename Fn>
void eachNamed(Realm& realm, Object* o, Fn fn) {
  if (o->IsDictionaryMode()) {
    ObjectExt* e = o->Ext();
    for (std::uint32_t i = 0; i < e->dict.length; ++i) {
      DictEntry* d = e->dict.entry(i);
      if (d->live()) fn(d->key, d->cell.attrs);
    }
    return;
  }
  const std::uint32_t n = o->shape->count;
  if (n == 0) return;
  o->shape->Props(realm);
  PropList* p = o->shape->props;
  for (std::uint32_t i = 0; i < n; ++i) fn(p->items()[i].key, p->items()[i].attrs);
}

}  // namespace

void Object::appendNamedKeys(Realm& realm, KeyList& out, bool strings) {
  eachNamed(realm, this, [&](PropertyKey k, std::uint8_t) {
    if (wanted(k, strings)) out.push_back(k);
  });
}

std::size_t Object::keyCountHint() {
  std::size_t n = shape->count + 1;
  if (ElemStore* es = elements()) n += es->n;
  if (const String* str = wrappedString(this)) n += static_cast<std::size_t>(str->n) + 1;
  if (ObjectExt* e = Ext()) {
    if (e->dict.sparse != nullptr) n += e->dict.sparse->map->size();
    if (IsDictionaryMode()) n += e->dict.length - e->dict.deadCount();
  }
  return n;
}

void Object::OwnPropertyKeys(Realm& realm, KeyList& out) {
  resolveAllLazy(realm, this);
  out.reserve(keyCountHint());
  appendIndexKeys(out);
  if (cls == ClassArray || cls == ClassString) out.push_back(realm.lengthKey());
  appendNamedKeys(realm, out, true);
  appendNamedKeys(realm, out, false);
}

void Object::ownStringKeys(Realm& realm, KeyList& out) {
  resolveAllLazy(realm, this);
  out.reserve(keyCountHint());
  appendIndexKeys(out);
  appendNamedKeys(realm, out, true);
}

void Object::OwnEnumerableStringKeys(Realm& realm, KeyList& out) {
  resolveAllLazy(realm, this);
  out.reserve(keyCountHint());
  appendEnumerableIndexKeys(realm, out);
  eachNamed(realm, this, [&](PropertyKey k, std::uint8_t attrs) {
    if (k.IsString() && (attrs & AttrEnumerable) != 0) out.push_back(k);
  });
}

}  // namespace zolt::object
