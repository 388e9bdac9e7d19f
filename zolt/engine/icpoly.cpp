// Inline-cache misses: the polymorphic ways that keep up to four older shapes per site (and give
// up on sites that keep changing shape), odd entries for getters, setters and absent properties,
// add-transition entries for new properties, define-field entries and the length cache.
#include <algorithm>

#include "zolt/engine/interp_internal.h"
#include "zolt/engine/realm_lazy.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/typed_array.h"

namespace zolt::engine {

namespace {

using object::ICEntry;

// Refused way requests of the realm before the table is made: short runs never pay for it.
constexpr std::uint32_t kPolyWarmUp = 64;
// A full way that evicts this often with fewer than four hits per eviction turns megamorphic.
constexpr std::uint32_t kMegaEvicts = 16;
constexpr std::uint32_t kAddMark = 0xFF;

bool current(const object::Realm& r, const ICEntry& e) { return (e.epoch | 1) == (r.protoEpoch | 1); }

bool isAddEntry(const ICEntry& e) { return e.loc != ICEntry::kAbsent && (e.loc >> 24) == kAddMark; }

// Classes whose named properties never take the add or define fast paths.
bool plainClass(const object::Object* o) {
  return o->cls != object::ClassArray && o->cls != object::ClassString && o->cls != object::ClassProxy &&
         o->cls != object::ClassTypedArray;
}

// Extensible, and neither a prototype, in dictionary mode, with lazy properties nor shared.
bool addable(const object::Object* o) {
  constexpr std::uint8_t kMask = object::FlagExtensible | object::FlagPrototype | object::FlagDictionary |
                                 object::FlagLazy | object::FlagShared;
  return (o->flags & kMask) == object::FlagExtensible && plainClass(o) && !o->shape->IsDictionary();
}

// Appends v as the property that the entry's transition adds to o's shape.
bool appendVia(RealmState& rs, object::Object* o, object::Shape* next, Value v) {
  if (next->slot != o->nslots) return false;
  o->shape = next;
  if (o->nslots == o->slotCap) o->growSlots(*rs.obj);
  o->slots[o->nslots++] = v;
  return true;
}

PolyState& polyOf(RealmState& rs) {
  if (!rs.poly) {
    rs.poly = std::make_unique<PolyState>(rs);
    PolyState* p = rs.poly.get();
    p->rootsId = rs.heap.AddRoots([p](gc::Visitor& v) {
      for (PolyIC& way : p->ways) {
        for (ICEntry& e : way.w) v.VisitCell(e.shape);
      }
    });
  }
  return *rs.poly;
}

// The way of a site (cache index + 1), or -1.
std::int64_t findWay(RealmState& rs, std::uint32_t site) {
  if (!rs.poly || rs.poly->slots.empty()) return -1;
  const auto& slots = rs.poly->slots;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = site & mask;; i = (i + 1) & mask) {
    if (slots[i].site == site) return slots[i].way;
    if (slots[i].site == 0) return -1;
  }
}

void insertSlot(std::vector<PolyState::Slot>& slots, PolyState::Slot s) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = s.site & mask;
  while (slots[i].site != 0) i = (i + 1) & mask;
  slots[i] = s;
}

// Makes the ways of a site, or refuses: for code compiled at run time and until the realm is warm.
std::int64_t addPolySite(RealmState& rs, std::uint32_t site) {
  if (site == 0 || rs.nframes == 0) return -1;
  const FuncMeta* m = rs.frames[rs.nframes - 1].fn->data.meta;
  if (m == nullptr || (m->root != nullptr ? m->root : m)->dynCell != nullptr) return -1;
  PolyState& p = polyOf(rs);
  if (p.slots.empty()) {
    if (p.warm < kPolyWarmUp) {
      p.warm++;
      return -1;
    }
    p.slots.assign(16, {});
  }
  if (p.slots.size() < 2 * p.ways.size() + 2) {
    std::vector<PolyState::Slot> bigger(2 * p.slots.size());
    for (const PolyState::Slot& s : p.slots) {
      if (s.site != 0) insertSlot(bigger, s);
    }
    p.slots = std::move(bigger);
  }
  p.ways.emplace_back();
  const auto way = static_cast<std::uint32_t>(p.ways.size() - 1);
  insertSlot(p.slots, {site, way});
  return way;
}

// Moves the site's current entry into its ways (the oldest falls off); false when the site has
// no ways and gets none, or has just turned megamorphic.
bool polyEvict(RealmState& rs, std::uint32_t ic, std::int64_t& way, ICEntry& evicted) {
  if (way < 0) way = addPolySite(rs, ic + 1);
  if (way < 0) return false;
  PolyIC& w = rs.poly->ways[static_cast<std::size_t>(way)];
  if (w.w[3].shape != nullptr) {
    w.evicts++;
    if (w.evicts >= kMegaEvicts && w.hits < 4 * w.evicts) {
      w.mega = true;
      return false;
    }
  }
  ICEntry& e = rs.icAt(ic);
  w.w[3] = w.w[2];
  w.w[2] = w.w[1];
  w.w[1] = w.w[0];
  w.w[0] = e;
  evicted = e;
  e = ICEntry{};
  return true;
}

}  // namespace

