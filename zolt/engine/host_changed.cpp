// Whether a host-backed object still equals its host source, so that the host gets its own map
// or list back. Nothing is built: counts are compared first, then each property against the
// source's entry; non-empty nested containers must be the very same host container, and their
// own objects are checked in turn, to a depth of 64. Anything not proven equal is "changed".
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "pellam/json/json.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"
#include "zolt/object/string.h"

namespace zolt::engine {

using object::Object;
using object::PropertyKey;

namespace {

constexpr int kMaxCheckDepth = 64;

bool stringEquals(object::String* s, std::string_view t) {
  const object::FlatView v = s->Flat();
  if (v.ascii()) return v.ascii_bytes() == t;
  const std::u16string_view u = v.utf16();
  std::size_t i = 0;
  while (!t.empty()) {
    auto [r, w] = base::utf8::DecodeRune(t);
    if (r == base::utf8::kRuneError && w == 1) return false;  // not valid UTF-8
    t.remove_prefix(w);
    if (r > 0xFFFF) {
      if (i + 2 > u.size() || u[i] != static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10)) ||
          u[i + 1] != static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF))) {
        return false;
      }
      i += 2;
    } else {
      if (i >= u.size() || u[i] != static_cast<char16_t>(r)) return false;
      i += 1;
    }
  }
  return i == u.size();
}

bool valueIsText(Value v, std::string_view t) {
  return object::IsString(v) && stringEquals(object::AsString(v), t);
}

bool sameBits(Value v, Value want) { return v.ptr == nullptr && v.bits == want.bits; }

// An array holding exactly the texts, in order.
bool stringsMatch(Value v, const std::vector<std::string>& texts) {
  if (!object::IsObject(v)) return false;
  Object* a = asObject(v);
  const object::ElemStore* es = a->elements();
  if (a->cls != object::ClassArray || a->aux != texts.size() || a->hasSparse() ||
      (a->flags & object::FlagLazy) != 0) {
    return false;
  }
  if (texts.empty()) return es == nullptr || es->n == 0;
  if (es == nullptr || es->n != texts.size()) return false;
  for (std::size_t i = 0; i < texts.size(); i++) {
    if (!valueIsText(es->p[i], texts[i])) return false;
  }
  return true;
}

// A container in the source: an absent map is null; an empty one must still be an empty plain
// object (an empty list an empty array); a non-empty one the host-backed object over the very
// same container.
bool containerMatches(Value v, std::uint8_t kind, const void* target) {
  const bool list = hostKindIsList(kind);
  if (target == nullptr && !list) return object::IsNull(v);
  if (!object::IsObject(v)) return false;
  Object* o = asObject(v);
  if (hostSize(kind, target) == 0) {
    const object::ElemStore* es = o->elements();
    if ((es != nullptr && es->n != 0) || o->hasSparse()) return false;
    if (list) return o->cls == object::ClassArray && o->aux == 0;
    return o->cls == object::ClassObject && !o->IsDictionaryMode() && o->shape->Count() == 0 &&
           (o->flags & object::FlagLazy) == 0 && o->pkind == 0;
  }
  const HostSource* s = hostSourceOf(o);
  return s != nullptr && o->pkind == kind && s->src.get() == target;
}

// A boxed scalar of a described type: the number FromHost makes of it.
bool boxedScalarMatches(Value v, const base::TypeDesc* t, const void* p) {
  if (t->hooks.MarshalJSON() || t->hooks.MarshalText()) return false;
  using base::Kind;
  switch (t->kind) {
    case Kind::kBool: return v.ptr == nullptr && v.bits == object::Bool(*static_cast<const bool*>(p)).bits;
    case Kind::kInt8: return sameBits(v, object::IntValue(*static_cast<const std::int8_t*>(p)));
    case Kind::kInt16: return sameBits(v, object::IntValue(*static_cast<const std::int16_t*>(p)));
    case Kind::kInt32: return sameBits(v, object::IntValue(*static_cast<const std::int32_t*>(p)));
    case Kind::kInt64: return sameBits(v, object::IntValue(*static_cast<const std::int64_t*>(p)));
    case Kind::kUint8: return sameBits(v, object::NumberValue(*static_cast<const std::uint8_t*>(p)));
    case Kind::kUint16: return sameBits(v, object::NumberValue(*static_cast<const std::uint16_t*>(p)));
    case Kind::kUint32: return sameBits(v, object::NumberValue(*static_cast<const std::uint32_t*>(p)));
    case Kind::kUint64:
      return sameBits(v, object::NumberValue(static_cast<double>(*static_cast<const std::uint64_t*>(p))));
    case Kind::kFloat32: return sameBits(v, object::NumberValue(*static_cast<const float*>(p)));
    case Kind::kFloat64: return sameBits(v, object::NumberValue(*static_cast<const double*>(p)));
    default: return false;
  }
}

