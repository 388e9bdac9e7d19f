// Prototype changes, preventing extensions, sealing, freezing and their tests.
#include "zolt/object/arguments.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"

namespace zolt::object {

bool Object::SetPrototypeOf(Realm& realm, Object* p) {
  if (p == Proto()) return true;
  if (!IsExtensible() || IsShared() || this == realm.ObjectPrototype) return false;
  for (Object* o = p; o != nullptr; o = o->Proto()) {
    if (o == this) return false;
    if (o->cls == ClassProxy) break;
  }
  if (p != nullptr) p->markPrototype();
  // Pending properties are made first: they belong to the shape being rebased.
  if ((flags & FlagLazy) != 0) resolveAllLazy(realm, this);
  if (!IsDictionaryMode() && shape->owned) toDictionary(realm, 0);
  if (IsDictionaryMode()) {
    shape = realm.dictShapeFor(p);
  } else {
    shape = shape->rebase(realm, realm.rootShapeFor(p));
  }
  bumpEpoch(realm);
  return true;
}

void Object::PreventExtensions(Realm& realm) {
  if (IsShared()) return;
  resolveAllLazy(realm, this);
  flags &= static_cast<std::uint8_t>(~FlagExtensible);
  bumpEpoch(realm);
}

void Object::rewriteAttrs(Realm& realm, const std::function<std::uint8_t(std::uint8_t)>& f) {
  resolveAllLazy(realm, this);
  if (!IsDictionaryMode() && shape->owned) toDictionary(realm, 0);
  if (IsDictionaryMode()) {
    ObjectExt* e = Ext();
    for (std::uint32_t i = 0; i < e->dict.length; ++i) {
      DictEntry* d = e->dict.entry(i);
      if (d->live()) d->cell.attrs = f(d->cell.attrs);
    }
  } else if (shape->count > 0) {
    shape = shape->mapAttrs(realm, f);
  }
  if (ObjectExt* e = Ext(); e != nullptr && e->dict.sparse != nullptr) {
    for (auto& [i, c] : *e->dict.sparse->map) c.attrs = f(c.attrs);
  }
  bumpEpoch(realm);
}

void Object::Seal(Realm& realm) {
  if (IsShared()) return;
  PreventExtensions(realm);
  flags |= FlagSealedElements;
  rewriteAttrs(realm,
               [](std::uint8_t a) { return static_cast<std::uint8_t>(a & ~AttrConfigurable); });
}

void Object::Freeze(Realm& realm) {
  if (IsShared()) return;
  if (cls == ClassArguments) FreezeArguments(this);
  PreventExtensions(realm);
  flags |= FlagFrozenElements | FlagSealedElements;
  rewriteAttrs(realm, [](std::uint8_t a) {
    return (a & AttrAccessor) != 0
               ? static_cast<std::uint8_t>(a & ~AttrConfigurable)
               : static_cast<std::uint8_t>(a & ~(AttrWritable | AttrConfigurable));
  });
  if (cls == ClassArray) bits |= BitLengthReadOnly;
}

namespace {

bool testLevel(Realm& realm, Object* o, bool frozen) {
  if (o->IsExtensible()) return false;
  if ((o->flags & (frozen ? FlagFrozenElements : FlagSealedElements)) != 0) return true;
  KeyList keys(realm.heap());
  o->OwnPropertyKeys(realm, keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const OwnCell c = o->getOwnCell(realm, keys[i]);
    if ((c.attrs & AttrConfigurable) != 0) return false;
    if (frozen && (c.attrs & (AttrAccessor | AttrWritable)) == AttrWritable) return false;
  }
  return true;
}

}  // namespace

bool Object::IsSealed(Realm& realm) { return testLevel(realm, this, false); }
bool Object::IsFrozen(Realm& realm) { return testLevel(realm, this, true); }

}  // namespace zolt::object
