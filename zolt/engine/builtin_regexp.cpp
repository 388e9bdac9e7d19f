// RegExp objects and their compiled patterns: the process-wide table and the realm's cache of
// compiled records, the payload of RegExp objects, the constructor and the RegExp.prototype
// accessors (source, flags and the flag getters) and toString.
#include "zolt/engine/builtin_regexp.h"

#include <mutex>

#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/memory.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/shape.h"

namespace zolt::engine {

using object::Object;

namespace {

void traceRegExpData(void* cell, gc::Visitor& v) {
  auto* d = static_cast<RegExpData*>(cell);
  v.VisitCell(d->source);
  v.VisitCell(d->flags);
}

void finalizeRegExpData(void* cell) { static_cast<RegExpData*>(cell)->~RegExpData(); }

// The compiled patterns every realm of the process shares. Records are never removed; the table
// stops taking new ones at kSharedLimit records or kSharedBytes bytes of pattern text, and never
// takes a pattern longer than kSharedMaxPattern bytes.
constexpr std::size_t kSharedLimit = 4096;
constexpr std::size_t kSharedBytes = std::size_t(16) << 20;
constexpr std::size_t kSharedMaxPattern = std::size_t(64) << 10;
constexpr std::size_t kRealmCacheLimit = 256;

struct sharedRegExps {
  std::mutex mu;
  std::unordered_map<std::string, CompiledRegExp> map;
  std::size_t bytes = 0;
};

sharedRegExps& sharedTable() {
  // Lives for the whole process: records handed out stay valid while any realm runs.
  static auto* t = new sharedRegExps;
  return *t;
}

// The cache key: the packed flags' eight bytes, then the pattern's bytes (its one-byte text, or
// 0xFF and each UTF-16 unit low byte first).
constexpr std::size_t kKeyFlags = 8;

std::string regexpKey(String* pattern, const regexp::regexpFlags& flags) {
  const object::FlatView f = pattern->Flat();
  std::string key(kKeyFlags, '\0');
  const std::uint64_t w = flags.Pack();
  for (std::size_t i = 0; i < kKeyFlags; i++) key[i] = char((w >> (8 * i)) & 0xFF);
  if (f.ascii()) {
    key.append(f.ascii_bytes());
  } else {
    key.reserve(kKeyFlags + 1 + 2 * std::size_t(f.n));
    key.push_back(char(0xFF));
    for (char16_t u : f.utf16()) {
      key.push_back(char(u & 0xFF));
      key.push_back(char(u >> 8));
    }
  }
  return key;
}

// The pattern's UTF-16 units back from a key.
std::u16string keyUnits(std::string_view key) {
  key.remove_prefix(kKeyFlags);
  std::u16string units;
  if (!key.empty() && static_cast<unsigned char>(key[0]) == 0xFF) {
    units.resize((key.size() - 1) / 2);
    for (std::size_t i = 0; i < units.size(); i++) {
      units[i] = char16_t(static_cast<unsigned char>(key[1 + 2 * i]) |
                          static_cast<unsigned char>(key[2 + 2 * i]) << 8);
    }
  } else {
    units.assign(key.begin(), key.end());
  }
  return units;
}


base::Result<CompiledRegExp> compilePattern(std::u16string units, std::string key,
                                            const regexp::regexpFlags& flags) {
  const std::uint64_t word = flags.Pack();
  auto ast = regexp::parseRegExp(units, word);
  if (!ast) return std::unexpected(ast.error());
  auto c = std::make_shared<compiledRegExp>();
  c->flags = flags;
  c->simple = regexp::compileSimpleClass(units, word);
  c->run = regexp::compileRunPattern(*ast, word);
  if (regexp::reExact(*ast->Root)) {
    if (auto tr = regexp::emitRE2(*ast, flags.unicode, units.size())) {
      c->tr = std::move(*tr);
      c->exact = true;
    }
  }
  if (!c->exact) {
    c->tr.names = ast->Names;
    c->tr.hasNames = ast->HasNames;
    c->tr.dupNames = ast->DupNames;
    c->tr.minLen0 = ast->Root->CanBeEmpty();
    auto bt = std::make_shared<const regexp::btProg>(regexp::compileBT(*ast, flags.unicode));
    c->btAt.store(bt.get(), std::memory_order_release);
    c->bt.store(std::move(bt));
  }
  c->units = std::move(units);
  c->key = std::move(key);
  return CompiledRegExp(std::move(c));
}

}  // namespace

const gc::CellKind RegExpData::kKind = {"regexp data", traceRegExpData, finalizeRegExpData,
                                        sizeof(RegExpData), gc::Category::kObject};

namespace {

// The member built once and published: the first builder to finish wins, and the address is
// stored after the owner so that a reader that sees it sees the value.
template <class T, class F>
const T& publishOnce(std::atomic<std::shared_ptr<const T>>& owner, std::atomic<const T*>& at,
                     F build) {
  if (const T* p = at.load(std::memory_order_acquire)) return *p;
  std::shared_ptr<const T> mine = build();
  std::shared_ptr<const T> expected;
  if (!owner.compare_exchange_strong(expected, mine)) return *expected;
  at.store(mine.get(), std::memory_order_release);
  return *mine;
}

}  // namespace

const regexp::btProg& compiledRegExp::btProgram() const {
  return publishOnce(bt, btAt, [&] {
    // The pattern parsed once already, so it parses again.
    auto ast = regexp::parseRegExp(units, flags.Pack());
    return std::make_shared<const regexp::btProg>(regexp::compileBT(*ast, flags.unicode));
  });
}

const reFast& compiledRegExp::fastPaths() const {
  return publishOnce(fast, fastAt, [&] {
    auto f = std::make_shared<reFast>();
    if (auto ast = regexp::parseRegExp(units, flags.Pack())) {
      f->lit = regexp::requiredLiteral(*ast, flags.unicode);
      if (exact) f->nat = regexp::compileNat(*ast, flags.unicode);
    }
    return std::shared_ptr<const reFast>(std::move(f));
  });
}

const reLinear& compiledRegExp::linearPaths() const {
  return publishOnce(linear, linearAt, [&] {
    auto l = std::make_shared<reLinear>();
    if (!exact) return std::shared_ptr<const reLinear>(std::move(l));
    if (auto ast = regexp::parseRegExp(units, flags.Pack())) {
      l->re2 = regexp::compileRE2(*ast, flags.unicode, units.size());
      if (l->re2) l->pike = regexp::compilePike(*ast, flags.unicode);
    }
    return std::shared_ptr<const reLinear>(std::move(l));
  });
}

namespace {

template <class T>
std::int64_t vectorBytes(const std::vector<T>& v) {
  return std::int64_t(v.capacity() * sizeof(T));
}

std::int64_t setsBytes(const std::vector<regexp::btSet>& sets) {
  std::int64_t n = vectorBytes(sets);
  for (const auto& s : sets) n += vectorBytes(s.ranges.Ranges());
  return n;
}

std::int64_t natBytes(const std::optional<regexp::natProg>& p) {
  return p ? vectorBytes(p->insts) + setsBytes(p->sets) : 0;
}

std::int64_t subjectBytes(const regexp::re2Subject& s) {
  return std::int64_t(s.text.capacity()) + vectorBytes(s.byteToUnit) + vectorBytes(s.unitToByte);
}

}  // namespace

std::int64_t compiledRegExp::bytes() const {
  std::int64_t n = std::int64_t(sizeof(*this) + key.capacity() + 2 * units.capacity() +
                                tr.body.capacity());
  for (const auto& name : tr.names) n += std::int64_t(sizeof(name) + name.capacity());
  if (simple) n += vectorBytes(simple->set.ranges);
  if (run) n += vectorBytes(run->steps) + std::int64_t(run->tables.size() * sizeof(regexp::runTable));
  if (auto p = bt.load(std::memory_order_acquire)) {
    n += std::int64_t(sizeof(*p)) + vectorBytes(p->insts) + setsBytes(p->sets) + vectorBytes(p->refs);
  }
  if (auto f = fast.load(std::memory_order_acquire)) {
    n += std::int64_t(sizeof(*f)) + natBytes(f->nat);
    if (f->lit) n += std::int64_t(3 * f->lit->units.capacity());
  }
  if (auto l = linear.load(std::memory_order_acquire)) {
    n += std::int64_t(sizeof(*l)) + natBytes(l->pike);
    // The matcher's program, at about 16 bytes an instruction.
    if (l->re2) n += 16 * l->re2->ProgramSize() + std::int64_t(l->re2->tr.body.capacity());
  }
  return n;
}

void chargeRegExp(RealmState& rs, std::int64_t bytes) {
  if (!rs.mem || bytes <= 0) return;
  if (auto st = rs.heap.ChargeMalloc(bytes); !st) memoryLimitHit(rs);
}

namespace {

// c's member built by build if it is not yet, and the memory it took charged to rs.
template <class T, class F>
const T& chargedMember(RealmState& rs, const compiledRegExp& c, const std::atomic<const T*>& at,
                       F build) {
  if (const T* p = at.load(std::memory_order_acquire)) return *p;
  const std::int64_t before = c.bytes();
  const T& m = build();
  chargeRegExp(rs, c.bytes() - before);
  return m;
}

}  // namespace

const reFast& fastPathsFor(RealmState& rs, const compiledRegExp& c) {
  return chargedMember(rs, c, c.fastAt, [&]() -> const reFast& { return c.fastPaths(); });
}

const reLinear& linearPathsFor(RealmState& rs, const compiledRegExp& c) {
  return chargedMember(rs, c, c.linearAt, [&]() -> const reLinear& { return c.linearPaths(); });
}

const regexp::btProg& btProgramFor(RealmState& rs, const compiledRegExp& c) {
  return chargedMember(rs, c, c.btAt, [&]() -> const regexp::btProg& { return c.btProgram(); });
}

RegExpState& regexpState(RealmState& rs) {
  if (!rs.regexps) rs.regexps = std::make_shared<RegExpState>();
  return *rs.regexps;
}

void traceRegExps(RealmState& rs, gc::Visitor& v) {
  if (!rs.regexps) return;
  RegExpState& st = *rs.regexps;
  v.VisitCell(st.shape);
  v.VisitCell(st.execShape);
  v.VisitCell(st.execShapeD);
  v.VisitCell(st.indicesShape);
  for (const auto& l : st.layouts) v.VisitCell(l.shape);
  v.VisitCell(st.lastS);
  v.VisitCell(st.matS);
  v.VisitCell(st.ctorSource);
  v.VisitCell(st.ctorFlags);
  v.VisitCell(st.ctorCanon);
  for (const auto& t : st.subjects) v.VisitCell(t.s);
  std::int64_t bytes = vectorBytes(st.scratch) + vectorBytes(st.matSlots) +
                       vectorBytes(st.nat.visited) + vectorBytes(st.nat.stack) +
                       vectorBytes(st.nat.caps);
  for (const auto& t : st.subjects) {
    if (t.conv) bytes += subjectBytes(*t.conv);
  }
  for (const auto& [key, c] : st.cache) {
    bytes += std::int64_t(key.capacity());
    if (!c->inShared.load(std::memory_order_relaxed)) bytes += c->bytes();
  }
  v.ReportBytes(bytes);
  v.VisitCell(st.protoShape);
  for (auto& w : st.watched) v.Visit(w.second);
  v.Visit(st.execFn);
  v.Visit(st.iterProto);
}

base::Result<CompiledRegExp> compileRegExp(RealmState& rs, String* pattern,
                                           const regexp::regexpFlags& flags) {
  RegExpState& st = regexpState(rs);
  std::string key = regexpKey(pattern, flags);
  if (auto it = st.cache.find(key); it != st.cache.end()) return it->second;
  sharedRegExps& t = sharedTable();
  CompiledRegExp c;
  {
    std::lock_guard lock(t.mu);
    if (auto it = t.map.find(key); it != t.map.end()) c = it->second;
  }
  if (!c) {
    std::u16string units = keyUnits(key);
    auto made = compilePattern(units, key, flags);
    if (!made) {
      auto text = object::utf16ToHostString(units);
      return std::unexpected(rs.obj->NewError(object::KindSyntaxError,
                                              "Invalid regular expression: /%s/%s: %s",
                                              {text, flags.String(), made.error().message()}));
    }
    c = std::move(*made);
    // This realm compiled it: the record is charged to it, whoever else comes to share it.
    chargeRegExp(rs, c->bytes());
    if (key.size() <= kSharedMaxPattern) {
      std::lock_guard lock(t.mu);
      if (t.map.size() < kSharedLimit && t.bytes + key.size() <= kSharedBytes) {
        auto [it, added] = t.map.emplace(key, c);
        if (added) {
          c->inShared.store(true, std::memory_order_relaxed);
          t.bytes += key.size();
        } else {
          c = it->second;
        }
      }
    }
  }
  if (st.cache.size() >= kRealmCacheLimit) st.cache.clear();
  st.cache.emplace(std::move(key), c);
  return c;
}

RegExpData* regexpDataOf(Value v) {
  if (!object::IsObject(v)) return nullptr;
  Object* o = asObject(v);
  if (o->cls != object::ClassRegExp || o->pkind != kPayloadRegExp) return nullptr;
  return static_cast<RegExpData*>(object::PayloadOf(o));
}

namespace {

PropertyKey lastIndexKey() {
  static const PropertyKey k = builtinKey("lastIndex");
  return k;
}

base::Error invalidFlags(RealmState& rs, String* flags) {
  return rs.obj->NewError(object::KindSyntaxError,
                          "Invalid flags supplied to RegExp constructor '%s'",
                          {flags->HostString()});
}

}  // namespace

base::Result<Value> newRegExpObject(RealmState& rs, Object* proto, String* source, String* flags,
                                    CompiledRegExp c) {
  RegExpState& st = regexpState(rs);
  auto mem = rs.heap.Allocate(RegExpData::kKind);
  if (!mem) return std::unexpected(mem.error());
  RegExpData* d = gc::ConstructCell<RegExpData>(*mem);
  d->source = source;
  d->flags = flags;
  d->c = std::move(c);
  d->legacy = &rs;
  const bool own = proto == asObject(rs.intrinsics.RegExpPrototype);
  Object* o = nullptr;
  if (own && st.shape != nullptr) {
    o = rs.obj->newObject(object::ClassRegExp, st.shape, 2);
    o->slots[0] = object::NumberValue(0);
    o->nslots = 1;
  } else {
    if (proto != nullptr && !proto->IsShared()) proto->markPrototype();
    o = rs.obj->newObject(object::ClassRegExp, rs.obj->rootShapeFor(proto), 2);
    o->addNamed(*rs.obj, lastIndexKey(), object::NumberValue(0), object::AttrWritable);
    if (own) st.shape = o->shape;
  }
  object::SetPayloadCell(o, kPayloadRegExp, d);
  return object::ObjectValue(o);
}

base::Result<Value> regexpFromStrings(RealmState& rs, Object* proto, String* source,
                                      String* flags) {
  RegExpState& st = regexpState(rs);
  if (source == st.ctorSource && flags == st.ctorFlags) {
    return newRegExpObject(rs, proto, source, st.ctorCanon, st.ctorC);
  }
  gc::Rooted<String*> keepSource(rs.heap, source), keepFlags(rs.heap, flags);
  const object::FlatView f = flags->Flat();
  if (!f.ascii()) return std::unexpected(invalidFlags(rs, flags));
  auto [rf, ok] = regexp::parseRegExpFlags(f.ascii_bytes());
  if (!ok) return std::unexpected(invalidFlags(rs, flags));
  const std::string canon = rf.String();
  if (canon != f.ascii_bytes()) {
    keepFlags.Set(canon.empty() ? object::EmptyString() : object::asciiString(rs.heap, canon));
  }
  auto c = compileRegExp(rs, source, rf);
  if (!c) return std::unexpected(c.error());
  st.ctorSource = keepSource.Get();
  st.ctorFlags = flags;
  st.ctorCanon = keepFlags.Get();
  st.ctorC = *c;
  return newRegExpObject(rs, proto, keepSource.Get(), keepFlags.Get(), std::move(*c));
}

base::Status patternAndFlags(RealmState& rs, Value pattern, Value flags,
                             gc::Rooted<String*>& p, gc::Rooted<String*>& f) {
  p.Set(object::EmptyString());
  f.Set(object::EmptyString());
  if (!object::IsUndefined(pattern)) {
    auto s = object::ToString(*rs.obj, pattern);
    if (!s) return std::unexpected(s.error());
    p.Set(*s);
  }
  if (!object::IsUndefined(flags)) {
    auto s = object::ToString(*rs.obj, flags);
    if (!s) return std::unexpected(s.error());
    f.Set(*s);
  }
  return {};
}

base::Result<Value> regexpCreate(RealmState& rs, Value pattern, Value flags) {
  gc::Rooted<String*> p(rs.heap, nullptr), fl(rs.heap, nullptr);
  if (auto st = patternAndFlags(rs, pattern, flags, p, fl); !st) {
    return std::unexpected(st.error());
  }
  return regexpFromStrings(rs, asObject(rs.intrinsics.RegExpPrototype), p.Get(), fl.Get());
}

base::Status setLastIndex(RealmState& rs, Value r, double v) {
  Object* o = asObject(r);
  // A fresh RegExp holds lastIndex, writable, in its first slot.
  if (rs.regexps && o->shape == rs.regexps->shape) {
    o->slots[0] = object::NumberValue(v);
    return {};
  }
  auto ok = o->Set(*rs.obj, lastIndexKey(), object::NumberValue(v), r);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) {
    return std::unexpected(rs.obj->NewError(object::KindTypeError,
                                            "Cannot assign to read only property 'lastIndex'"));
  }
  return {};
}

