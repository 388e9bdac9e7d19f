// Statements and declarations, `with`, Annex B function copies, loops, labels, break and
// continue.
#include <algorithm>

#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

using syntax::NodeKind;
namespace sx = syntax;

void funcState::stmts(sx::List<sx::Stmt> list) {
  for (std::size_t i = 0; i < list.size(); i++) {
    c->poll(i);
    const Node* s = list[i];
    stmt(s);
    switch (s->kind) {
      case NodeKind::ReturnStmt:
      case NodeKind::ThrowStmt:
      case NodeKind::BreakStmt:
      case NodeKind::ContinueStmt:
        return;
      default:
        break;
    }
  }
}

void funcState::clearCompletion() {
  if (completion >= 0) emitA(Op::LoadUndef, completion);
}

void funcState::stmt(const Node* n) {
  curPos = n->Pos;
  switch (n->kind) {
    case NodeKind::TryStmt:
    case NodeKind::DoWhileStmt:
    case NodeKind::IfStmt:
    case NodeKind::WhileStmt:
    case NodeKind::SwitchStmt:
    case NodeKind::ForStmt:
    case NodeKind::ForInOfStmt:
      clearCompletion();
      break;
    default:
      break;
  }
  switch (n->kind) {
    case NodeKind::BlockStmt:
      block(static_cast<const sx::BlockStmt*>(n));
      return;
    case NodeKind::WithStmt:
      withStmt(static_cast<const sx::WithStmt*>(n));
      return;
    case NodeKind::ForInOfStmt:
      forInOf(static_cast<const sx::ForInOfStmt*>(n));
      return;
    case NodeKind::TryStmt:
      tryStmt(static_cast<const sx::TryStmt*>(n));
      return;
    case NodeKind::SwitchStmt:
      switchStmt(static_cast<const sx::SwitchStmt*>(n));
      return;
    case NodeKind::ForStmt:
      forStmt(static_cast<const sx::ForStmt*>(n));
      return;
    case NodeKind::WhileStmt:
      whileStmt(static_cast<const sx::WhileStmt*>(n));
      return;
    case NodeKind::DoWhileStmt:
      doWhile(static_cast<const sx::DoWhileStmt*>(n));
      return;
    case NodeKind::LabeledStmt:
      labeled(static_cast<const sx::LabeledStmt*>(n));
      return;
    case NodeKind::BreakStmt:
      emitBreak(findTarget(n, static_cast<const sx::BreakStmt*>(n)->Label, false), false);
      return;
    case NodeKind::ContinueStmt:
      emitBreak(findTarget(n, static_cast<const sx::ContinueStmt*>(n)->Label, true), true);
      return;
    case NodeKind::ExprStmt: {
      const Node* x = static_cast<const sx::ExprStmt*>(n)->X;
      if (completion >= 0) {
        expr(x, completion);
      } else {
        exprEffect(x);
      }
      return;
    }
    case NodeKind::IfStmt: {
      auto* s = static_cast<const sx::IfStmt*>(n);
      label* lelse = newLabel();
      condJump(s->Cond, lelse, false);
      stmt(s->Then);
      if (!s->Else) {
        bind(lelse);
        return;
      }
      label* lend = newLabel();
      emitJump(Op::Jmp, 0, lend);
      bind(lelse);
      stmt(s->Else);
      bind(lend);
      return;
    }
    case NodeKind::ThrowStmt: {
      int saved = nregs;
      int r = exprReg(static_cast<const sx::ThrowStmt*>(n)->X);
      curPos = n->Pos;
      emitA(Op::Throw, r);
      nregs = saved;
      return;
    }
    case NodeKind::ReturnStmt: {
      int saved = nregs;
      auto* s = static_cast<const sx::ReturnStmt*>(n);
      if (s->Result) {
        returnExpr(s->Result);
      } else if (!finallys.empty()) {
        int r = alloc();
        emitA(Op::LoadUndef, r);
        emitReturn(r);
      } else {
        emitRetUndef();
      }
      nregs = saved;
      return;
    }
    case NodeKind::VarDecl:
      varDecl(static_cast<const sx::VarDecl*>(n));
      return;
    case NodeKind::FuncDecl:
      annexBCopy(static_cast<const sx::FuncDecl*>(n));
      return;
    case NodeKind::ClassDecl: {
      const sx::Class* cls = static_cast<const sx::ClassDecl*>(n)->Class;
      classDecl(cls, cls->Name ? cls->Name->Binding : nullptr, "");
      return;
    }
    case NodeKind::ExportDecl:
      stmt(static_cast<const sx::ExportDecl*>(n)->Decl);
      return;
    case NodeKind::ExportDefault:
      exportDefault(static_cast<const sx::ExportDefault*>(n));
      return;
    case NodeKind::ExportNamed:
    case NodeKind::ExportAll:
    case NodeKind::ImportDecl:
    case NodeKind::EmptyStmt:
    case NodeKind::DebuggerStmt:
      return;
    default:
      fail(n->Pos, "internal: unexpected statement node");
  }
}

