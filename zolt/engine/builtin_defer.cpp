// Built-ins installed on first use: cold globals (bound on the first lookup, enumeration or
// ensure step), key tables (namespace objects whose properties are made one key at a time) and
// deferred installs (prototypes filled at the first touch).
#include <array>
#include <atomic>
#include <string>

#include "zolt/engine/intrinsics.h"
#include "zolt/object/lazy_props.h"

namespace zolt::engine {

namespace {

// ---- the cold global table ----

constexpr const char* kColdNames[] = {
#define COLD_GLOBAL(name) name,
#define COLD_GLOBAL_BY(name, installer) name,
#include "zolt/engine/cold_globals.def"
#undef COLD_GLOBAL
#undef COLD_GLOBAL_BY
};
static_assert(std::size(kColdNames) == kColdGlobalCount, "cold_globals.def must list 32 keys");

constexpr bool sameName(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
static_assert(sameName(kColdNames[kLateBigInt], "BigInt") && sameName(kColdNames[kLatePromise], "Promise") &&
                  sameName(kColdNames[kLateArrayBuffer], "ArrayBuffer") &&
                  sameName(kColdNames[kLateTextEncoder], "TextEncoder") &&
                  sameName(kColdNames[kLateEval], "eval") && sameName(kColdNames[kLateIntl], "Intl"),
              "the cached late indices must match cold_globals.def");

using LateInstaller = void (*)(RealmState&);

struct ColdTable {
  std::array<String*, kColdGlobalCount> keys{};
  // Open addressing over the key atoms: a miss on the global object costs one or two probes.
  static constexpr std::uint32_t kSlots = 128;
  std::array<String*, kSlots> slotKey{};
  std::array<std::uint8_t, kSlots> slotIndex{};
  std::array<std::atomic<LateInstaller>, kColdGlobalCount> late{};

  static std::uint32_t hash(const String* s) {
    const auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(s)) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::uint32_t>(x >> 57);  // 7 bits: kSlots
  }
  int find(const String* s) const {
    for (std::uint32_t h = hash(s);; h = (h + 1) & (kSlots - 1)) {
      if (slotKey[h] == s) return slotIndex[h];
      if (slotKey[h] == nullptr) return -1;
    }
  }
};

ColdTable& coldTable() {
  static ColdTable* t = [] {
    auto* c = new ColdTable();
    for (int i = 0; i < kColdGlobalCount; i++) {
      String* s = builtinAtom(kColdNames[i]);
      c->keys[i] = s;
      std::uint32_t h = ColdTable::hash(s);
      while (c->slotKey[h] != nullptr) h = (h + 1) & (ColdTable::kSlots - 1);
      c->slotKey[h] = s;
      c->slotIndex[h] = static_cast<std::uint8_t>(i);
    }
    int i = 0;
#define COLD_GLOBAL(name) i++;
#define COLD_GLOBAL_BY(name, installer) c->late[i++].store(&installer, std::memory_order_release);
#include "zolt/engine/cold_globals.def"
#undef COLD_GLOBAL
#undef COLD_GLOBAL_BY
    return c;
  }();
  return *t;
}

// ---- the global object's pending kind (payload: the realm) ----

int pendingIndex(RealmState& rs, PropertyKey key) {
  if (!key.IsString()) return -1;
  const int i = coldTable().find(key.String());
  if (i < 0 || (rs.coldGlobals & (1u << i)) == 0) return -1;
  return i;
}

void coldResolve(object::Realm& realm, object::Object*, PropertyKey key) {
  RealmState& rs = engineState(realm);
  if (const int i = pendingIndex(rs, key); i >= 0) defineColdGlobal(rs, i);
}

void coldResolveAll(object::Realm& realm, object::Object*) {
  RealmState& rs = engineState(realm);
  for (int i = 0; i < kColdGlobalCount; i++) {
    if ((rs.coldGlobals & (1u << i)) != 0) defineColdGlobal(rs, i);
  }
}

bool coldPending(object::Realm& realm, object::Object*, PropertyKey key) {
  return pendingIndex(engineState(realm), key) >= 0;
}

bool coldAnyPending(object::Realm& realm, object::Object*) {
  return engineState(realm).coldGlobals != 0;
}

// ---- key tables (payload: lazyKeys) ----

struct LazyKeys : gc::Cell {
  static const gc::CellKind kKind;
  const KeyTable* t = nullptr;
  std::uint64_t pending = 0;
};
const gc::CellKind LazyKeys::kKind = {"lazy keys", nullptr, nullptr, sizeof(LazyKeys),
                                      gc::Category::kObject};

LazyKeys* lazyKeysOf(object::Object* o) { return static_cast<LazyKeys*>(object::PayloadOf(o)); }

int keyPosition(const KeyTable& t, PropertyKey key) {
  for (std::size_t i = 0; i < t.defs.size(); i++) {
    if (t.defs[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

void keysResolveAll(object::Realm& realm, object::Object* o);

void keysResolve(object::Realm& realm, object::Object* o, PropertyKey key) {
  LazyKeys* lk = lazyKeysOf(o);
  const KeyTable& t = *lk->t;
  const int i = keyPosition(t, key);
  if (i < 0) {
    keysResolveAll(realm, o);
    return;
  }
  const std::uint64_t bit = std::uint64_t{1} << i;
  if ((lk->pending & bit) == 0) return;
  lk->pending &= ~bit;
  if (lk->pending == 0) object::clearLazy(o);
  RealmState& rs = engineState(realm);
  const KeyCell c = t.defs[static_cast<std::size_t>(i)].cell(rs);
  o->addNamed(realm, key, c.value, c.attrs);
}

void keysResolveAll(object::Realm& realm, object::Object* o) {
  RealmState& rs = engineState(realm);
  LazyKeys* lk = lazyKeysOf(o);
  const KeyTable& t = *lk->t;
  const std::size_t n = t.defs.size();
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const std::uint64_t pending = lk->pending;
  // Values already handed out keep their identity: read them before the properties go.
  gc::RootedVector<Value> made(rs.heap);
  made.resize(n);
  if (pending != all) {
    for (std::size_t i = 0; i < n; i++) {
      if ((pending & (std::uint64_t{1} << i)) != 0) continue;
      const object::Object::NamedCell c = o->lookupNamed(realm, t.defs[i].key);
      if (c.found) made[i] = *c.value;
    }
    object::Shape* s = o->shape;
    while (s->count > 0) s = s->parent;
    o->shape = s;
    o->nslots = 0;
    o->bumpEpoch(realm);
  }
  object::clearLazy(o);
  reserveSlots(rs, o, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; i++) {
    const KeyDef& d = t.defs[i];
    if ((pending & (std::uint64_t{1} << i)) != 0) {
      const KeyCell c = d.cell(rs);
      o->addNamed(realm, d.key, c.value, c.attrs);
    } else {
      o->addNamed(realm, d.key, made[i], d.attrs);
    }
  }
}

bool keysPending(object::Realm&, object::Object* o, PropertyKey key) {
  const LazyKeys* lk = lazyKeysOf(o);
  const int i = keyPosition(*lk->t, key);
  return i < 0 || (lk->pending & (std::uint64_t{1} << i)) != 0;
}

// The object model's dispatch reaches these for the two pending kinds of this file.
const bool kHandlersRegistered = [] {
  object::LazyHandler cold;
  cold.resolve = &coldResolve;
  cold.resolveAll = &coldResolveAll;
  cold.pending = &coldPending;
  cold.anyPending = &coldAnyPending;
  object::RegisterLazyHandler(object::kPayloadRealm, cold);
  object::LazyHandler keys;
  keys.resolve = &keysResolve;
  keys.resolveAll = &keysResolveAll;
  keys.pending = &keysPending;
  object::RegisterLazyHandler(object::kPayloadLazyKeys, keys);
  return true;
}();

}  // namespace

void registerLazyHandlers() { (void)kHandlersRegistered; }

// ---- cold globals ----

int coldGlobalIndex(RealmState& rs, PropertyKey key) { return pendingIndex(rs, key); }

String* coldGlobalKey(int i) { return coldTable().keys[static_cast<std::size_t>(i)]; }

int lateIndex(std::string_view name) {
  const int i = coldTable().find(builtinAtom(name));
  if (i < kFirstLateGlobal) panic("engine: lateGlobal key is not a late coldGlobalKeys binding");
  return i;
}

void lateGlobal(std::string_view name, void (*installer)(RealmState&)) {
  coldTable().late[static_cast<std::size_t>(lateIndex(name))].store(installer, std::memory_order_release);
}

bool hasLateInstaller(int i) {
  return coldTable().late[static_cast<std::size_t>(i)].load(std::memory_order_acquire) != nullptr;
}

void clearColdGlobal(RealmState& rs, String* name) {
  const int i = coldTable().find(name);
  if (i >= 0) rs.coldGlobals &= ~(1u << i);
}

void makeLateGlobalsCold(RealmState& rs) {
  registerLazyHandlers();
  ColdTable& t = coldTable();
  std::uint32_t bits = 0;
  for (int i = kFirstLateGlobal; i < kColdGlobalCount; i++) {
    if (t.late[static_cast<std::size_t>(i)].load(std::memory_order_acquire) != nullptr) bits |= 1u << i;
  }
  rs.coldGlobals = bits;
  if (bits != 0) object::SetRealmPayload(*rs.obj, rs.global());
}

void ensureColdGlobal(RealmState& rs, int i) {
  if (i < kColdGlobalCount && (rs.coldGlobals & (1u << i)) != 0) defineColdGlobal(rs, i);
}

void defineColdGlobal(RealmState& rs, int a) {
  if (a < 0 || a >= kColdGlobalCount) panic("engine: defineColdGlobal index out of range");
  object::Object* g = rs.global();
  if (rs.sharedIntrinsics) {
    const ColdCell c = sharedColdCell(rs, a);
    rs.coldGlobals &= ~(1u << a);
    if (rs.coldGlobals == 0 && g->pkind == object::kPayloadRealm) object::clearLazy(g);
    g->addNamed(*rs.obj, object::StringKey(coldGlobalKey(a)), c.value, c.attrs);
    return;
  }
  const LateInstaller install = coldTable().late[static_cast<std::size_t>(a)].load(std::memory_order_acquire);
  if (install == nullptr) panic("engine: a late installer must bind its key");
  install(rs);
  if ((rs.coldGlobals & (1u << a)) != 0) panic("engine: a late installer must bind its key");
  if (rs.coldGlobals == 0 && g->pkind == object::kPayloadRealm) object::clearLazy(g);
}

// ---- key tables ----

KeyCell KeyDef::cell(RealmState& rs) const {
  if (fn == nullptr) return {value, attrs};
  return {object::ObjectValue(newNativeFunctionObject(rs, name, length, fn)), attrs};
}

KeyTable newKeyTable(std::span<const ValueDef> values, std::span<const BuiltinDef> functions,
                     std::string_view tag) {
  KeyTable t;
  for (const ValueDef& v : values) {
    t.defs.push_back(KeyDef{builtinKey(v.name), nullptr, v.value, nullptr, 0, v.attrs});
  }
  for (const BuiltinDef& f : functions) {
    String* name = builtinAtom(f.name);
    t.defs.push_back(KeyDef{object::StringKey(name), name, object::Undefined(), f.fn, f.length, kAttrMethod});
  }
  t.defs.push_back(KeyDef{symbolKey(object::WellKnown::ToStringTag), nullptr,
                          object::StringValue(builtinAtom(tag)), nullptr, 0, kAttrConfigurable});
  if (t.defs.size() >= 64) panic("engine: a keyTable holds at most 63 properties");
  return t;
}

void installKeys(RealmState& rs, object::Object* o, const KeyTable& t) {
  if (rs.buildingShared) {
    reserveSlots(rs, o, static_cast<std::uint32_t>(t.defs.size()));
    for (const KeyDef& d : t.defs) {
      const KeyCell c = d.cell(rs);
      o->addNamed(*rs.obj, d.key, c.value, c.attrs);
    }
    return;
  }
  if (o->IsShared()) panic("engine: write to shared intrinsic " + o->debugString());
  registerLazyHandlers();
  o->shape = rs.obj->rootShapeFor(o->Proto());
  o->nslots = 0;
  void* mem = object::allocObjectCell(rs.heap, LazyKeys::kKind, sizeof(LazyKeys));
  auto* lk = ::new (mem) LazyKeys;
  gc::CellAccess::SetKind(lk, &LazyKeys::kKind);
  lk->t = &t;
  lk->pending = (std::uint64_t{1} << t.defs.size()) - 1;
  object::SetPayloadCell(o, object::kPayloadLazyKeys, lk);
  o->flags |= object::FlagLazy;
}

// ---- deferred installs ----

void installDeferred(RealmState& rs, object::Object* o, object::LazyInstaller installer) {
  if (rs.buildingShared) {
    installer(*rs.obj, o);
    return;
  }
  object::deferInstall(*rs.obj, o, installer);
}

}  // namespace zolt::engine