base::Result<std::int64_t> getLastIndex(RealmState& rs, Value r) {
  Object* o = asObject(r);
  Value v;
  if (rs.regexps && o->shape == rs.regexps->shape) {
    v = o->slots[0];
  } else {
    auto g = o->Get(*rs.obj, lastIndexKey(), r);
    if (!g) return std::unexpected(g.error());
    v = *g;
  }
  if (object::IsNumber(v)) {
    const double d = object::AsNumber(v);
    if (d >= 0 && d <= 9007199254740991.0) return std::int64_t(d);
  }
  return object::ToLength(*rs.obj, v);
}

namespace {

// ---- the constructor ----

base::Result<Value> regexpNew(RealmState& rs, std::span<const Value> args, Value newTarget) {
  const Value pattern = object::Arg(args, 0), flags = object::Arg(args, 1);
  auto isRe = isRegExp(rs, pattern);
  if (!isRe) return std::unexpected(isRe.error());
  const Value ctor = rs.intrinsics.RegExpCtor;
  if (object::IsUndefined(newTarget)) {
    newTarget = ctor;
    if (*isRe && object::IsUndefined(flags)) {
      auto pc = asObject(pattern)->Get(*rs.obj, builtinKey("constructor"), pattern);
      if (!pc) return std::unexpected(pc.error());
      if (object::IsObject(*pc) && asObject(*pc) == asObject(ctor)) return pattern;
    }
  }
  gc::Rooted<Value> p(rs.heap, pattern), f(rs.heap, flags);
  if (RegExpData* d = regexpDataOf(pattern)) {
    p.Set(object::StringValue(d->source));
    if (object::IsUndefined(flags)) f.Set(object::StringValue(d->flags));
  } else if (*isRe) {
    auto src = asObject(pattern)->Get(*rs.obj, builtinKey("source"), pattern);
    if (!src) return std::unexpected(src.error());
    p.Set(*src);
    if (object::IsUndefined(flags)) {
      auto fl = asObject(pattern)->Get(*rs.obj, builtinKey("flags"), pattern);
      if (!fl) return std::unexpected(fl.error());
      f.Set(*fl);
    }
  }
  Object* proto = nullptr;
  if (object::IsObject(newTarget) && asObject(newTarget) != asObject(ctor)) {
    const Value pv = rs.getNamed(newTarget, builtinKey("prototype"));
    if (IsAbrupt(pv)) return std::unexpected(rs.takeError());
    if (object::IsObject(pv)) proto = asObject(pv);
  }
  if (proto == nullptr) proto = asObject(rs.intrinsics.RegExpPrototype);
  gc::Rooted<Value> keepProto(rs.heap, object::ObjectValue(proto));
  gc::Rooted<String*> ps(rs.heap, nullptr), fs(rs.heap, nullptr);
  if (auto st = patternAndFlags(rs, p.Get(), f.Get(), ps, fs); !st) {
    return std::unexpected(st.error());
  }
  auto r = regexpFromStrings(rs, proto, ps.Get(), fs.Get());
  if (!r) return r;
  if (asObject(newTarget) != asObject(ctor)) regexpDataOf(*r)->legacy = nullptr;
  return r;
}

base::Result<Value> regexpCall(Realm& realm, Value, std::span<const Value> args) {
  return regexpNew(realm.state(), args, object::Undefined());
}

base::Result<Value> regexpConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  return regexpNew(realm.state(), args, newTarget);
}