Value RealmState::getNamedSlow(object::Object* o, Value recv, PropertyKey k, std::uint32_t ic) {
  const ICEntry e = icAt(ic);
  if (e.shape == o->shape && e.epoch == (obj->protoEpoch | 1)) {
    if (e.loc == ICEntry::kAbsent) {
      if ((o->flags & object::FlagLazy) == 0) return object::Undefined();
    } else {
      const Value pair = e.Holder(o)->slots[e.Slot()];
      if (object::IsAccessorPair(pair) && object::AsAccessor(pair)->Get != nullptr) {
        return callValue(object::ObjectValue(object::AsAccessor(pair)->Get), recv, {});
      }
    }
  }
  const Value v = getNamed(recv, k);
  if (IsAbrupt(v)) return v;
  fillGetIC(icAt(ic), o, k);
  return v;
}

bool RealmState::getPolyHit(object::Object* o, std::uint32_t ic, Value& out) {
  ICEntry& e = icAt(ic);
  if (e.shape == nullptr || e.shape == o->shape || !current(*obj, e)) return false;
  const std::int64_t way = findWay(*this, ic + 1);
  if (way < 0) return false;
  PolyIC& w = poly->ways[static_cast<std::size_t>(way)];
  if (w.mega) return false;
  for (ICEntry& cand : w.w) {
    if (cand.shape != o->shape) continue;
    // Only a plain current entry answers here; getPropSlow swaps in the others.
    if (cand.epoch != obj->protoEpoch || cand.loc == ICEntry::kAbsent) return false;
    std::swap(cand, e);
    w.hits++;
    out = icHolder(e, o)->slots[e.Slot()];
    return true;
  }
  return false;
}

Value RealmState::getPropSlow(object::Object* o, Value recv, PropertyKey k, std::uint32_t ic) {
  ICEntry& e = icAt(ic);
  if (e.shape == nullptr || e.shape == o->shape || !current(*obj, e)) return getNamedSlow(o, recv, k, ic);
  std::int64_t way = findWay(*this, ic + 1);
  if (way >= 0) {
    PolyIC& w = poly->ways[static_cast<std::size_t>(way)];
    if (w.mega) return getNamedSlow(o, recv, k, ic);
    for (ICEntry& cand : w.w) {
      if (cand.shape != o->shape) continue;
      std::swap(cand, e);
      w.hits++;
      if (e.epoch == obj->protoEpoch && e.loc != ICEntry::kAbsent) return e.Holder(o)->slots[e.Slot()];
      break;
    }
  }
  // A swapped-in entry that is odd or stale is answered by the monomorphic path.
  if (e.shape == o->shape) return getNamedSlow(o, recv, k, ic);
  ICEntry evicted;
  const bool moved = polyEvict(*this, ic, way, evicted);
  const Value v = getNamedSlow(o, recv, k, ic);
  if (moved && icAt(ic).shape == nullptr) icAt(ic) = evicted;
  return v;
}

namespace {

// Whether the prototype chain from p lets an ordinary store add an own property k: no setter or
// read-only property of that name on it, and nothing that needs the generic path.
bool protoChainAdds(RealmState& rs, object::Object* p, PropertyKey k) {
  for (; p != nullptr; p = p->shape->Proto()) {
    if (p->cls == object::ClassProxy || p->cls == object::ClassTypedArray || (p->flags & object::FlagLazy) != 0 ||
        p->shape->IsDictionary() || (p->flags & object::FlagDictionary) != 0) {
      return false;
    }
    if (k == rs.obj->lengthKey() && p->cls == object::ClassArray) return false;
    const object::Shape::Found f = p->shape->Lookup(*rs.obj, k);
    if (f.found) return (f.attrs & (object::AttrAccessor | object::AttrWritable)) == object::AttrWritable;
  }
  return true;
}

// Replays a recorded add transition: o takes the entry's shape and v becomes the new slot.
bool addIC(RealmState& rs, object::Object* o, PropertyKey k, Value v, const ICEntry& e) {
  return e.shape != nullptr && e.epoch == rs.obj->protoEpoch && isAddEntry(e) && e.shape->parent == o->shape &&
         e.shape->key == k && addable(o) && appendVia(rs, o, e.shape, v);
}

// Adds a new own property the quick way and records the transition; false when the generic
// store must decide.
bool setNamedAdd(RealmState& rs, object::Object* o, PropertyKey k, Value v, std::uint32_t ic) {
  if (addIC(rs, o, k, v, rs.icAt(ic))) return true;
  if (!k.IsString() || !addable(o) || o->shape->noFill != 0 || o->cls == object::ClassFunction) return false;
  if (o->shape->Lookup(*rs.obj, k).found || !protoChainAdds(rs, o->shape->Proto(), k)) return false;
  object::Shape* before = o->shape;
  o->addNamed(*rs.obj, k, v, object::AttrWritable | object::AttrEnumerable | object::AttrConfigurable);
  object::Shape* after = o->shape;
  if (after->parent == before && !after->owned && !after->IsDictionary()) {
    rs.icAt(ic) = ICEntry{after, rs.obj->protoEpoch, kAddMark << 24 | after->slot};
  }
  return true;
}

}  // namespace

