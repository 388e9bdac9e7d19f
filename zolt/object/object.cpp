// The object record, its extension record and named-property storage in slots or a dictionary.
#include "zolt/object/object.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zolt/object/object_internal.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

std::array<PayloadTrace, 256> payloadTraces{};

void traceObject(void* cell, gc::Visitor& v) {
  auto* o = static_cast<Object*>(cell);
  v.VisitCell(o->shape);
  v.VisitCell(o->ext);
  v.VisitCell(o->slotCell);
  if ((o->bits & BitInlineElements) != 0) {
    auto* es = reinterpret_cast<ElemStore*>(o->inlineSpace());
    v.VisitCell(es->owner);
    // Values kept after the store (an arguments object's slots and first elements).
    v.Visit(reinterpret_cast<Value*>(es + 1), o->inlineSlots);
  } else {
    v.Visit(o->inlineSpace(), o->inlineSlots);
  }
  if (o->pkind != 0 && payloadTraces[o->pkind] != nullptr) payloadTraces[o->pkind](o, v);
}

void traceValueArray(void* cell, gc::Visitor& v) {
  auto* a = static_cast<ValueArray*>(cell);
  v.Visit(a->data(), a->capacity);
}

void traceExt(void* cell, gc::Visitor& v) {
  auto* e = static_cast<ObjectExt*>(cell);
  e->dict.trace(v);
  v.VisitCell(e->root);
  v.VisitCell(e->elements.owner);
  v.VisitCell(e->payload);
}

void traceAccessor(void* cell, gc::Visitor& v) {
  auto* a = static_cast<Accessor*>(cell);
  v.VisitCell(a->Get);
  v.VisitCell(a->Set);
}


}  // namespace

[[noreturn]] void fatal(const std::string& msg) {
  std::fprintf(stderr, "engine: %s\n", msg.c_str());
  std::abort();
}

const gc::CellKind Object::kKind = {"object", traceObject, nullptr, 0, gc::Category::kObject};
const gc::CellKind ValueArray::kKind = {"value list", traceValueArray, nullptr, 0,
                                        gc::Category::kOther};
const gc::CellKind ObjectExt::kKind = {"object extension", traceExt, nullptr, sizeof(ObjectExt),
                                       gc::Category::kObject};
const gc::CellKind Accessor::kKind = {"accessor", traceAccessor, nullptr, sizeof(Accessor),
                                      gc::Category::kObject};

void RegisterPayloadTrace(std::uint8_t pkind, PayloadTrace trace) { payloadTraces[pkind] = trace; }

ValueArray* newValueArray(gc::Heap& heap, std::uint32_t cap) {
  // Every caller allocates the list before it changes anything: past the heap's ceiling the
  // running call ends instead (a doubling element store cannot pass it by its own size).
  auto* a = static_cast<ValueArray*>(
      heap.AllocateOrUnwind(ValueArray::kKind, sizeof(ValueArray) + sizeof(Value) * cap));
  if (a == nullptr) fatal("the system refused memory (value list)");
  a->capacity = cap;
  return a;
}

const char* ClassNameOf(std::uint8_t code) {
  static const char* const names[] = {"Object",
                                      "Array",
                                      "Function",
                                      "Error",
                                      "Boolean",
                                      "Number",
                                      "String",
                                      "Symbol",
                                      "BigInt",
                                      "RegExp",
                                      "Date",
                                      "Arguments",
                                      "Array Iterator",
                                      "String Iterator",
                                      "Map",
                                      "Set",
                                      "WeakMap",
                                      "WeakSet",
                                      "WeakRef",
                                      "Map Iterator",
                                      "Set Iterator",
                                      "RegExp String Iterator",
                                      "Generator",
                                      "Promise",
                                      "Object",
                                      "ArrayBuffer",
                                      "SharedArrayBuffer",
                                      "DataView",
                                      "AsyncGenerator",
                                      "TypedArray",
                                      "TextEncoder",
                                      "TextDecoder",
                                      "Intl.Locale",
                                      "Intl.Segmenter",
                                      "Segments",
                                      "Segmenter String Iterator",
                                      "Intl.NumberFormat",
                                      "Intl.PluralRules",
                                      "Intl.DateTimeFormat"};
  return code < std::size(names) ? names[code] : "Object";
}

