// Destructuring: binding a value to an identifier, member, default, object or array pattern,
// nested to any depth, for declarations, parameters, catch parameters, for-in/of heads and
// assignments. Object patterns check for a null source only when script code could run before
// the first property read; array patterns close their iterator on every way out.
#include <algorithm>

#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

using syntax::NodeKind;
namespace sx = syntax;

namespace {

// Whether evaluating e always yields a value other than null and undefined.
bool nonNullResult(const Node* e) {
  switch (e->kind) {
    case NodeKind::Class:
    case NodeKind::Function:
    case NodeKind::BoolLit:
    case NodeKind::NumberLit:
    case NodeKind::StringLit:
    case NodeKind::BigIntLit:
    case NodeKind::RegexLit:
    case NodeKind::TemplateLit:
    case NodeKind::NewExpr:
    case NodeKind::ArrayLit:
    case NodeKind::ObjectLit:
      return true;
    default:
      return false;
  }
}

}  // namespace

void funcState::bindPattern(const Node* p, int src, int mode) {
  switch (p->kind) {
    case NodeKind::Ident:
      storeIdent(static_cast<const sx::Ident*>(p), src, mode);
      return;
    case NodeKind::MemberExpr: {
      auto* m = static_cast<const sx::MemberExpr*>(p);
      int saved = nregs;
      if (m->Object->kind == NodeKind::SuperExpr) {
        int r = alloc();
        alloc();
        int k = superRef(m, r);
        curPos = p->Pos;
        emitABC(strict() ? Op::SetSuper : Op::SetSuperSloppy, r, k, src);
        nregs = saved;
        return;
      }
      int o = operand(m->Object, {m->Prop});
      auto name = propName(m);
      int k = name ? -1 : exprReg(m->Prop);
      curPos = p->Pos;
      emitSet(o, k, src, m);
      nregs = saved;
      return;
    }
    case NodeKind::AssignPattern: {
      auto* a = static_cast<const sx::AssignPattern*>(p);
      auto* id = sx::As<sx::Ident>(a->Target);
      label* l = newLabel();
      curPos = p->Pos;
      emitJump(Op::JmpNotUndef, src, l);
      exprNamed(a->Default, src, id ? id->Name : std::string_view());
      bind(l);
      bindPattern(a->Target, src, mode);
      return;
    }
    case NodeKind::ObjectPattern:
      objectPattern(static_cast<const sx::ObjectPattern*>(p), src, mode, false);
      return;
    case NodeKind::ArrayPattern:
      arrayPattern(static_cast<const sx::ArrayPattern*>(p), src, mode);
      return;
    default:
      fail(p->Pos, "SyntaxError: Invalid destructuring assignment target");
  }
}

void funcState::bindPatternValue(const Node* p, int src, int mode, const Node* value) {
  auto* op = sx::As<sx::ObjectPattern>(p);
  if (!op) {
    bindPattern(p, src, mode);
    return;
  }
  bool nonNull = nonNullResult(value);
  if (auto* id = sx::As<sx::Ident>(value);
      !nonNull && id && id->Binding && id->Binding->HoldsNonNull()) {
    const location* l = locOf(id->Binding);
    nonNull = l && !l->isGlobal() && withsFor(id->Binding).empty();
  }
  objectPattern(op, src, mode, nonNull);
}

bool funcState::isRefTarget(const Node* p) {
  if (auto* a = sx::As<sx::AssignPattern>(p)) p = a->Target;
  if (p->kind == NodeKind::MemberExpr) return true;
  if (auto* id = sx::As<sx::Ident>(p)) return !withsFor(id->Binding).empty();
  return false;
}

funcState::preparedTarget funcState::prepareTarget(const Node* p) {
  preparedTarget t;
  if (!isRefTarget(p)) return t;
  if (auto* a = sx::As<sx::AssignPattern>(p)) {
    t.dflt = a->Default;
    p = a->Target;
  }
  t.ok = true;
  if (auto* m = sx::As<sx::MemberExpr>(p)) {
    t.member = m;
    t.obj = alloc();
    if (m->Object->kind == NodeKind::SuperExpr) {
      alloc();
      t.key = superRef(m, t.obj);
      return t;
    }
    expr(m->Object, t.obj);
    if (!propName(m)) {
      t.key = alloc();
      expr(m->Prop, t.key);
    }
    return t;
  }
  t.ident = resolveIdent(static_cast<const sx::Ident*>(p));
  return t;
}

void funcState::storeTarget(const preparedTarget& t, int src, int mode) {
  if (t.dflt) {
    label* l = newLabel();
    emitJump(Op::JmpNotUndef, src, l);
    if (t.member) {
      expr(t.dflt, src);
    } else {
      exprNamed(t.dflt, src, t.ident.id->Name);
    }
    bind(l);
  }
  if (t.member && t.member->Object->kind == NodeKind::SuperExpr) {
    emitABC(strict() ? Op::SetSuper : Op::SetSuperSloppy, t.obj, t.key, src);
  } else if (t.member) {
    emitSet(t.obj, t.key, src, t.member);
  } else {
    put(t.ident, src, mode);
  }
}

void funcState::storePrepared(const preparedTarget& t, const Node* p, int src, int mode) {
  if (t.ok) {
    storeTarget(t, src, mode);
  } else {
    bindPattern(p, src, mode);
  }
}

