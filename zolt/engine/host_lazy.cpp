// Lazy host values: host-backed objects and arrays over shared host maps and lists, and their
// materialisation one level at a time when the object model first needs their properties.
#include "zolt/engine/host_lazy.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "pellam/json/json.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"
#include "zolt/object/string.h"

namespace zolt::engine {

using object::Object;
using object::PropertyKey;

namespace {

void finalizeHostSource(void* cell) {
  static_cast<HostSource*>(cell)->src.~shared_ptr();
}

// Above this many named keys a materialised map goes to dictionary mode.
constexpr std::size_t kMaxShapeKeys = 64;

// The marker roots: shapes no ordinary object has, whose prototype is Object.prototype or
// Array.prototype, and from which no inline cache is filled.
object::Shape* markerRoot(RealmState& rs, bool list) {
  object::Shape*& root = list ? rs.hostListRoot : rs.hostMapRoot;
  if (root == nullptr) {
    object::Shape* s = rs.obj->allocShape();
    s->proto = list ? asObject(rs.intrinsics.ArrayPrototype) : rs.obj->ObjectPrototype;
    s->noFill = object::NoFillLazy;
    root = s;
  }
  return root;
}

template <typename T>
std::shared_ptr<const void> erased(const void* p) {
  return *static_cast<const std::shared_ptr<const T>*>(p);
}

bool isHostKind(std::uint8_t k) { return k >= kHostAnyMap && k <= kHostRawArray; }

// The string of host text; text too long for a string is a RangeError.
base::Result<Value> hostText(RealmState& rs, std::string_view s) {
  if (s.empty()) return object::StringValue(object::EmptyString());
  auto str = object::FromHostUTF8(rs.heap, s);
  if (!str) return std::unexpected(RangeError(*rs.realm, object::ErrInvalidStringLength.message()));
  return object::StringValue(*str);
}

// A new ordinary array of n values made by one(i); one must not fail.
template <typename One>
Object* filledArray(RealmState& rs, std::size_t n, One&& one) {
  Object* a = rs.obj->NewArray(static_cast<std::uint32_t>(n));
  object::ElemStore* es = a->elements();
  for (std::size_t i = 0; i < n; i++) {
    const Value v = one(i);
    es->p[i] = v;
    es->n = static_cast<std::uint32_t>(i + 1);
    a->aux = es->n;
  }
  return a;
}

Value stringArray(RealmState& rs, const std::vector<std::string>& texts) {
  rs.hostConverted += static_cast<std::int64_t>(texts.size());
  Object* a = filledArray(rs, texts.size(), [&](std::size_t i) {
    auto s = hostText(rs, texts[i]);
    // Host text past the longest string cannot stand in a list of texts: it reads as "".
    return s ? *s : object::StringValue(object::EmptyString());
  });
  return object::ObjectValue(a);
}

// The accessor that stands for a value that could not be converted: reading it throws.
Value throwingAccessor(RealmState& rs, base::Error err) {
  if (base::As<Exception>(err) == nullptr && base::As<InterruptedError>(err) == nullptr) {
    err = TypeError(*rs.realm, err.message());
  }
  HostFunc fn = [err](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
    return std::unexpected(err);
  };
  auto f = NewHostFunction(*rs.realm, std::move(fn), "", 0);
  Object* getter = f ? asObject(*f) : nullptr;
  return Value{rs.obj->NewAccessor(getter, nullptr), Value::kTagAccessor};
}

constexpr std::uint8_t kFailedAttrs =
    object::AttrEnumerable | object::AttrConfigurable | object::AttrAccessor;

bool asciiText(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

struct Pair {
  std::string_view key;
  const void* value;
  std::int64_t index;
};

template <typename Map>
std::vector<Pair> orderedPairs(const Map& m) {
  std::vector<Pair> pairs;
  pairs.reserve(m.size());
  for (const auto& [k, v] : m) pairs.push_back({k, &v, hostIndexKey(k)});
  // Named keys in ascending byte order, then the index keys by index.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if ((a.index < 0) != (b.index < 0)) return a.index < 0;
    if (a.index < 0) return a.key < b.key;
    return a.index < b.index;
  });
  return pairs;
}

base::Result<Value> mapValue(RealmState& rs, std::uint8_t kind, const void* v) {
  switch (kind) {
    case kHostAnyMap:
      return hostChild(rs, *static_cast<const base::Dynamic*>(v));
    case kHostTextMap:
      rs.hostConverted++;
      return hostText(rs, *static_cast<const std::string*>(v));
    default:
      rs.hostConverted++;
      return stringArray(rs, *static_cast<const std::vector<std::string>*>(v));
  }
}

void materializeMap(RealmState& rs, Object* o, const std::vector<Pair>& pairs) {
  object::Realm& r = *rs.obj;
  o->shape = r.rootShapeFor(o->shape->proto);
  std::size_t named = 0;
  while (named < pairs.size() && pairs[named].index < 0) named++;
  if (named > kMaxShapeKeys) o->toDictionary(r, static_cast<std::uint32_t>(named));
  for (std::size_t i = 0; i < pairs.size(); i++) {
    const Pair& p = pairs[i];
    auto v = mapValue(rs, o->pkind, p.value);
    const Value val = v ? *v : throwingAccessor(rs, v.error());
    const std::uint8_t attrs = v ? std::uint8_t{object::AttrDefault} : kFailedAttrs;
    if (p.index >= 0) {
      o->addIndex(r, static_cast<std::uint32_t>(p.index), val, attrs);
      continue;
    }
    const PropertyKey key = r.Key(p.key);
    // Texts that are not valid UTF-8 may name the same key: the last one wins and stands last.
    if (!asciiText(p.key) && o->lookupNamed(r, key).found) o->removeNamed(r, key);
    o->addNamed(r, key, val, attrs);
  }
}

void materializeList(RealmState& rs, Object* o, const void* src) {
  object::Realm& r = *rs.obj;
  object::Object* proto = o->shape->proto;
  o->shape = proto == asObject(rs.intrinsics.ArrayPrototype) && r.arrayRoot != nullptr
                 ? r.arrayRoot
                 : r.rootShapeFor(proto);
  const std::uint32_t n = o->aux;
  object::ValueArray* cells = object::newValueArray(rs.heap, n);
  for (std::uint32_t i = 0; i < n; i++) cells->data()[i] = object::Hole();
  object::ElemStore* es = o->elements();
  es->owner = cells;
  es->p = cells->data();
  es->c = n;
  es->n = n;
  rs.hostConverted += n;
  for (std::uint32_t i = 0; i < n; i++) {
    switch (o->pkind) {
      case kHostTextList: {
        auto s = hostText(rs, (*static_cast<const HostTextList*>(src))[i]);
        if (s) {
          es->p[i] = *s;
        } else {
          o->addIndex(r, i, throwingAccessor(rs, s.error()), kFailedAttrs);
        }
        break;
      }
      case kHostMapList:
        es->p[i] = hostMapValue(rs, (*static_cast<const HostMapList*>(src))[i]);
        break;
      default: {
        rs.hostConverted--;  // hostChild counts it
        auto v = hostChild(rs, (*static_cast<const HostAnyList*>(src))[i]);
        if (v) {
          es->p[i] = *v;
        } else {
          o->addIndex(r, i, throwingAccessor(rs, v.error()), kFailedAttrs);
        }
        break;
      }
    }
  }
}

// The object model's dispatch for the host kinds: a read of one key materialises the object
// unless the key cannot be an own property of it (symbols and private names anywhere, named
// keys of an array).
bool mayOwn(const Object* o, PropertyKey key) {
  if (key.IsIndex()) return true;
  return key.IsString() && o->cls != object::ClassArray;
}

void resolveHost(object::Realm& r, Object* o, PropertyKey key) {
  if (mayOwn(o, key)) materializeHost(engineState(r), o);
}
void resolveAllHost(object::Realm& r, Object* o) { materializeHost(engineState(r), o); }
bool pendingHost(object::Realm&, Object* o, PropertyKey key) { return mayOwn(o, key); }
bool anyPendingHost(object::Realm&, Object*) { return true; }

void registerHostHandlers() {
  static const bool once = [] {
    object::LazyHandler h;
    h.resolve = &resolveHost;
    h.resolveAll = &resolveAllHost;
    h.pending = &pendingHost;
    h.anyPending = &anyPendingHost;
    for (std::uint8_t k : {kHostAnyMap, kHostTextMap, kHostListMap, kHostRawObject, kHostAnyList,
                           kHostTextList, kHostMapList, kHostRawArray}) {
      object::RegisterLazyHandler(k, h);
    }
    return true;
  }();
  (void)once;
}

}  // namespace

