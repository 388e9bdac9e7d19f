// What the direct decoder and the decode measurement share: how a script value is classified in
// each decode mode and how a plain object's members are walked without running script.
#pragma once

#include <cstdint>

#include "zolt/engine/host_lazy.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/object.h"
#include "zolt/object/shape.h"
#include "zolt/object/string.h"

namespace zolt::engine::decoding {

// The classification of one script value.
enum class VKind : std::uint8_t {
  kNone,    // not plain data: the direct path declines, the measurement is not exact
  kAbsent,  // left out inside objects (undefined, a symbol), null elsewhere
  kNull,
  kBool,
  kNumber,  // finite
  kString,
  kObject,  // an ordinary object with named properties only
  kArray,
  kHost,  // a host-backed object read from its host source (untouched, or unchanged)
};

// Whether an object, Object.prototype or Array.prototype gives JSON.stringify a toJSON to call,
// asked once per call for the two prototypes.
class ToJSONProbe {
 public:
  explicit ToJSONProbe(RealmState& rs) : rs_(rs) {}
  bool protoHasToJSON() {
    if (state_ == 0) {
      const object::PropertyKey k = key();
      auto has = [&](Value p) {
        return object::IsObject(p) && asObject(p)->HasOwnProperty(*rs_.obj, k);
      };
      state_ = has(rs_.intrinsics.ObjectPrototype) || has(rs_.intrinsics.ArrayPrototype) ? 2 : 1;
    }
    return state_ == 2;
  }
  bool ownToJSON(object::Object* o) { return o->lookupNamed(*rs_.obj, key()).found; }

 private:
  object::PropertyKey key() {
    if (!haveKey_) {
      key_ = rs_.obj->Key("toJSON");
      haveKey_ = true;
    }
    return key_;
  }
  RealmState& rs_;
  int state_ = 0;
  bool haveKey_ = false;
  object::PropertyKey key_ = object::IndexKey(0);
};

// Whether o has index properties (dense or sparse).
inline bool hasIndexElements(object::Object* o) {
  const object::ElemStore* es = o->elements();
  return (es != nullptr && es->n > 0) || o->hasSparse();
}

// Whether an Array's elements are all present: as many stored as its length, none sparse.
inline bool denseArray(object::Object* a) {
  const object::ElemStore* es = a->elements();
  const std::uint32_t n = es != nullptr ? es->n : 0;
  return n == a->aux && !a->hasSparse();
}

// The classification of v in script-JSON mode (JSON.stringify's view).
inline VKind scriptKind(RealmState& rs, ToJSONProbe& probe, Value v) {
  if (v.ptr == nullptr) {
    if (object::IsNumber(v)) {
      const double d = object::AsNumber(v);
      return d - d == 0 ? VKind::kNumber : VKind::kNull;
    }
    if (object::IsBool(v)) return VKind::kBool;
    if (object::IsNull(v)) return VKind::kNull;
    if (object::IsUndefined(v)) return VKind::kAbsent;
    return VKind::kNone;
  }
  switch (v.bits) {
    case Value::kTagString:
      return VKind::kString;
    case Value::kTagSymbol:
      return VKind::kAbsent;
    case Value::kTagObject:
      break;
    default:
      return VKind::kNone;
  }
  object::Object* o = asObject(v);
  const bool backed = isHostBacked(o);
  if (backed && (o->flags & object::FlagLazy) != 0) {
    // Still lazy: its prototype is the marker's (Object.prototype or Array.prototype).
    return probe.protoHasToJSON() ? VKind::kNone : VKind::kHost;
  }
  // A materialised host-backed object is an ordinary one that keeps its source.
  if ((o->cls != object::ClassObject && o->cls != object::ClassArray) ||
      (o->pkind != 0 && !backed) || (o->flags & object::FlagLazy) != 0 ||
      ((o->flags & object::FlagHost) != 0 && !backed)) {
    return VKind::kNone;
  }
  object::Object* proto = o->Proto();
  if (proto == nullptr || (static_cast<void*>(proto) != rs.intrinsics.ObjectPrototype.ptr &&
                           static_cast<void*>(proto) != rs.intrinsics.ArrayPrototype.ptr)) {
    return VKind::kNone;
  }
  if (probe.protoHasToJSON() || probe.ownToJSON(o)) return VKind::kNone;
  if (o->cls == object::ClassArray) return VKind::kArray;
  return hasIndexElements(o) ? VKind::kNone : VKind::kObject;
}

// The classification of v in host-export mode (ToHostStrict's view): a host-backed object that
// still equals its source is that source; a changed one converts as an ordinary object.
inline VKind hostKind(RealmState& rs, Value v) {
  if (v.ptr == nullptr) {
    if (object::IsNumber(v)) {
      const double d = object::AsNumber(v);
      return d - d == 0 ? VKind::kNumber : VKind::kNone;
    }
    if (object::IsBool(v)) return VKind::kBool;
    if (object::IsNullish(v)) return VKind::kNull;
    return VKind::kNone;
  }
  if (v.bits == Value::kTagString) return VKind::kString;
  if (v.bits != Value::kTagObject) return VKind::kNone;
  object::Object* o = asObject(v);
  if (isHostBacked(o)) {
    if (rs.lazyHost && hostUnchanged(rs, o)) return VKind::kHost;
    // Without lazy host values the conversion materialises it first.
    if ((o->flags & object::FlagLazy) != 0) return VKind::kNone;
  } else if (o->pkind != 0 || (o->flags & (object::FlagLazy | object::FlagHost)) != 0) {
    return VKind::kNone;
  }
  if (o->cls == object::ClassArray) return VKind::kArray;
  if (o->cls != object::ClassObject || hasIndexElements(o)) return VKind::kNone;
  return VKind::kObject;
}

// Walks o's own enumerable string-keyed properties in property order (dictionary entries in
// order, else the shape's slots), reading values straight from their slots: fn(key, value)
// returns false to stop. False when an accessor is met or fn stopped.
template <typename Fn>
bool eachMember(RealmState& rs, object::Object* o, Fn&& fn) {
  auto take = [&](object::PropertyKey k, std::uint8_t attrs, Value v) {
    if (!k.IsString() || (attrs & object::AttrEnumerable) == 0) return 1;
    if ((attrs & object::AttrAccessor) != 0) return 0;
    return fn(k.String(), v) ? 1 : 0;
  };
  if (o->IsDictionaryMode()) {
    object::ObjectExt* e = o->Ext();
    if (e == nullptr) return true;
    for (std::uint32_t i = 0; i < e->dict.length; ++i) {
      object::DictEntry* d = e->dict.entry(i);
      if (d->live() && take(d->key, d->cell.attrs, d->cell.value) == 0) return false;
    }
    return true;
  }
  object::Shape* sh = o->shape;
  const std::uint32_t n = sh->Count();
  if (n == 0) return true;
  const object::ShapeProp* props = sh->Props(*rs.obj);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (take(props[i].key, props[i].attrs, o->Slot(i)) == 0) return false;
  }
  return true;
}

}  // namespace zolt::engine::decoding