void funcState::block(const sx::BlockStmt* n) {
  scopeMark m = enterScope(n->Scope);
  stmts(n->Body);
  leaveScope(m);
}

void funcState::exportDefault(const sx::ExportDefault* n) {
  const Node* d = n->Decl;
  if (auto* cd = sx::As<sx::ClassDecl>(d)) {
    const sx::Class* cls = cd->Class;
    const Binding* b = cls->Name ? cls->Name->Binding
                                 : ownEnv ? ownEnv->scope->Lookup("*default*") : nullptr;
    classDecl(cls, b, "default");
    return;
  }
  if (d->kind == NodeKind::FuncDecl) return;
  const Binding* b = ownEnv ? ownEnv->scope->Lookup("*default*") : nullptr;
  if (!b) fail(n->Pos, "internal: missing *default* binding");
  int saved = nregs;
  int r = alloc();
  exprNamed(d, r, "default");
  storeLoc(b, r);
  nregs = saved;
}

void funcState::varDecl(const sx::VarDecl* n) {
  bool lexical = n->Kind != sx::DeclKind::Var;
  for (const sx::Declarator* d : n->Decls) {
    curPos = d->Pos;
    int saved = nregs;
    auto* id = sx::As<sx::Ident>(d->Target);
    if (!id) {
      if (!d->Init) fail(d->Pos, "internal: pattern declarator without an initialiser");
      int r = alloc();
      expr(d->Init, r);
      curPos = d->Pos;
      bindPatternValue(d->Target, r, 0, d->Init);
      nregs = saved;
      continue;
    }
    const Binding* b = id->Binding;
    if (!d->Init) {
      if (lexical && b) {
        const location* l = locOf(b);
        if (l && l->inReg()) {
          emitA(Op::LoadUndef, l->reg);
        } else {
          int t = alloc();
          emitA(Op::LoadUndef, t);
          storeLoc(b, t);
        }
      }
      nregs = saved;
      continue;
    }
    if (!b || !withsFor(b).empty()) {
      identRef ref = resolveIdent(id);
      int r = alloc();
      exprNamed(d->Init, r, id->Name);
      curPos = d->Pos;
      put(ref, r, 0);
      nregs = saved;
      continue;
    }
    const location* l = locOf(b);
    bool intoReg = int(iterCloses.size()) >= guards;
    switch (d->Init->kind) {
      case NodeKind::NumberLit:
      case NodeKind::BigIntLit:
      case NodeKind::BoolLit:
      case NodeKind::NullLit:
      case NodeKind::StringLit:
      case NodeKind::Ident:
      case NodeKind::Function:
        intoReg = true;
        break;
      case NodeKind::TemplateLit:
        if (static_cast<const sx::TemplateLit*>(d->Init)->Exprs.empty()) intoReg = true;
        break;
      default:
        break;
    }
    if (l && l->inReg() && !mentions(d->Init, b) && (lexical || intoReg)) {
      exprNamed(d->Init, l->reg, id->Name);
    } else {
      int r = alloc();
      exprNamed(d->Init, r, id->Name);
      curPos = d->Pos;
      storeLoc(b, r);
    }
    nregs = saved;
  }
}

void funcState::returnExpr(const Node* e) {
  if (finallys.empty() && iterCloses.empty() && !retLbl && !(out->Async && out->Generator)) {
    if (auto* l = sx::As<sx::LogicalExpr>(e); l && l->Op != Token::Nullish) {
      int budget = 32;
      if (fold(e).kind == constant::none && boolOperands(l->X, budget)) {
        curPos = e->Pos;
        bool isOr = l->Op == Token::Or;
        label* L = newLabel();
        condJump(l->X, L, isOr);
        returnExpr(l->Y);
        bind(L);
        curPos = e->Pos;
        int saved = nregs;
        int r = alloc();
        emitBool(r, isOr);
        emitReturn(r);
        nregs = saved;
        return;
      }
    }
    if (auto* c = sx::As<sx::CondExpr>(e); c && fold(e).kind == constant::none) {
      curPos = e->Pos;
      label* L = newLabel();
      condJump(c->Test, L, false);
      returnExpr(c->Cons);
      bind(L);
      returnExpr(c->Alt);
      return;
    }
  }
  int saved = nregs;
  int r = returnValue(e);
  curPos = e->Pos;
  emitReturn(r);
  nregs = saved;
}

