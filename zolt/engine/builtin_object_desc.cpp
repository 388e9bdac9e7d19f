// The Object methods that take or return property descriptors, and the conversions between
// descriptor objects and descriptor records. Descriptor objects that are plain data objects whose
// prototype chain cannot supply a field ("pure" descriptors) are read from their slots without
// running script code; descriptor results are built on two fixed shapes.
#include <array>

#include "zolt/engine/builtin_object.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm_ops.h"

namespace zolt::engine {

using object::Object;
using object::PropertyDescriptor;
using object::PropertyKey;
using object::Shape;
using object::ShapeProp;

namespace {

// The six descriptor field names, in the order ToPropertyDescriptor reads them.
enum Field { FEnumerable, FConfigurable, FValue, FWritable, FGet, FSet, FCount };

// Pinned: the table outlives every runtime, and a process atom no runtime holds may be reclaimed.
PropertyKey pinnedKey(std::string_view text) {
  const PropertyKey k = object::InternKey(text);
  gc::SharedSpace::Pin(k.String());
  return k;
}

const std::array<PropertyKey, FCount>& fieldKeys() {
  static const std::array<PropertyKey, FCount> keys = {
      pinnedKey("enumerable"), pinnedKey("configurable"), pinnedKey("value"),
      pinnedKey("writable"),   pinnedKey("get"),          pinnedKey("set"),
  };
  return keys;
}

int fieldOf(PropertyKey k) {
  const auto& keys = fieldKeys();
  for (int f = 0; f < FCount; ++f) {
    if (keys[f] == k) return f;
  }
  return -1;
}

bool callableOrUndefined(Value v) {
  return object::IsUndefined(v) || object::IsCallableValue(v);
}

// Whether proto is Object.prototype without any of the six field names, memoised until the next
// change of a prototype object.
bool lacksDescFields(Realm& realm, Object* proto) {
  RealmState& rs = realm.state();
  object::Realm& r = *rs.obj;
  if (proto != r.ObjectPrototype) return false;
  if (rs.descEpoch == r.protoEpoch + 1) return true;
  if ((proto->flags & object::FlagLazy) != 0) return false;
  for (PropertyKey k : fieldKeys()) {
    if (proto->getOwnCell(r, k).found) return false;
  }
  rs.descEpoch = r.protoEpoch + 1;
  return true;
}

Shape* descriptorShapeFrom(object::Realm& r, Shape* root, bool accessor) {
  const auto& k = fieldKeys();
  const PropertyKey order[4] = {accessor ? k[FGet] : k[FValue], accessor ? k[FSet] : k[FWritable],
                                k[FEnumerable], k[FConfigurable]};
  Shape* s = root;
  for (PropertyKey key : order) s = s->addProperty(r, key, object::AttrDefault);
  return s;
}

Shape* descriptorShape(Realm& realm, bool accessor) {
  RealmState& rs = realm.state();
  Shape*& s = accessor ? rs.accDescShape : rs.dataDescShape;
  if (s == nullptr) s = descriptorShapeFrom(*rs.obj, rs.obj->plainRoot, accessor);
  return s;
}

// Reads a pure descriptor object: a plain object whose fields are data properties and whose
// prototype chain cannot add a missing one. False (out unspecified) when d is not pure.
bool pureDescriptor(Realm& realm, Object* d, Shape* dataShape, Shape* accShape,
                    PropertyDescriptor& out) {
  object::Realm& r = om(realm);
  if (d->cls != object::ClassObject ||
      (d->flags & (object::FlagDictionary | object::FlagLazy | object::FlagHost)) != 0) {
    return false;
  }
  out = PropertyDescriptor{};
  bool seen[FCount] = {};
  if (d->shape == dataShape && dataShape != nullptr) {
    out.Value = d->slots[0];
    out.present = 57;
    out.attrs = static_cast<std::uint8_t>((object::ToBoolean(d->slots[1]) ? 1 : 0) |
                                          (object::ToBoolean(d->slots[2]) ? 2 : 0) |
                                          (object::ToBoolean(d->slots[3]) ? 4 : 0));
    seen[FValue] = seen[FWritable] = seen[FEnumerable] = seen[FConfigurable] = true;
  } else if (d->shape == accShape && accShape != nullptr) {
    out.Get = d->slots[0];
    out.Set = d->slots[1];
    out.present = 54;
    out.attrs = static_cast<std::uint8_t>((object::ToBoolean(d->slots[2]) ? 2 : 0) |
                                          (object::ToBoolean(d->slots[3]) ? 4 : 0));
    seen[FGet] = seen[FSet] = seen[FEnumerable] = seen[FConfigurable] = true;
  } else {
    const std::uint32_t n = d->shape->count;
    const ShapeProp* props = n != 0 ? d->shape->Props(r) : nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
      const int f = fieldOf(props[i].key);
      if (f < 0) continue;
      if ((props[i].attrs & (object::AttrAccessor | object::AttrProtoPending)) != 0) return false;
      const Value v = d->slots[i];
      seen[f] = true;
      switch (f) {
        case FEnumerable:
          out.SetEnumerable(object::ToBoolean(v));
          break;
        case FConfigurable:
          out.SetConfigurable(object::ToBoolean(v));
          break;
        case FValue:
          out.SetValue(v);
          break;
        case FWritable:
          out.SetWritable(object::ToBoolean(v));
          break;
        case FGet:
          out.SetGet(v);
          break;
        default:
          out.SetSet(v);
          break;
      }
    }
  }
  // A missing field may be inherited: the prototype chain must be known not to have it.
  Object* proto = d->Proto();
  if (!lacksDescFields(realm, proto)) {
    for (int f = 0; f < FCount; ++f) {
      if (!seen[f] && object::chainMayHave(r, proto, fieldKeys()[f])) return false;
    }
  }
  if (out.HasGet() && !callableOrUndefined(out.Get)) return false;
  if (out.HasSet() && !callableOrUndefined(out.Set)) return false;
  if (out.IsAccessorDescriptor() && (out.present & (object::HasValueBit | object::HasWritableBit)) != 0) {
    return false;
  }
  return true;
}

// The descriptor list of the generic Object.defineProperties path, rooted while it is built.
struct DescList {
  explicit DescList(gc::Heap& heap) : vals(heap) {}
  // Per entry: key, value, get, set.
  gc::RootedVector<Value> vals;
  std::vector<std::uint8_t> present, attrs;
  void add(PropertyKey k, const PropertyDescriptor& d) {
    vals.push_back(k.Value());
    vals.push_back(d.Value);
    vals.push_back(d.Get);
    vals.push_back(d.Set);
    present.push_back(d.present);
    attrs.push_back(d.attrs);
  }
  std::size_t size() const { return present.size(); }
  PropertyKey key(std::size_t i) const { return PropertyKey(vals[4 * i]); }
  PropertyDescriptor desc(std::size_t i) const {
    PropertyDescriptor d;
    d.Value = vals[4 * i + 1];
    d.Get = vals[4 * i + 2];
    d.Set = vals[4 * i + 3];
    d.present = present[i];
    d.attrs = attrs[i];
    return d;
  }
};

// The shape fast path of Object.defineProperties: target an ordinary plain object or function
// that is not a prototype, properties a shape-only object whose enumerable properties are all
// pure descriptor objects.
bool descriptorsInShape(Realm& realm, Object* o, Object* p) {
  if ((o->cls != object::ClassObject && o->cls != object::ClassFunction) ||
      o->IsPrototypeObject() || o == p || !hasOnlyShapeProps(p)) {
    return false;
  }
  Shape* data = descriptorShape(realm, false);
  Shape* acc = descriptorShape(realm, true);
  const std::uint32_t n = p->shape->count;
  const ShapeProp* props = n != 0 ? p->shape->Props(om(realm)) : nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    if ((props[i].attrs & object::AttrEnumerable) == 0 || props[i].key.IsPrivate()) continue;
    if ((props[i].attrs & (object::AttrAccessor | object::AttrProtoPending)) != 0) return false;
    Object* d = asObject(p->slots[i]);
    if (d == nullptr || d == o) return false;
    PropertyDescriptor desc;
    if (!pureDescriptor(realm, d, data, acc, desc)) return false;
  }
  return true;
}

