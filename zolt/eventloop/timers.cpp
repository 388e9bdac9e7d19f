// The timer globals of a loop (setTimeout, setInterval, setImmediate and their clear functions),
// the Timeout and Immediate objects with their prototypes, and the callback and termination
// errors they throw.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "base/numconv.h"
#include "zolt/engine/object_realm.h"
#include "zolt/eventloop/loop_internal.h"
#include "zolt/gc/handles.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object.h"
#include "zolt/object/string.h"
#include "zolt/object/symbol.h"
#include "zolt/zolt.h"

namespace zolt::eventloop {

using object::Object;
using object::Value;

namespace {

// Payload kinds of Timeout and Immediate objects.
constexpr std::uint8_t kPayloadTimeout = 240;
constexpr std::uint8_t kPayloadImmediate = 241;

// The payload cells: each shares ownership of its record, and keeps the callback and its
// arguments alive while the object lives (a fired one-shot timer can be refreshed later).
struct timeoutCell : gc::Cell {
  static const gc::CellKind kKind;
  std::shared_ptr<timer> rec;
};
struct immediateCell : gc::Cell {
  static const gc::CellKind kKind;
  std::shared_ptr<immediate> rec;
};

template <typename C>
void traceRecord(void* cell, gc::Visitor& v) {
  const auto& rec = static_cast<C*>(cell)->rec;
  if (!rec) return;
  v.Visit(rec->fn);
  v.Visit(rec->args.data(), rec->args.size());
}
template <typename C>
void finalizeRecord(void* cell) {
  static_cast<C*>(cell)->~C();
}

}  // namespace

const gc::CellKind timeoutCell::kKind{"eventloop.Timeout", &traceRecord<timeoutCell>,
                                      &finalizeRecord<timeoutCell>, sizeof(timeoutCell),
                                      gc::Category::kObject};
const gc::CellKind immediateCell::kKind{"eventloop.Immediate", &traceRecord<immediateCell>,
                                        &finalizeRecord<immediateCell>, sizeof(immediateCell),
                                        gc::Category::kObject};

namespace {

constexpr std::uint8_t kAttrMethod = object::AttrWritable | object::AttrConfigurable;

// Whether two owners refer to the same loop state (also once either has expired).
bool sameLoop(const std::weak_ptr<loopState>& a, const std::shared_ptr<loopState>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

template <typename C>
auto recordOf(Value v, std::uint8_t pkind) -> decltype(C::rec.get()) {
  if (!object::IsObject(v)) return nullptr;
  auto* o = object::AsObjectPtr(v);
  if (o->pkind != pkind) return nullptr;
  auto* cell = static_cast<C*>(object::PayloadOf(o));
  return cell != nullptr ? cell->rec.get() : nullptr;
}

timer* timerOf(Value v, const std::weak_ptr<loopState>& l) {
  timer* t = recordOf<timeoutCell>(v, kPayloadTimeout);
  return t != nullptr && sameLoop(l, t->loop) ? t : nullptr;
}
immediate* immediateOf(Value v, const std::weak_ptr<loopState>& l) {
  immediate* im = recordOf<immediateCell>(v, kPayloadImmediate);
  return im != nullptr && sameLoop(l, im->loop) ? im : nullptr;
}

// ---- errors ----

// The first 25 code points of a UTF-8 text, then "..." when there were more.
std::string cutText(const std::string& s) {
  std::size_t points = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (points == 25) return s.substr(0, i) + "...";
    ++points;
  }
  return s;
}

// How the callback error describes the value it received.
std::string received(engine::Realm& realm, Value v) {
  if (object::IsUndefined(v)) return "undefined";
  if (object::IsNull(v)) return "null";
  if (object::IsBool(v))
    return std::string("type boolean (") + (v.bits == object::Bool(true).bits ? "true" : "false") +
           ")";
  if (object::IsNumber(v)) return "type number (" + engine::ValueText(realm, v) + ")";
  if (object::IsSymbol(v)) return "type symbol (" + engine::ValueText(realm, v) + ")";
  if (object::IsString(v))
    return "type string ('" + cutText(object::AsString(v)->HostString()) + "')";
  if (object::IsBigInt(v)) return "type bigint (" + object::AsBigInt(v)->ToHostString() + "n)";
  if (object::IsObject(v))
    return std::string("an instance of ") + object::AsObjectPtr(v)->ClassName();
  return engine::ValueText(realm, v);
}

base::Error callbackError(engine::Realm& realm, Value v) {
  object::Realm& o = engine::ObjectRealm(realm);
  std::string what = received(realm, v);
  base::Error err =
      o.NewError(object::KindTypeError,
                 "The \"callback\" argument must be of type function. Received %s", {what});
  object::ThrownValue thrown = object::ExceptionValue(err);
  if (thrown.ok && object::IsObject(thrown.value)) {
    auto code = object::FromHostUTF8(realm.heap(), "ERR_INVALID_ARG_TYPE");
    if (!code) return code.error();
    auto* e = object::AsObjectPtr(thrown.value);
    if (auto ok = e->CreateDataProperty(o, o.Key("code"), object::StringValue(*code)); !ok) {
      return ok.error();
    }
  }
  return err;
}

base::Error terminatedError(engine::Realm& realm, std::string_view name) {
  return engine::ObjectRealm(realm).NewError(object::KindError, "%s: %s",
                                             {name, ErrTerminated.message()});
}

// ---- the prototypes ----

using Method = Value (*)(loopState& s, timer& t, Value self);
using ImmediateMethod = Value (*)(loopState& s, immediate& im, Value self);

// A method wrapper: finds the record of this loop behind `this`, then runs the body with the
// loop's mu held.
template <typename Rec, typename Body>
engine::HostFunc methodOf(std::weak_ptr<loopState> l, std::string name, Body body) {
  return [l = std::move(l), name = std::move(name), body](
             engine::Realm& realm, Value self, std::span<const Value>) -> base::Result<Value> {
    Rec* rec = nullptr;
    if constexpr (std::is_same_v<Rec, timer>) {
      rec = timerOf(self, l);
    } else {
      rec = immediateOf(self, l);
    }
    if (rec == nullptr) {
      const char* fmt = std::is_same_v<Rec, timer>
                            ? "Timeout.prototype.%s called on an object that is not a Timeout"
                            : "Immediate.prototype.%s called on an object that is not an Immediate";
      return std::unexpected(
          engine::ObjectRealm(realm).NewError(object::KindTypeError, fmt, {name}));
    }
    loopState& s = *rec->loop;
    std::lock_guard lock(s.mu);
    return body(s, *rec, self);
  };
}

base::Status defineMethod(engine::Realm& realm, Object* proto, object::PropertyKey key,
                          engine::HostFunc fn, std::string_view name) {
  auto f = engine::NewHostFunction(realm, std::move(fn), name, 0);
  if (!f) return std::unexpected(f.error());
  proto->addNamed(engine::ObjectRealm(realm), key, *f, kAttrMethod);
  return {};
}

base::Result<Object*> timeoutPrototype(const std::shared_ptr<loopState>& st, engine::Realm& realm) {
  if (object::IsObject(st->timeoutProto)) return object::AsObjectPtr(st->timeoutProto);
  object::Realm& o = engine::ObjectRealm(realm);
  Object* proto = o.NewObject();
  Value keep = object::ObjectValue(proto);
  std::weak_ptr<loopState> l = st;
  struct def {
    const char* key;
    const char* name;
    Method body;
  };
  static const def defs[] = {
      {"ref", "ref",
       [](loopState& s, timer& t, Value self) {
         if (!s.terminated && !t.ref) {
           t.ref = true;
           if (t.active) ++s.refs;
         }
         return self;
       }},
      {"unref", "unref",
       [](loopState& s, timer& t, Value self) {
         if (!s.terminated && t.ref) {
           t.ref = false;
           if (t.active) --s.refs;
         }
         return self;
       }},
      {"hasRef", "hasRef", [](loopState&, timer& t, Value) { return object::Bool(t.ref); }},
      {"refresh", "refresh",
       [](loopState& s, timer& t, Value self) {
         if (!s.terminated && !t.cleared) {
           t.when = base::SaturatedAdd(s.now(), t.delay);
           if (t.index >= 0) s.timers.remove(t.index);
           // The heap holds shared owners; the Timeout's payload is one.
           s.push(static_cast<timeoutCell*>(object::PayloadOf(object::AsObjectPtr(self)))->rec);
         }
         return self;
       }},
      {"close", "close",
       [](loopState& s, timer& t, Value self) {
         s.clearTimer(t);
         return self;
       }},
      {nullptr, "[Symbol.toPrimitive]",
       [](loopState& s, timer& t, Value self) {
         if (!s.terminated && t.active && !t.registered) {
           if (!s.ids)
             s.ids = std::make_unique<std::unordered_map<std::int64_t, std::shared_ptr<timer>>>();
           (*s.ids)[t.id] =
               static_cast<timeoutCell*>(object::PayloadOf(object::AsObjectPtr(self)))->rec;
           t.registered = true;
         }
         return object::IntValue(t.id);
       }},
  };
  for (const def& d : defs) {
    object::PropertyKey key =
        d.key != nullptr
            ? o.Key(d.key)
            : object::SymbolKey(object::WellKnownSymbol(object::WellKnown::ToPrimitive));
    if (auto ok = defineMethod(realm, proto, key, methodOf<timer>(l, d.name, d.body), d.name);
        !ok) {
      return std::unexpected(ok.error());
    }
  }
  st->timeoutProto = keep;
  return proto;
}

base::Result<Object*> immediatePrototype(const std::shared_ptr<loopState>& st,
                                         engine::Realm& realm) {
  if (object::IsObject(st->immediateProto)) return object::AsObjectPtr(st->immediateProto);
  object::Realm& o = engine::ObjectRealm(realm);
  Object* proto = o.NewObject();
  Value keep = object::ObjectValue(proto);
  std::weak_ptr<loopState> l = st;
  struct def {
    const char* name;
    ImmediateMethod body;
  };
  static const def defs[] = {
      {"ref",
       [](loopState& s, immediate& im, Value self) {
         if (!s.terminated && im.pending && !im.ref) {
           im.ref = true;
           ++s.refs;
         }
         return self;
       }},
      {"unref",
       [](loopState& s, immediate& im, Value self) {
         if (!s.terminated && im.pending && im.ref) {
           im.ref = false;
           --s.refs;
         }
         return self;
       }},
      {"hasRef", [](loopState&, immediate& im, Value) { return object::Bool(im.ref); }},
  };
  for (const def& d : defs) {
    if (auto ok = defineMethod(realm, proto, o.Key(d.name), methodOf<immediate>(l, d.name, d.body),
                               d.name);
        !ok) {
      return std::unexpected(ok.error());
    }
  }
  st->immediateProto = keep;
  return proto;
}

// ---- the globals ----

bool terminatedNow(loopState& s) {
  std::lock_guard lock(s.mu);
  return s.terminated;
}

base::Result<Value> setTimer(const std::shared_ptr<loopState>& st, engine::Realm& realm,
                             std::span<const Value> args, bool repeat, std::string_view name) {
  Value fn = object::Arg(args, 0);
  if (!object::IsCallableValue(fn)) return std::unexpected(callbackError(realm, fn));
  object::Realm& o = engine::ObjectRealm(realm);
  auto num = object::ToNumber(o, object::Arg(args, 1));
  if (!num) return std::unexpected(num.error());
  double ms = *num;
  if (!(ms >= 1 && ms <= 2147483647)) ms = 1;
  // A gone loop keeps no rooted prototype: refuse before making one.
  if (terminatedNow(*st)) return std::unexpected(terminatedError(realm, name));
  auto t = std::make_shared<timer>();
  t->loop = st;
  t->fn = fn;
  t->delay =
      base::SaturatedMul<std::int64_t>(base::CheckedInt<std::int64_t>(ms).value_or(1), 1000000);
  t->repeat = repeat;
  if (args.size() > 2) t->args.assign(args.begin() + 2, args.end());
  auto proto = timeoutPrototype(st, realm);
  if (!proto) return std::unexpected(proto.error());
  Object* obj = o.NewObjectWithProto(*proto);
  auto cell = realm.heap().New<timeoutCell>();
  if (!cell) return std::unexpected(cell.error());
  (*cell)->rec = t;
  object::SetPayloadCell(obj, kPayloadTimeout, *cell);
  t->self = object::ObjectValue(obj);
  {
    std::lock_guard lock(st->mu);
    if (!st->terminated) {
      t->id = base::SaturatedAdd<std::int64_t>(st->lastID, 1);
      st->lastID = t->id;
      t->when = base::SaturatedAdd(st->now(), t->delay);
      st->push(t);
      return t->self;
    }
  }
  return std::unexpected(terminatedError(realm, name));
}

// The id a number or string names, when it can name one: an integral number from 1, or the
// canonical decimal text of a signed 64-bit integer.
std::optional<std::int64_t> idOf(Value v) {
  if (object::IsNumber(v)) {
    double d = object::AsNumber(v);
    if (!(d >= 1) || std::trunc(d) != d) return std::nullopt;
    return base::CheckedInt<std::int64_t>(d);
  }
  if (object::IsString(v)) {
    std::string text = object::AsString(v)->HostString();
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (std::to_string(id) != text) return std::nullopt;
    return id;
  }
  return std::nullopt;
}

Value clearTimeout(const std::shared_ptr<loopState>& st, std::span<const Value> args) {
  Value v = object::Arg(args, 0);
  std::weak_ptr<loopState> l = st;
  std::optional<std::int64_t> id;
  if (!object::IsObject(v)) id = idOf(v);
  std::lock_guard lock(st->mu);
  timer* t = nullptr;
  if (object::IsObject(v)) {
    t = timerOf(v, l);
  } else if (id && st->ids && *id <= st->lastID) {
    auto it = st->ids->find(*id);
    if (it != st->ids->end()) t = it->second.get();
  }
  if (t != nullptr) st->clearTimer(*t);
  return object::Undefined();
}

base::Result<Value> setImmediate(const std::shared_ptr<loopState>& st, engine::Realm& realm,
                                 std::span<const Value> args) {
  Value fn = object::Arg(args, 0);
  if (!object::IsCallableValue(fn)) return std::unexpected(callbackError(realm, fn));
  if (terminatedNow(*st)) return std::unexpected(terminatedError(realm, "setImmediate"));
  auto im = std::make_shared<immediate>();
  im->loop = st;
  im->fn = fn;
  if (args.size() > 1) im->args.assign(args.begin() + 1, args.end());
  auto proto = immediatePrototype(st, realm);
  if (!proto) return std::unexpected(proto.error());
  Object* obj = engine::ObjectRealm(realm).NewObjectWithProto(*proto);
  auto cell = realm.heap().New<immediateCell>();
  if (!cell) return std::unexpected(cell.error());
  (*cell)->rec = im;
  object::SetPayloadCell(obj, kPayloadImmediate, *cell);
  im->self = object::ObjectValue(obj);
  {
    std::lock_guard lock(st->mu);
    if (!st->terminated) {
      st->immediates.push_back(im);
      ++st->refs;
      return im->self;
    }
  }
  return std::unexpected(terminatedError(realm, "setImmediate"));
}

Value clearImmediate(const std::shared_ptr<loopState>& st, std::span<const Value> args) {
  std::weak_ptr<loopState> l = st;
  std::lock_guard lock(st->mu);
  immediate* im = immediateOf(object::Arg(args, 0), l);
  if (im != nullptr && im->pending && !st->terminated) {
    im->pending = false;
    if (im->ref) {
      im->ref = false;
      --st->refs;
    }
    im->fn = object::Undefined();
    im->args.clear();
  }
  return object::Undefined();
}

}  // namespace

base::Status installTimers(const std::shared_ptr<loopState>& st) {
  using Args = std::span<const Value>;
  struct def {
    const char* name;
    int length;
    engine::HostFunc fn;
  };
  const def defs[] = {
      {"setTimeout", 5,
       [st](engine::Realm& r, Value, Args a) { return setTimer(st, r, a, false, "setTimeout"); }},
      {"clearTimeout", 1,
       [st](engine::Realm&, Value, Args a) -> base::Result<Value> { return clearTimeout(st, a); }},
      {"setInterval", 5,
       [st](engine::Realm& r, Value, Args a) { return setTimer(st, r, a, true, "setInterval"); }},
      {"clearInterval", 1,
       [st](engine::Realm&, Value, Args a) -> base::Result<Value> { return clearTimeout(st, a); }},
      {"setImmediate", 4, [st](engine::Realm& r, Value, Args a) { return setImmediate(st, r, a); }},
      {"clearImmediate", 1,
       [st](engine::Realm&, Value, Args a) -> base::Result<Value> {
         return clearImmediate(st, a);
       }},
  };
  for (const def& d : defs) {
    auto f = st->rt->Function(d.name, d.length, d.fn);
    if (!f) return std::unexpected(f.error());
    if (auto ok = st->rt->SetGlobal(d.name, *f); !ok) return ok;
  }
  return {};
}

}  // namespace zolt::eventloop