// ---- RegExp.prototype accessors ----

bool isRegExpPrototype(RealmState& rs, Value v) {
  return object::IsObject(v) && asObject(v) == asObject(rs.intrinsics.RegExpPrototype);
}

String* escapeLineTerminator(RealmState& rs, char16_t u) {
  switch (u) {
    case u'\n':
      return object::asciiString(rs.heap, "\\n");
    case u'\r':
      return object::asciiString(rs.heap, "\\r");
    case 0x2028:
      return object::asciiString(rs.heap, "\\u2028");
    default:
      return object::asciiString(rs.heap, "\\u2029");
  }
}

bool isLineTerminator(char16_t u) {
  return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

base::Result<Value> escapeRegExpPattern(RealmState& rs, String* source) {
  const object::FlatView f = source->Flat();
  if (f.n == 0) return object::StringValue(object::asciiString(rs.heap, "(?:)"));
  bool plain = true;
  for (std::int32_t i = 0; i < f.n && plain; i++) {
    const char16_t u = f.at(i);
    plain = !(isLineTerminator(u) || u == u'/');
  }
  if (plain) return object::StringValue(source);
  gc::Rooted<String*> keep(rs.heap, source);
  object::StringBuilder b(&rs.heap);
  bool inClass = false;
  for (std::int32_t i = 0; i < f.n; i++) {
    const object::FlatView g = keep.Get()->Flat();
    const char16_t u = g.at(i);
    if (isLineTerminator(u)) {
      b.WriteString(escapeLineTerminator(rs, u));
    } else if (u == u'/') {
      if (!inClass) b.WriteUnit(u'\\');
      b.WriteUnit(u'/');
    } else if (u == u'[') {
      inClass = true;
      b.WriteUnit(u);
    } else if (u == u']') {
      inClass = false;
      b.WriteUnit(u);
    } else if (u == u'\\') {
      if (i + 1 < g.n && isLineTerminator(g.at(i + 1))) {
        b.WriteString(escapeLineTerminator(rs, g.at(i + 1)));
      } else {
        b.WriteUnit(u);
        if (i + 1 < g.n) b.WriteUnit(g.at(i + 1));
      }
      i++;
    } else {
      b.WriteUnit(u);
    }
  }
  return builtString(rs, b);
}

base::Result<Value> regexpGetSource(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  if (RegExpData* d = regexpDataOf(self)) return escapeRegExpPattern(rs, d->source);
  if (isRegExpPrototype(rs, self)) {
    return object::StringValue(object::asciiString(rs.heap, "(?:)"));
  }
  return std::unexpected(rs.obj->NewError(
      object::KindTypeError, "RegExp.prototype.source getter called on non-RegExp object"));
}

base::Result<Value> regexpGetFlags(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) {
    return std::unexpected(rs.obj->NewError(object::KindTypeError,
                                            "RegExp.prototype.flags getter called on non-object"));
  }
  static constexpr std::pair<char, const char*> kFlags[] = {
      {'d', "hasIndices"}, {'g', "global"},  {'i', "ignoreCase"},  {'m', "multiline"},
      {'s', "dotAll"},     {'u', "unicode"}, {'v', "unicodeSets"}, {'y', "sticky"}};
  std::string out;
  for (const auto& [letter, name] : kFlags) {
    auto v = asObject(self)->Get(*rs.obj, builtinKey(name), self);
    if (!v) return std::unexpected(v.error());
    if (object::ToBoolean(*v)) out.push_back(letter);
  }
  if (RegExpData* d = regexpDataOf(self); d != nullptr && d->flags->EqualsHostString(out)) {
    return object::StringValue(d->flags);
  }
  if (out.empty()) return object::StringValue(object::EmptyString());
  return object::StringValue(object::asciiString(rs.heap, out));
}

