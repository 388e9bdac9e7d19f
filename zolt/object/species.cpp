// Guard records and the species lookups.
#include "zolt/object/species.h"

#include "zolt/object/convert.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/guards.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"
#include "zolt/object/symbol.h"

namespace zolt::object {

namespace {

bool sameValueBits(Value a, Value b) { return a.ptr == b.ptr && a.bits == b.bits; }

bool lazyOrDict(const Object* o) { return (o->flags & (FlagDictionary | FlagLazy)) != 0; }

// Function objects keep the lazy flag for their prototype; outside dictionary mode their shape
// still lists every own key, so a shape lookup answers for them.
bool shapeAnswers(const Object* o) {
  return !lazyOrDict(o) || (o->cls == ClassFunction && !o->IsDictionaryMode());
}

// Something is still to be materialised besides a shared element list.
bool pendingLazy(const Object* o) { return lazyOrDict(o); }

bool hostMarked(Realm& realm, const Object* o) {
  const PropertyKey marker = realm.guards.hostMarker;
  return !IsHole(marker.Value()) && o->shape->key == marker;
}

PropertyKey wellKnownKey(WellKnown w) { return SymbolKey(WellKnownSymbol(w)); }

}  // namespace

void IntrinsicGuards::trace(gc::Visitor& v) const {
  for (const ProtoGuard& g : protoGuards) {
    v.VisitCell(g.obj);
    v.Visit(g.key.Value());
    v.Visit(g.want);
    v.VisitCell(g.shape);
  }
  for (const AbsentGuard& g : absentGuards) {
    v.VisitCell(g.obj);
    v.Visit(g.key.Value());
    v.VisitCell(g.shape);
  }
  v.VisitCell(arrayPrototype);
  v.VisitCell(arrayConstructor);
  v.VisitCell(regexpConstructor);
  v.VisitCell(functionPrototype);
  v.VisitCell(hasInstanceBuiltin);
  v.Visit(hostMarker.Value());
}

bool ProtoGuard::rearm(Realm& realm) {
  shape = nullptr;
  if (obj == nullptr) return false;
  const bool wantAccessor = IsAccessorPair(want);
  if (!shapeAnswers(obj)) {
    const OwnCell c = obj->getOwnCell(realm, key);
    return c.found && ((c.attrs & AttrAccessor) != 0) == wantAccessor &&
           sameValueBits(c.value, want);
  }
  const Shape::Found f = obj->shape->Lookup(realm, key);
  if (!f.found || ((f.attrs & AttrAccessor) != 0) != wantAccessor) return false;
  if (!sameValueBits(obj->Slot(f.slot), want)) return false;
  shape = obj->shape;
  slot = f.slot;
  return true;
}

bool ProtoGuard::holds(Realm& realm) {
  if (shape != nullptr && obj->shape == shape && sameValueBits(obj->Slot(slot), want)) return true;
  return rearm(realm);
}

bool AbsentGuard::rearm(Realm& realm) {
  shape = nullptr;
  if (obj == nullptr) return false;
  if (!shapeAnswers(obj)) return !obj->getOwnCell(realm, key).found;
  if (obj->shape->Lookup(realm, key).found) return false;
  shape = obj->shape;
  return true;
}

bool AbsentGuard::holds(Realm& realm) {
  if (shape != nullptr && obj->shape == shape) return true;
  return rearm(realm);
}

void installSpecies(Realm& realm, const std::function<void(Realm&, Object*)>& installGetter) {
  IntrinsicGuards& g = realm.guards;
  const PropertyKey species = wellKnownKey(WellKnown::Species);
  const PropertyKey spreadable = wellKnownKey(WellKnown::IsConcatSpreadable);
  installGetter(realm, g.arrayConstructor);
  installGetter(realm, g.regexpConstructor);
  const OwnCell arraySpecies = g.arrayConstructor->getOwnCell(realm, species);
  const OwnCell regexpSpecies = g.regexpConstructor->getOwnCell(realm, species);
  g.protoGuards[kGuardArrayConstructor] = {g.arrayPrototype, realm.Key("constructor"),
                                           ObjectValue(g.arrayConstructor), nullptr, 0};
  g.protoGuards[kGuardArraySpecies] = {g.arrayConstructor, species, arraySpecies.value, nullptr, 0};
  g.protoGuards[kGuardRegExpSpecies] = {g.regexpConstructor, species, regexpSpecies.value, nullptr,
                                        0};
  g.absentGuards[kAbsentArrayProtoSpreadable] = {g.arrayPrototype, spreadable, nullptr};
  g.absentGuards[kAbsentObjectProtoSpreadable] = {realm.ObjectPrototype, spreadable, nullptr};
}

bool speciesIntact(Realm& realm) {
  IntrinsicGuards& g = realm.guards;
  if (g.sharedIntrinsics) return true;
  return g.protoGuards[kGuardArrayConstructor].holds(realm) &&
         g.protoGuards[kGuardArraySpecies].holds(realm);
}

bool spreadableProtosClean(Realm& realm) {
  IntrinsicGuards& g = realm.guards;
  if (g.sharedIntrinsics) return true;
  if (g.arrayPrototype == nullptr || g.arrayPrototype->Proto() != realm.ObjectPrototype ||
      realm.ObjectPrototype->Proto() != nullptr) {
    return false;
  }
  return g.absentGuards[kAbsentArrayProtoSpreadable].holds(realm) &&
         g.absentGuards[kAbsentObjectProtoSpreadable].holds(realm);
}

bool lacksSpreadable(Realm& realm, Object* o, bool protosClean) {
  if (pendingLazy(o) && !hostMarked(realm, o)) return false;
  if (o->cls == ClassProxy) return false;
  const PropertyKey spreadable = wellKnownKey(WellKnown::IsConcatSpreadable);
  if (o->shape->count > 0 && o->shape->Lookup(realm, spreadable).found) return false;
  Object* proto = o->Proto();
  if (protosClean && proto != nullptr &&
      (proto == realm.guards.arrayPrototype || proto == realm.ObjectPrototype)) {
    return true;
  }
  if (proto == nullptr) return true;
  return lacksWellKnown(realm, proto, spreadable);
}

bool lacksWellKnown(Realm& realm, Object* o, PropertyKey key) {
  const bool shared = realm.guards.sharedIntrinsics;
  for (Object* cur = o; cur != nullptr && !(shared && cur == realm.ObjectPrototype);
       cur = cur->shape->proto) {
    if (cur->cls == ClassProxy) return false;
    if (lazyOrDict(cur) && !(hostMarked(realm, cur) && key.IsSymbol()) &&
        !(cur->cls == ClassFunction && !cur->IsDictionaryMode())) {
      return false;
    }
    if (cur->shape->Lookup(realm, key).found) return false;
  }
  return true;
}

// Skips the lookup of Symbol.hasInstance for ordinary functions: Function.prototype's own method
// answers OrdinaryHasInstance, as no method does.
base::Result<Value> hasInstanceMethod(Realm& realm, Object* c) {
  const IntrinsicGuards& g = realm.guards;
  const PropertyKey key = wellKnownKey(WellKnown::HasInstance);
  if (g.functionPrototype != nullptr && c->Proto() == g.functionPrototype && shapeAnswers(c) &&
      !c->shape->Lookup(realm, key).found) {
    return Undefined();
  }
  auto m = GetMethod(realm, ObjectValue(c), key);
  if (!m) return m;
  if (IsObject(*m) && AsObjectPtr(*m) == g.hasInstanceBuiltin) return Undefined();
  return m;
}

base::Result<Object*> arraySpeciesCtor(Realm& realm, Value v) {
  if (!IsObject(v)) return nullptr;
  Object* a = AsObjectPtr(v);
  if (a->IsArray()) {
    if (a->Proto() == realm.guards.arrayPrototype && speciesIntact(realm)) {
      if (pendingLazy(a)) {
        if (hostMarked(realm, a)) return nullptr;
      } else if (a->shape->count == 0 || !a->shape->Lookup(realm, realm.Key("constructor")).found) {
        return nullptr;
      }
    }
    return arraySpeciesLookup(realm, a);
  }
  if (a->cls == ClassProxy) {
    auto isArray = proxyIsArray(realm, a);
    if (!isArray) return std::unexpected(isArray.error());
    if (!*isArray) return nullptr;
    return arraySpeciesLookup(realm, a);
  }
  return nullptr;
}

base::Result<Object*> arraySpeciesLookup(Realm& realm, Object* a) {
  auto c = a->Get(realm, realm.Key("constructor"), ObjectValue(a));
  if (!c) return std::unexpected(c.error());
  Value ctor = *c;
  if (IsObject(ctor)) {
    auto s = AsObjectPtr(ctor)->Get(realm, wellKnownKey(WellKnown::Species), ctor);
    if (!s) return std::unexpected(s.error());
    ctor = IsNull(*s) ? Undefined() : *s;
  }
  if (IsUndefined(ctor)) return nullptr;
  if (!IsObject(ctor) || !realm.hooks().IsConstructor(realm, AsObjectPtr(ctor))) {
    return std::unexpected(
        realm.NewError(KindTypeError, "object.constructor[Symbol.species] is not a constructor"));
  }
  if (AsObjectPtr(ctor) == realm.guards.arrayConstructor) return nullptr;
  return AsObjectPtr(ctor);
}

base::Result<Object*> speciesCreate(Realm& realm, Object* c, double length) {
  const Value args[1] = {NumberValue(length)};
  auto r = realm.hooks().Construct(realm, ObjectValue(c), args, Undefined());
  if (!r) return std::unexpected(r.error());
  if (!IsObject(*r)) {
    return std::unexpected(
        realm.NewError(KindTypeError, "species constructor returned a non-object"));
  }
  return AsObjectPtr(*r);
}

base::Result<Object*> speciesConstructor(Realm& realm, Object* o, Object* defaultCtor) {
  auto c = o->Get(realm, realm.Key("constructor"), ObjectValue(o));
  if (!c) return std::unexpected(c.error());
  if (IsUndefined(*c)) return defaultCtor;
  if (!IsObject(*c)) {
    return std::unexpected(realm.NewError(KindTypeError, "object.constructor is not an object"));
  }
  auto s = AsObjectPtr(*c)->Get(realm, wellKnownKey(WellKnown::Species), *c);
  if (!s) return std::unexpected(s.error());
  if (IsUndefined(*s) || IsNull(*s)) return defaultCtor;
  if (IsObject(*s) && realm.hooks().IsConstructor(realm, AsObjectPtr(*s))) return AsObjectPtr(*s);
  return std::unexpected(
      realm.NewError(KindTypeError, "object.constructor[Symbol.species] is not a constructor"));
}

}  // namespace zolt::object