const gc::CellKind HostSource::kKind = {"host source", nullptr, finalizeHostSource,
                                        sizeof(HostSource), gc::Category::kOther};

void SetLazyHostValues(Realm& realm, bool on) { realm.state().lazyHost = on; }

std::uint8_t hostKindOf(const base::TypeDesc* t) {
  static const base::TypeDesc* const kinds[] = {
      base::TypeOf<std::shared_ptr<const HostAnyMap>>(),
      base::TypeOf<std::shared_ptr<const HostTextMap>>(),
      base::TypeOf<std::shared_ptr<const HostListMap>>(),
      base::TypeOf<std::shared_ptr<const HostAnyList>>(),
      base::TypeOf<std::shared_ptr<const HostTextList>>(),
      base::TypeOf<std::shared_ptr<const HostMapList>>(),
  };
  static constexpr std::uint8_t codes[] = {kHostAnyMap,  kHostTextMap,  kHostListMap,
                                           kHostAnyList, kHostTextList, kHostMapList};
  for (int i = 0; i < 6; i++) {
    if (kinds[i] == t) return codes[i];
  }
  return 0;
}

std::size_t hostSize(std::uint8_t kind, const void* src) {
  if (src == nullptr) return 0;
  switch (kind) {
    case kHostAnyMap: return static_cast<const HostAnyMap*>(src)->size();
    case kHostTextMap: return static_cast<const HostTextMap*>(src)->size();
    case kHostListMap: return static_cast<const HostListMap*>(src)->size();
    case kHostAnyList: return static_cast<const HostAnyList*>(src)->size();
    case kHostTextList: return static_cast<const HostTextList*>(src)->size();
    default: return static_cast<const HostMapList*>(src)->size();
  }
}