template <bool regexp::regexpFlags::*F>
base::Result<Value> regexpFlagGetter(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  if (RegExpData* d = regexpDataOf(self)) {
    const regexp::regexpFlags& f = d->c->flags;
    // The unicode getter answers the u flag alone, as the flag text writes it.
    if constexpr (F == &regexp::regexpFlags::unicode) return object::Bool(f.unicode && !f.unicodeSets);
    return object::Bool(f.*F);
  }
  if (isRegExpPrototype(rs, self)) return object::Undefined();
  return std::unexpected(rs.obj->NewError(
      object::KindTypeError, "RegExp.prototype flag getter called on non-RegExp object"));
}

base::Result<Value> regexpProtoToString(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  if (!object::IsObject(self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "RegExp.prototype.toString requires that 'this' be an Object"));
  }
  auto src = asObject(self)->Get(*rs.obj, builtinKey("source"), self);
  if (!src) return std::unexpected(src.error());
  auto p = object::ToString(*rs.obj, *src);
  if (!p) return std::unexpected(p.error());
  gc::Rooted<String*> ps(rs.heap, *p);
  auto fl = asObject(self)->Get(*rs.obj, builtinKey("flags"), self);
  if (!fl) return std::unexpected(fl.error());
  auto f = object::ToString(*rs.obj, *fl);
  if (!f) return std::unexpected(f.error());
  gc::Rooted<String*> fs(rs.heap, *f);
  object::StringBuilder b(&rs.heap);
  b.Grow(std::int64_t(ps.Get()->Len()) + fs.Get()->Len() + 2);
  b.WriteUnit(u'/');
  b.WriteString(ps.Get());
  b.WriteUnit(u'/');
  b.WriteString(fs.Get());
  return builtString(rs, b);
}

}  // namespace

