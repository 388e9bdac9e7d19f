// RegExp execution: the choice of matcher for each attempt, lastIndex as RegExpBuiltinExec keeps
// it, the exec result array (groups and, under the d flag, indices), exec and test, RegExpExec
// with the guard that lets unchanged RegExp objects skip the protocol's property reads, and the
// record of the last match for the legacy static properties.
#include "zolt/engine/builtin_regexp.h"

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object_internal.h"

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
                           std::int32_t start, bool sticky, std::vector<std::int32_t>& slots,
                           bool wantSlots) {
  const regexp::Interrupt poll = [&rs] { return interruptPending(rs); };
  const regexp::btInput& in = subj.in;
  // One character or class with a quantifier: the first long enough run of members, found
  // without any matcher (its matches are never empty).
  if (c.simple && !sticky) {
    const auto f = c.simple->find(in, start);
    if (!f.ok) return false;
    slots.assign({f.start, f.end});
    return true;
  }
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
          regexp::exec(*fp.nat, regexpState(rs).nat, in, start, sticky, wantSlots, slots, &poll);
      return statusResult(rs, st);
    }
    if (const reLinear& lp = linearPathsFor(rs, c); lp.re2) {
      const regexp::re2Subject& conv = transcodedSubject(rs, subj, c.flags.unicode);
      if (!regexp::diverts(*lp.re2, conv)) {
        const std::int64_t bytes = std::int64_t(conv.text.size()) + 1;
        if (bytes * lp.re2->ProgramSize() <= kRE2Budget) {
          if (!wantSlots && !sticky) return regexp::testRE2(*lp.re2, conv, start);
          regexp::MatchResult r = regexp::execRE2(*lp.re2, conv, start, sticky);
          if (r.status == regexp::Status::kMatch) slots = std::move(r.slots);
          return statusResult(rs, r.status);
        }
        if (lp.pike) {
          slots.clear();
          return statusResult(rs,
                              regexp::execPike(*lp.pike, in, start, sticky, wantSlots, slots,
                                               &poll));
        }
      }
    }
  }
  regexp::MatchResult r = regexp::exec(btProgramFor(rs, c), in, start, sticky, &poll);
  if (r.status == regexp::Status::kMatch) slots = std::move(r.slots);
  return statusResult(rs, r.status);
}

base::Result<bool> matchesFrom0(RealmState& rs, const compiledRegExp& c, String* s) {
  reSubject subj;
  initSubject(subj, s, c);
  return matchAt(rs, c, subj, 0, false, regexpState(rs).scratch, false);
}

base::Result<bool> findAllLinear(RealmState& rs, const compiledRegExp& c, reSubject& subj,
                                 std::vector<std::int32_t>& out) {
  if (c.tr.minLen0 || c.flags.sticky || !c.exact || c.simple) return false;
  const reFast& fp = fastPathsFor(rs, c);
  // A pattern that is all literal is found faster by the literal's own search.
  if ((fp.nat && fp.nat->fits(subj.in.n)) || (fp.lit && fp.lit->whole)) return false;
  const reLinear& lp = linearPathsFor(rs, c);
  if (!lp.re2) return false;
  if (interruptPending(rs)) return std::unexpected(interruptError(rs));
  if (fp.lit && !fp.lit->start(subj.in, 0, false).second) return true;
  const regexp::re2Subject* conv = linearSubject(rs, c, lp, subj);
  return conv != nullptr && regexp::findAllRE2(*lp.re2, *conv, out);
}

