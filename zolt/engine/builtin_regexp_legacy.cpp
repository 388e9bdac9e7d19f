// The legacy parts of RegExp: the static properties of the constructor that describe the last
// successful match (computed from the match record when read, by redoing the match once), and
// RegExp.prototype.compile, which re-initialises a RegExp in place.
#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

using object::Object;

namespace {

using Last = RegExpState::Last;

// Redoes the recorded match unless the kept one was made from the same record.
base::Status staticsMatch(RealmState& rs, RegExpState& st) {
  if (st.matS == st.lastS && st.matC == st.lastC && st.matAt == st.lastAt) return {};
  std::vector<std::int32_t> slots;
  if (st.lastS != nullptr && st.lastC) {
    reSubject subj;
    initSubject(subj, st.lastS, *st.lastC);
    const bool anchored = st.lastAt <= -2 || st.lastC->flags.sticky;
    const std::int32_t at = st.lastAt >= 0 ? st.lastAt : -st.lastAt - 2;
    auto m = matchAt(rs, *st.lastC, subj, at, anchored, slots);
    if (!m) return std::unexpected(m.error());
    if (!*m) slots.clear();
  }
  st.matS = st.lastS;
  st.matC = st.lastC;
  st.matAt = st.lastAt;
  st.matSlots = std::move(slots);
  return {};
}

String* slice(RealmState& rs, String* s, std::int32_t a, std::int32_t b) {
  if (s == nullptr || a < 0 || b < a) return object::EmptyString();
  return s->Substring(rs.heap, a, b);
}

String* staticValue(RealmState& rs, const RegExpState& st, int slot) {
  const std::vector<std::int32_t>& m = st.matSlots;
  if (m.size() < 2 || st.matS == nullptr) return object::EmptyString();
  String* s = st.matS;
  const auto group = [&](std::int32_t g) {
    const std::size_t k = std::size_t(2 * g);
    if (g <= 0 || k + 1 >= m.size() + 0 || m[k] < 0) return object::EmptyString();
    return slice(rs, s, m[k], m[k + 1]);
  };
  switch (slot) {
    case 1:
      return slice(rs, s, m[0], m[1]);
    case 2:
      return group(std::int32_t(m.size() / 2) - 1);
    case 3:
      return slice(rs, s, 0, m[0]);
    case 4:
      return slice(rs, s, m[1], s->Len());
    default:
      return group(slot - 4);
  }
}

bool isOwnCtor(RealmState& rs, Value self) {
  return object::IsObject(self) && asObject(self) == asObject(rs.intrinsics.RegExpCtor);
}

base::Result<Value> regexpStaticGet(RealmState& rs, Value self, int slot) {
  if (!isOwnCtor(rs, self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "RegExp legacy static getter called on %s, not the RegExp constructor",
        {DisplayString(self)}));
  }
  if (!rs.regexps) return object::StringValue(object::EmptyString());
  RegExpState& st = *rs.regexps;
  switch (st.last) {
    case Last::kNone:
      return object::StringValue(object::EmptyString());
    case Last::kInvalid:
      return std::unexpected(rs.obj->NewError(
          object::KindTypeError,
          "RegExp legacy static properties are unavailable after a match by a RegExp subclass "
          "instance or another realm's RegExp"));
    case Last::kInput:
      if (slot == 0) return object::StringValue(st.lastS);
      if (!st.matC && st.matS == nullptr && st.matSlots.empty() && st.matAt == -1) {
        return std::unexpected(rs.obj->NewError(
            object::KindTypeError,
            "RegExp legacy static properties are unavailable after a match by a RegExp subclass "
            "instance or another realm's RegExp"));
      }
      return object::StringValue(staticValue(rs, st, slot));
    case Last::kMatch:
      break;
  }
  if (slot == 0) return object::StringValue(st.lastS);
  if (auto s = staticsMatch(rs, st); !s) return std::unexpected(s.error());
  return object::StringValue(staticValue(rs, st, slot));
}

template <int Slot>
base::Result<Value> staticGetter(Realm& realm, Value self, std::span<const Value>) {
  return regexpStaticGet(realm.state(), self, Slot);
}