void funcState::annexBCopy(const sx::FuncDecl* d) {
  const sx::Function* f = d->Func;
  const Binding* b = f->Name ? f->Name->Binding : nullptr;
  if (!b || !b->AnnexB || b->Kind != BindKind::BindFunction) return;
  const Scope* v = b->Scope ? b->Scope->Parent : nullptr;
  while (v && v->Kind != sx::ScopeKind::ScopeFunction && v->Kind != sx::ScopeKind::ScopeScript)
    v = v->Parent;
  if (!v) return;
  int saved = nregs;
  int r = regOf(b);
  if (r < 0) {
    r = alloc();
    loadLoc(b, r);
  }
  curPos = d->Pos;
  if (v->Kind == sx::ScopeKind::ScopeScript) {
    emitA(Op::SetGlobalVar, r);
    emitExtra(nameConst(b->Name));
  } else if (const Binding* target = v->Lookup(b->Name)) {
    storeLoc(target, r);
  } else {
    // The variable lives in an eval-variable object further out, or is a global.
    bool done = false;
    for (const Scope* e = v->Parent; e && !done; e = e->Parent) {
      const Binding* ev = e->Lookup("%evalvars");
      if (!ev) continue;
      const Binding* own = e->Lookup(b->Name);
      if (own && !syntax::IsLexical(own->Kind) && own->Kind != BindKind::BindFuncName) {
        storeLoc(own, r);
      } else {
        int t = alloc();
        loadLoc(ev, t);
        emitAB(Op::ToObject, t, t);
        std::uint32_t k = nameConst(b->Name);
        std::uint32_t slot = newIC();
        emitAB(Op::DefineField, t, r);
        emitExtra(slot << 16 | k);
      }
      done = true;
    }
    if (!done) {
      emitA(Op::SetGlobalVar, r);
      emitExtra(nameConst(b->Name));
    }
  }
  nregs = saved;
}

void funcState::withStmt(const sx::WithStmt* n) {
  int saved = nregs;
  int o = alloc();
  expr(n->Object, o);
  curPos = n->Pos;
  emitAB(Op::ToObject, o, o);
  scopeMark m = enterScope(n->Scope);
  if (!n->Scope || n->Scope->Bindings.empty()) fail(n->Pos, "internal: with scope without object");
  storeLoc(n->Scope->Bindings[0], o);
  clearCompletion();
  // The entry is removed on every way out, an abort included.
  struct popWith {
    scriptState* s;
    std::size_t n;
    ~popWith() { s->withs.resize(n); }
  } pop{c->script, c->script->withs.size()};
  c->script->withs.push_back(n->Scope);
  stmt(n->Body);
  c->script->withs.resize(pop.n);
  leaveScope(m);
  nregs = saved;
}

// ---- loops and labels ----

jumpTarget* funcState::pushTarget(std::vector<std::string_view> names, bool isLoop, label* brk,
                                  label* cont) {
  targetStore.push_back(std::make_unique<jumpTarget>());
  jumpTarget* t = targetStore.back().get();
  t->names = std::move(names);
  t->isLoop = isLoop;
  t->breakLbl = brk;
  t->continueLbl = cont;
  t->breakDepth = envDepth;
  t->continueDepth = envDepth;
  t->finallyDepth = finallys.size();
  t->iterDepth = iterCloses.size();
  t->contIterDepth = iterCloses.size();
  targets.push_back(t);
  return t;
}

std::vector<std::string_view> funcState::takeLabels() {
  std::vector<std::string_view> out = std::move(pendingLabels);
  pendingLabels.clear();
  return out;
}

void funcState::labeled(const sx::LabeledStmt* n) {
  pendingLabels.push_back(n->Label->Name);
  switch (n->Body->kind) {
    case NodeKind::DoWhileStmt:
    case NodeKind::WhileStmt:
    case NodeKind::ForStmt:
    case NodeKind::ForInOfStmt:
    case NodeKind::SwitchStmt:
    case NodeKind::LabeledStmt:
      stmt(n->Body);
      return;
    default:
      break;
  }
  label* brk = newLabel();
  pushTarget(takeLabels(), false, brk, nullptr);
  stmt(n->Body);
  popTarget();
  bind(brk);
}

jumpTarget* funcState::findTarget(const Node* n, const sx::Ident* lbl, bool isCont) {
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    jumpTarget* t = *it;
    if (lbl) {
      if (std::find(t->names.begin(), t->names.end(), lbl->Name) != t->names.end()) {
        return t;
      }
    } else if (t->isLoop || (!isCont && t->isSwitch)) {
      return t;
    }
  }
  if (lbl) fail(n->Pos, "SyntaxError: Undefined label '" + std::string(lbl->Name) + "'");
  fail(n->Pos, "SyntaxError: Illegal break/continue statement");
}

