// The loop's helpers over values: truthiness, type tests, equality, the number operations and
// the slow paths of arithmetic and comparison over primitives.
#include <cmath>
#include <cstring>

#include "zolt/engine/interp_internal.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/concat.h"
#include "zolt/object/number_text.h"
#include "zolt/object/operators.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/typed_array.h"

namespace zolt::engine {

using bytecode::Op;

int typeCode(Value v) {
  if (v.ptr == nullptr) {
    if (object::IsNumber(v)) return 3;
    if (object::IsBool(v)) return 2;
    if (object::IsNull(v)) return 1;
    return 0;
  }
  switch (v.bits) {
    case Value::kTagString:
      return 4;
    case Value::kTagSymbol:
      return 5;
    case Value::kTagBigInt:
      return 6;
    case Value::kTagObject:
      return object::IsCallable(static_cast<const object::Object*>(v.ptr)) ? 7 : 1;
    default:
      return 0;
  }
}

bool typeIs(Value v, int code) { return typeCode(v) == code; }

Value typeofValue(Value v) { return object::StringValue(object::TypeOfString(v)); }

Value toStringOf(RealmState& rs, Value v) {
  auto r = object::ToString(*rs.obj, v);
  if (!r) return rs.fromError(r.error());
  return object::StringValue(*r);
}

Value RealmState::arithSlow(Op op, Value a, Value b) {
  auto r = op == Op::Add ? object::Add(*obj, a, b) : object::BinaryOp(*obj, op, a, b);
  if (!r) return fromError(r.error());
  return *r;
}

Value RealmState::compareSlow(Op op, Value a, Value b) {
  base::Result<bool> r = false;
  switch (op) {
    case Op::Lt:
      r = object::LessThan(*obj, a, b);
      break;
    case Op::Le:
      r = object::LessThanOrEqual(*obj, a, b);
      break;
    case Op::Gt:
      r = object::GreaterThan(*obj, a, b);
      break;
    default:
      r = object::GreaterThanOrEqual(*obj, a, b);
      break;
  }
  if (!r) return fromError(r.error());
  return object::Bool(*r);
}

Value RealmState::looseEqualSlow(Value a, Value b) {
  auto r = object::LooseEquals(*obj, a, b);
  if (!r) return fromError(r.error());
  return object::Bool(*r);
}


// ---- property and element operations ----

namespace {

// The key's text in messages: index digits or the string itself.
std::string keyText(PropertyKey k) { return k.HostString(); }

// The plain text of a value in messages: "undefined", "null", the number, the string itself.
std::string plainText(RealmState& rs, Value v) {
  if (object::IsString(v)) return object::AsString(v)->HostString();
  if (object::IsObject(v) || object::IsSymbol(v)) return DisplayString(v);
  auto s = object::ToString(*rs.obj, v);
  return s ? (*s)->HostString() : DisplayString(v);
}

// A non-negative integer below 2^32 - 1 held as a number (not -0): the element index.
bool numberIndex(Value k, std::uint32_t& out) {
  if (!object::IsNumber(k)) return false;
  const double d = object::AsNumber(k);
  if (!(d >= 0 && d <= 4294967294.0) || d != std::floor(d) || std::signbit(d)) return false;
  out = static_cast<std::uint32_t>(d);
  return true;
}

}  // namespace

PropertyKey RealmState::keyOf(String* name) { return obj->names().KeyFromString(name); }

bool RealmState::isStrict() const {
  return nframes > 0 && frames[nframes - 1].fn->data.code->Strict;
}

Value RealmState::getNamed(Value recv, PropertyKey k) {
  if (object::Object* o = asObject(recv)) {
    auto r = o->Get(*obj, k, recv);
    if (!r) return fromError(r.error());
    return *r;
  }
  if (object::IsNullish(recv)) {
    return throwError(ErrorKind::KindTypeError, "Cannot read properties of " + plainText(*this, recv) +
                                                    " (reading '" + keyText(k) + "')");
  }
  auto r = object::GetV(*obj, recv, k);
  if (!r) return fromError(r.error());
  return *r;
}

Value RealmState::setNamed(Value recv, PropertyKey k, Value v, bool strict) {
  if (object::Object* o = asObject(recv)) {
    auto r = o->Set(*obj, k, v, recv);
    if (!r) return fromError(r.error());
    if (!*r && strict) return fromError(obj->readOnlyError(o, k));
    return object::Undefined();
  }
  if (object::IsNullish(recv)) {
    if (strict) {
      return throwError(ErrorKind::KindTypeError, "Cannot set properties of " + plainText(*this, recv) +
                                                      " (setting '" + keyText(k) + "')");
    }
    return throwError(ErrorKind::KindTypeError,
                      "Cannot set property '" + keyText(k) + "' of " + plainText(*this, recv));
  }
  if (strict) {
    auto s = object::SetV(*obj, recv, k, v);
    if (!s) return fromError(s.error());
    return object::Undefined();
  }
  // Sloppy store on a primitive: only a setter on the prototype chain has an effect.
  auto proto = object::protoForPrimitive(*obj, recv);
  if (!proto) return fromError(proto.error());
  if (*proto == nullptr) return object::Undefined();
  auto r = (*proto)->Set(*obj, k, v, recv);
  if (!r) return fromError(r.error());
  return object::Undefined();
}

Value RealmState::elemKey(Value k, PropertyKey& out) {
  auto r = object::ToPropertyKey(*obj, k);
  if (!r) return fromError(r.error());
  out = *r;
  return object::Undefined();
}

Value RealmState::getElemSlow(Value recv, Value k) {
  if (object::IsNullish(recv)) {
    return throwError(ErrorKind::KindTypeError, "Cannot read properties of " + plainText(*this, recv) +
                                                    " (reading '" + plainText(*this, k) + "')");
  }
  if (object::Object* ta = asObject(recv); ta != nullptr && ta->cls == object::ClassTypedArray && object::IsNumber(k)) {
    return object::typedArrayGetNumber(heap, ta, object::AsNumber(k));
  }
  std::uint32_t i = 0;
  if (object::IsString(recv) && numberIndex(k, i)) {
    // A string's own indices stop at its length; past it the read goes on to the prototypes,
    // where a script may have put an index of its own.
    auto r = object::GetV(*obj, recv, object::IndexKey(i));
    if (!r) return fromError(r.error());
    return *r;
  }
  PropertyKey key;
  if (IsAbrupt(elemKey(k, key))) return kAbrupt;
  return getNamed(recv, key);
}

Value RealmState::setElemSlow(Value recv, Value k, Value v, bool strict) {
  if (object::IsNullish(recv)) {
    return throwError(ErrorKind::KindTypeError, "Cannot set properties of " + plainText(*this, recv) +
                                                    " (setting '" + plainText(*this, k) + "')");
  }
  if (object::Object* ta = asObject(recv); ta != nullptr && ta->cls == object::ClassTypedArray && object::IsNumber(k)) {
    if (auto st = object::typedArraySetNumber(*obj, ta, v, object::AsNumber(k)); !st) return fromError(st.error());
    return object::Undefined();
  }
  PropertyKey key;
  if (IsAbrupt(elemKey(k, key))) return kAbrupt;
  return setNamed(recv, key, v, strict);
}

Value RealmState::deleteSlow(Value recv, Value k, bool isKey, bool strict) {
  if (object::IsNullish(recv)) {
    return throwError(ErrorKind::KindTypeError, "Cannot convert undefined or null to object");
  }
  PropertyKey key = isKey ? PropertyKey(k) : PropertyKey();
  if (!isKey && IsAbrupt(elemKey(k, key))) return kAbrupt;
  auto o = object::ToObject(*obj, recv);
  if (!o) return fromError(o.error());
  if (strict) {
    auto s = (*o)->DeletePropertyOrThrow(*obj, key);
    if (!s) return fromError(s.error());
    return object::Bool(true);
  }
  auto r = object::deleteProperty(*obj, *o, key);
  if (!r) return fromError(r.error());
  return object::Bool(*r);
}

Value RealmState::defineData(Value target, PropertyKey k, Value v) {
  object::Object* o = asObject(target);
  if (o == nullptr) {
    return throwError(ErrorKind::KindTypeError, "internal: define expects an object");
  }
  auto s = o->CreateDataPropertyOrThrow(*obj, k, v);
  if (!s) return fromError(s.error());
  return object::Undefined();
}

Value RealmState::arrayAppend(Value target, Value v) {
  object::Object* o = asObject(target);
  if (o == nullptr || !o->IsArray()) {
    return throwError(ErrorKind::KindTypeError, "internal: array append expects an array");
  }
  const std::uint32_t len = o->aux;
  if (object::IsHole(v)) {
    // A hole only lengthens the array.
    auto r = o->Set(*obj, obj->lengthKey(), object::NumberValue(len + 1.0), target);
    if (!r) return fromError(r.error());
    return object::Undefined();
  }
  return defineData(target, object::IndexKey(len), v);
}

// ---- inline caches ----

std::uint32_t RealmState::icBaseFor(const FuncMeta& m) {
  const FuncMeta* root = m.root != nullptr ? m.root : &m;
  if (root->dynCell != nullptr) return root->dynBase + m.icOffset;
  auto [it, fresh] = icTrees.try_emplace(root, 0);
  if (fresh) {
    icUnits.push_back(root->keep);
    it->second = static_cast<std::uint32_t>(obj->ic.size());
    obj->ic.resize(obj->ic.size() + root->totalICs);
  }
  return it->second + m.icOffset;
}

namespace {

// Objects whose named properties live in their shape and whose shape changes whenever one is
// added or removed: the only ones a cache entry may describe.
bool cacheable(const object::Object* o) {
  constexpr std::uint8_t kNoCache = object::FlagDictionary | object::FlagLazy | object::FlagShared;
  return (o->cls == object::ClassObject || o->cls == object::ClassFunction ||
          o->cls == object::ClassError) &&
         (o->flags & kNoCache) == 0 && !o->shape->IsDictionary();
}

// The global object stays lazy while some of its built-in bindings are still to be made, often
// for the whole life of a realm. A key already in its shape and not among those pending is an
// ordinary slot: making a pending binding adds a property, which changes the shape, so an entry
// for such a key stays sound. This is what lets global reads and stores of scripts hit.
bool cacheableGlobalKey(object::Realm& r, object::Object* o, PropertyKey k, const object::Shape::Found& f) {
  constexpr std::uint8_t kNoCache = object::FlagDictionary | object::FlagShared;
  return o == r.Global && f.found && o->cls == object::ClassObject && (o->flags & kNoCache) == 0 &&
         !o->shape->IsDictionary() && !object::lazyPending(r, o, k);
}

// Reads may also be cached on typed arrays and String wrappers (String.prototype above all, which
// string receivers read through): they keep their named properties in their shape like ordinary
// objects, and only canonical numeric names (which no entry may describe) take the element path.
// A wrapper's length is not in its shape; fillGetIC refuses that key on them.
bool cacheableRead(const object::Object* o, PropertyKey k) {
  constexpr std::uint8_t kNoCache = object::FlagDictionary | object::FlagLazy | object::FlagShared;
  if (o->cls == object::ClassTypedArray || o->cls == object::ClassString) {
    return !k.String()->numeric && (o->flags & kNoCache) == 0 && !o->shape->IsDictionary();
  }
  return cacheable(o);
}

}  // namespace

void RealmState::fillGetIC(object::ICEntry& e, object::Object* o, PropertyKey k) {
  if (!k.IsString()) return;
  object::Object* cur = o;
  for (std::uint32_t depth = 0; depth < 255 && cur != nullptr; depth++) {
    if (cur == obj->Global && !cacheableRead(cur, k)) {
      // A lazy global object: only a key already made may be described.
      if (!cacheableGlobalKey(*obj, cur, k, cur->shape->Lookup(*obj, k))) return;
    } else if (!cacheableRead(cur, k) || (cur->cls == object::ClassString && k == obj->lengthKey())) {
      return;
    }
    const object::Shape::Found f = cur->shape->Lookup(*obj, k);
    if (f.found) {
      // Prototypes still to be made take the slow path; a getter gives an odd entry.
      if ((f.attrs & object::AttrProtoPending) != 0) return;
      if ((f.attrs & object::AttrAccessor) != 0) {
        const Value pair = cur->slots[f.slot];
        if (!object::IsAccessorPair(pair) || object::AsAccessor(pair)->Get == nullptr) return;
        e = object::ICEntry{o->shape, obj->protoEpoch | 1, depth << 24 | f.slot};
        return;
      }
      e = object::ICEntry{o->shape, obj->protoEpoch, depth << 24 | f.slot};
      return;
    }
    cur = cur->shape->Proto();
    // A change to any holder above the receiver must move the epoch.
    if (cur != nullptr) cur->markPrototype();
  }
  if (cur != nullptr || k == obj->lengthKey()) return;
  // Absent on the whole chain: an odd entry, unless the site holds a current entry of another
  // shape.
  if (e.shape != nullptr && e.shape != o->shape && (e.epoch | 1) == (obj->protoEpoch | 1)) return;
  e = object::ICEntry{o->shape, obj->protoEpoch | 1, object::ICEntry::kAbsent};
}

void RealmState::fillSetIC(object::ICEntry& e, object::Object* o, PropertyKey k) {
  if (!k.IsString()) return;
  if (!cacheable(o)) {
    // A lazy global object: a plain store into a binding already made.
    const object::Shape::Found f = o->shape->Lookup(*obj, k);
    if (cacheableGlobalKey(*obj, o, k, f) && (f.attrs & (object::AttrAccessor | object::AttrWritable)) ==
                                                 object::AttrWritable) {
      e = object::ICEntry{o->shape, obj->protoEpoch, f.slot};
    }
    return;
  }
  const object::Shape::Found f = o->shape->Lookup(*obj, k);
  if (f.found && (f.attrs & object::AttrAccessor) == 0) {
    if ((f.attrs & object::AttrWritable) != 0) e = object::ICEntry{o->shape, obj->protoEpoch, f.slot};
    return;
  }
  // A setter on the chain gives an odd entry naming its accessor pair.
  object::ICEntry read;
  fillGetIC(read, o, k);
  if (read.shape == nullptr || read.epoch != (obj->protoEpoch | 1) || read.loc == object::ICEntry::kAbsent) {
    return;
  }
  const Value pair = read.Holder(o)->slots[read.Slot()];
  if (object::IsAccessorPair(pair) && object::AsAccessor(pair)->Set != nullptr) e = read;
}

// ---- construction ----

Value RealmState::constructAt(std::uint32_t p, std::uint32_t argc) {
  const Value callee = stack->v[p];
  return construct(callee, std::span<const Value>(stack->v + p + 2, argc), callee);
}

}  // namespace zolt::engine
