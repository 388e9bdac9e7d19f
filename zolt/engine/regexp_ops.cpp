// The instructions of regular-expression literals: NewRegExp makes the literal's object, and
// RegExpTest answers `/re/.test(x)` on a string without making it while RegExp.prototype's test,
// exec and flag getters are the built-in ones. Both find the compiled pattern through the
// literal's site in the function's metadata.
#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/convert.h"
#include "zolt/object/template.h"

namespace zolt::engine {

base::Result<Value> regexpProtoTest(Realm& realm, Value self, std::span<const Value> args);

std::shared_ptr<RegExpSite> newRegExpSite() { return std::make_shared<RegExpSite>(); }

namespace {

bool testIntact(RealmState& rs) {
  if (!regexpProtoIntact(rs)) return false;
  object::Object* proto = asObject(rs.intrinsics.RegExpPrototype);
  auto cell = proto->lookupNamed(*rs.obj, builtinKey("test"));
  if (!cell.found) return false;
  FunctionCell* f = asFunction(*cell.value);
  return f != nullptr && f->data.kind == FuncKind::Native && f->data.native == &regexpProtoTest;
}

// A pinned atom with the string's text: it outlives every realm, as the site does.
String* pinnedCopy(String* s) {
  if (s->Len() == 0) return object::EmptyString();
  const object::FlatView f = s->Flat();
  String* a = nullptr;
  if (f.ascii()) {
    a = object::lookupStaticAtom(f.ascii_bytes());
    if (a == nullptr) a = object::globalASCIIAtom(f.ascii_bytes());
  } else {
    a = object::globalUTF16Atom(f.utf16());
  }
  gc::SharedSpace::Pin(a);
  return a;
}

// The site of the literal in constant `index`, made ready by its first evaluation in any realm:
// the pattern is compiled through the realm's caches (so this realm is charged for it when it
// compiles it) and the strings become pinned atoms. Null when there is no site or the literal
// does not compile; the general path then makes the object and reports the error.
const RegExpSite* literalSite(RealmState& rs, FunctionCell* fn, std::uint32_t index) {
  const FuncMeta* meta = fn->data.meta;
  if (meta == nullptr || index >= meta->regexps.size() || !meta->regexps[index]) return nullptr;
  RegExpSite& site = *meta->regexps[index];
  if (site.ready.load(std::memory_order_acquire)) return &site;
  const bytecode::Const& k = fn->data.code->Consts[index];
  auto [rf, ok] = regexp::parseRegExpFlags(k.Flags);
  if (!ok) return nullptr;
  auto src = object::fromWTF8Text(rs.heap, k.Str);
  if (!src) return nullptr;
  gc::Rooted<String*> keep(rs.heap, *src);
  auto c = compileRegExp(rs, keep.Get(), rf);
  if (!c) return nullptr;
  std::lock_guard lock(site.mu);
  if (!site.ready.load(std::memory_order_relaxed)) {
    site.source = pinnedCopy(keep.Get());
    const std::string canon = rf.String();
    site.flags = canon.empty() ? object::EmptyString() : pinnedCopy(object::asciiString(rs.heap, canon));
    site.c = std::move(*c);
    site.ready.store(true, std::memory_order_release);
  }
  return &site;
}

// The literal's object the general way (its errors are the script's).
base::Result<Value> literalObject(RealmState& rs, FunctionCell* fn, std::uint32_t index) {
  const bytecode::Const& k = fn->data.code->Consts[index];
  auto src = object::fromWTF8Text(rs.heap, k.Str);
  if (!src) return std::unexpected(src.error());
  gc::Rooted<String*> keep(rs.heap, *src);
  String* flags = k.Flags.empty() ? object::EmptyString() : object::asciiString(rs.heap, k.Flags);
  return regexpFromStrings(rs, asObject(rs.intrinsics.RegExpPrototype), keep.Get(), flags);
}

}  // namespace

std::int64_t regexpOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  if (in.op == bytecode::Op::NewRegExp) {
    const std::uint32_t bx = bytecode::FieldBx(in.w);
    object::Object* proto = asObject(rs.intrinsics.RegExpPrototype);
    const RegExpSite* site = literalSite(rs, fn, bx);
    auto r = site != nullptr ? newRegExpObject(rs, proto, site->source, site->flags, site->c)
                             : literalObject(rs, fn, bx);
    if (!r) return rs.fromError(r.error()), -1;
    in.R(in.a) = *r;
    return in.next;
  }
  // RegExpTest: the extra word holds the subject's register and the literal's constant.
  const std::uint32_t x = fn->data.code->Code[pc + 1];
  const Value subject = in.R(x >> 16);
  if (!object::IsString(subject) || !testIntact(rs)) return in.next;
  gc::Rooted<String*> s(rs.heap, object::AsString(subject));
  const RegExpSite* site = literalSite(rs, fn, x & 0xFFFF);
  if (site == nullptr) return in.next;  // the general path reports it
  const compiledRegExp& c = *site->c;
  if (c.flags.global || c.flags.sticky) return in.next;
  auto m = matchesFrom0(rs, c, s.Get());
  if (!m) return rs.fromError(m.error()), -1;
  if (*m) noteMatchOf(rs, site->c, s.Get(), 0);
  in.R(in.a) = object::Bool(*m);
  return in.jump;
}

}  // namespace zolt::engine