base::Result<bool> findAllNat(RealmState& rs, const compiledRegExp& c, reSubject& subj,
                              std::vector<std::int32_t>& out) {
  const regexp::btInput& in = subj.in;
  const bool sticky = c.flags.sticky, unicode = c.flags.unicode;
  const auto stride = std::size_t(2 * c.ngroups());
  std::size_t count = 0;
  // Every 1024th match polls the interruption (so does the start).
  auto counted = [&rs, &count]() -> base::Status {
    if ((++count & 1023) == 0 && interruptPending(rs)) return std::unexpected(interruptError(rs));
    return {};
  };
  // One character or class with a quantifier: runs of members, never empty.
  if (c.simple && !sticky && stride == 2) {
    if (interruptPending(rs)) return std::unexpected(interruptError(rs));
    for (std::int32_t pos = 0;;) {
      const auto f = c.simple->find(in, pos);
      if (!f.ok) break;
      out.push_back(f.start);
      out.push_back(f.end);
      pos = f.end;
      if (auto st = counted(); !st) return std::unexpected(st.error());
    }
    return true;
  }
  if (!c.exact) return false;
  const reFast& fp = fastPathsFor(rs, c);
  if (!fp.nat || !fp.nat->fits(in.n) || (c.run && !in.wide)) return false;
  if (interruptPending(rs)) return std::unexpected(interruptError(rs));
  const regexp::Interrupt poll = [&rs] { return interruptPending(rs); };
  regexp::natMachine& m = regexpState(rs).nat;
  const bool wholeLiteral = fp.lit && fp.lit->whole && stride == 2;
  for (std::int32_t pos = 0; pos <= in.n;) {
    if (wholeLiteral) {
      const auto hit = fp.lit->match(in, pos, sticky);
      if (!hit) break;
      out.push_back(hit->first);
      out.push_back(hit->second);
    } else {
      std::int32_t from = pos;
      if (fp.lit) {
        const auto [at, ok] = fp.lit->start(in, pos, sticky);
        if (!ok) break;
        from = at;
      }
      const regexp::Status st = regexp::exec(*fp.nat, m, in, from, sticky, true, out, &poll);
      if (st == regexp::Status::kNone) break;
      if (st != regexp::Status::kMatch) {
        auto r = statusResult(rs, st);
        return std::unexpected(r.error());
      }
    }
    const std::int32_t ms = out[out.size() - stride], me = out[out.size() - stride + 1];
    pos = ms == me ? advanceIndex(subj, me, unicode) : me;
    if (auto st = counted(); !st) return std::unexpected(st.error());
  }
  return true;
}

const regexp::re2Subject* linearSubject(RealmState& rs, const compiledRegExp& c,
                                        const reLinear& lp, reSubject& subj) {
  // The subject's UTF-16 length bounds its transcoding from below: a longer one is not
  // transcoded only to be refused.
  if (subj.in.n > kLinearWholeText) return nullptr;
  const regexp::re2Subject& conv = transcodedSubject(rs, subj, c.flags.unicode);
  const auto bytes = std::int64_t(conv.text.size());
  if (bytes > kLinearWholeText || regexp::diverts(*lp.re2, conv) ||
      (bytes + 1) * lp.re2->ProgramSize() > kRE2Budget) {
    return nullptr;
  }
  return &conv;
}

