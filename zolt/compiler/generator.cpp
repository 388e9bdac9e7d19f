// Generators: the start of a generator body, suspension points, and yield and yield* in
// synchronous generators with the dispatch on the resumption mode after each suspension.
#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

namespace sx = zolt::syntax;

// The largest code length at which a saved pc still fits its 24 bits with room for the
// instruction itself.
constexpr std::size_t kMaxSuspendCode = 16777214;

void funcState::genStart() {
  genReg = alloc();
  emitA(Op::LoadThis, genReg);
  genSuspend(out->Async ? Op::AsyncGenStart : Op::GenStart, genReg, 0, 0);
}

void funcState::genSuspend(Op op, int a, int b, int c) {
  if (envDepth > 255 || code.size() > kMaxSuspendCode)
    failHere("SyntaxError: generator too large is not supported yet");
  emitABC(op, a, b, c);
}

void funcState::yieldExpr(const sx::YieldExpr* n, int dst) {
  int saved = nregs;
  int v = alloc();
  alloc();
  if (n->X) {
    expr(n->X, v);
  } else {
    emitA(Op::LoadUndef, v);
  }
  curPos = n->Pos;
  if (n->Delegate) {
    if (out->Async) {
      asyncYieldStar(v);
    } else {
      yieldStar(v);
    }
  } else if (out->Async) {
    asyncYield(v);
  } else {
    genSuspend(Op::Yield, v, genReg, 0);
    label* resume = newLabel();
    label* ret = newLabel();
    emitJump(Op::JmpNullish, v + 1, resume);
    emitJump(Op::JmpF, v + 1, ret);
    emitA(Op::Throw, v);
    bind(ret);
    emitReturn(v);
    bind(resume);
  }
  if (dst >= 0 && dst != v) emitAB(Op::Move, dst, v);
  nregs = saved;
}

void funcState::yieldStar(int v) {
  int it = alloc();
  alloc();
  emitAB(Op::GenIter, it, v);
  emitA(Op::LoadUndef, v);
  emitA(Op::LoadUndef, v + 1);
  label* top = newLabel();
  label* done = newLabel();
  label* end = newLabel();
  bind(top);
  emitAB(Op::Delegate, v, it);
  emitJump(Op::JmpNotNullish, v + 1, done);
  genSuspend(Op::Yield, v, genReg, 1);
  emitJump(Op::Jmp, 0, top);
  bind(done);
  emitJump(Op::JmpT, v + 1, end);
  emitReturn(v);
  bind(end);
}

}  // namespace zolt::compiler