std::string Object::debugString() const { return std::string("[object ") + ClassName() + "]"; }

Value Object::Slot(std::uint32_t i) const {
  if (i >= nslots) fatal("slot " + std::to_string(i) + " outside the slot list");
  return slots[i];
}

void Object::SetSlot(std::uint32_t i, object::Value v) {
  if (IsShared()) fatal("write to shared intrinsic " + debugString());
  if (i >= nslots) fatal("slot " + std::to_string(i) + " outside the slot list");
  slots[i] = v;
}

ObjectExt* Object::ensureExt(Realm& realm) {
  if (ObjectExt* e = Ext()) return e;
  void* mem = allocObjectCell(realm.heap(), ObjectExt::kKind, sizeof(ObjectExt));
  auto* e = ::new (mem) ObjectExt;
  gc::CellAccess::SetKind(e, &ObjectExt::kKind);
  e->payload = ext;
  ext = e;
  bits |= BitExtension;
  return e;
}

ElemStore* Object::elements() {
  if ((bits & BitInlineElements) != 0) return reinterpret_cast<ElemStore*>(inlineSpace());
  if (ObjectExt* e = Ext()) return &e->elements;
  return nullptr;
}

void Object::markPrototype() {
  if ((flags & (FlagPrototype | FlagShared)) == 0) flags |= FlagPrototype;
}

void Object::bumpEpoch(Realm& realm) const {
  if (IsPrototypeObject()) realm.protoEpoch += 2;
}

// --- named storage ---

Object::NamedCell Object::lookupNamed(Realm& realm, PropertyKey key) {
  if (IsDictionaryMode()) {
    ObjectExt* e = Ext();
    if (e == nullptr) return {nullptr, 0, false};
    DictProps::Found f = e->dict.lookup(key);
    if (!f.found) return {nullptr, 0, false};
    return {&f.cell->value, f.cell->attrs, true};
  }
  const object::Shape::Found f = shape->Lookup(realm, key);
  if (!f.found) return {nullptr, 0, false};
  return {&slots[f.slot], f.attrs, true};
}

void Object::growSlots(Realm& realm) {
  const std::uint32_t n = nslots;
  object::Shape* s = shape;
  const std::uint32_t step = n < 17 ? 17 : n;
  const object::Shape::Trunk t = s->trunkPast(n + step);
  const std::uint32_t r = t.shape->room();
  auto bumpTally = [&] {
    if (!s->shared && s->tally < 0xFFFF) ++s->tally;
  };
  std::uint32_t want;
  if (r > 2 * n || r <= n + 1) {
    std::uint32_t growth = 1;
    if (r > 2 * n) {
      const std::uint32_t x = r - n;
      growth = (x <= step || (s->tally >= 4 && s->tally <= 2 * t.tally)) ? x : step;
    }
    if (growth <= step) bumpTally();
    want = std::max(n + growth, 2 * slotCap);
  } else {
    // Objects on this trunk have been seen to reach r properties: take exactly that.
    bumpTally();
    want = r;
  }
  ValueArray* a = newValueArray(realm.heap(), want);
  if (n > 0) {
    std::memcpy(static_cast<void*>(a->data()), slots, sizeof(object::Value) * n);
    // The old list (inline space or a previous cell) no longer holds anything.
    std::memset(static_cast<void*>(slots), 0, sizeof(object::Value) * n);
  }
  slotCell = a;
  slots = a->data();
  slotCap = want;
}