base::Status defineFromShape(Realm& realm, Object* o, Object* p) {
  Shape* data = descriptorShape(realm, false);
  Shape* acc = descriptorShape(realm, true);
  Shape* shape = p->shape;
  const std::uint32_t n = shape->count;
  const ShapeProp* props = n != 0 ? shape->Props(om(realm)) : nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const PropertyKey k = props[i].key;
      if (k.IsString() != (pass == 0) || k.IsPrivate()) continue;
      if ((props[i].attrs & object::AttrEnumerable) == 0) continue;
      PropertyDescriptor desc;
      pureDescriptor(realm, asObject(p->slots[i]), data, acc, desc);
      if (auto st = o->DefinePropertyOrThrow(om(realm), k, desc); !st) return st;
    }
  }
  return {};
}

// Adds key → a descriptor object of desc to d (a new plain object).
void addDescriptor(Realm& realm, Object* d, PropertyKey k, const PropertyDescriptor& desc) {
  d->addProp(om(realm), k, FromPropertyDescriptor(realm, desc), object::AttrDefault);
}

// ---- pending descriptor sets ----
//
// Object.getOwnPropertyDescriptors of a plain object with data properties only returns a set
// that holds a copy of the source's values and the source's shape (its key list and index). The
// descriptor objects are made the first time anything looks at the set; Object.defineProperties
// and Object.create define straight from the values, so copying one object's descriptors onto
// another makes no descriptor objects at all.