base::Result<Value> staticSetInput(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!isOwnCtor(rs, self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "RegExp legacy static setter called on %s, not the RegExp constructor",
        {DisplayString(self)}));
  }
  auto s = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keep(rs.heap, *s);
  RegExpState& st = regexpState(rs);
  if (st.last == Last::kMatch) {
    if (auto m = staticsMatch(rs, st); !m) return std::unexpected(m.error());
  } else if (st.last != Last::kInput) {
    // Nothing recorded, or unavailable: the other statics stay so (matAt -1 marks unavailable).
    st.matS = nullptr;
    st.matC = nullptr;
    st.matSlots.clear();
    st.matAt = st.last == Last::kInvalid ? -1 : 0;
  }
  st.last = Last::kInput;
  st.lastS = keep.Get();
  st.lastC = nullptr;
  return object::Undefined();
}

struct staticDef {
  const char* key;
  NativeFunc get;
  bool setter;
};

}  // namespace

void installRegExpStatics(RealmState& rs) {
  static constexpr staticDef kStatics[] = {
      {"input", &staticGetter<0>, true},      {"$_", &staticGetter<0>, true},
      {"lastMatch", &staticGetter<1>, false}, {"$&", &staticGetter<1>, false},
      {"lastParen", &staticGetter<2>, false}, {"$+", &staticGetter<2>, false},
      {"leftContext", &staticGetter<3>, false}, {"$`", &staticGetter<3>, false},
      {"rightContext", &staticGetter<4>, false}, {"$'", &staticGetter<4>, false},
      {"$1", &staticGetter<5>, false},        {"$2", &staticGetter<6>, false},
      {"$3", &staticGetter<7>, false},        {"$4", &staticGetter<8>, false},
      {"$5", &staticGetter<9>, false},        {"$6", &staticGetter<10>, false},
      {"$7", &staticGetter<11>, false},       {"$8", &staticGetter<12>, false},
      {"$9", &staticGetter<13>, false},
  };
  Object* ctor = asObject(rs.intrinsics.RegExpCtor);
  reserveSlots(rs, ctor, std::size(kStatics));
  for (const staticDef& d : kStatics) {
    const std::string key = d.key;
    Object* get = newNativeFunctionObject(rs, builtinAtom("get " + key), 0, d.get);
    Object* set = d.setter
                      ? newNativeFunctionObject(rs, builtinAtom("set " + key), 1, &staticSetInput)
                      : nullptr;
    installAccessor(rs, ctor, builtinKey(key), get, set, kAttrConfigurable);
  }
}

base::Result<Value> regexpProtoCompile(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  RegExpData* d = regexpDataOf(self);
  if (d == nullptr) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "RegExp.prototype.%s requires that 'this' be a RegExp object",
        {"compile"}));
  }
  if (d->legacy != &rs) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError,
        "RegExp.prototype.compile requires a RegExp created by this realm's RegExp constructor"));
  }
  gc::Rooted<Value> keep(rs.heap, self);
  const Value pattern = object::Arg(args, 0), flags = object::Arg(args, 1);
  gc::Rooted<String*> p(rs.heap, object::EmptyString()), f(rs.heap, object::EmptyString());
  if (RegExpData* src = regexpDataOf(pattern)) {
    if (!object::IsUndefined(flags)) {
      return std::unexpected(rs.obj->NewError(
          object::KindTypeError, "Cannot supply flags when constructing one RegExp from another"));
    }
    p.Set(src->source);
    f.Set(src->flags);
  } else if (auto st = patternAndFlags(rs, pattern, flags, p, f); !st) {
    return std::unexpected(st.error());
  }
  const object::FlatView fv = f.Get()->Flat();
  auto [rf, ok] = fv.ascii() ? regexp::parseRegExpFlags(fv.ascii_bytes())
                             : std::pair<regexp::regexpFlags, bool>{{}, false};
  if (!ok) {
    return std::unexpected(rs.obj->NewError(object::KindSyntaxError,
                                            "Invalid flags supplied to RegExp constructor '%s'",
                                            {f.Get()->HostString()}));
  }
  auto c = compileRegExp(rs, p.Get(), rf);
  if (!c) return std::unexpected(c.error());
  const std::string canon = rf.String();
  if (!f.Get()->EqualsHostString(canon)) {
    f.Set(canon.empty() ? object::EmptyString() : object::asciiString(rs.heap, canon));
  }
  d = regexpDataOf(keep.Get());
  d->source = p.Get();
  d->flags = f.Get();
  d->c = std::move(*c);
  if (auto st = setLastIndex(rs, keep.Get(), 0); !st) return std::unexpected(st.error());
  return keep.Get();
}

}  // namespace zolt::engine