void noteMatchOf(RealmState& rs, const CompiledRegExp& c, String* s, std::int32_t at) {
  RegExpState& st = regexpState(rs);
  st.last = RegExpState::Last::kMatch;
  st.lastS = s;
  // A loop over one pattern keeps its record: no reference count to move.
  if (st.lastC != c) st.lastC = c;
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

// r, d and s stay alive as locals of this frame (the collector scans the native stack).
base::Result<bool> regexpBuiltinExec(RealmState& rs, Value r, RegExpData* d, String* s,
                                     std::vector<std::int32_t>& slots) {
  auto li = getLastIndex(rs, r);
  if (!li) return std::unexpected(li.error());
  // The pattern is read after lastIndex's conversion, which may have recompiled it; nothing
  // from here on runs script, so d's record stays in place.
  const compiledRegExp& c = *d->c;
  const bool global = c.flags.global, sticky = c.flags.sticky;
  std::int64_t lastIndex = (global || sticky) ? *li : 0;
  const std::int32_t len = s->Len();
  if (lastIndex > len) {
    if (global || sticky) {
      if (auto st = setLastIndex(rs, r, 0); !st) return std::unexpected(st.error());
    }
    return false;
  }
  reSubject subj;
  initSubject(subj, s, c);
  std::int32_t start = std::int32_t(lastIndex);
  // In the unicode mode a start between the halves of a pair reads the whole pair.
  if (c.flags.unicode && start > 0 && start < len) {
    const char16_t a = subj.f.at(start - 1), b = subj.f.at(start);
    if (a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF) start--;
  }
  auto m = matchAt(rs, c, subj, start, sticky, slots);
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

// Exec results keep up to this many elements inline, after their named slots, so that patterns
// with up to 15 groups (URL and date parsers) make one allocation; longer ones get an element
// list of their own.
constexpr std::uint32_t kExecInlineElements = 16;
// Group values of up to this many groups are gathered on the native stack (a root by the
// collector's conservative scan); more go to a rooted vector.
constexpr std::size_t kStackGroups = 16;

// The shapes exec results share, built once per realm by walking the transitions from the
// Array root with a throwaway array, so that results built by hand agree with arrays that reach
// the same properties one by one.
void buildExecShapes(RealmState& rs, RegExpState& st) {
  const resultKeys& k = execKeys();
  Object* probe = rs.obj->NewArray(0);
  probe->addNamed(*rs.obj, k.index, object::Undefined(), object::AttrDefault);
  probe->addNamed(*rs.obj, k.input, object::Undefined(), object::AttrDefault);
  probe->addNamed(*rs.obj, k.groups, object::Undefined(), object::AttrDefault);
  st.execShape = probe->shape;
  probe->addNamed(*rs.obj, k.indices, object::Undefined(), object::AttrDefault);
  st.execShapeD = probe->shape;
  Object* pairs = rs.obj->NewArray(0);
  pairs->addNamed(*rs.obj, k.groups, object::Undefined(), object::AttrDefault);
  st.indicesShape = pairs->shape;
}

// A new Array of shape `shape` whose named slots hold `named` and whose elements are `values`,
// written straight into the object's storage.
Object* newResultArray(RealmState& rs, object::Shape* shape, std::span<const Value> named,
                       std::span<const Value> values) {
  const auto nslots = std::uint32_t(named.size());
  const auto n = std::uint32_t(values.size());
  const std::uint32_t inl = n <= kExecInlineElements ? n : 0;
  void* mem = object::allocObjectCell(
      rs.heap, Object::kKind,
      sizeof(Object) + sizeof(object::ElemStore) + sizeof(Value) * (nslots + inl));
  auto* o = ::new (mem) Object;
  gc::CellAccess::SetKind(o, &Object::kKind);
  o->shape = shape;
  o->cls = object::ClassArray;
  o->bits = object::BitInlineElements;
  auto* es = ::new (o->inlineSpace()) object::ElemStore;
  Value* after = reinterpret_cast<Value*>(es + 1);
  std::copy(named.begin(), named.end(), after);
  std::fill_n(after + nslots, inl, object::Undefined());
  o->inlineSlots = nslots + inl;
  o->slots = after;
  o->slotCap = nslots;
  o->nslots = nslots;
  if (inl > 0) {
    es->p = after + nslots;
    es->c = inl;
  } else if (n > 0) {
    // The object is complete (no elements yet) while the list is allocated.
    gc::Rooted<Object*> keep(rs.heap, o);
    object::ValueArray* a = object::newValueArray(rs.heap, n);
    es->owner = a;
    es->p = a->data();
    es->c = a->capacity;
  }
  std::copy(values.begin(), values.end(), es->p);
  es->n = n;
  o->aux = n;
  return o;
}

Value substringOrUndefined(RealmState& rs, String* s, std::int32_t a, std::int32_t b) {
  if (a < 0 || b < 0) return object::Undefined();
  return object::StringValue(s->Substring(rs.heap, a, b));
}

// The layout of c's groups objects, built on the first match of c in a while; null when the names
// are too many for a shared shape.
const RegExpState::groupsLayout* groupsLayoutFor(RealmState& rs, const CompiledRegExp& c) {
  RegExpState& st = regexpState(rs);
  for (const auto& l : st.layouts) {
    if (l.c == c) return l.shape != nullptr ? &l : nullptr;
  }
  RegExpState::groupsLayout l;
  l.c = c;
  l.slotOf.assign(std::size_t(c->ngroups()), -1);
  Object* probe = rs.obj->NewObjectWithProto(nullptr);
  gc::Rooted<Object*> keep(rs.heap, probe);
  for (std::int32_t i = 1; i < c->ngroups(); i++) {
    const std::string& name = c->tr.names[std::size_t(i)];
    if (name.empty()) continue;
    auto key = object::FromHostUTF8(rs.heap, name);
    if (!key) return nullptr;
    const PropertyKey k = rs.keyOf(*key);
    if (auto cell = probe->lookupNamed(*rs.obj, k); cell.found) {
      l.slotOf[std::size_t(i)] = std::int32_t(cell.value - probe->slots);
      continue;
    }
    if (probe->IsDictionaryMode() || probe->nslots + 1 >= object::kMaxTreeProperties) {
      l.shape = nullptr;
      l.count = 0;
      break;
    }
    l.slotOf[std::size_t(i)] = std::int32_t(probe->nslots);
    probe->addNamed(*rs.obj, k, object::Undefined(), object::AttrDefault);
    l.shape = probe->shape;
    l.count = probe->nslots;
  }
  if (probe->IsDictionaryMode()) l.shape = nullptr;
  auto& slot = st.layouts[st.layoutNext];
  st.layoutNext = (st.layoutNext + 1) % std::uint32_t(std::size(st.layouts));
  slot = std::move(l);
  return slot.shape != nullptr ? &slot : nullptr;
}

}  // namespace

// The groups object of a match: one property per name, in the order of the names' first groups,
// holding the capture of whichever group of that name took part.
base::Result<Value> regexpGroups(RealmState& rs, const CompiledRegExp& c,
                                 std::span<const Value> captures) {
  if (const RegExpState::groupsLayout* l = groupsLayoutFor(rs, c)) {
    Object* g = rs.obj->newObject(object::ClassObject, l->shape, l->count);
    std::fill_n(g->slots, l->count, object::Undefined());
    g->nslots = l->count;
    for (std::size_t i = 1; i < l->slotOf.size(); i++) {
      const std::int32_t slot = l->slotOf[i];
      if (slot < 0) continue;
      // A later group of the same name that took part replaces an earlier one's value.
      if (!object::IsUndefined(captures[i - 1])) g->slots[slot] = captures[i - 1];
    }
    return object::ObjectValue(g);
  }
  // Too many names for a shape of the tree: the object is built one property at a time.
  gc::Rooted<Object*> g(rs.heap, rs.obj->NewObjectWithProto(nullptr));
  for (std::int32_t i = 1; i < c->ngroups(); i++) {
    const std::string& name = c->tr.names[std::size_t(i)];
    if (name.empty()) continue;
    auto key = object::FromHostUTF8(rs.heap, name);
    if (!key) return std::unexpected(key.error());
    const PropertyKey k = rs.keyOf(*key);
    const Value v = captures[std::size_t(i - 1)];
    auto cell = g.Get()->lookupNamed(*rs.obj, k);
    if (cell.found) {
      if (!object::IsUndefined(v)) *cell.value = v;
      continue;
    }
    g.Get()->addNamed(*rs.obj, k, v, object::AttrDefault);
  }
  return object::ObjectValue(g.Get());
}

namespace {

// The indices Array of a match under the d flag: [start, end] or undefined for each group, and
// the groups object of those pairs.
base::Result<Value> indicesArray(RealmState& rs, const CompiledRegExp& c,
                                 std::span<const std::int32_t> slots) {
  RegExpState& st = regexpState(rs);
  const auto n = std::size_t(c->ngroups());
  gc::RootedVector<Value> pairs(rs.heap);
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; i++) {
    const std::size_t k = 2 * i;
    if (k + 1 >= slots.size() || slots[k] < 0 || slots[k + 1] < 0) {
      pairs.push_back(object::Undefined());
      continue;
    }
    const Value pair[] = {object::NumberValue(slots[k]), object::NumberValue(slots[k + 1])};
    pairs.push_back(object::ObjectValue(newArrayCopy(rs, pair)));
  }
  Value igroups = object::Undefined();
  if (c->tr.hasNames) {
    auto g = regexpGroups(rs, c, {pairs.data() + 1, n - 1});
    if (!g) return g;
    igroups = *g;
  }
  return object::ObjectValue(
      newResultArray(rs, st.indicesShape, std::span<const Value>(&igroups, 1), {pairs.data(), n}));
}

}  // namespace