void funcState::emitBreak(jumpTarget* t, bool isCont) {
  if (t->finallyDepth < finallys.size()) {
    finallyState* F = finallys.back();
    std::size_t base = iterCloses.size();
    while (base > 0 && iterCloses[base - 1].finallyDepth == finallys.size()) base--;
    emitIterCloses(base);
    int kind = 0;
    for (const finallyExit& e : F->exits)
      if (e.target == t && e.isCont == isCont) kind = e.kind;
    if (kind == 0) {
      if (F->nextKind < 3) F->nextKind = 3;
      kind = F->nextKind++;
      F->exits.push_back({kind, t, isCont});
    }
    emitABx(Op::LoadInt, F->rk, std::uint32_t(kind));
    emitPopEnvs(F->envDepth);
    emitJump(Op::Jmp, 0, F->body);
    return;
  }
  if (isCont) {
    emitIterCloses(t->contIterDepth);
    emitPopEnvs(t->continueDepth);
    emitJump(Op::Jmp, 0, t->continueLbl);
  } else {
    emitIterCloses(t->iterDepth);
    emitPopEnvs(t->breakDepth);
    emitJump(Op::Jmp, 0, t->breakLbl);
  }
}

bool funcState::rotates(const Node* cond) {
  if (!cond || fold(cond).kind != constant::none) return false;
  const sx::BinaryExpr* b = compareJump(cond);
  return b && b->Op != Token::StrictEq && b->Op != Token::StrictNe;
}

void funcState::loopEntry(const Node* cond, label* l) {
  if (rotates(cond)) emitJump(Op::Jmp, 0, l);
}

void funcState::loopTop(const Node* cond, label* brk) {
  if (cond && !rotates(cond)) {
    curPos = cond->Pos;
    condJump(cond, brk, false);
  }
}

void funcState::loopBack(const Node* cond, std::int64_t pos, label* top) {
  if (rotates(cond)) {
    curPos = cond->Pos;
    condJump(cond, top, true);
  } else {
    curPos = pos;
    emitJump(Op::Jmp, 0, top);
  }
}

void funcState::loopBody(std::vector<std::string_view> names, label* brk, label* cont,
                         const Node* body) {
  pushTarget(std::move(names), true, brk, cont);
  stmt(body);
  popTarget();
}

void funcState::whileStmt(const sx::WhileStmt* n) {
  int saved = nregs;
  auto names = takeLabels();
  int mark = hoistLoop(n);
  label* top = newLabel();
  label* cont = newLabel();
  label* brk = newLabel();
  loopEntry(n->Cond, cont);
  bind(top);
  loopTop(n->Cond, brk);
  loopBody(std::move(names), brk, cont, n->Body);
  bind(cont);
  loopBack(n->Cond, n->Pos, top);
  bind(brk);
  endHoist(mark);
  nregs = saved;
}

void funcState::doWhile(const sx::DoWhileStmt* n) {
  int saved = nregs;
  auto names = takeLabels();
  int mark = hoistLoop(n);
  label* top = newLabel();
  label* cont = newLabel();
  label* brk = newLabel();
  bind(top);
  loopBody(std::move(names), brk, cont, n->Body);
  bind(cont);
  if (!rotates(n->Cond)) {
    curPos = n->Cond->Pos;
    condJump(n->Cond, brk, false);
  }
  loopBack(n->Cond, n->Pos, top);
  bind(brk);
  endHoist(mark);
  nregs = saved;
}

void funcState::forStmt(const sx::ForStmt* n) {
  auto names = takeLabels();
  scopeMark m = enterScope(n->Scope);
  if (n->Init) {
    if (auto* vd = sx::As<sx::VarDecl>(n->Init)) {
      varDecl(vd);
    } else {
      exprEffect(n->Init);
    }
  }
  if (m.env) emitNone(Op::CopyEnv);
  int mark = hoistLoop(n);
  label* top = newLabel();
  label* test = newLabel();
  label* cont = newLabel();
  label* brk = newLabel();
  loopEntry(n->Cond, test);
  bind(top);
  loopTop(n->Cond, brk);
  loopBody(std::move(names), brk, cont, n->Body);
  bind(cont);
  if (m.env) emitNone(Op::CopyEnv);
  if (n->Update) exprEffect(n->Update);
  bind(test);
  loopBack(n->Cond, n->Pos, top);
  bind(brk);
  endHoist(mark);
  leaveScope(m);
}

}  // namespace zolt::compiler