struct PendingDescs : gc::Cell {
  static const gc::CellKind kKind;
  Shape* shape = nullptr;                // the source's shape: entry j is slot j
  object::ValueArray* vals = nullptr;    // the source's slot values when the set was made
  std::uint32_t n = 0;
};

void tracePendingDescs(void* cell, gc::Visitor& v) {
  auto* p = static_cast<PendingDescs*>(cell);
  v.VisitCell(p->shape);
  v.VisitCell(p->vals);
}

const gc::CellKind PendingDescs::kKind{"engine.PendingDescs", &tracePendingDescs, nullptr,
                                       sizeof(PendingDescs), gc::Category::kObject};

PendingDescs* pendingOf(const Object* o) {
  if ((o->flags & object::FlagLazy) == 0 || o->pkind != object::kPayloadPendingDescs) return nullptr;
  return static_cast<PendingDescs*>(object::PayloadOf(o));
}

PropertyDescriptor pendingEntry(const PendingDescs* p, const ShapeProp* props, std::uint32_t j) {
  return PropertyDescriptor::DataDescriptor(p->vals->data()[j],
                                            static_cast<std::uint8_t>(props[j].attrs & object::AttrDefault));
}

// Turns the set into the ordinary object it stands for: string keys first, then symbols, each in
// the source's order, every value a data descriptor object.
void resolvePending(object::Realm& r, Object* d) {
  PendingDescs* p = pendingOf(d);
  if (p == nullptr) return;
  object::clearLazy(d);
  d->shape = r.plainRoot;
  const ShapeProp* props = p->shape->Props(r);
  Realm& realm = *engineState(r).realm;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t j = 0; j < p->n; ++j) {
      if (props[j].key.IsString() != (pass == 0)) continue;
      d->addProp(r, props[j].key, FromPropertyDescriptor(realm, pendingEntry(p, props, j)),
                 object::AttrDefault);
    }
  }
}

void resolvePendingKey(object::Realm& r, Object* d, PropertyKey key) {
  if (PendingDescs* p = pendingOf(d); p != nullptr && p->shape->Lookup(r, key).found) {
    resolvePending(r, d);
  }
}

bool pendingHas(object::Realm& r, Object* d, PropertyKey key) {
  PendingDescs* p = pendingOf(d);
  return p != nullptr && p->shape->Lookup(r, key).found;
}

bool pendingAny(object::Realm&, Object* d) { return pendingOf(d) != nullptr; }

void registerPendingDescs() {
  static const bool once = [] {
    object::LazyHandler h;
    h.resolve = &resolvePendingKey;
    h.resolveAll = &resolvePending;
    h.pending = &pendingHas;
    h.anyPending = &pendingAny;
    object::RegisterLazyHandler(object::kPayloadPendingDescs, h);
    return true;
  }();
  (void)once;
}

// The pending set for a shape-only source, or null when the source does not qualify (fewer than
// two properties, an accessor, a lazily made value or a private name) or the realm runs on the
// shared template.
Object* pendingDescriptors(Realm& realm, Object* src) {
  RealmState& rs = realm.state();
  object::Realm& r = *rs.obj;
  Shape* shape = src->shape;
  const std::uint32_t n = shape->count;
  if (rs.sharedIntrinsics || n < 2 || shape->owned) return nullptr;
  const ShapeProp* props = shape->Props(r);
  for (std::uint32_t j = 0; j < n; ++j) {
    if ((props[j].attrs & (object::AttrAccessor | object::AttrProtoPending)) != 0 ||
        props[j].key.IsPrivate()) {
      return nullptr;
    }
  }
  registerPendingDescs();
  if (rs.pendingDescRoot == nullptr) {
    Shape* root = r.allocShape();
    root->proto = r.ObjectPrototype;
    root->noFill = object::NoFillLazy;
    rs.pendingDescRoot = root;
  }
  object::ValueArray* vals = object::newValueArray(r.heap(), n);
  for (std::uint32_t j = 0; j < n; ++j) vals->data()[j] = src->slots[j];
  Object* d = r.NewObjectCap(n);
  auto payload = rs.heap.New<PendingDescs>();
  if (!payload) return nullptr;
  (*payload)->shape = shape;
  (*payload)->vals = vals;
  (*payload)->n = n;
  d->shape = rs.pendingDescRoot;
  object::SetPayloadCell(d, object::kPayloadPendingDescs, *payload);
  d->flags |= object::FlagLazy;
  return d;
}

