// Async functions and async iteration: the start, return path and body-wide rejection handler
// of an async function, await, yield and yield* in async generators, and the stepping and
// closing of async iterators.
#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

namespace sx = zolt::syntax;

void funcState::asyncStart() {
  if (!out->Async || out->Generator) return;
  genReg = alloc();
  emitA(Op::LoadThis, genReg);
  retReg = alloc();
  retLbl = newLabel();
  asyncTry = std::uint32_t(code.size());
}

void funcState::asyncReturn(int r) {
  emitAB(Op::AsyncReturn, r, genReg);
  emitA(Op::Ret, r);
}

void funcState::asyncEnd() {
  std::uint32_t p = std::uint32_t(code.size());
  asyncReturn(retReg);
  std::uint32_t h = std::uint32_t(code.size());
  bytecode::Handler hd;
  hd.Start = asyncTry;
  hd.End = p;
  hd.Handler = h;
  hd.StackDepth = 0;
  hd.Kind = bytecode::HandlerKind::Catch;
  hd.Reg = std::uint16_t(retReg);
  handlers.push_back(hd);
  emitAB(Op::AsyncThrow, retReg, genReg);
  emitA(Op::Ret, retReg);
}

void funcState::await(int a) {
  genSuspend(Op::Await, a, genReg, 0);
  label* l = newLabel();
  emitJump(Op::JmpNullish, a + 1, l);
  emitA(Op::Throw, a);
  bind(l);
}

void funcState::awaitExpr(const sx::AwaitExpr* n, int dst) {
  int saved = nregs;
  int r = alloc();
  alloc();
  expr(n->X, r);
  curPos = n->Pos;
  await(r);
  if (dst >= 0 && dst != r) emitAB(Op::Move, dst, r);
  nregs = saved;
}

int funcState::returnValue(const Node* e) {
  if (!(out->Async && out->Generator)) return exprReg(e);
  int r = alloc();
  alloc();
  expr(e, r);
  curPos = e->Pos;
  await(r);
  return r;
}

void funcState::asyncYield(int a) {
  await(a);
  genSuspend(Op::AsyncYield, a, genReg, 0);
  label* E = newLabel();
  label* T = newLabel();
  label* R = newLabel();
  emitJump(Op::JmpNullish, a + 1, E);
  emitJump(Op::JmpT, a + 1, T);
  genSuspend(Op::Await, a, genReg, 0);
  emitJump(Op::JmpNullish, a + 1, R);
  bind(T);
  emitA(Op::Throw, a);
  bind(R);
  emitReturn(a);
  bind(E);
}

void funcState::asyncYieldStar(int a) {
  int n = alloc();
  alloc();
  alloc();
  int b = a + 1;
  emitAB(Op::AsyncIterInit, n, a);
  emitA(Op::LoadUndef, a);
  emitA(Op::LoadUndef, b);
  label* P = newLabel();
  label* Q = newLabel();
  label* S = newLabel();
  label* D = newLabel();
  bind(P);
  emitABC(Op::AsyncDelegate, a, n, 0);
  emitJump(Op::JmpNotNullish, b, Q);
  await(a);
  emitABC(Op::AsyncDelegate, a, n, 1);
  emitJump(Op::JmpNullish, b, S);
  emitJump(Op::JmpT, b, D);
  emitReturn(a);
  bind(Q);
  await(a);
  emitReturn(a);
  bind(S);
  genSuspend(Op::AsyncYield, a, genReg, 0);
  emitJump(Op::JmpNullish, b, P);
  emitJump(Op::JmpT, b, P);
  genSuspend(Op::Await, a, genReg, 0);
  emitJump(Op::JmpNotNullish, b, P);
  emitA(Op::LoadFalse, b);
  emitJump(Op::Jmp, 0, P);
  bind(D);
}

void funcState::asyncIterNext(int a, label* done) {
  emitA(Op::AsyncIterNext, a);
  await(a + 2);
  emitJump(Op::AsyncIterResult, a, done);
}

void funcState::asyncIterClose(int a) {
  label* l = newLabel();
  emitJump(Op::AsyncIterClose, a, l);
  await(a + 2);
  emitA(Op::AsyncIterClosed, a);
  bind(l);
}

void funcState::asyncIterThrow(int a, int depth) {
  emitAB(Op::Move, a + 1, a + 2);
  std::uint32_t c = std::uint32_t(code.size());
  label* l = newLabel();
  emitJump(Op::AsyncIterClose, a, l);
  genSuspend(Op::Await, a + 2, genReg, 0);
  std::uint32_t d = std::uint32_t(code.size());
  bind(l);
  bytecode::Handler hd;
  hd.Start = c;
  hd.End = d;
  hd.Handler = d;
  hd.StackDepth = std::uint16_t(depth);
  hd.Kind = bytecode::HandlerKind::Catch;
  hd.Reg = std::uint16_t(a + 2);
  handlers.push_back(hd);
  emitA(Op::Throw, a + 1);
}

}  // namespace zolt::compiler
