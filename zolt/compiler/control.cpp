// Statements that keep state across their parts: for-in and for-of (an open iterator closed on
// every early way out), switch (a chain of strict-equality tests ahead of the case bodies) and
// try (handler table entries and the completion record through which finally resumes a pending
// return, break, continue or throw).
#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

using syntax::NodeKind;
namespace sx = syntax;

// ---- protected regions ----

funcState::guardMark funcState::openGuard() {
  guardMark g{guards, std::uint32_t(code.size()), envDepth, closeGaps.size()};
  guards++;
  return g;
}

void funcState::addHandler(const guardMark& g, std::uint32_t end, std::uint32_t handler,
                           bytecode::HandlerKind kind, int reg) {
  auto add = [&](std::uint32_t from, std::uint32_t to) {
    bytecode::Handler h;
    h.Start = from;
    h.End = to;
    h.Handler = handler;
    h.StackDepth = std::uint16_t(g.depth);
    h.Kind = kind;
    h.Reg = std::uint16_t(reg);
    handlers.push_back(h);
  };
  // Code that closes an iterator of an enclosing level belongs to a jump already leaving this
  // region, so the region's entries skip it.
  std::uint32_t from = g.start;
  for (std::size_t i = g.gaps; i < closeGaps.size(); i++) {
    const closeGap& gap = closeGaps[i];
    if (gap.level >= g.level || gap.end <= from || gap.start >= end) continue;
    if (from < gap.start) add(from, gap.start);
    from = gap.end;
  }
  if (from < end) add(from, end);
}

void funcState::closeGuard() {
  if (--guards == 0) closeGaps.clear();
}

// ---- for-in and for-of ----

void funcState::forInOf(const sx::ForInOfStmt* n) {
  auto names = takeLabels();
  int saved = nregs;
  auto* vd = sx::As<sx::VarDecl>(n->Left);
  if (vd && !vd->Decls.empty() && vd->Decls[0]->Init) varDecl(vd);
  scopeMark m = enterScope(n->Scope);
  int B = alloc();
  alloc();
  alloc();
  alloc();
  int S = -1;
  if (auto* id = sx::As<sx::Ident>(n->Right)) S = regOf(id->Binding);
  if (S < 0) {
    S = B;
    expr(n->Right, B);
  }
  curPos = n->Pos;
  emitAB(n->Await ? Op::AsyncIterInit : n->Of ? Op::IterInit : Op::ForInInit, B, S);
  int mark = hoistLoop(n);
  label* top = newLabel();
  label* cont = newLabel();
  label* brk = newLabel();
  bind(top);
  if (n->Await) {
    asyncIterNext(B, brk);
  } else {
    emitJump(n->Of ? Op::IterNext : Op::ForInNext, B, brk);
  }
  int V = n->Of ? B + 2 : B + 3;
  jumpTarget* t = pushTarget(std::move(names), true, brk, cont);
  guardMark g{};
  if (n->Of) {
    g = openGuard();
    iterCloses.push_back({B, finallys.size(), n->Await, g.level});
    t->contIterDepth = iterCloses.size();
  }
  if (m.env) emitNone(Op::CopyEnv);
  initTDZ(n->Scope);
  if (vd) {
    if (vd->Decls.empty()) fail(n->Pos, "internal: for-in/of declaration without a declarator");
    curPos = vd->Decls[0]->Pos;
    bindPattern(vd->Decls[0]->Target, V, 0);
  } else if (auto* call = sx::As<sx::CallExpr>(n->Left)) {
    curPos = call->Pos;
    callTarget(call, n->Of ? "Invalid left-hand side in for-of loop"
                           : "Invalid left-hand side in for-in loop");
  } else {
    curPos = n->Left->Pos;
    bindPattern(n->Left, V, 1);
  }
  stmt(n->Body);
  popTarget();
  bind(cont);
  curPos = n->Pos;
  emitJump(Op::Jmp, 0, top);
  if (n->Of) {
    iterCloses.pop_back();
    std::uint32_t H = std::uint32_t(code.size());
    addHandler(g, H, H, bytecode::HandlerKind::Catch, B + 2);
    closeGuard();
    if (n->Await) {
      asyncIterThrow(B, g.depth);
    } else {
      emitAB(Op::IterThrow, B, B + 2);
    }
  }
  bind(brk);
  endHoist(mark);
  leaveScope(m);
  nregs = saved;
}

// ---- switch ----