bool valueMatches(Value v, const base::Dynamic& d) {
  if (d.is_null()) return object::IsNull(v);
  if (d.is_bool()) return object::IsBool(v) && object::AsBool(v) == d.as_bool();
  if (d.is_int()) return sameBits(v, object::IntValue(d.as_int()));
  if (d.is_uint()) return sameBits(v, object::NumberValue(static_cast<double>(d.as_uint())));
  if (d.is_double()) return sameBits(v, object::NumberValue(d.as_double()));
  if (d.is_string()) return valueIsText(v, d.as_string());
  if (!d.is_boxed()) return false;  // eager containers: converting gives a copy, not the source
  const base::Dynamic::Boxed& b = d.as_boxed();
  if (const std::uint8_t kind = hostKindOf(b.type); kind != 0) {
    return containerMatches(v, kind, hostErase(kind, b.data.get()).get());
  }
  if (b.type == base::TypeOf<pellam::json::RawMessage>()) {
    // Only a wrapper still holding the same text gives these bytes back.
    const std::string* text = unreadRawText(v);
    return text != nullptr && *text == static_cast<const pellam::json::RawMessage*>(b.data.get())->bytes();
  }
  return boxedScalarMatches(v, b.type, b.data.get());
}

// The text of a key as it stands in the host map (string keys only).
bool keyText(PropertyKey k, std::string& scratch, std::string_view& out) {
  if (!k.IsString()) return false;
  if (auto [bytes, ascii] = k.String()->ASCII(); ascii) {
    out = bytes;
    return true;
  }
  scratch = k.HostString();
  out = scratch;
  return true;
}

bool entryMatches(std::uint8_t kind, const void* src, std::string_view key, std::uint8_t attrs,
                  Value v) {
  if ((attrs & object::AttrEnumerable) == 0 || (attrs & object::AttrAccessor) != 0) return false;
  const std::string k(key);
  switch (kind) {
    case kHostTextMap: {
      const auto& m = *static_cast<const HostTextMap*>(src);
      auto it = m.find(k);
      return it != m.end() && valueIsText(v, it->second);
    }
    case kHostListMap: {
      const auto& m = *static_cast<const HostListMap*>(src);
      auto it = m.find(k);
      return it != m.end() && stringsMatch(v, it->second);
    }
    case kHostAnyMap: {
      const auto& m = *static_cast<const HostAnyMap*>(src);
      auto it = m.find(k);
      return it != m.end() && valueMatches(v, it->second);
    }
    default:
      return false;
  }
}

bool childUnchanged(RealmState& rs, Value v, int depth) {
  if (!object::IsObject(v)) return true;
  Object* o = asObject(v);
  return !isHostBacked(o) || hostUnchanged(rs, o, depth + 1);
}

