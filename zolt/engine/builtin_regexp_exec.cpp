// RegExp execution: the choice of matcher for each attempt, lastIndex as RegExpBuiltinExec keeps
// it, the exec result array (groups and, under the d flag, indices), exec and test, RegExpExec
// with the guard that lets unchanged RegExp objects skip the protocol's property reads, and the
// record of the last match for the legacy static properties.
#include "zolt/engine/builtin_regexp.h"

#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/lazy_props.h"

namespace zolt::engine {

using object::Object;

namespace {

// The linear-time matcher cannot be interrupted: it runs only while the text's bytes times the
// program's size stay under this budget, and the thread-list NFA (which polls) serves the rest.
constexpr std::int64_t kRE2Budget = std::int64_t(1) << 28;

base::Result<bool> statusResult(RealmState& rs, regexp::Status st) {
  switch (st) {
    case regexp::Status::kMatch:
      return true;
    case regexp::Status::kNone:
      return false;
    case regexp::Status::kStackOverflow:
      return std::unexpected(
          rs.obj->NewError(object::KindRangeError, "Maximum call stack size exceeded"));
    case regexp::Status::kInterrupted:
      break;
  }
  return std::unexpected(interruptError(rs));
}

}  // namespace

void initSubject(reSubject& subj, String* s, const compiledRegExp& c) {
  subj.s = s;
  subj.f = s->Flat();
  if (subj.f.ascii()) {
    subj.in = regexp::newBTInput(subj.f.ascii_bytes(), c.flags.unicode);
  } else {
    // UTF-16 units are taken as wide text without scanning them for non-ASCII units: a scan at
    // every exec made a global exec loop over one long subject quadratic. Units that happen to
    // be all ASCII match alike either way.
    subj.in = regexp::btInput{};
    subj.in.u = subj.f.utf16();
    subj.in.wide = true;
    subj.in.n = subj.f.n;
    subj.in.unicode = c.flags.unicode;
  }
  subj.conv.reset();
}

namespace {

// The subject in the linear-time matcher's form, from the realm's ring when it was made before.
const regexp::re2Subject& transcodedSubject(RealmState& rs, reSubject& subj, bool unicode) {
  if (subj.conv) return *subj.conv;
  RegExpState& st = regexpState(rs);
  for (const auto& t : st.subjects) {
    if (t.s == subj.s && t.unicode == unicode && t.conv) return *(subj.conv = t.conv);
  }
  subj.conv = std::make_shared<const regexp::re2Subject>(regexp::convertSubject(subj.in, unicode));
  // ASCII text is used in place: only real transcodings are worth keeping.
  if (!subj.conv->ascii) {
    chargeRegExp(rs, std::int64_t(subj.conv->text.capacity() +
                                  4 * (subj.conv->byteToUnit.capacity() +
                                       subj.conv->unitToByte.capacity())));
    st.subjects[st.subjNext] = {subj.s, unicode, subj.conv};
    st.subjNext ^= 1;
  }
  return *subj.conv;
}

}  // namespace

std::int32_t advanceIndex(const reSubject& subj, std::int32_t i, bool unicode) {
  if (!unicode || i + 1 >= subj.f.n) return i + 1;
  const char16_t a = subj.f.at(i), b = subj.f.at(i + 1);
  if (a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF) return i + 2;
  return i + 1;
}

base::Result<bool> matchAt(RealmState& rs, const compiledRegExp& c, reSubject& subj,
                           std::int32_t start, bool sticky, std::vector<std::int32_t>& slots) {
  const regexp::Interrupt poll = [&rs] { return interruptPending(rs); };
  const regexp::btInput& in = subj.in;
  const reFast& fp = fastPathsFor(rs, c);
  if (fp.lit) {
    if (fp.lit->whole && c.ngroups() == 1) {
      auto m = fp.lit->match(in, start, sticky);
      if (!m) return false;
      slots.assign({m->first, m->second});
      return true;
    }
    auto [from, ok] = fp.lit->start(in, start, sticky);
    if (!ok) return false;
    start = from;
  }
  if (c.run && !in.wide) {
    auto o = c.run->match(in, start, sticky, &poll);
    if (o.handled) {
      if (o.result.status == regexp::Status::kMatch) slots = std::move(o.result.slots);
      return statusResult(rs, o.result.status);
    }
  }
  if (c.exact) {
    if (fp.nat && fp.nat->fits(in.n)) {
      slots.clear();
      const regexp::Status st =
          regexp::exec(*fp.nat, regexpState(rs).nat, in, start, sticky, true, slots, &poll);
      return statusResult(rs, st);
    }
    if (fp.re2) {
      const regexp::re2Subject& conv = transcodedSubject(rs, subj, c.flags.unicode);
      if (!regexp::diverts(*fp.re2, conv)) {
        const std::int64_t bytes = std::int64_t(conv.text.size()) + 1;
        if (bytes * fp.re2->ProgramSize() <= kRE2Budget) {
          regexp::MatchResult r = regexp::execRE2(*fp.re2, conv, start, sticky);
          if (r.status == regexp::Status::kMatch) slots = std::move(r.slots);
          return statusResult(rs, r.status);
        }
        if (fp.pike) {
          slots.clear();
          return statusResult(rs,
                              regexp::execPike(*fp.pike, in, start, sticky, true, slots, &poll));
        }
      }
    }
  }
  regexp::MatchResult r = regexp::exec(btProgramFor(rs, c), in, start, sticky, &poll);
  if (r.status == regexp::Status::kMatch) slots = std::move(r.slots);
  return statusResult(rs, r.status);
}

void noteMatchOf(RealmState& rs, CompiledRegExp c, String* s, std::int32_t at) {
  RegExpState& st = regexpState(rs);
  st.last = RegExpState::Last::kMatch;
  st.lastS = s;
  st.lastC = std::move(c);
  st.lastAt = at;
}

void noteMatch(RealmState& rs, const RegExpData* d, String* s, std::int32_t at) {
  if (d->legacy != &rs) {
    RegExpState& st = regexpState(rs);
    st.last = RegExpState::Last::kInvalid;
    st.lastS = nullptr;
    st.lastC = nullptr;
    return;
  }
  noteMatchOf(rs, d->c, s, at);
}

base::Result<bool> regexpBuiltinExec(RealmState& rs, Value r, RegExpData* d, String* s,
                                     std::vector<std::int32_t>& slots) {
  gc::Rooted<String*> keepS(rs.heap, s);
  gc::Rooted<Value> keepR(rs.heap, r);
  auto li = getLastIndex(rs, r);
  if (!li) return std::unexpected(li.error());
  // The pattern is read after lastIndex's conversion, which may have recompiled it.
  CompiledRegExp c = d->c;
  const bool global = c->flags.global, sticky = c->flags.sticky;
  std::int64_t lastIndex = (global || sticky) ? *li : 0;
  const std::int32_t len = s->Len();
  if (lastIndex > len) {
    if (global || sticky) {
      if (auto st = setLastIndex(rs, r, 0); !st) return std::unexpected(st.error());
    }
    return false;
  }
  reSubject subj;
  initSubject(subj, s, *c);
  std::int32_t start = std::int32_t(lastIndex);
  // In the unicode mode a start between the halves of a pair reads the whole pair.
  if (c->flags.unicode && start > 0 && start < len) {
    const char16_t a = subj.f.at(start - 1), b = subj.f.at(start);
    if (a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF) start--;
  }
  auto m = matchAt(rs, *c, subj, start, sticky, slots);
  if (!m) return m;
  if (!*m) {
    if (global || sticky) {
      if (auto st = setLastIndex(rs, r, 0); !st) return std::unexpected(st.error());
    }
    return false;
  }
  if (global || sticky) {
    if (auto st = setLastIndex(rs, r, slots[1]); !st) return std::unexpected(st.error());
  }
  noteMatch(rs, d, s, start);
  return true;
}

namespace {

// The named properties of exec results, looked up once.
struct resultKeys {
  PropertyKey index = builtinKey("index");
  PropertyKey input = builtinKey("input");
  PropertyKey groups = builtinKey("groups");
  PropertyKey indices = builtinKey("indices");
};
const resultKeys& execKeys() {
  static const resultKeys k;
  return k;
}

Value substringOrUndefined(RealmState& rs, String* s, std::int32_t a, std::int32_t b) {
  if (a < 0 || b < 0) return object::Undefined();
  return object::StringValue(s->Substring(rs.heap, a, b));
}

base::Result<Value> indexPair(RealmState& rs, std::int32_t a, std::int32_t b) {
  if (a < 0 || b < 0) return object::Undefined();
  gc::Rooted<Value> pair(rs.heap, object::ObjectValue(rs.obj->NewArray(2)));
  if (IsAbrupt(pushFresh(rs, pair.Get(), object::NumberValue(a))) ||
      IsAbrupt(pushFresh(rs, pair.Get(), object::NumberValue(b)))) {
    return std::unexpected(rs.takeError());
  }
  return pair.Get();
}

// The groups object of a match: one property per name, in the order of the names' first groups,
// holding the capture of whichever group of that name took part.
base::Status fillGroups(RealmState& rs, const compiledRegExp& c, Object* groups,
                        std::span<const Value> values) {
  for (std::int32_t i = 1; i < c.ngroups(); i++) {
    const std::string& name = c.tr.names[std::size_t(i)];
    if (name.empty()) continue;
    auto key = object::FromHostUTF8(rs.heap, name);
    if (!key) return std::unexpected(key.error());
    const PropertyKey k = rs.keyOf(*key);
    const Value v = values[std::size_t(i)];
    auto cell = groups->lookupNamed(*rs.obj, k);
    if (cell.found) {
      if (!object::IsUndefined(v)) *cell.value = v;
      continue;
    }
    groups->addNamed(*rs.obj, k, v, object::AttrDefault);
  }
  return {};
}

}  // namespace

base::Result<Value> regexpExecResult(RealmState& rs, const compiledRegExp& c, String* s,
                                     std::span<const std::int32_t> slots) {
  gc::Rooted<String*> keepS(rs.heap, s);
  const std::int32_t n = c.ngroups();
  gc::RootedVector<Value> values(rs.heap);
  values.reserve(std::size_t(n));
  for (std::int32_t i = 0; i < n; i++) {
    const std::size_t k = std::size_t(2 * i);
    values.push_back(k + 1 < slots.size()
                         ? substringOrUndefined(rs, keepS.Get(), slots[k], slots[k + 1])
                         : object::Undefined());
  }
  gc::Rooted<Value> a(rs.heap, object::ObjectValue(rs.obj->NewArray(std::uint32_t(n))));
  for (std::int32_t i = 0; i < n; i++) {
    if (IsAbrupt(pushFresh(rs, a.Get(), values[std::size_t(i)]))) {
      return std::unexpected(rs.takeError());
    }
  }
  Object* ao = asObject(a.Get());
  ao->addNamed(*rs.obj, execKeys().index, object::NumberValue(slots[0]), object::AttrDefault);
  ao->addNamed(*rs.obj, execKeys().input, object::StringValue(keepS.Get()),
               object::AttrDefault);
  gc::Rooted<Value> groups(rs.heap, object::Undefined());
  if (c.tr.hasNames) {
    groups.Set(object::ObjectValue(rs.obj->NewObjectWithProto(nullptr)));
    if (auto st = fillGroups(rs, c, asObject(groups.Get()), values); !st) {
      return std::unexpected(st.error());
    }
  }
  ao->addNamed(*rs.obj, execKeys().groups, groups.Get(), object::AttrDefault);
  if (c.flags.hasIndices) {
    gc::Rooted<Value> indices(rs.heap, object::ObjectValue(rs.obj->NewArray(std::uint32_t(n))));
    gc::RootedVector<Value> pairs(rs.heap);
    for (std::int32_t i = 0; i < n; i++) {
      const std::size_t k = std::size_t(2 * i);
      auto p = k + 1 < slots.size() ? indexPair(rs, slots[k], slots[k + 1])
                                    : base::Result<Value>(object::Undefined());
      if (!p) return std::unexpected(p.error());
      pairs.push_back(*p);
      if (IsAbrupt(pushFresh(rs, indices.Get(), *p))) return std::unexpected(rs.takeError());
    }
    gc::Rooted<Value> igroups(rs.heap, object::Undefined());
    if (c.tr.hasNames) {
      igroups.Set(object::ObjectValue(rs.obj->NewObjectWithProto(nullptr)));
      if (auto st = fillGroups(rs, c, asObject(igroups.Get()), pairs); !st) {
        return std::unexpected(st.error());
      }
    }
    asObject(indices.Get())
        ->addNamed(*rs.obj, execKeys().groups, igroups.Get(), object::AttrDefault);
    ao->addNamed(*rs.obj, execKeys().indices, indices.Get(), object::AttrDefault);
  }
  return a.Get();
}

// ---- the prototype guard ----

namespace {

struct watchedDef {
  const char* name;
  bool getter;
};
constexpr watchedDef kWatched[] = {
    {"exec", false},      {"flags", true},   {"global", true},      {"ignoreCase", true},
    {"multiline", true},  {"dotAll", true},  {"unicode", true},     {"unicodeSets", true},
    {"sticky", true},     {"hasIndices", true},
};

bool isNativeFn(Object* f, NativeFunc fn) {
  FunctionCell* fc = f != nullptr ? asFunction(object::ObjectValue(f)) : nullptr;
  return fc != nullptr && fc->data.kind == FuncKind::Native && fc->data.native == fn;
}

}  // namespace

NativeFunc regexpWatchedNative(std::size_t i);

RegExpData* pristineRegExp(RealmState& rs, Value r) {
  RegExpData* d = regexpDataOf(r);
  if (d == nullptr) return nullptr;
  RegExpState& st = regexpState(rs);
  if (asObject(r)->shape != st.shape) return nullptr;
  return regexpProtoIntact(rs) ? d : nullptr;
}

bool regexpProtoIntact(RealmState& rs) {
  RegExpState& st = regexpState(rs);
  Object* proto = asObject(rs.intrinsics.RegExpPrototype);
  if (proto->shape == st.protoShape && !proto->IsDictionaryMode()) {
    bool same = true;
    for (const auto& [slot, v] : st.watched) same &= proto->slots[slot] == v;
    if (same) return true;
  }
  st.protoShape = nullptr;
  st.watched.clear();
  for (std::size_t i = 0; i < std::size(kWatched); i++) {
    auto cell = proto->lookupNamed(*rs.obj, builtinKey(kWatched[i].name));
    if (!cell.found) return false;
    const Value v = *cell.value;
    Object* f = nullptr;
    if (kWatched[i].getter) {
      if (!object::IsAccessorPair(v)) return false;
      f = object::AsAccessor(v)->Get;
    } else {
      f = asObject(v);
    }
    if (!isNativeFn(f, regexpWatchedNative(i))) return false;
    if (!proto->IsDictionaryMode()) {
      st.watched.emplace_back(std::uint32_t(cell.value - proto->slots), v);
    }
  }
  if (!proto->IsDictionaryMode()) st.protoShape = proto->shape;
  return true;
}

base::Result<Value> regexpExec(RealmState& rs, Value r, String* s) {
  gc::Rooted<String*> keepS(rs.heap, s);
  if (RegExpData* d = pristineRegExp(rs, r)) {
    std::vector<std::int32_t> slots;
    auto m = regexpBuiltinExec(rs, r, d, s, slots);
    if (!m) return std::unexpected(m.error());
    if (!*m) return object::Null();
    return regexpExecResult(rs, *d->c, keepS.Get(), slots);
  }
  auto exec = asObject(r)->Get(*rs.obj, builtinKey("exec"), r);
  if (!exec) return std::unexpected(exec.error());
  if (object::IsCallableValue(*exec)) {
    const Value args[] = {object::StringValue(keepS.Get())};
    auto res = rs.obj->Call(*exec, r, args);
    if (!res) return res;
    if (!object::IsObject(*res) && !object::IsNull(*res)) {
      return std::unexpected(
          rs.obj->NewError(object::KindTypeError,
                           "RegExp exec method returned something other than an Object or null"));
    }
    return res;
  }
  RegExpData* d = regexpDataOf(r);
  if (d == nullptr) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "RegExp exec method called on an incompatible receiver %s",
        {DisplayString(r)}));
  }
  std::vector<std::int32_t> slots;
  auto m = regexpBuiltinExec(rs, r, d, keepS.Get(), slots);
  if (!m) return std::unexpected(m.error());
  if (!*m) return object::Null();
  return regexpExecResult(rs, *d->c, keepS.Get(), slots);
}