bool hostKindIsList(std::uint8_t kind) { return kind >= kHostAnyList; }
bool hostKindIsRaw(std::uint8_t kind) { return kind == kHostRawObject || kind == kHostRawArray; }

Value hostWrap(RealmState& rs, std::uint8_t kind, std::shared_ptr<const void> src) {
  const bool list = hostKindIsList(kind);
  if (!src) {
    return list ? object::ObjectValue(rs.obj->NewArray()) : object::Null();
  }
  const std::size_t n = hostSize(kind, src.get());
  if (n == 0) {
    return list ? object::ObjectValue(rs.obj->NewArray()) : object::ObjectValue(rs.obj->NewObject());
  }
  return hostWrapLazy(rs, kind, std::move(src), n);
}

Value hostWrapLazy(RealmState& rs, std::uint8_t kind, std::shared_ptr<const void> src, std::size_t n) {
  const bool list = hostKindIsList(kind);
  registerHostHandlers();
  object::Shape* marker = markerRoot(rs, list);
  void* mem = object::allocObjectCell(rs.heap, HostSource::kKind, sizeof(HostSource));
  auto* cell = ::new (mem) HostSource;
  gc::CellAccess::SetKind(cell, &HostSource::kKind);
  cell->src = std::move(src);
  Object* o;
  if (list) {
    o = rs.obj->NewArray();
    o->aux = static_cast<std::uint32_t>(n);
  } else {
    o = rs.obj->newObject(object::ClassObject, marker, 0);
  }
  o->shape = marker;
  o->flags = object::FlagExtensible | object::FlagLazy | object::FlagHost;
  object::SetPayloadCell(o, kind, cell);
  return object::ObjectValue(o);
}

Value hostMapValue(RealmState& rs, const std::shared_ptr<const HostAnyMap>& m) {
  return hostWrap(rs, kHostAnyMap, m);
}

base::Result<Value> hostChild(RealmState& rs, const base::Dynamic& d) {
  rs.hostConverted++;
  if (d.is_null()) return object::Null();
  if (d.is_bool()) return object::Bool(d.as_bool());
  if (d.is_int()) return object::IntValue(d.as_int());
  if (d.is_uint()) return object::NumberValue(static_cast<double>(d.as_uint()));
  if (d.is_double()) return object::NumberValue(d.as_double());
  if (d.is_string()) return hostText(rs, d.as_string());
  if (d.is_boxed()) {
    const base::Dynamic::Boxed& b = d.as_boxed();
    // Children of a lazy container are lazy in their turn, whatever the realm's setting.
    if (const std::uint8_t kind = hostKindOf(b.type); kind != 0) {
      std::shared_ptr<const void> src = hostErase(kind, b.data.get());
      // A list longer than an array may be goes the ordinary way (and is refused there).
      if (!hostKindIsList(kind) || hostSize(kind, src.get()) <= 0xFFFFFFFEu) {
        return hostWrap(rs, kind, std::move(src));
      }
    }
  }
  return FromHost(*rs.realm, d);
}

