// Bulk operations on properties and elements: spread arguments written on the value stack,
// spread elements of array literals, data-property copying (object spread and rest) and the
// key lists of for-in loops with their per-realm cache.
#include <unordered_set>
#include <vector>

#include "zolt/engine/iter_internal.h"
#include "zolt/object/realm_ops.h"

namespace zolt::engine {

using bytecode::Op;
using object::Object;

bool spreadArgs(RealmState& rs, std::uint32_t at, Value v, std::uint32_t& n) {
  Object* o = asObject(v);
  if (o == nullptr || !o->IsArray()) {
    rs.throwError(ErrorKind::KindTypeError, "internal: spread arguments are not an array");
    return false;
  }
  n = o->aux;
  if (!rs.ensureStack(at + n)) return false;
  // The arguments are live stack from here on: a getter run below may call further.
  undefRegs(rs.stack->v + at, n);
  rs.sp = at + n;
  for (std::uint32_t i = 0; i < n; i++) {
    const Value e = arrayElementAt(rs, o, i);
    if (IsAbrupt(e)) return false;
    rs.stack->v[at + i] = e;
  }
  return true;
}

Value pushFresh(RealmState& rs, Value target, Value v) {
  Object* t = asObject(target);
  constexpr std::uint8_t kPlain = object::FlagExtensible | object::FlagFrozenElements |
                                  object::FlagSealedElements | object::FlagDictionary |
                                  object::FlagLazy | object::FlagShared;
  if (t != nullptr && t->IsArray() && (t->flags & kPlain) == object::FlagExtensible &&
      !t->hasSparse() && t->aux < 0xFFFFFFFE && !object::IsHole(v)) {
    t->addIndex(*rs.obj, t->aux, v, object::AttrDefault);
    return object::Undefined();
  }
  return rs.arrayAppend(target, v);
}

Value appendSpread(RealmState& rs, Value target, Value v) {
  IterRecord r;
  if (IsAbrupt(iterInit(rs, v, r))) return kAbrupt;
  for (std::uint64_t n = 0;; n++) {
    if ((n & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
      return rs.interrupted();
    }
    bool done = false;
    const Value e = iterStep(rs, r, done);
    if (IsAbrupt(e)) return kAbrupt;
    if (done) return object::Undefined();
    if (IsAbrupt(pushFresh(rs, target, e))) return kAbrupt;
  }
}

namespace {

bool excluded(const gc::RootedVector<Value>& excl, PropertyKey k) {
  for (std::size_t i = 0; i < excl.size(); i++) {
    if (excl[i] == k.Value()) return true;
  }
  return false;
}

}  // namespace

Value copyDataProps(RealmState& rs, Value target, Value src, Value excl) {
  Object* t = asObject(target);
  if (t == nullptr) return rs.throwError(ErrorKind::KindTypeError, "internal: CopyDataProps expects an object");
  if (!object::IsObject(src) && !object::IsString(src)) return object::Undefined();
  gc::RootedVector<Value> ex(rs.heap);
  if (Object* e = asObject(excl)) {
    const std::int64_t n = lengthOf(rs, e);
    if (n < 0) return kAbrupt;
    for (std::int64_t i = 0; i < n; i++) {
      const Value kv = arrayElementAt(rs, e, static_cast<std::uint32_t>(i));
      if (IsAbrupt(kv)) return kAbrupt;
      PropertyKey k;
      if (IsAbrupt(rs.elemKey(kv, k))) return kAbrupt;
      ex.push_back(k.Value());
    }
  }
  auto so = object::ToObject(*rs.obj, src);
  if (!so) return rs.fromError(so.error());
  Object* s = *so;
  if (s->cls == object::ClassProxy) {
    std::vector<PropertyKey> skip;
    for (std::size_t i = 0; i < ex.size(); i++) skip.emplace_back(ex[i]);
    if (auto st = object::copyProxyDataProps(*rs.obj, t, s, skip); !st) return rs.fromError(st.error());
    return object::Undefined();
  }
  object::KeyList keys(rs.heap);
  s->OwnPropertyKeys(*rs.obj, keys);
  for (std::size_t i = 0; i < keys.size(); i++) {
    const PropertyKey k = keys[i];
    if (k.IsPrivate() || excluded(ex, k)) continue;
    const object::OwnCell c = s->getOwnCell(*rs.obj, k);
    if (!c.found || (c.attrs & object::AttrEnumerable) == 0) continue;
    Value v = c.value;
    if ((c.attrs & object::AttrAccessor) != 0 || s->cls != object::ClassObject ||
        object::IsHole(v)) {
      auto g = s->Get(*rs.obj, k, object::ObjectValue(s));
      if (!g) return rs.fromError(g.error());
      v = *g;
    }
    if (IsAbrupt(rs.defineData(target, k, v))) return kAbrupt;
  }
  return object::Undefined();
}

// ---- for-in ----

namespace {

constexpr std::uint8_t kForInNoFast = object::FlagLazy | 0x80;

bool hasElements(Object* o) {
  const object::ElemStore* es = o->elements();
  return es != nullptr && es->n > 0;
}

bool hasEnumerableString(RealmState& rs, Object* o) {
  object::KeyList keys(rs.heap);
  o->OwnEnumerableStringKeys(*rs.obj, keys);
  return keys.size() > 0;
}

// A new array of the key strings.
Value keyArray(RealmState& rs, const object::KeyList& keys) {
  const Value out = object::ObjectValue(rs.obj->NewArray(static_cast<std::uint32_t>(keys.size())));
  for (std::size_t i = 0; i < keys.size(); i++) {
    const Value s = object::StringValue(rs.obj->names().ToJSString(keys[i]));
    if (IsAbrupt(rs.arrayAppend(out, s))) return kAbrupt;
  }
  return out;
}

// The cache entry for a shape; null until 256 cacheable starts have made the cache.
RealmState::ForInEntry* forInSlot(RealmState& rs, object::Shape* shape) {
  if (!rs.forInCache) {
    if (rs.forInMisses < 256) {
      rs.forInMisses++;
      return nullptr;
    }
    rs.forInCache = std::make_unique<RealmState::ForInEntry[]>(256);
  }
  const auto addr = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(shape) >> 4);
  return &rs.forInCache[(addr * 0x9E3779B9u) >> 24];
}

// The key array of an object whose prototypes contribute nothing, or undefined when the general
// walk is needed.
Value forInOwn(RealmState& rs, Object* o) {
  if (o->cls > object::ClassFunction || (o->flags & kForInNoFast) != 0 || o->hasSparse()) {
    return object::Undefined();
  }
  int depth = 0;
  for (Object* p = o->shape->Proto(); p != nullptr; p = p->shape->Proto()) {
    if (++depth > 8 || p->cls > object::ClassFunction || (p->flags & kForInNoFast) != 0 ||
        p->hasSparse() || hasElements(p) || hasEnumerableString(rs, p)) {
      return object::Undefined();
    }
  }
  RealmState::ForInEntry* entry = nullptr;
  if ((o->flags & object::FlagDictionary) == 0 && !o->shape->IsDictionary() && !hasElements(o) &&
      !o->shape->owned) {
    entry = forInSlot(rs, o->shape);
    if (entry != nullptr && entry->shape == o->shape) return object::ObjectValue(entry->keys);
  }
  object::KeyList keys(rs.heap);
  o->OwnEnumerableStringKeys(*rs.obj, keys);
  const Value arr = keyArray(rs, keys);
  if (IsAbrupt(arr) || entry == nullptr) return arr;
  asObject(arr)->Freeze(*rs.obj);
  *entry = RealmState::ForInEntry{o->shape, asObject(arr)};
  return arr;
}

struct KeyHash {
  std::size_t operator()(Value v) const {
    return std::hash<const void*>()(v.ptr) ^ std::hash<std::uint64_t>()(v.bits);
  }
};

// The for-in key list of o: own and inherited enumerable string keys, each once, nearer
// objects shadowing further ones whether enumerable or not.
Value forInKeys(RealmState& rs, Object* o) {
  const Value fast = forInOwn(rs, o);
  if (!object::IsUndefined(fast)) return fast;
  object::KeyList out(rs.heap), all(rs.heap);
  std::unordered_set<Value, KeyHash> seen;
  std::uint32_t level = 0;
  for (Object* cur = o; cur != nullptr; level++) {
    if ((level & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
      return rs.interrupted();
    }
    // A proxy answers through its ownKeys and getPrototypeOf traps here; whether each of its keys
    // is enumerable is asked of its getOwnPropertyDescriptor trap when the loop reaches the key
    // (forInHas), after the whole chain has been walked.
    const bool exotic = cur->cls == object::ClassProxy;
    object::KeyList keys(rs.heap);
    if (!exotic) {
      cur->OwnPropertyKeys(*rs.obj, keys);
    } else if (auto st = object::ownPropertyKeys(*rs.obj, cur, keys); !st) {
      return rs.fromError(st.error());
    }
    for (std::size_t i = 0; i < keys.size(); i++) {
      const PropertyKey k = keys[i];
      if (k.IsSymbol() || k.IsPrivate()) continue;
      if (level > 0 && seen.contains(k.Value())) continue;
      bool enumerable = true;
      if (!exotic) {
        const object::OwnCell c = cur->getOwnCell(*rs.obj, k);
        if (!c.found) continue;
        enumerable = (c.attrs & object::AttrEnumerable) != 0;
      }
      seen.insert(k.Value());
      all.push_back(k);
      if (enumerable) out.push_back(k);
    }
    if (!exotic) {
      cur = cur->shape->Proto();
    } else {
      auto p = object::PrototypeOf(*rs.obj, cur);
      if (!p) return rs.fromError(p.error());
      cur = *p;
    }
  }
  return keyArray(rs, out);
}

// Whether the loop still visits k: it exists on o or its prototypes, and where the walk meets a
// proxy, the proxy's own descriptor of k decides by its enumerability (a proxy without k passes
// the walk on to its getPrototypeOf answer).
base::Result<bool> forInHas(RealmState& rs, Object* o, PropertyKey k) {
  for (Object* cur = o; cur != nullptr;) {
    if (cur->cls != object::ClassProxy) {
      if (cur->getOwnCell(*rs.obj, k).found) return true;
      cur = cur->shape->Proto();
      continue;
    }
    auto d = object::getOwnProperty(*rs.obj, cur, k);
    if (!d) return std::unexpected(d.error());
    if (d->found) return d->desc.Enumerable();
    auto p = object::PrototypeOf(*rs.obj, cur);
    if (!p) return std::unexpected(p.error());
    cur = *p;
  }
  return false;
}

}  // namespace

// The spread and for-in instructions; others go on to the class handler.
std::int64_t spreadOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env*& env,
                      std::uint32_t& envDepth, Value self, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  const std::uint32_t w = in.w, a = in.a, b = in.b, c = in.c;
  const Op op = in.op;
  const std::int64_t next = in.next;
  auto R = [&](std::uint32_t i) -> Value& { return in.R(i); };
  switch (op) {
    case Op::CallSpread:
    case Op::NewSpread: {
      const std::uint32_t saved = rs.sp;
      std::uint32_t n = 0;
      if (!spreadArgs(rs, saved, R(a + 2), n)) {
        rs.sp = saved;
        return -1;
      }
      const std::span<const Value> args(rs.stack->v + saved, n);
      const Value r = op == Op::CallSpread ? rs.callValue(R(a), R(a + 1), args)
                                           : rs.construct(R(a), args, R(a));
      rs.sp = saved;
      if (IsAbrupt(r)) return -1;
      R(a) = r;
      return next;
    }
    case Op::AppendSpread: {
      Object* t = asObject(R(a));
      if (t == nullptr || !t->IsArray()) return wrongKind(rs, w, "an array literal");
      if (IsAbrupt(appendSpread(rs, R(a), R(b)))) return -1;
      return next;
    }
    case Op::CopyDataProps:
      if (IsAbrupt(copyDataProps(rs, R(a), R(b), object::Undefined()))) return -1;
      return next;
    case Op::CopyDataPropsEx:
      if (IsAbrupt(copyDataProps(rs, R(a), R(b), R(c)))) return -1;
      return next;
    case Op::ForInInit: {
      const Value v = R(b);
      if (object::IsNullish(v)) {
        R(a) = object::ObjectValue(rs.obj->NewArray());
        R(a + 1) = object::NumberValue(0);
        R(a + 2) = object::Undefined();
        return next;
      }
      auto o = object::ToObject(*rs.obj, v);
      if (!o) return rs.fromError(o.error()), -1;
      const Value ov = object::ObjectValue(*o);
      R(a + 2) = ov;  // keeps the wrapper alive while the keys are gathered
      const Value keys = forInKeys(rs, *o);
      if (IsAbrupt(keys)) return -1;
      R(a) = keys;
      R(a + 1) = object::NumberValue(0);
      R(a + 2) = ov;
      return next;
    }
    case Op::ForInNext: {
      Object* o = asObject(R(a + 2));
      Object* keys = asObject(R(a));
      const std::int64_t done = in.jump;
      if (o == nullptr || keys == nullptr || !object::IsNumber(R(a + 1))) return done;
      auto i = static_cast<std::uint32_t>(object::AsNumber(R(a + 1)));
      for (;;) {
        const object::ElemStore* es = keys->elements();
        if (es == nullptr || i >= es->n) return done;
        const Value s = es->p[i++];
        R(a + 1) = object::NumberValue(i);
        if (!object::IsString(s)) continue;
        const PropertyKey k = rs.keyOf(object::AsString(s));
        bool has = false;
        if (o->cls == object::ClassObject &&
            (o->flags & (object::FlagDictionary | kForInNoFast)) == 0 &&
            !o->shape->IsDictionary() && k.IsString()) {
          has = o->shape->Lookup(*rs.obj, k).found;
        }
        if (!has) {
          auto h = forInHas(rs, o, k);
          if (!h) return rs.fromError(h.error()), -1;
          has = *h;
        }
        if (has) {
          R(a + 3) = s;
          return next;
        }
      }
    }
    case Op::JmpCaseK: {
      // A run of constant cases (strings, null, undefined) on one register: this word, then
      // JmpStrictEqK words on the same register, two words each.
      const std::vector<std::uint32_t>& code = fn->data.code->Code;
      const std::vector<Value>& k = fn->data.meta->consts;
      const Value v = R(a);
      const std::uint32_t same = static_cast<std::uint32_t>(Op::JmpStrictEqK) | a << 8;
      std::uint32_t p = pc;
      do {
        const Value kv = k[code[p + 1]];
        if (v == kv || (v.ptr != nullptr && kv.ptr != nullptr && v.bits == kv.bits &&
                        object::sameNonNumber(v, kv))) {
          return p + 1 + bytecode::FieldSBx(code[p]);
        }
        p += 2;
      } while (p + 1 < code.size() && (code[p] & 0xFFFF) == same);
      return p;
    }
    default:
      break;
  }
  return classOp(rs, fn, base, env, envDepth, self, pc);
}

}  // namespace zolt::engine