Value RealmState::setPropSlow(object::Object* o, PropertyKey k, Value v, bool strict, std::uint32_t ic) {
  ICEntry& e = icAt(ic);
  if (addIC(*this, o, k, v, e)) return object::Undefined();
  // An add entry whose receiver already went through the transition names the slot.
  if (e.shape == o->shape && e.epoch == obj->protoEpoch && isAddEntry(e)) {
    o->slots[e.Slot()] = v;
    return object::Undefined();
  }
  if (e.shape != nullptr && e.shape != o->shape && e.shape->parent != o->shape && current(*obj, e)) {
    std::int64_t way = findWay(*this, ic + 1);
    bool searched = false;
    if (way >= 0 && !poly->ways[static_cast<std::size_t>(way)].mega) {
      PolyIC& w = poly->ways[static_cast<std::size_t>(way)];
      for (ICEntry& cand : w.w) {
        if (cand.shape == nullptr ||
            (cand.shape != o->shape && !(isAddEntry(cand) && cand.shape->parent == o->shape))) {
          continue;
        }
        std::swap(cand, e);
        w.hits++;
        searched = true;
        if (e.shape == o->shape && e.epoch == obj->protoEpoch && (e.HolderDepth() == 0 || isAddEntry(e))) {
          o->slots[e.Slot()] = v;
          return object::Undefined();
        }
        if (addIC(*this, o, k, v, e)) return object::Undefined();
        break;
      }
    }
    if (!searched && (way < 0 || !poly->ways[static_cast<std::size_t>(way)].mega)) {
      // Once the entry has moved into the ways, the store starts again on an empty entry.
      // A site that gets no ways (dynamic code, warm-up) keeps its entry and goes on below:
      // starting again would meet the same entry forever.
      ICEntry evicted;
      if (polyEvict(*this, ic, way, evicted)) {
        const Value r = setPropSlow(o, k, v, strict, ic);
        if (icAt(ic).shape == nullptr) icAt(ic) = evicted;
        return r;
      }
    }
  }
  // The monomorphic path: a cached setter, a quick add, or the generic store that refills.
  const ICEntry cur = icAt(ic);
  if (cur.shape == o->shape && cur.epoch == (obj->protoEpoch | 1) && cur.loc != ICEntry::kAbsent) {
    const Value pair = cur.Holder(o)->slots[cur.Slot()];
    if (object::IsAccessorPair(pair) && object::AsAccessor(pair)->Set != nullptr) {
      const Value arg[] = {v};
      const Value r = callValue(object::ObjectValue(object::AsAccessor(pair)->Set), object::ObjectValue(o), arg);
      return IsAbrupt(r) ? r : object::Undefined();
    }
  }
  if (setNamedAdd(*this, o, k, v, ic)) return object::Undefined();
  const Value r = setNamed(object::ObjectValue(o), k, v, strict);
  if (IsAbrupt(r)) return r;
  fillSetIC(icAt(ic), o, k);
  return r;
}

Value RealmState::defineFieldSlow(Value target, PropertyKey k, Value v, std::uint32_t ic) {
  object::Object* o = asObject(target);
  constexpr std::uint8_t kMask = object::FlagExtensible | object::FlagPrototype | object::FlagDictionary;
  const ICEntry e = icAt(ic);
  // A define-field entry: only the shape after the add, which holds for any receiver of the
  // shape before it.
  if (o != nullptr && e.shape != nullptr && e.shape->parent == o->shape && (o->flags & kMask) == object::FlagExtensible &&
      plainClass(o) && !o->shape->IsDictionary() && e.shape->key == k && appendVia(*this, o, e.shape, v)) {
    return object::Undefined();
  }
  object::Shape* before = o != nullptr ? o->shape : nullptr;
  const Value r = defineData(target, k, v);
  if (IsAbrupt(r)) return r;
  object::Shape* after = o->shape;
  constexpr std::uint8_t kAll = object::AttrWritable | object::AttrEnumerable | object::AttrConfigurable;
  if (k.IsString() && after->parent == before && !after->owned && !after->IsDictionary() && after->key == k &&
      after->attrs == kAll && (o->flags & kMask) == object::FlagExtensible && plainClass(o)) {
    icAt(ic) = ICEntry{after, 0, 0};
  }
  return r;
}

Value RealmState::getLenSlow(Value recv, std::uint32_t ic) {
  object::Object* o = asObject(recv);
  if (o == nullptr || o->IsArray()) return getNamed(recv, obj->lengthKey());
  const ICEntry& e = icAt(ic);
  if (icReads(*obj, e, o)) return e.Holder(o)->slots[e.Slot()];
  if (icTypedLength(*obj, e, o)) {
    if (const object::ViewRecord* v = object::typedArrayOf(o); v != nullptr) {
      return object::NumberValue(static_cast<double>(std::max<std::int64_t>(v->elemLength(), 0)));
    }
  }
  return getNamedSlow(o, recv, obj->lengthKey(), ic);
}

}  // namespace zolt::engine