namespace {

base::Result<RegExpData*> thisRegExp(RealmState& rs, Value self, const char* method) {
  if (RegExpData* d = regexpDataOf(self)) return d;
  return std::unexpected(rs.obj->NewError(
      object::KindTypeError, "RegExp.prototype.%s requires that 'this' be a RegExp object",
      {method}));
}

}  // namespace

base::Result<Value> regexpProtoExec(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto d = thisRegExp(rs, self, "exec");
  if (!d) return std::unexpected(d.error());
  auto s = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keepS(rs.heap, *s);
  std::vector<std::int32_t> slots;
  auto m = regexpBuiltinExec(rs, self, *d, keepS.Get(), slots);
  if (!m) return std::unexpected(m.error());
  if (!*m) return object::Null();
  return regexpExecResult(rs, *(*d)->c, keepS.Get(), slots);
}

base::Result<Value> regexpProtoTest(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "RegExp.prototype.test requires that 'this' be an Object"));
  }
  auto s = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!s) return std::unexpected(s.error());
  if (RegExpData* d = pristineRegExp(rs, self)) {
    // Only whether it matched is read, so the positions go to the realm's scratch.
    auto m = regexpBuiltinExec(rs, self, d, *s, regexpState(rs).scratch);
    if (!m) return std::unexpected(m.error());
    return object::Bool(*m);
  }
  auto r = regexpExec(rs, self, *s);
  if (!r) return r;
  return object::Bool(!object::IsNull(*r));
}

}  // namespace zolt::engine