base::Result<Value> regexpProtoExec(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> regexpProtoTest(Realm& realm, Value self, std::span<const Value> args);

// The built-in functions of the prototype guard's properties, in its order.
NativeFunc regexpWatchedNative(std::size_t i) {
  using F = regexp::regexpFlags;
  static constexpr NativeFunc kFns[] = {
      &regexpProtoExec,
      &regexpGetFlags,
      &regexpFlagGetter<&F::global>,
      &regexpFlagGetter<&F::ignoreCase>,
      &regexpFlagGetter<&F::multiline>,
      &regexpFlagGetter<&F::dotAll>,
      &regexpFlagGetter<&F::unicode>,
      &regexpFlagGetter<&F::unicodeSets>,
      &regexpFlagGetter<&F::sticky>,
      &regexpFlagGetter<&F::hasIndices>,
  };
  return kFns[i];
}

void installRegExp(RealmState& rs) {
  using F = regexp::regexpFlags;
  static constexpr BuiltinDef kProto[] = {
      {"exec", &regexpProtoExec, 1},
      {"test", &regexpProtoTest, 1},
      {"toString", &regexpProtoToString, 0},
  };
  static constexpr GetterDef kGetters[] = {
      {"source", &regexpGetSource},
      {"flags", &regexpGetFlags},
      {"global", &regexpFlagGetter<&F::global>},
      {"ignoreCase", &regexpFlagGetter<&F::ignoreCase>},
      {"multiline", &regexpFlagGetter<&F::multiline>},
      {"dotAll", &regexpFlagGetter<&F::dotAll>},
      {"unicode", &regexpFlagGetter<&F::unicode>},
      {"unicodeSets", &regexpFlagGetter<&F::unicodeSets>},
      {"sticky", &regexpFlagGetter<&F::sticky>},
      {"hasIndices", &regexpFlagGetter<&F::hasIndices>},
  };
  Object* ctor = asObject(rs.intrinsics.RegExpCtor);
  Object* proto = asObject(rs.intrinsics.RegExpPrototype);
  setConstructorBehaviours(rs.intrinsics.RegExpCtor, &regexpCall, &regexpConstruct);
  reserveSlots(rs, ctor, 2);
  reserveSlots(rs, proto, std::size(kProto) + std::size(kGetters) + 6);
  installBuiltinsAttrs(rs, proto, kProto, kAttrMethod);
  installGettersAttrs(rs, proto, kGetters, kAttrConfigurable);
  installSpeciesGetter(rs, ctor);
  static constexpr BuiltinDef kCompile[] = {{"compile", &regexpProtoCompile, 2}};
  installBuiltinsAttrs(rs, proto, kCompile, kAttrMethod);
  installRegExpProtocol(rs);
}

}  // namespace zolt::engine
