// Lazily installed properties: the generic table, deferred installers and the dispatch over every
// pending kind.
#include "zolt/object/lazy_props.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "zolt/object/realm.h"

namespace zolt::object {
namespace {


std::array<LazyHandler, 256> handlers{};

void traceLazyProps(void* cell, gc::Visitor& v) {
  auto* t = static_cast<LazyProps*>(cell);
  if (t->defs == nullptr) return;
  for (const LazyDef& d : *t->defs) v.Visit(d.key.Value());
}

void finalizeLazyProps(void* cell) {
  auto* t = static_cast<LazyProps*>(cell);
  delete t->defs;
  delete t->index;
  t->defs = nullptr;
  t->index = nullptr;
}

// Above this many definitions a table keeps a hash index of its pending keys.
constexpr std::size_t kLinearDefs = 32;

template <typename T>
T* newCell(Realm& realm) {
  void* mem = allocObjectCell(realm.heap(), T::kKind, sizeof(T));
  T* c = ::new (mem) T;
  gc::CellAccess::SetKind(c, &T::kKind);
  return c;
}

bool isGlobalOf(const LazyProps* t, const Object* o) {
  return t->r != nullptr && t->r->Global == o;
}

void runInstall(Object* o, LazyProps* t) {
  Realm* r = t->r;
  const LazyInstaller install = t->install;
  clearLazy(o);
  install(*r, o);
}

}  // namespace

const gc::CellKind LazyProps::kKind = {"lazy properties", traceLazyProps, finalizeLazyProps,
                                       sizeof(LazyProps), gc::Category::kObject};
const gc::CellKind RealmLink::kKind = {"realm link", nullptr, nullptr, sizeof(RealmLink),
                                       gc::Category::kObject};

void RegisterLazyHandler(std::uint8_t pkind, const LazyHandler& handler) {
  handlers[pkind] = handler;
}

void* PayloadOf(const Object* o) {
  if (const ObjectExt* e = o->Ext()) return e->payload;
  return o->ext;
}

void SetPayloadCell(Object* o, std::uint8_t pkind, void* payload) {
  if (ObjectExt* e = o->Ext()) {
    e->payload = payload;
  } else {
    o->ext = payload;
  }
  o->pkind = payload != nullptr ? pkind : 0;
}

void clearLazy(Object* o) {
  o->flags = static_cast<std::uint8_t>(o->flags & ~FlagLazy);
  SetPayloadCell(o, 0, nullptr);
}

// --- the generic table ---

bool LazyProps::anyPending() const {
  if (defs == nullptr) return false;
  for (const LazyDef& d : *defs) {
    if (d.pending()) return true;
  }
  return false;
}

void LazyProps::grow(std::size_t extra) {
  if (defs == nullptr) defs = new std::vector<LazyDef>();
  defs->reserve(defs->size() + extra);
  if (index == nullptr && defs->size() + extra > kLinearDefs) {
    index = new std::unordered_map<PropertyKey, std::uint32_t, LazyKeyHash>();
    for (std::uint32_t i = 0; i < defs->size(); ++i) {
      if ((*defs)[i].pending()) (*index)[(*defs)[i].key] = i;
    }
  }
}

void LazyProps::add(PropertyKey key, LazyInit init, LazyBatch batch, std::uint32_t i) {
  if (defs == nullptr) defs = new std::vector<LazyDef>();
  if (index != nullptr) {
    if (auto it = index->find(key); it != index->end()) {
      (*defs)[it->second] = LazyDef{key, init, batch, i};
      return;
    }
  } else {
    for (LazyDef& d : *defs) {
      if (d.pending() && d.key == key) {
        d = LazyDef{key, init, batch, i};
        return;
      }
    }
  }
  defs->push_back(LazyDef{key, init, batch, i});
  if (index != nullptr) (*index)[key] = static_cast<std::uint32_t>(defs->size() - 1);
}

void LazyProps::define(Realm& realm, Object* object, std::uint32_t position) {
  const LazyDef d = (*defs)[position];
  (*defs)[position].init = nullptr;
  (*defs)[position].batch = nullptr;
  if (index != nullptr) index->erase(d.key);
  if (!anyPending()) {
    defs->clear();
    delete index;
    index = nullptr;
    // The global object keeps its realm while cold bindings are pending.
    const LazyHandler& cold = handlers[kPayloadRealm];
    if (isGlobalOf(this, object) && cold.anyPending != nullptr &&
        cold.anyPending(*r, object)) {
      Realm* owner = r;
      auto* link = newCell<RealmLink>(realm);
      link->realm = owner;
      SetPayloadCell(object, kPayloadRealm, link);
    } else {
      clearLazy(object);
    }
  }
  // The value is computed last: a lookup made by the initialiser sees the property absent.
  const Value v = d.init != nullptr ? d.init(realm) : d.batch(realm, d.i);
  if (object->lookupNamed(realm, d.key).found) {
    object->replaceNamed(realm, d.key, v, AttrWritable | AttrConfigurable);
  } else {
    object->addNamed(realm, d.key, v, AttrWritable | AttrConfigurable);
  }
}

LazyProps* lazyTable(Realm& realm, Object* o, std::size_t extra) {
  if (o->IsShared()) fatal("write to shared intrinsic " + o->debugString());
  if (o->cls == ClassFunction) fatal("lazy properties on a function");
  o->bumpEpoch(realm);
  Realm* owner = &realm;
  if ((o->flags & FlagLazy) != 0) {
    switch (o->pkind) {
      case kPayloadLazyProps: {
        auto* t = static_cast<LazyProps*>(PayloadOf(o));
        if (t->install == nullptr) {
          t->grow(extra);
          return t;
        }
        runInstall(o, t);
        break;
      }
      case kPayloadRealm:
        owner = static_cast<RealmLink*>(PayloadOf(o))->realm;
        break;
      default:
        resolveAllLazy(realm, o);
        break;
    }
  }
  if (o->pkind != 0 && o->pkind != kPayloadRealm) {
    fatal("lazy properties on an object with a payload: " + o->debugString());
  }
  auto* t = newCell<LazyProps>(realm);
  t->r = owner;
  t->grow(extra);
  SetPayloadCell(o, kPayloadLazyProps, t);
  o->flags |= FlagLazy;
  return t;
}

void DefineLazyProperty(Realm& realm, Object* o, PropertyKey key, LazyInit init) {
  lazyTable(realm, o, 1)->add(key, init, nullptr, 0);
}

void DefineLazyProperties(Realm& realm, Object* o, std::span<const PropertyKey> keys,
                          LazyBatch batch) {
  LazyProps* t = lazyTable(realm, o, keys.size());
  for (std::uint32_t i = 0; i < keys.size(); ++i) t->add(keys[i], nullptr, batch, i);
}

void deferInstall(Realm& realm, Object* o, LazyInstaller installer) {
  if (o->IsShared()) fatal("write to shared intrinsic " + o->debugString());
  if (o->cls == ClassFunction) fatal("a deferred install on a function");
  auto* t = newCell<LazyProps>(realm);
  t->r = &realm;
  t->install = installer;
  SetPayloadCell(o, kPayloadLazyProps, t);
  o->flags |= FlagLazy;
  if (!o->IsDictionaryMode() && !o->shape->shared) o->shape->noFill |= NoFillLazy;
}

void SetRealmPayload(Realm& realm, Object* global) {
  auto* link = newCell<RealmLink>(realm);
  link->realm = &realm;
  SetPayloadCell(global, kPayloadRealm, link);
  global->flags |= FlagLazy;
}

// --- the dispatch ---

namespace {

// The realm a global object's cold bindings belong to, when o is one.
Realm* coldRealm(Object* o) {
  if (o->pkind == kPayloadRealm) return static_cast<RealmLink*>(PayloadOf(o))->realm;
  if (o->pkind == kPayloadLazyProps) {
    auto* t = static_cast<LazyProps*>(PayloadOf(o));
    if (isGlobalOf(t, o)) return t->r;
  }
  return nullptr;
}

void resolveTable(Realm& realm, Object* o, LazyProps* t, PropertyKey key) {
  if (t->install != nullptr) {
    runInstall(o, t);
    return;
  }
  if (isGlobalOf(t, o) && handlers[kPayloadRealm].resolve != nullptr) {
    handlers[kPayloadRealm].resolve(*t->r, o, key);
    if ((o->flags & FlagLazy) == 0 || o->pkind != kPayloadLazyProps) return;
  }
  if (t->defs == nullptr) return;
  if (t->index != nullptr) {
    if (auto it = t->index->find(key); it != t->index->end()) t->define(realm, o, it->second);
    return;
  }
  for (std::uint32_t i = 0; i < t->defs->size(); ++i) {
    const LazyDef& d = (*t->defs)[i];
    if (d.pending() && d.key == key) {
      t->define(realm, o, i);
      return;
    }
  }
}

}  // namespace

void resolveLazy(Realm& realm, Object* o, PropertyKey key) {
  if ((o->flags & FlagLazy) == 0) return;
  if (o->pkind == kPayloadLazyProps) {
    resolveTable(realm, o, static_cast<LazyProps*>(PayloadOf(o)), key);
    return;
  }
  if (o->pkind == kPayloadRealm) {
    if (handlers[kPayloadRealm].resolve != nullptr) {
      handlers[kPayloadRealm].resolve(*coldRealm(o), o, key);
    }
    return;
  }
  const LazyHandler& h = handlers[o->pkind];
  if (h.resolve != nullptr) h.resolve(realm, o, key);
}

void resolveLazyWrite(Realm& realm, Object* o, PropertyKey key) {
  if ((o->flags & FlagLazy) == 0) return;
  if (o->pkind == kPayloadLazyProps || o->pkind == kPayloadRealm) {
    resolveLazy(realm, o, key);
    return;
  }
  const LazyHandler& h = handlers[o->pkind];
  if (h.resolveWrite != nullptr) {
    h.resolveWrite(realm, o, key);
  } else {
    resolveAllLazy(realm, o);
  }
}

void resolveAllLazy(Realm& realm, Object* o) {
  if ((o->flags & FlagLazy) == 0) return;
  if (o->pkind == kPayloadLazyProps) {
    auto* t = static_cast<LazyProps*>(PayloadOf(o));
    if (t->install != nullptr) {
      runInstall(o, t);
      return;
    }
    if (Realm* cr = coldRealm(o); cr != nullptr && handlers[kPayloadRealm].resolveAll != nullptr) {
      handlers[kPayloadRealm].resolveAll(*cr, o);
      if ((o->flags & FlagLazy) == 0 || o->pkind != kPayloadLazyProps) return;
    }
    for (std::uint32_t i = 0; t->defs != nullptr && i < t->defs->size(); ++i) {
      if ((*t->defs)[i].pending()) {
        t->define(realm, o, i);
        if ((o->flags & FlagLazy) == 0 || o->pkind != kPayloadLazyProps) return;
      }
    }
    return;
  }
  if (o->pkind == kPayloadRealm) {
    if (handlers[kPayloadRealm].resolveAll != nullptr) {
      handlers[kPayloadRealm].resolveAll(*coldRealm(o), o);
    }
    return;
  }
  const LazyHandler& h = handlers[o->pkind];
  if (h.resolveAll != nullptr) h.resolveAll(realm, o);
}

bool lazyPending(Realm& realm, Object* o, PropertyKey key) {
  if ((o->flags & FlagLazy) == 0) return false;
  if (o->pkind == kPayloadLazyProps) {
    auto* t = static_cast<LazyProps*>(PayloadOf(o));
    if (t->install != nullptr) return true;
    if (t->defs != nullptr) {
      for (const LazyDef& d : *t->defs) {
        if (d.pending() && d.key == key) return true;
      }
    }
    Realm* cr = coldRealm(o);
    return cr != nullptr && handlers[kPayloadRealm].pending != nullptr &&
           handlers[kPayloadRealm].pending(*cr, o, key);
  }
  if (o->pkind == kPayloadRealm) {
    return handlers[kPayloadRealm].pending != nullptr &&
           handlers[kPayloadRealm].pending(*coldRealm(o), o, key);
  }
  const LazyHandler& h = handlers[o->pkind];
  if (h.pending != nullptr) return h.pending(realm, o, key);
  return true;
}

}  // namespace zolt::object