base::Result<Value> regexpExecResult(RealmState& rs, const CompiledRegExp& c, String* s,
                                     std::span<const std::int32_t> slots) {
  RegExpState& st = regexpState(rs);
  if (st.execShape == nullptr) buildExecShapes(rs, st);
  const auto n = std::size_t(c->ngroups());
  Value onStack[kStackGroups];
  gc::RootedVector<Value> onHeap(rs.heap);
  Value* values = onStack;
  if (n > kStackGroups) {
    onHeap.resize(n);
    values = onHeap.data();
  }
  for (std::size_t i = 0; i < n; i++) {
    const std::size_t k = 2 * i;
    values[i] = k + 1 < slots.size() ? substringOrUndefined(rs, s, slots[k], slots[k + 1])
                                     : object::Undefined();
  }
  Value named[4] = {object::NumberValue(slots[0]), object::StringValue(s), object::Undefined(),
                    object::Undefined()};
  if (c->tr.hasNames) {
    auto g = regexpGroups(rs, c, {values + 1, n - 1});
    if (!g) return g;
    named[2] = *g;
  }
  if (!c->flags.hasIndices) {
    return object::ObjectValue(
        newResultArray(rs, st.execShape, std::span<const Value>(named, 3), {values, n}));
  }
  auto indices = indicesArray(rs, c, slots);
  if (!indices) return indices;
  named[3] = *indices;
  return object::ObjectValue(
      newResultArray(rs, st.execShapeD, std::span<const Value>(named, 4), {values, n}));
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
    std::vector<std::int32_t>& slots = regexpState(rs).scratch;
    auto m = regexpBuiltinExec(rs, r, d, s, slots);
    if (!m) return std::unexpected(m.error());
    if (!*m) return object::Null();
    return regexpExecResult(rs, d->c, keepS.Get(), slots);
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
  std::vector<std::int32_t>& slots = regexpState(rs).scratch;
  auto m = regexpBuiltinExec(rs, r, d, keepS.Get(), slots);
  if (!m) return std::unexpected(m.error());
  if (!*m) return object::Null();
  return regexpExecResult(rs, d->c, keepS.Get(), slots);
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
  // The positions go to the realm's scratch: no script runs between the match that writes them
  // and the result that reads them.
  std::vector<std::int32_t>& slots = regexpState(rs).scratch;
  auto m = regexpBuiltinExec(rs, self, *d, *s, slots);
  if (!m) return std::unexpected(m.error());
  if (!*m) return object::Null();
  return regexpExecResult(rs, (*d)->c, *s, slots);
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
    // Neither global nor sticky, with a number in lastIndex: reading it has no effect, and only
    // whether there is a match from 0 counts.
    const compiledRegExp& c = *d->c;
    if (!c.flags.global && !c.flags.sticky && object::IsNumber(asObject(self)->slots[0])) {
      auto m = matchesFrom0(rs, c, *s);
      if (!m) return std::unexpected(m.error());
      if (*m) noteMatch(rs, d, *s, 0);
      return object::Bool(*m);
    }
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