void Object::addNamed(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs) {
  if (!IsDictionaryMode()) {
    if (shape->count < kMaxTreeProperties) {
      shape = shape->addProperty(realm, key, attrs);
      if (nslots == slotCap) growSlots(realm);
      slots[nslots++] = value;
      bumpEpoch(realm);
      return;
    }
    if (shape->owned || realm.Global == this || (bits & BitKeepShape) != 0) {
      addOwnedNamed(realm, key, value, attrs);
      return;
    }
    object::Shape* d = realm.dictShapeAt(shape);
    const std::uint32_t extra = d->tally > 128 ? d->tally - 64u : 64u;
    toDictionaryIn(realm, d, extra);
  }
  ObjectExt* e = Ext();
  const std::uint32_t before = e->dict.capacity();
  e->dict.add(realm.heap(), key, value, attrs);
  if (e->dict.capacity() != before && !shape->shared) {
    shape->tally = static_cast<std::uint16_t>(std::min<std::uint32_t>(e->dict.capacity(), 256));
  }
  bumpEpoch(realm);
}

void Object::addOwnedNamed(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs) {
  shape = shape->addOwned(realm, key, attrs);
  if (nslots == slotCap) growSlots(realm);
  slots[nslots++] = value;
  bumpEpoch(realm);
}

void Object::replaceNamed(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs) {
  if (!IsDictionaryMode()) {
    const object::Shape::Found f = shape->Lookup(realm, key);
    if (!f.found) fatal("replaceNamed of an absent property");
    slots[f.slot] = value;
    if (f.attrs == attrs) return;
    if (!shape->owned) {
      shape = shape->replaceAttrs(realm, key, attrs);
      bumpEpoch(realm);
      return;
    }
    toDictionary(realm, 0);
  }
  DictProps::Found f = Ext()->dict.lookup(key);
  if (!f.found) fatal("replaceNamed of an absent property");
  if (f.cell->attrs != attrs) bumpEpoch(realm);
  f.cell->value = value;
  f.cell->attrs = attrs;
}

void Object::removeNamed(Realm& realm, PropertyKey key) {
  if (!IsDictionaryMode()) {
    const object::Shape::Found f = shape->Lookup(realm, key);
    if (!f.found) return;
    if (f.slot == shape->count - 1) {
      shape = shape->owned ? shape->ownedPop(realm) : shape->parent;
      slots[--nslots] = object::Value{};
      bumpEpoch(realm);
      return;
    }
    if (realm.Global == this && realm.globalRebuilds < 8 && shape->count - f.slot - 1 <= 64) {
      ++realm.globalRebuilds;
      shape = shape->without(realm, f.slot);
      for (std::uint32_t i = f.slot; i + 1 < nslots; ++i) slots[i] = slots[i + 1];
      slots[--nslots] = object::Value{};
      bumpEpoch(realm);
      return;
    }
    toDictionary(realm, 0);
  }
  Ext()->dict.remove(realm.heap(), key);
  bumpEpoch(realm);
}

void Object::toDictionary(Realm& realm, std::uint32_t extra) {
  toDictionaryIn(realm, realm.dictShapeFor(Proto()), extra);
}

void Object::toDictionaryIn(Realm& realm, object::Shape* dict, std::uint32_t extra) {
  ObjectExt* e = ensureExt(realm);
  const std::uint32_t n = shape->count;
  shape->Props(realm);
  PropList* keep = shape->props;
  // Room for every property and the extra entries in one list; slot order is creation order.
  const std::uint32_t cap = std::max<std::uint32_t>(n + extra, 1);
  auto* list = static_cast<DictEntries*>(allocObjectCell(
      realm.heap(), DictEntries::kKind, sizeof(DictEntries) + sizeof(DictEntry) * cap));
  list->cap = cap;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ShapeProp sp = keep->items()[i];
    list->items()[i] = DictEntry{sp.key, PropCell{slots[i], sp.attrs}};
  }
  e->dict.entries = list;
  e->dict.index = nullptr;
  e->dict.length = n;
  e->dict.reindex(realm.heap());
  shape = dict;
  if (nslots > 0) std::memset(static_cast<void*>(slots), 0, sizeof(object::Value) * nslots);
  nslots = 0;
  flags |= FlagDictionary;
}

}  // namespace zolt::object