bool funcState::observableBeforeRead(const sx::ObjectPattern* p) {
  const sx::PatternProp* first = p->Props[0];
  if (isRefTarget(first->Value)) return true;
  if (!first->Computed) return false;
  if (p->Rest) return true;
  const Node* k = first->Key;
  if (k->kind == NodeKind::NumberLit || k->kind == NodeKind::StringLit) return false;
  if (auto* id = sx::As<sx::Ident>(k);
      id && id->Binding && !id->Binding->NeedsTDZ && id->Binding->Kind != BindKind::BindImport) {
    const location* l = locOf(id->Binding);
    return !l || l->isGlobal() || !withsFor(id->Binding).empty();
  }
  return true;
}

std::uint32_t funcState::emitCheck(int src) {
  std::uint32_t b = std::uint32_t(code.size());
  label* l = newLabel();
  emitJump(Op::JmpNotNullish, src, l);
  emitA(Op::RequireObjectCoercible, src);
  bind(l);
  return b;
}

// Moves the line entry of the first property's code back over the null check before it, so a
// failing check reports that property's position.
void funcState::shareLine(std::uint32_t c) {
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].PC < c + 2) return;
    if (lines[i].PC == c + 2) {
      lines[i].PC = c;
      return;
    }
  }
}

void funcState::objectPattern(const sx::ObjectPattern* p, int src, int mode, bool nonNull) {
  int saved = nregs;
  // The position of the null check whose line entry the first property read shares, if any (a
  // plain flag and value: g++ warns falsely about an optional here).
  bool hasCheck = false;
  std::uint32_t check = 0;
  if (!nonNull) {
    if (p->Props.empty()) {
      curPos = p->Pos;
      emitA(Op::RequireObjectCoercible, src);
    } else if (observableBeforeRead(p)) {
      std::int64_t keep = curPos;
      curPos = -1;
      check = emitCheck(src);
      hasCheck = true;
      curPos = keep;
    }
  }
  int e = -1;
  if (p->Rest) {
    e = alloc();
    curPos = p->Pos;
    emitABx(Op::NewArray, e, std::uint32_t(std::min<std::size_t>(p->Props.size(), 65535)));
  }
  for (const sx::PatternProp* prop : p->Props) {
    curPos = prop->Pos;
    int keep = nregs;
    int v = alloc();
    int k = -1;
    std::optional<std::string> name;
    if (prop->Computed) {
      k = alloc();
      expr(prop->Key, k);
      curPos = prop->Pos;
      if (isRefTarget(prop->Value) || p->Rest) emitAB(Op::ToPropertyKey, k, k);
    } else {
      name = literalKeyName(prop->Key);
      if (isArrayIndex(*name) || p->Rest) {
        k = alloc();
        emitABx(Op::LoadConst, k, stringConst(*name));
      }
    }
    preparedTarget t = prepareTarget(prop->Value);
    int h = v;
    if (mode == 0)
      if (auto* id = sx::As<sx::Ident>(prop->Value))
        if (int r = regOf(id->Binding); r >= 0 && r != src && r != k) h = r;
    curPos = prop->Pos;
    if (name && !isArrayIndex(*name)) {
      emitGetNamed(h, src, *name);
    } else {
      emitABC(Op::GetElem, h, src, k);
    }
    if (e >= 0) emitAB(Op::ArrayPush, e, k);
    if (t.ok) {
      storeTarget(t, v, mode);
    } else if (h == v) {
      bindPattern(prop->Value, v, mode);
    }
    if (hasCheck) {
      shareLine(check);
      hasCheck = false;
    }
    nregs = keep;
  }
  if (p->Rest) {
    preparedTarget t = prepareTarget(p->Rest);
    int r = alloc();
    curPos = p->Rest->Pos;
    emitABx(Op::NewObject, r, 0);
    emitABC(Op::CopyDataPropsEx, r, src, e);
    storePrepared(t, p->Rest, r, mode);
  }
  nregs = saved;
}

void funcState::arrayPattern(const sx::ArrayPattern* p, int src, int mode) {
  int saved = nregs;
  int n = alloc();
  alloc();
  int c = alloc();
  curPos = p->Pos;
  emitAB(Op::IterInit, n, src);
  guardMark g = openGuard();
  // A generator's return at a yield inside the pattern closes the iterator, as a loop's would.
  iterCloses.push_back({n, finallys.size(), false, g.level});
  for (const Node* elem : p->Elems) {
    if (!elem) {
      // An elision steps the iterator without reading the result's value (B == A).
      emitAB(Op::IterValue, n, n);
      continue;
    }
    curPos = elem->Pos;
    int keep = nregs;
    preparedTarget t = prepareTarget(elem);
    curPos = elem->Pos;
    emitAB(Op::IterValue, n, c);
    storePrepared(t, elem, c, mode);
    nregs = keep;
  }
  if (p->Rest) {
    curPos = p->Rest->Pos;
    preparedTarget t = prepareTarget(p->Rest);
    int d = alloc();
    curPos = p->Rest->Pos;
    emitAB(Op::IterRest, n, d);
    storePrepared(t, p->Rest, d, mode);
  }
  iterCloses.pop_back();
  std::uint32_t end = std::uint32_t(code.size());
  label* after = newLabel();
  curPos = p->Pos;
  emitJump(Op::IterClose, n, after);
  addHandler(g, end, std::uint32_t(code.size()), bytecode::HandlerKind::Catch, c);
  closeGuard();
  emitAB(Op::IterThrow, n, c);
  bind(after);
  nregs = saved;
}

}  // namespace zolt::compiler