// Whether Object.defineProperties(o, p) may define straight from the pending set p.
bool pendingDefinesOn(Realm& realm, Object* o, Object* p) {
  return pendingOf(p) != nullptr &&
         (o->cls == object::ClassObject || o->cls == object::ClassFunction) &&
         (o->flags & object::FlagLazy) == 0 && o != p &&
         lacksDescFields(realm, om(realm).ObjectPrototype);
}

base::Status pendingDefine(Realm& realm, Object* o, Object* p) {
  object::Realm& r = om(realm);
  PendingDescs* pd = pendingOf(p);
  const ShapeProp* props = pd->shape->Props(r);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t j = 0; j < pd->n; ++j) {
      if (props[j].key.IsString() != (pass == 0)) continue;
      if (auto st = o->DefinePropertyOrThrow(r, props[j].key, pendingEntry(pd, props, j)); !st) {
        return st;
      }
    }
  }
  return {};
}

}  // namespace

base::Result<PropertyDescriptor> toPropertyDescriptor(Realm& realm, Value v) {
  Object* o = asObject(v);
  if (o == nullptr) {
    return std::unexpected(
        TypeError(realm, "Property description must be an object: " + DisplayString(v)));
  }
  PropertyDescriptor d;
  if (pureDescriptor(realm, o, nullptr, nullptr, d)) return d;
  d = PropertyDescriptor{};
  object::Realm& r = om(realm);
  const auto& keys = fieldKeys();
  for (int f = 0; f < FCount; ++f) {
    auto has = object::hasProperty(r, o, keys[f]);
    if (!has) return std::unexpected(has.error());
    if (!*has) continue;
    auto g = o->Get(r, keys[f], v);
    if (!g) return std::unexpected(g.error());
    switch (f) {
      case FEnumerable:
        d.SetEnumerable(object::ToBoolean(*g));
        break;
      case FConfigurable:
        d.SetConfigurable(object::ToBoolean(*g));
        break;
      case FValue:
        d.SetValue(*g);
        break;
      case FWritable:
        d.SetWritable(object::ToBoolean(*g));
        break;
      case FGet:
        if (base::Error e = r.CheckAccessorFunction(*g, false)) return std::unexpected(e);
        d.SetGet(*g);
        break;
      default:
        if (base::Error e = r.CheckAccessorFunction(*g, true)) return std::unexpected(e);
        d.SetSet(*g);
        break;
    }
  }
  if (d.IsAccessorDescriptor() && (d.present & (object::HasValueBit | object::HasWritableBit)) != 0) {
    return std::unexpected(TypeError(realm,
                                     "Invalid property descriptor. Cannot both specify accessors "
                                     "and a value or writable attribute"));
  }
  return d;
}

Value FromPropertyDescriptor(Realm& realm, const PropertyDescriptor& desc) {
  const bool accessor = desc.IsAccessorDescriptor();
  Shape* shape = descriptorShape(realm, accessor);
  Object* o = om(realm).newObject(object::ClassObject, shape, 4);
  o->nslots = 4;
  if (accessor) {
    o->slots[0] = desc.Get;
    o->slots[1] = desc.Set;
  } else {
    o->slots[0] = desc.Value;
    o->slots[1] = object::Bool(desc.Writable());
  }
  o->slots[2] = object::Bool(desc.Enumerable());
  o->slots[3] = object::Bool(desc.Configurable());
  return o->AsValue();
}

base::Status objectDefineProperties(Realm& realm, Object* o, Value properties) {
  object::Realm& r = om(realm);
  auto po = object::ToObject(r, properties);
  if (!po) return std::unexpected(po.error());
  Object* p = *po;
  if (pendingDefinesOn(realm, o, p)) return pendingDefine(realm, o, p);
  if (descriptorsInShape(realm, o, p)) return defineFromShape(realm, o, p);
  object::KeyList keys(r.heap());
  if (auto st = ownPropertyKeys(realm, p, keys); !st) return st;
  DescList list(r.heap());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto st = interruptAt(realm, i); !st) return st;
    const PropertyKey k = keys[i];
    if (k.IsPrivate()) continue;
    PropertyDescriptor own;
    auto found = getOwnProperty(realm, p, k, own);
    if (!found) return std::unexpected(found.error());
    if (!*found || !own.Enumerable()) continue;
    auto g = p->Get(r, k, p->AsValue());
    if (!g) return std::unexpected(g.error());
    auto d = toPropertyDescriptor(realm, *g);
    if (!d) return std::unexpected(d.error());
    list.add(k, *d);
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (auto st = o->DefinePropertyOrThrow(r, list.key(i), list.desc(i)); !st) return st;
  }
  return {};
}