bool mapUnchanged(RealmState& rs, Object* o, int depth) {
  const HostSource* s = hostSourceOf(o);
  const void* src = s->src.get();
  const std::uint8_t kind = o->pkind;
  if (hostKindIsList(kind)) return false;
  const object::ElemStore* es = o->elements();
  object::ObjectExt* ext = o->Ext();
  std::size_t elems = 0;
  if (es != nullptr) {
    for (std::uint32_t i = 0; i < es->n; i++) elems += object::IsHole(es->p[i]) ? 0 : 1;
  }
  if (ext != nullptr && ext->dict.sparse != nullptr) elems += ext->dict.sparse->map->size();
  const std::size_t entries = hostSize(kind, src);
  std::string scratch;
  std::string_view key;
  if (o->IsDictionaryMode()) {
    const std::uint32_t n = ext->dict.length;
    std::size_t live = 0;
    for (std::uint32_t i = 0; i < n; i++) live += ext->dict.entry(i)->live() ? 1 : 0;
    if (live + elems != entries) return false;
    for (std::uint32_t i = 0; i < n; i++) {
      const object::DictEntry* e = ext->dict.entry(i);
      if (!e->live()) continue;
      if (!keyText(e->key, scratch, key) || !entryMatches(kind, src, key, e->cell.attrs, e->cell.value)) {
        return false;
      }
    }
    for (std::uint32_t i = 0; i < n; i++) {
      const object::DictEntry* e = ext->dict.entry(i);
      if (e->live() && !childUnchanged(rs, e->cell.value, depth)) return false;
    }
  } else {
    object::Shape* sh = o->shape;
    const std::uint32_t count = sh->Count();
    if (count + elems != entries) return false;
    const object::ShapeProp* props = sh->Props(*rs.obj);
    for (std::uint32_t j = 0; j < count; j++) {
      if (!keyText(props[j].key, scratch, key) ||
          !entryMatches(kind, src, key, props[j].attrs, o->Slot(j))) {
        return false;
      }
    }
    for (std::uint32_t j = 0; j < count; j++) {
      if (!childUnchanged(rs, o->Slot(j), depth)) return false;
    }
  }
  if (elems == 0) return true;
  const std::uint8_t dense = o->denseAttrs();
  if (es != nullptr) {
    for (std::uint32_t i = 0; i < es->n; i++) {
      const Value v = es->p[i];
      if (object::IsHole(v)) continue;
      if (!entryMatches(kind, src, std::to_string(i), dense, v) || !childUnchanged(rs, v, depth)) {
        return false;
      }
    }
  }
  if (ext != nullptr && ext->dict.sparse != nullptr) {
    for (const auto& [i, cell] : *ext->dict.sparse->map) {
      if (!entryMatches(kind, src, std::to_string(i), cell.attrs, cell.value) ||
          !childUnchanged(rs, cell.value, depth)) {
        return false;
      }
    }
  }
  return true;
}

bool listUnchanged(RealmState& rs, Object* o, int depth) {
  const HostSource* s = hostSourceOf(o);
  const void* src = s->src.get();
  const std::uint8_t kind = o->pkind;
  if (!hostKindIsList(kind)) return false;
  const std::size_t n = hostSize(kind, src);
  const object::ElemStore* es = o->elements();
  if (o->aux != n || es == nullptr || es->n != n || o->hasSparse()) return false;
  // Named properties other than length: the list would lose them.
  if (o->IsDictionaryMode() || o->shape->Count() != 0) return false;
  for (std::size_t i = 0; i < n; i++) {
    const Value v = es->p[i];
    bool ok;
    switch (kind) {
      case kHostTextList:
        ok = valueIsText(v, (*static_cast<const HostTextList*>(src))[i]);
        break;
      case kHostMapList:
        ok = containerMatches(v, kHostAnyMap, (*static_cast<const HostMapList*>(src))[i].get());
        break;
      default:
        ok = valueMatches(v, (*static_cast<const HostAnyList*>(src))[i]);
        break;
    }
    if (!ok) return false;
  }
  for (std::size_t i = 0; i < n; i++) {
    if (!childUnchanged(rs, es->p[i], depth)) return false;
  }
  return true;
}

}  // namespace

bool hostUnchanged(RealmState& rs, Object* o, int depth) {
  if (!isHostBacked(o)) return false;
  if ((o->flags & object::FlagLazy) != 0) return true;
  if (depth >= kMaxCheckDepth) return false;
  return o->cls == object::ClassArray ? listUnchanged(rs, o, depth) : mapUnchanged(rs, o, depth);
}

bool HostValue(RealmState& rs, Object* o, base::Dynamic& out) {
  if (!rs.lazyHost || !isHostBacked(o) || !hostUnchanged(rs, o, 0)) return false;
  out = hostSrc(o);
  return true;
}

}  // namespace zolt::engine