void funcState::switchStmt(const sx::SwitchStmt* n) {
  auto names = takeLabels();
  int saved = nregs;
  // The discriminant stays in its variable's register unless a case test assigns it.
  bool assigned = false;
  if (auto* id = sx::As<sx::Ident>(n->Disc); id && id->Binding)
    for (const sx::SwitchCase* c : n->Cases)
      if (c->Test && assigns(c->Test, id->Binding)) assigned = true;
  int D;
  if (assigned) {
    D = alloc();
    expr(n->Disc, D);
  } else {
    D = operand(n->Disc, {});
  }
  scopeMark m = enterScope(n->Scope);
  label* brk = newLabel();
  std::size_t count = n->Cases.size();
  std::vector<label*> labels(count);
  // run[k]: the number of constant tests from case k on before the next non-constant one.
  std::vector<int> run(count, 0);
  int r = 0;
  for (std::size_t k = count; k-- > 0;) {
    labels[k] = newLabel();
    const sx::SwitchCase* c = n->Cases[k];
    if (c->Test) {
      constant::Kind kind = fold(c->Test).kind;
      bool strictK = kind == constant::string || kind == constant::null || kind == constant::undef;
      r = strictK ? r + 1 : 0;
    }
    run[k] = r;
  }
  bool prevConst = false;
  label* dflt = brk;
  for (std::size_t k = 0; k < count; k++) {
    const sx::SwitchCase* c = n->Cases[k];
    if (!c->Test) {
      dflt = labels[k];
      continue;
    }
    curPos = c->Pos;
    if (std::optional<std::uint16_t> konst = strictConst(c->Test)) {
      emitJump(!prevConst && run[k] >= 4 ? Op::JmpCaseK : Op::JmpStrictEqK, D, labels[k]);
      emitExtra(*konst);
      prevConst = true;
      continue;
    }
    int keep = nregs;
    int R = operand(c->Test, {});
    curPos = c->Pos;
    emitJump(Op::JmpStrictEq, D, labels[k]);
    emitExtra(std::uint32_t(R));
    nregs = keep;
    prevConst = false;
  }
  curPos = n->Pos;
  emitJump(Op::Jmp, 0, dflt);
  jumpTarget* t = pushTarget(std::move(names), false, brk, nullptr);
  t->isSwitch = true;
  for (std::size_t k = 0; k < count; k++) {
    bind(labels[k]);
    stmts(n->Cases[k]->Body);
  }
  popTarget();
  bind(brk);
  leaveScope(m);
  nregs = saved;
}

// ---- try ----

void funcState::tryStmt(const sx::TryStmt* n) {
  int saved = nregs;
  finallyState F;
  if (n->Finalizer) {
    F.rk = alloc();
    F.rv = alloc();
    F.body = newLabel();
    F.envDepth = envDepth;
    finallys.push_back(&F);
  }
  guardMark g = openGuard();
  block(n->Block);
  std::uint32_t E = std::uint32_t(code.size());
  if (n->Handler) {
    label* end = newLabel();
    emitJump(Op::Jmp, 0, end);
    int X = alloc();
    std::uint32_t C = std::uint32_t(code.size());
    addHandler(g, E, C, bytecode::HandlerKind::Catch, X);
    clearCompletion();
    scopeMark m = enterScope(n->CatchScope);
    if (n->Param) {
      curPos = n->Param->Pos;
      bindPattern(n->Param, X, 0);
    }
    block(n->Handler);
    leaveScope(m);
    bind(end);
    E = std::uint32_t(code.size());
  }
  if (!n->Finalizer) {
    closeGuard();
    nregs = saved;
    return;
  }
  finallys.pop_back();
  emitABx(Op::LoadInt, F.rk, 0);
  std::uint32_t T = std::uint32_t(code.size());
  std::size_t entries = handlers.size();
  addHandler(g, E, T, bytecode::HandlerKind::Finally, F.rk);
  // With nothing protected, no throw can enter the finally block and its test is left out.
  bool canThrow = handlers.size() > entries;
  closeGuard();
  bind(F.body);
  if (completion >= 0) {
    int S = alloc();
    emitAB(Op::Move, S, completion);
    emitA(Op::LoadUndef, completion);
    block(n->Finalizer);
    emitAB(Op::Move, completion, S);
  } else {
    block(n->Finalizer);
  }
  curPos = n->Finalizer->Pos;
  int K = alloc();
  if (canThrow) {
    label* l1 = newLabel();
    emitABx(Op::LoadInt, K, 1);
    emitABC(Op::StrictEq, K, F.rk, K);
    emitJump(Op::JmpF, K, l1);
    emitA(Op::Throw, F.rv);
    bind(l1);
  }
  for (const finallyExit& x : F.exits) {
    label* lx = newLabel();
    emitABx(Op::LoadInt, K, std::uint32_t(x.kind));
    emitABC(Op::StrictEq, K, F.rk, K);
    emitJump(Op::JmpF, K, lx);
    if (x.target) {
      emitBreak(const_cast<jumpTarget*>(x.target), x.isCont);
    } else {
      emitReturn(F.rv);
    }
    bind(lx);
  }
  nregs = saved;
}

}  // namespace zolt::compiler
