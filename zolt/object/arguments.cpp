// Arguments objects: layout and shapes, the two mapping forms and the operations that end them.
#include "zolt/object/arguments.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"
#include "zolt/object/symbol.h"

namespace zolt::object {
namespace {

void traceArgumentsMap(void* cell, gc::Visitor& v) { v.VisitCell(static_cast<ArgumentsMap*>(cell)->env); }


// Named slots and inline element room of an arguments object.
constexpr std::uint32_t kArgSlots = 3;
constexpr std::uint32_t kArgInlineElems = 4;

Shape* buildShape(Realm& realm, bool mapped) {
  // A throwaway object walks the transitions from the plain root, so that every arguments
  // object of the realm shares the resulting shape.
  Object* o = realm.NewObject();
  o->addNamed(realm, realm.lengthKey(), Undefined(), AttrWritable | AttrConfigurable);
  o->addNamed(realm, SymbolKey(WellKnownSymbol(WellKnown::Iterator)), Undefined(),
              AttrWritable | AttrConfigurable);
  o->addNamed(realm, realm.Key("callee"), Undefined(),
              mapped ? AttrWritable | AttrConfigurable : AttrAccessor);
  return o->shape;
}

void* payloadOf(Object* o) {
  ObjectExt* e = o->Ext();
  return e != nullptr ? e->payload : o->ext;
}

void setPayload(Object* o, std::uint8_t kind, void* cell) {
  if (ObjectExt* e = o->Ext()) {
    e->payload = cell;
  } else {
    o->ext = cell;
  }
  o->pkind = kind;
}

Value& envCell(EnvRecord* env, std::int32_t k) {
  if (k < 0 || static_cast<std::uint32_t>(k) >= env->n) fatal("arguments map past its environment");
  return env->slots[k];
}

ArgumentsMap* newMap(Realm& realm, EnvRecord* env, std::uint32_t n) {
  auto* m = static_cast<ArgumentsMap*>(allocObjectCell(
      realm.heap(), ArgumentsMap::kKind, sizeof(ArgumentsMap) + sizeof(std::int32_t) * n));
  m->env = env;
  m->n = n;
  std::fill_n(m->slots(), n, -1);
  return m;
}

ArgumentsMap* mapOf(Object* o) {
  return o->pkind == kPayloadArgumentsMap ? static_cast<ArgumentsMap*>(payloadOf(o)) : nullptr;
}

// Moves dense element i to the sparse store (the explicit form reads mapped indices there).
void toSparse(Realm& realm, Object* o, std::uint32_t i, std::uint8_t attrs) {
  ElemStore* es = o->elements();
  const Value v = es->p[i];
  es->p[i] = Hole();
  ObjectExt* e = o->ensureExt(realm);
  if (e->dict.sparse == nullptr) e->dict.sparse = newSparseMap(realm.heap());
  (*e->dict.sparse->map)[i] = PropCell{v, attrs};
}

}  // namespace

const gc::CellKind ArgumentsMap::kKind = {"arguments map", traceArgumentsMap, nullptr, 0,
                                          gc::Category::kObject};

Shape* ArgumentsShape(Realm& realm) {
  if (realm.argumentsShape == nullptr) realm.argumentsShape = buildShape(realm, false);
  return realm.argumentsShape;
}

Shape* MappedArgumentsShape(Realm& realm) {
  if (realm.mappedArgumentsShape == nullptr) realm.mappedArgumentsShape = buildShape(realm, true);
  return realm.mappedArgumentsShape;
}

Object* NewArguments(Realm& realm, std::span<const Value> args) {
  Shape* shape = ArgumentsShape(realm);
  if (realm.restrictedAccessor == nullptr) {
    realm.restrictedAccessor = realm.NewAccessor(nullptr, nullptr);
  }
  const auto count = static_cast<std::uint32_t>(args.size());
  // The values may live where a collection can move nothing, but an out-of-line element list
  // is made first so that the object is complete once it exists.
  ValueArray* out = nullptr;
  if (count > kArgInlineElems) out = newValueArray(realm.heap(), count);
  void* mem = allocObjectCell(realm.heap(), Object::kKind,
                              sizeof(Object) + sizeof(ElemStore) +
                                  sizeof(Value) * (kArgSlots + kArgInlineElems));
  auto* o = ::new (mem) Object;
  gc::CellAccess::SetKind(o, &Object::kKind);
  o->shape = shape;
  o->cls = ClassArguments;
  o->flags = FlagExtensible;
  o->bits = BitInlineElements;
  auto* es = ::new (o->inlineSpace()) ElemStore;
  Value* after = reinterpret_cast<Value*>(es + 1);
  std::fill_n(after, kArgSlots + kArgInlineElems, Undefined());
  o->inlineSlots = kArgSlots + kArgInlineElems;
  o->slots = after;
  o->slotCap = kArgSlots;
  o->nslots = kArgSlots;
  after[0] = NumberValue(count);
  after[1] = realm.arrayValuesFn;
  after[2] = AccessorValue(realm.restrictedAccessor);
  if (out != nullptr) {
    es->owner = out;
    es->p = out->data();
    es->c = out->capacity;
  } else {
    es->p = after + kArgSlots;
    es->c = kArgInlineElems;
  }
  std::copy(args.begin(), args.end(), es->p);
  es->n = count;
  return o;
}

void MapArguments(Realm& realm, Object* args, std::span<const std::uint16_t> layout,
                  std::uint32_t numParams, EnvRecord* env, Object* callee, bool lazy) {
  args->shape = MappedArgumentsShape(realm);
  args->SetSlot(2, callee != nullptr ? callee->AsValue() : Undefined());
  ElemStore* es = args->elements();
  const std::uint32_t n = std::min(es != nullptr ? es->n : 0, numParams);
  if (n == 0 || env == nullptr) return;
  if (lazy) {
    args->aux = n;
    setPayload(args, kPayloadArgumentsEnv, env);
    return;
  }
  ArgumentsMap* m = newMap(realm, env, n);
  es = args->elements();
  for (std::size_t k = 0; k < layout.size() && k < env->n; ++k) {
    if (layout[k] < n) m->slots()[layout[k]] = static_cast<std::int32_t>(k);
  }
  for (std::uint32_t p = 0; p < n; ++p) {
    if (m->slots()[p] >= 0 && !IsHole(es->p[p])) {
      toSparse(realm, args, p, AttrDefault);
    } else {
      m->slots()[p] = -1;
    }
  }
  args->trimTrailingHoles();
  setPayload(args, kPayloadArgumentsMap, m);
}

MappedValue ArgumentsMappedValue(Object* o, std::uint32_t index) {
  ArgumentsMap* m = mapOf(o);
  if (m == nullptr || index >= m->n || m->slots()[index] < 0) return {Undefined(), false};
  return {envCell(m->env, m->slots()[index]), true};
}

void MapLazyArguments(Realm& realm, Object* o) {
  if (o->pkind != kPayloadArgumentsEnv) return;
  auto* env = static_cast<EnvRecord*>(payloadOf(o));
  const std::uint32_t n = o->aux;
  ArgumentsMap* m = newMap(realm, env, n);
  ElemStore* es = o->elements();
  const std::uint8_t attrs = o->denseAttrs();
  for (std::uint32_t i = 0; i < n && es != nullptr && i < es->n; ++i) {
    if (IsHole(es->p[i])) continue;
    m->slots()[i] = static_cast<std::int32_t>(i);
    toSparse(realm, o, i, attrs);
  }
  o->trimTrailingHoles();
  o->aux = 0;
  setPayload(o, kPayloadArgumentsMap, m);
  o->bumpEpoch(realm);
}

bool ArgumentsDefine(Realm& realm, Object* o, std::uint32_t index, const PropertyDescriptor& desc) {
  if (o->pkind == kPayloadArgumentsEnv && index < o->aux) MapLazyArguments(realm, o);
  const MappedValue mapped = ArgumentsMappedValue(o, index);
  PropertyDescriptor d = desc;
  if (mapped.ok && d.IsDataDescriptor() && !d.HasValue() && d.HasWritable() && !d.Writable()) {
    d.SetValue(mapped.value);
  }
  PropertyDescriptor current;
  const bool found = o->GetOwnProperty(realm, IndexKey(index), current);
  if (!ValidateAndApplyPropertyDescriptor(realm, o, IndexKey(index), o->IsExtensible(),
                                          found ? &current : nullptr, d)) {
    return false;
  }
  if (!mapped.ok) return true;
  ArgumentsMap* m = mapOf(o);
  if (d.IsAccessorDescriptor()) {
    m->slots()[index] = -1;
    return true;
  }
  if (d.HasValue()) envCell(m->env, m->slots()[index]) = d.Value;
  if (d.HasWritable() && !d.Writable()) m->slots()[index] = -1;
  return true;
}

void ArgumentsWriteThrough(Object* o, std::uint32_t index, Value v) {
  if (o->pkind == kPayloadArgumentsEnv && index < o->aux) {
    envCell(static_cast<EnvRecord*>(payloadOf(o)), static_cast<std::int32_t>(index)) = v;
  }
}

void ArgumentsUnmap(Object* o, std::uint32_t index) {
  if (ArgumentsMap* m = mapOf(o); m != nullptr && index < m->n) m->slots()[index] = -1;
}

void FreezeArguments(Object* o) {
  if (o->pkind == kPayloadArgumentsEnv) {
    setPayload(o, 0, nullptr);
    o->aux = 0;
    return;
  }
  ArgumentsMap* m = mapOf(o);
  if (m == nullptr) return;
  ObjectExt* e = o->Ext();
  for (std::uint32_t i = 0; i < m->n; ++i) {
    if (m->slots()[i] < 0) continue;
    if (e != nullptr && e->dict.sparse != nullptr) {
      auto it = e->dict.sparse->map->find(i);
      if (it != e->dict.sparse->map->end()) it->second.value = envCell(m->env, m->slots()[i]);
    }
    m->slots()[i] = -1;
  }
}

}  // namespace zolt::object