base::Result<Value> objectDefineProperty(Realm& realm, Value, std::span<const Value> args) {
  Object* o = asObject(object::Arg(args, 0));
  if (o == nullptr) return std::unexpected(TypeError(realm, "Object.defineProperty called on non-object"));
  auto key = object::ToPropertyKey(om(realm), object::Arg(args, 1));
  if (!key) return std::unexpected(key.error());
  auto d = toPropertyDescriptor(realm, object::Arg(args, 2));
  if (!d) return std::unexpected(d.error());
  if (auto st = o->DefinePropertyOrThrow(om(realm), *key, *d); !st) return std::unexpected(st.error());
  return o->AsValue();
}

base::Result<Value> objectDefinePropertiesStatic(Realm& realm, Value, std::span<const Value> args) {
  Object* o = asObject(object::Arg(args, 0));
  if (o == nullptr) {
    return std::unexpected(TypeError(realm, "Object.defineProperties called on non-object"));
  }
  if (auto st = objectDefineProperties(realm, o, object::Arg(args, 1)); !st) {
    return std::unexpected(st.error());
  }
  return o->AsValue();
}

base::Result<Value> objectCreate(Realm& realm, Value, std::span<const Value> args) {
  auto p = protoArgument(realm, object::Arg(args, 0));
  if (!p) return std::unexpected(p.error());
  const Value properties = object::Arg(args, 1);
  std::int64_t hint = 0;
  if (Object* po = asObject(properties)) {
    const PendingDescs* pd = pendingOf(po);
    hint = pd != nullptr ? pd->n : static_cast<std::int64_t>(po->keyCountHint()) - 1;
  }
  Object* o = om(realm).createObject(*p, hint);
  if (!object::IsUndefined(properties)) {
    if (auto st = objectDefineProperties(realm, o, properties); !st) return std::unexpected(st.error());
  }
  return o->AsValue();
}

base::Result<Value> objectGetOwnPropertyDescriptor(Realm& realm, Value, std::span<const Value> args) {
  auto obj = object::ToObject(om(realm), object::Arg(args, 0));
  if (!obj) return std::unexpected(obj.error());
  auto key = object::ToPropertyKey(om(realm), object::Arg(args, 1));
  if (!key) return std::unexpected(key.error());
  PropertyDescriptor d;
  auto found = getOwnProperty(realm, *obj, *key, d);
  if (!found) return std::unexpected(found.error());
  if (!*found) return object::Undefined();
  return FromPropertyDescriptor(realm, d);
}

base::Result<Value> objectGetOwnPropertyDescriptors(Realm& realm, Value, std::span<const Value> args) {
  object::Realm& r = om(realm);
  auto obj = object::ToObject(r, object::Arg(args, 0));
  if (!obj) return std::unexpected(obj.error());
  Object* o = *obj;
  if (hasOnlyShapeProps(o)) {
    if (Object* pending = pendingDescriptors(realm, o)) return pending->AsValue();
    Shape* shape = o->shape;
    const std::uint32_t n = shape->count;
    Object* d = r.NewObjectCap(n);
    const ShapeProp* props = n != 0 ? shape->Props(r) : nullptr;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const PropertyKey k = props[i].key;
        if (k.IsString() != (pass == 0) || k.IsPrivate()) continue;
        PropertyDescriptor desc;
        if (o->GetOwnProperty(r, k, desc)) addDescriptor(realm, d, k, desc);
      }
    }
    return d->AsValue();
  }
  object::KeyList keys(r.heap());
  if (auto st = ownPropertyKeys(realm, o, keys); !st) return std::unexpected(st.error());
  Object* d = r.NewObjectCap(static_cast<std::uint32_t>(std::min<std::size_t>(keys.size(), 64)));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].IsPrivate()) continue;
    PropertyDescriptor desc;
    auto found = getOwnProperty(realm, o, keys[i], desc);
    if (!found) return std::unexpected(found.error());
    if (*found) addDescriptor(realm, d, keys[i], desc);
  }
  return d->AsValue();
}

}  // namespace zolt::engine