std::shared_ptr<const void> hostErase(std::uint8_t kind, const void* p) {
  switch (kind) {
    case kHostAnyMap: return erased<HostAnyMap>(p);
    case kHostTextMap: return erased<HostTextMap>(p);
    case kHostListMap: return erased<HostListMap>(p);
    case kHostAnyList: return erased<HostAnyList>(p);
    case kHostTextList: return erased<HostTextList>(p);
    default: return erased<HostMapList>(p);
  }
}

const void* hostPeek(std::uint8_t kind, const void* p) {
  switch (kind) {
    case kHostAnyMap: return static_cast<const std::shared_ptr<const HostAnyMap>*>(p)->get();
    case kHostTextMap: return static_cast<const std::shared_ptr<const HostTextMap>*>(p)->get();
    case kHostListMap: return static_cast<const std::shared_ptr<const HostListMap>*>(p)->get();
    case kHostAnyList: return static_cast<const std::shared_ptr<const HostAnyList>*>(p)->get();
    case kHostTextList: return static_cast<const std::shared_ptr<const HostTextList>*>(p)->get();
    default: return static_cast<const std::shared_ptr<const HostMapList>*>(p)->get();
  }
}

HostRootResult hostRoot(RealmState& rs, const base::TypeDesc* t, const void* p) {
  const std::uint8_t kind = hostKindOf(t);
  if (kind == 0) return {object::Undefined(), false};
  std::shared_ptr<const void> src = hostErase(kind, p);
  if (!rs.lazyHost) {
    // Converted at once by the caller; an absent list is still an empty array.
    if (src || !hostKindIsList(kind)) return {object::Undefined(), false};
    return {object::ObjectValue(rs.obj->NewArray()), true};
  }
  // A list longer than an array may be is converted the ordinary way (and refused there).
  if (hostKindIsList(kind) && hostSize(kind, src.get()) > 0xFFFFFFFEu) {
    return {object::Undefined(), false};
  }
  return {hostWrap(rs, kind, std::move(src)), true};
}

bool isHostBacked(const Object* o) {
  return (o->flags & object::FlagHost) != 0 && isHostKind(o->pkind);
}

bool isLazyHost(const Object* o) { return (o->flags & object::FlagLazy) != 0 && isHostBacked(o); }

HostSource* hostSourceOf(const Object* o) {
  return isHostBacked(o) ? static_cast<HostSource*>(object::PayloadOf(o)) : nullptr;
}

bool materializeHost(RealmState& rs, Object* o) {
  if (!isLazyHost(o)) return false;
  HostSource* src = hostSourceOf(o);
  // Cleared first: what follows uses the ordinary operations, which must not come back here.
  o->flags = static_cast<std::uint8_t>(o->flags & ~object::FlagLazy);
  const void* p = src->src.get();
  if (hostKindIsRaw(o->pkind)) {
    materializeRaw(rs, o);
    o->bumpEpoch(*rs.obj);
    return true;
  }
  switch (o->pkind) {
    case kHostAnyMap:
      materializeMap(rs, o, orderedPairs(*static_cast<const HostAnyMap*>(p)));
      break;
    case kHostTextMap:
      materializeMap(rs, o, orderedPairs(*static_cast<const HostTextMap*>(p)));
      break;
    case kHostListMap:
      materializeMap(rs, o, orderedPairs(*static_cast<const HostListMap*>(p)));
      break;
    default:
      materializeList(rs, o, p);
      break;
  }
  o->bumpEpoch(*rs.obj);
  return true;
}

base::Dynamic hostSrc(const Object* o) {
  const HostSource* s = hostSourceOf(o);
  if (s == nullptr) return base::Dynamic();
  switch (o->pkind) {
    case kHostRawObject:
    case kHostRawArray:
      // A fresh copy: the host owns what it gets back.
      return base::Dynamic::Box(pellam::json::RawMessage(
          base::DynamicText(*std::static_pointer_cast<const std::string>(s->src))));
    case kHostAnyMap:
      return base::Dynamic::Box(std::static_pointer_cast<const HostAnyMap>(s->src));
    case kHostTextMap:
      return base::Dynamic::Box(std::static_pointer_cast<const HostTextMap>(s->src));
    case kHostListMap:
      return base::Dynamic::Box(std::static_pointer_cast<const HostListMap>(s->src));
    case kHostAnyList:
      return base::Dynamic::Box(std::static_pointer_cast<const HostAnyList>(s->src));
    case kHostTextList:
      return base::Dynamic::Box(std::static_pointer_cast<const HostTextList>(s->src));
    default:
      return base::Dynamic::Box(std::static_pointer_cast<const HostMapList>(s->src));
  }
}

}  // namespace zolt::engine
