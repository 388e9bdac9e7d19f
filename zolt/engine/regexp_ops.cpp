// The instructions of regular-expression literals: NewRegExp makes the literal's object, and
// RegExpTest answers `/re/.test(x)` on a string without making it while RegExp.prototype's test,
// exec and flag getters are the built-in ones.
#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/template.h"

namespace zolt::engine {

base::Result<Value> regexpProtoTest(Realm& realm, Value self, std::span<const Value> args);

namespace {

struct literalStrings {
  String* source;
  String* flags;
};

base::Result<literalStrings> literalOf(RealmState& rs, FunctionCell* fn, std::uint32_t index) {
  const bytecode::Const& k = fn->data.code->Consts[index];
  auto src = object::fromWTF8Text(rs.heap, k.Str);
  if (!src) return std::unexpected(src.error());
  gc::Rooted<String*> keep(rs.heap, *src);
  String* flags = k.Flags.empty() ? object::EmptyString() : object::asciiString(rs.heap, k.Flags);
  return literalStrings{keep.Get(), flags};
}

bool testIntact(RealmState& rs) {
  if (!regexpProtoIntact(rs)) return false;
  object::Object* proto = asObject(rs.intrinsics.RegExpPrototype);
  auto cell = proto->lookupNamed(*rs.obj, builtinKey("test"));
  if (!cell.found) return false;
  FunctionCell* f = asFunction(*cell.value);
  return f != nullptr && f->data.kind == FuncKind::Native && f->data.native == &regexpProtoTest;
}

}  // namespace

std::int64_t regexpOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  if (in.op == bytecode::Op::NewRegExp) {
    const std::uint32_t bx = bytecode::FieldBx(in.w);
    auto lit = literalOf(rs, fn, bx);
    if (!lit) return rs.fromError(lit.error()), -1;
    auto r = regexpFromStrings(rs, asObject(rs.intrinsics.RegExpPrototype), lit->source,
                               lit->flags);
    if (!r) return rs.fromError(r.error()), -1;
    in.R(in.a) = *r;
    return in.next;
  }
  // RegExpTest: the extra word holds the subject's register and the literal's constant.
  const std::uint32_t x = fn->data.code->Code[pc + 1];
  const Value subject = in.R(x >> 16);
  if (!object::IsString(subject) || !testIntact(rs)) return in.next;
  auto lit = literalOf(rs, fn, x & 0xFFFF);
  if (!lit) return in.next;
  auto [rf, ok] = regexp::parseRegExpFlags(lit->flags->Flat().ascii_bytes());
  if (!ok || rf.global || rf.sticky) return in.next;
  gc::Rooted<String*> s(rs.heap, object::AsString(subject));
  auto c = compileRegExp(rs, lit->source, rf);
  if (!c) return in.next;  // the general path reports it
  reSubject subj;
  initSubject(subj, s.Get(), **c);
  std::vector<std::int32_t> slots;
  auto m = matchAt(rs, **c, subj, 0, false, slots);
  if (!m) return rs.fromError(m.error()), -1;
  if (*m) noteMatchOf(rs, *c, s.Get(), 0);
  in.R(in.a) = object::Bool(*m);
  return in.jump;
}

}  // namespace zolt::engine
