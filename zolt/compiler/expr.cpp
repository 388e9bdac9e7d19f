// Expressions: the dispatcher, operand registers, constants, conditions and fused jumps,
// operators, identifier and member access, optional chains, assignment, update and calls.
#include <cmath>

#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

using syntax::NodeKind;
namespace sx = syntax;

// ---- core ----

void funcState::emitConst(const constant& k, int dst) {
  switch (k.kind) {
    case constant::number: {
      double v = k.num;
      if (v >= -32768 && v <= 32767 && v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
        emitABx(Op::LoadInt, dst, std::uint16_t(std::int16_t(v)));
      } else {
        emitABx(Op::LoadConst, dst, numberConst(v));
      }
      return;
    }
    case constant::string:
      emitABx(Op::LoadConst, dst, stringConst(k.str));
      return;
    case constant::boolean:
      emitA(k.boolean_ ? Op::LoadTrue : Op::LoadFalse, dst);
      return;
    case constant::null:
      emitA(Op::LoadNull, dst);
      return;
    default:
      emitA(Op::LoadUndef, dst);
      return;
  }
}

void funcState::emitClosure(int dst, std::uint16_t child) {
  emitABx(Op::Closure, dst, child);
  const bytecode::Function& f = *children[child];
  if (f.Async) {
    emitA(Op::AsyncFunc, dst);
  } else if (f.Generator) {
    emitA(Op::GenFunc, dst);
  }
}

void funcState::expr(const Node* n, int dst) {
  constant k = fold(n);
  if (k.kind != constant::none) {
    curPos = n->Pos;
    emitConst(k, dst);
    return;
  }
  curPos = n->Pos;
  switch (n->kind) {
    case NodeKind::SeqExpr: {
      auto* s = static_cast<const sx::SeqExpr*>(n);
      for (std::size_t i = 0; i + 1 < s->Exprs.size(); i++) exprEffect(s->Exprs[i]);
      expr(s->Exprs.back(), dst);
      return;
    }
    case NodeKind::Ident:
      loadIdent(static_cast<const sx::Ident*>(n), dst);
      return;
    case NodeKind::MemberExpr:
      member(static_cast<const sx::MemberExpr*>(n), dst);
      return;
    case NodeKind::OptChain:
      optChainValue(static_cast<const sx::OptChain*>(n), dst);
      return;
    case NodeKind::CallExpr:
      call(static_cast<const sx::CallExpr*>(n), dst);
      return;
    case NodeKind::NewExpr:
      newExpr(static_cast<const sx::NewExpr*>(n), dst);
      return;
    case NodeKind::BinaryExpr:
      binary(static_cast<const sx::BinaryExpr*>(n), dst, nullptr);
      return;
    case NodeKind::UnaryExpr:
      unary(static_cast<const sx::UnaryExpr*>(n), dst);
      return;
    case NodeKind::LogicalExpr:
      logicalValue(static_cast<const sx::LogicalExpr*>(n), dst);
      return;
    case NodeKind::CondExpr: {
      auto* c = static_cast<const sx::CondExpr*>(n);
      label* lelse = newLabel();
      label* lend = newLabel();
      condJump(c->Test, lelse, false);
      expr(c->Cons, dst);
      emitJump(Op::Jmp, 0, lend);
      bind(lelse);
      expr(c->Alt, dst);
      bind(lend);
      return;
    }
    case NodeKind::AssignExpr:
      assign(static_cast<const sx::AssignExpr*>(n), dst, true);
      return;
    case NodeKind::UpdateExpr:
      update(static_cast<const sx::UpdateExpr*>(n), dst, true);
      return;
    case NodeKind::ObjectLit:
      objectLit(static_cast<const sx::ObjectLit*>(n), dst);
      return;
    case NodeKind::ArrayLit:
      arrayLit(static_cast<const sx::ArrayLit*>(n), dst);
      return;
    case NodeKind::TemplateLit:
      templateLit(static_cast<const sx::TemplateLit*>(n), dst);
      return;
    case NodeKind::TaggedTemplate:
      taggedTemplate(static_cast<const sx::TaggedTemplate*>(n), dst);
      return;
    case NodeKind::Function: {
      std::uint16_t child = compileFunction(static_cast<const sx::Function*>(n), "");
      curPos = n->Pos;
      emitClosure(dst, child);
      return;
    }
    case NodeKind::Class:
      classExpr(static_cast<const sx::Class*>(n), dst, "", -1);
      return;
    case NodeKind::YieldExpr:
      yieldExpr(static_cast<const sx::YieldExpr*>(n), dst);
      return;
    case NodeKind::AwaitExpr:
      awaitExpr(static_cast<const sx::AwaitExpr*>(n), dst);
      return;
    case NodeKind::ThisExpr: {
      auto* t = static_cast<const sx::ThisExpr*>(n);
      if (t->Binding) {
        loadLoc(t->Binding, dst);
      } else if (thisReg < 0) {
        emitA(Op::LoadThis, dst);
      } else if (dst != thisReg) {
        emitAB(Op::Move, dst, thisReg);
      }
      return;
    }
    case NodeKind::NewTarget: {
      auto* t = static_cast<const sx::NewTarget*>(n);
      if (!t->Binding) fail(n->Pos, "internal: new.target without binding");
      loadLoc(t->Binding, dst);
      return;
    }
    case NodeKind::PrivateName:
      loadLoc(static_cast<const sx::PrivateName*>(n)->Binding, dst);
      return;
    case NodeKind::SuperExpr:
      fail(n->Pos, "internal: super outside a call or member");
    case NodeKind::BigIntLit: {
      bytecode::Const c;
      c.Kind = bytecode::ConstKind::BigInt;
      c.Str = std::string(static_cast<const sx::BigIntLit*>(n)->Digits);
      emitABx(Op::LoadConst, dst, addConst(std::move(c)));
      return;
    }
    case NodeKind::RegexLit: {
      auto* r = static_cast<const sx::RegexLit*>(n);
      bytecode::Const c;
      c.Kind = bytecode::ConstKind::RegExp;
      c.Str = std::string(r->Pattern);
      c.Flags = std::string(r->Flags);
      emitABx(Op::NewRegExp, dst, addConst(std::move(c)));
      return;
    }
    case NodeKind::ImportMeta:
      outermost()->out->ScriptOrModule = true;
      curPos = n->Pos;
      emitA(Op::ImportMeta, dst);
      return;
    case NodeKind::ImportCall:
      importCall(static_cast<const sx::ImportCall*>(n), dst);
      return;
    case NodeKind::SpreadElem:
      fail(n->Pos, "SyntaxError: unexpected spread element");
    default:
      fail(n->Pos, "internal: unexpected expression node");
  }
}

void funcState::exprNamed(const Node* n, int dst, std::string_view name) {
  if (auto* f = sx::As<sx::Function>(n); f && !f->Name) {
    curPos = f->Pos;
    std::uint16_t child = compileFunction(f, name);
    curPos = f->Pos;
    emitClosure(dst, child);
    return;
  }
  if (auto* c = sx::As<sx::Class>(n); c && !c->Name) {
    classExpr(c, dst, name, -1);
    return;
  }
  expr(n, dst);
}

int funcState::localReg(const Node* n) {
  if (auto* id = sx::As<sx::Ident>(n)) {
    if (int r = regOf(id->Binding); r >= 0) return r;
  } else if (auto* t = sx::As<sx::ThisExpr>(n); t && !t->Binding) {
    if (thisReg >= 0) return thisReg;
  } else if (auto* pn = sx::As<sx::PrivateName>(n)) {
    if (int r = regOf(pn->Binding); r >= 0) return r;
  }
  return hoistedReg(n);
}

const sx::Ident* funcState::updatedLocal(const Node* n) {
  auto* u = sx::As<sx::UpdateExpr>(n);
  if (!u || !u->Prefix) return nullptr;
  auto* id = sx::As<sx::Ident>(u->X);
  if (!id || !id->Binding || regOf(id->Binding) < 0 || constLike(id->Binding->Kind)) return nullptr;
  update(u, -1, false);
  return id;
}

int funcState::exprReg(const Node* n) {
  if (auto* id = updatedLocal(n)) n = id;
  if (int r = localReg(n); r >= 0) return r;
  int r = alloc();
  expr(n, r);
  return r;
}

int funcState::operand(const Node* n, std::initializer_list<const Node*> later) {
  if (auto* id = updatedLocal(n)) n = id;
  if (auto* id = sx::As<sx::Ident>(n)) {
    if (int r = regOf(id->Binding); r >= 0) {
      bool assigned = false;
      for (const Node* l : later)
        if (l && assigns(l, id->Binding)) assigned = true;
      if (!assigned) return r;
    }
  } else if (auto* t = sx::As<sx::ThisExpr>(n); t && !t->Binding && thisReg >= 0) {
    return thisReg;
  }
  if (int h = hoistedReg(n); h >= 0) return h;
  int r = alloc();
  expr(n, r);
  return r;
}

void funcState::exprEffect(const Node* n) {
  int saved = nregs;
  curPos = n->Pos;
  switch (n->kind) {
    case NodeKind::NullLit:
    case NodeKind::StringLit:
    case NodeKind::BoolLit:
    case NodeKind::NumberLit:
    case NodeKind::Function:
      break;
    case NodeKind::SeqExpr:
      for (const Node* x : static_cast<const sx::SeqExpr*>(n)->Exprs) exprEffect(x);
      break;
    case NodeKind::AssignExpr:
      assign(static_cast<const sx::AssignExpr*>(n), -1, false);
      break;
    case NodeKind::UpdateExpr:
      update(static_cast<const sx::UpdateExpr*>(n), -1, false);
      break;
    case NodeKind::LogicalExpr: {
      auto* l = static_cast<const sx::LogicalExpr*>(n);
      label* L = newLabel();
      if (l->Op == Token::And) {
        condJump(l->X, L, false);
      } else if (l->Op == Token::Or) {
        condJump(l->X, L, true);
      } else {
        int r = exprReg(l->X);
        emitJump(Op::JmpNotNullish, r, L);
      }
      exprEffect(l->Y);
      bind(L);
      break;
    }
    case NodeKind::CondExpr: {
      auto* c = static_cast<const sx::CondExpr*>(n);
      label* lelse = newLabel();
      label* lend = newLabel();
      condJump(c->Test, lelse, false);
      exprEffect(c->Cons);
      emitJump(Op::Jmp, 0, lend);
      bind(lelse);
      exprEffect(c->Alt);
      bind(lend);
      break;
    }
    case NodeKind::ThisExpr:
      if (static_cast<const sx::ThisExpr*>(n)->Binding) expr(n, alloc());
      break;
    case NodeKind::YieldExpr:
      yieldExpr(static_cast<const sx::YieldExpr*>(n), -1);
      break;
    case NodeKind::AwaitExpr:
      awaitExpr(static_cast<const sx::AwaitExpr*>(n), -1);
      break;
    default:
      expr(n, alloc());
      break;
  }
  nregs = saved;
}

void funcState::importCall(const sx::ImportCall* n, int dst) {
  int saved = nregs;
  int b = exprReg(n->Source);
  outermost()->out->ScriptOrModule = true;
  curPos = n->Pos;
  emitAB(Op::ImportCall, dst, b);
  nregs = saved;
}

// ---- conditions ----

void funcState::emitBool(int dst, bool v) { emitA(v ? Op::LoadTrue : Op::LoadFalse, dst); }

void funcState::condJump(const Node* n, label* l, bool onTrue) {
  constant k = fold(n);
  if (k.kind != constant::none) {
    curPos = n->Pos;
    if (k.truthy() == onTrue) emitJump(Op::Jmp, 0, l);
    return;
  }
  if (auto* s = sx::As<sx::SeqExpr>(n)) {
    for (std::size_t i = 0; i + 1 < s->Exprs.size(); i++) exprEffect(s->Exprs[i]);
    condJump(s->Exprs.back(), l, onTrue);
    return;
  }
  if (auto* lg = sx::As<sx::LogicalExpr>(n); lg && lg->Op != Token::Nullish) {
    bool isAnd = lg->Op == Token::And;
    if (isAnd != onTrue) {
      // && jumping when false, || jumping when true: both operands jump to l.
      condJump(lg->X, l, onTrue);
      condJump(lg->Y, l, onTrue);
    } else {
      label* L = newLabel();
      condJump(lg->X, L, !onTrue);
      condJump(lg->Y, l, onTrue);
      bind(L);
    }
    return;
  }
  if (auto* u = sx::As<sx::UnaryExpr>(n); u && u->Op == Token::Not) {
    condJump(u->X, l, !onTrue);
    return;
  }
  int saved = nregs;
  auto* b = sx::As<sx::BinaryExpr>(n);
  if (b && testJump(b, l, onTrue)) {
  } else if (const sx::BinaryExpr* cmp = compareJump(n)) {
    int scratch = alloc();
    curPos = n->Pos;
    jumpCond jc{l, onTrue};
    binary(cmp, scratch, &jc);
  } else {
    int r = exprReg(n);
    curPos = n->Pos;
    emitJump(onTrue ? Op::JmpT : Op::JmpF, r, l);
  }
  nregs = saved;
}

Op tableOp(Token t, bool& ok) {
  ok = true;
  switch (t) {
    case Token::Add:
      return Op::Add;
    case Token::Sub:
      return Op::Sub;
    case Token::Mul:
      return Op::Mul;
    case Token::Div:
      return Op::Div;
    case Token::Mod:
      return Op::Mod;
    case Token::Exp:
      return Op::Exp;
    case Token::BitAnd:
      return Op::BitAnd;
    case Token::BitOr:
      return Op::BitOr;
    case Token::BitXor:
      return Op::BitXor;
    case Token::Shl:
      return Op::Shl;
    case Token::Shr:
      return Op::Shr;
    case Token::UShr:
      return Op::UShr;
    case Token::Eq:
      return Op::Eq;
    case Token::Ne:
      return Op::Ne;
    case Token::StrictEq:
      return Op::StrictEq;
    case Token::StrictNe:
      return Op::StrictNe;
    case Token::Lt:
      return Op::Lt;
    case Token::Gt:
      return Op::Gt;
    case Token::Le:
      return Op::Le;
    case Token::Ge:
      return Op::Ge;
    case Token::In:
      return Op::In;
    case Token::Instanceof:
      return Op::InstanceOf;
    default:
      ok = false;
      return Op::Add;
  }
}

Token compoundOp(Token t) {
  switch (t) {
    case Token::AddAssign:
      return Token::Add;
    case Token::SubAssign:
      return Token::Sub;
    case Token::MulAssign:
      return Token::Mul;
    case Token::DivAssign:
      return Token::Div;
    case Token::ModAssign:
      return Token::Mod;
    case Token::ExpAssign:
      return Token::Exp;
    case Token::ShlAssign:
      return Token::Shl;
    case Token::ShrAssign:
      return Token::Shr;
    case Token::UShrAssign:
      return Token::UShr;
    case Token::BitAndAssign:
      return Token::BitAnd;
    case Token::BitOrAssign:
      return Token::BitOr;
    case Token::BitXorAssign:
      return Token::BitXor;
    default:
      return Token::Illegal;
  }
}

namespace {

// The compare-and-jump opcode of a fusable operator.
Op jumpOp(Token t, bool onTrue) {
  switch (t) {
    case Token::Lt:
      return onTrue ? Op::JmpLt : Op::JmpNLt;
    case Token::Le:
      return onTrue ? Op::JmpLe : Op::JmpNLe;
    case Token::Gt:
      return onTrue ? Op::JmpGt : Op::JmpNGt;
    case Token::Ge:
      return onTrue ? Op::JmpGe : Op::JmpNGe;
    case Token::StrictEq:
      return onTrue ? Op::JmpStrictEq : Op::JmpStrictNe;
    default:
      return onTrue ? Op::JmpStrictNe : Op::JmpStrictEq;
  }
}

constexpr std::string_view kTypeNames[] = {"undefined", "object", "boolean", "number",
                                           "string",    "symbol", "bigint",  "function"};
}  // namespace

const sx::BinaryExpr* funcState::compareJump(const Node* n) {
  auto* b = sx::As<sx::BinaryExpr>(n);
  if (!b) return nullptr;
  switch (b->Op) {
    case Token::StrictEq:
    case Token::StrictNe:
    case Token::Lt:
    case Token::Le:
    case Token::Gt:
    case Token::Ge:
      break;
    default:
      return nullptr;
  }
  const Node* x;
  int code;
  if (typeofIsParts(b, x, code)) return nullptr;
  return b;
}

bool funcState::typeofIsParts(const sx::BinaryExpr* n, const Node*& operandOut, int& code) {
  if (n->Op != Token::Eq && n->Op != Token::Ne && n->Op != Token::StrictEq &&
      n->Op != Token::StrictNe)
    return false;
  auto isTypeof = [](const Node* e) {
    auto* u = sx::As<sx::UnaryExpr>(e);
    return u && u->Op == Token::Typeof ? u : nullptr;
  };
  const sx::UnaryExpr* t = isTypeof(n->X);
  const Node* other = n->Y;
  if (!t) {
    t = isTypeof(n->Y);
    other = n->X;
  }
  if (!t) return false;
  std::string_view text;
  if (auto* s = sx::As<sx::StringLit>(other)) {
    text = s->Value;
  } else if (auto* tl = sx::As<sx::TemplateLit>(other);
             tl && tl->Exprs.empty() && !tl->Quasis.empty()) {
    text = tl->Quasis[0].Cooked;
  } else {
    return false;
  }
  for (int i = 0; i < 8; i++) {
    if (kTypeNames[i] == text) {
      operandOut = t->X;
      code = i;
      return true;
    }
  }
  return false;
}

bool funcState::typeofIs(const sx::BinaryExpr* n, int dst) {
  const Node* x;
  int code;
  if (!typeofIsParts(n, x, code)) return false;
  int saved = nregs;
  int b = typeofOperand(x);
  curPos = n->Pos;
  emitABC(Op::TypeofIs, dst, b, code);
  if (n->Op == Token::Ne || n->Op == Token::StrictNe) emitAB(Op::Not, dst, dst);
  nregs = saved;
  return true;
}

int funcState::typeofOperand(const Node* x) {
  auto* id = sx::As<sx::Ident>(x);
  if (!id) return exprReg(x);
  auto ws = withsFor(id->Binding);
  if (!ws.empty()) {
    int r = alloc();
    int w = alloc();
    withRef(ws, id->Name, w);
    label* l1 = newLabel();
    label* l2 = newLabel();
    emitJump(Op::JmpNotUndef, w, l1);
    typeofName(id, r);
    emitJump(Op::Jmp, 0, l2);
    bind(l1);
    withOp(Op::WithGet, r, w, id->Name);
    bind(l2);
    nregs = r + 1;
    return r;
  }
  const location* l = id->Binding ? locOf(id->Binding) : nullptr;
  if (l && !l->isGlobal()) return exprReg(x);
  int r = alloc();
  typeofName(id, r);
  return r;
}

void funcState::typeofName(const sx::Ident* id, int dst) {
  const location* l = id->Binding ? locOf(id->Binding) : nullptr;
  if (l && !l->isGlobal()) {
    loadName(id, dst);
    return;
  }
  getGlobal(id->Name, dst, Op::GetGlobalOrUndef);
}

bool funcState::nullishOperand(const sx::BinaryExpr* n, const Node*& e, bool& isUndef) {
  auto check = [&](const Node* a, const Node* b) {
    if (b->kind == NodeKind::NullLit) {
      e = a;
      isUndef = false;
      return true;
    }
    if (b->kind == NodeKind::Ident || b->kind == NodeKind::UnaryExpr) {
      if (fold(b).kind == constant::undef) {
        e = a;
        isUndef = true;
        return true;
      }
    }
    return false;
  };
  return check(n->X, n->Y) || check(n->Y, n->X);
}

bool funcState::testJump(const sx::BinaryExpr* n, label* l, bool onTrue) {
  bool sense;
  switch (n->Op) {
    case Token::Eq:
    case Token::StrictEq:
      sense = true;
      break;
    case Token::Ne:
    case Token::StrictNe:
      sense = false;
      break;
    default:
      return false;
  }
  const Node* x;
  int code;
  if (typeofIsParts(n, x, code)) {
    int b = typeofOperand(x);
    curPos = n->Pos;
    emitJump(onTrue == sense ? Op::JmpTypeofIs : Op::JmpTypeofNot, b, l);
    emitExtra(std::uint32_t(code));
    return true;
  }
  const Node* e;
  bool isUndef;
  if (!nullishOperand(n, e, isUndef)) return false;
  Op op;
  if (n->Op == Token::Eq || n->Op == Token::Ne) {
    op = onTrue == sense ? Op::JmpNullish : Op::JmpNotNullish;
  } else {
    if (!isUndef || onTrue == sense) return false;
    op = Op::JmpNotUndef;
  }
  int r = exprReg(e);
  curPos = n->Pos;
  emitJump(op, r, l);
  return true;
}

bool funcState::boolOperands(const Node* n, int& budget) {
  if (!n || --budget < 0) return false;
  switch (n->kind) {
    case NodeKind::LogicalExpr: {
      auto* l = static_cast<const sx::LogicalExpr*>(n);
      if (l->Op == Token::Nullish) return false;
      return boolOperands(l->Y, budget) && boolOperands(l->X, budget);
    }
    case NodeKind::BoolLit:
      return true;
    case NodeKind::BinaryExpr:
      switch (static_cast<const sx::BinaryExpr*>(n)->Op) {
        case Token::Lt:
        case Token::Gt:
        case Token::Le:
        case Token::Ge:
        case Token::Eq:
        case Token::Ne:
        case Token::StrictEq:
        case Token::StrictNe:
        case Token::In:
        case Token::Instanceof:
          return true;
        default:
          return false;
      }
    case NodeKind::UnaryExpr:
      return static_cast<const sx::UnaryExpr*>(n)->Op == Token::Not;
    default:
      return false;
  }
}

void funcState::logicalValue(const sx::LogicalExpr* n, int dst) {
  int budget = 32;
  if (n->Op != Token::Nullish && boolOperands(n->X, budget)) {
    bool isOr = n->Op == Token::Or;
    label* l2 = newLabel();
    label* lend = newLabel();
    condJump(n->X, l2, isOr);
    expr(n->Y, dst);
    emitJump(Op::Jmp, 0, lend);
    bind(l2);
    emitBool(dst, isOr);
    bind(lend);
    return;
  }
  label* lend = newLabel();
  expr(n->X, dst);
  curPos = n->Pos;
  Op op = n->Op == Token::And ? Op::JmpF : n->Op == Token::Or ? Op::JmpT : Op::JmpNotNullish;
  emitJump(op, dst, lend);
  expr(n->Y, dst);
  bind(lend);
}

label* funcState::logicalSkip(Token op, int reg) {
  Op j;
  switch (op) {
    case Token::AndAssign:
      j = Op::JmpF;
      break;
    case Token::OrAssign:
      j = Op::JmpT;
      break;
    case Token::NullishAssign:
      j = Op::JmpNotNullish;
      break;
    default:
      return nullptr;
  }
  label* l = newLabel();
  emitJump(j, reg, l);
  return l;
}

// ---- operators ----

bool funcState::chainLink(const Node* x) {
  auto* b = sx::As<sx::BinaryExpr>(x);
  if (!b) return false;
  if (fold(x).kind != constant::none) return false;
  bool ok;
  tableOp(b->Op, ok);
  if (!ok) return false;
  const Node* o;
  int code;
  return !typeofIsParts(b, o, code);
}

void funcState::binary(const sx::BinaryExpr* n, int dst, const jumpCond* cond) {
  int saved = nregs;
  if (!cond && typeofIs(n, dst)) {
    nregs = saved;
    return;
  }
  if (!chainLink(n->X)) {
    binaryOp(n, dst, -1, cond);
    nregs = saved;
    return;
  }
  std::vector<const sx::BinaryExpr*> spine{n, static_cast<const sx::BinaryExpr*>(n->X)};
  while (chainLink(spine.back()->X))
    spine.push_back(static_cast<const sx::BinaryExpr*>(spine.back()->X));
  int t = alloc();
  binaryOp(spine.back(), t, -1, nullptr);
  for (std::size_t i = spine.size() - 1; i-- > 1;) binaryOp(spine[i], t, t, nullptr);
  binaryOp(n, dst, t, cond);
  nregs = saved;
}

std::optional<std::int64_t> funcState::envOperand(const Node* y) {
  auto* id = sx::As<sx::Ident>(y);
  if (!id || !id->Binding) return std::nullopt;
  const Binding* b = id->Binding;
  if (b->NeedsTDZ || b->Kind == BindKind::BindImport || !withsFor(b).empty()) return std::nullopt;
  const location* l = locOf(b);
  if (!l || !l->env || l->slot >= 256) return std::nullopt;
  if (envDepthOf(l->env) != 0) return std::nullopt;
  return l->slot;
}

void funcState::binaryOp(const sx::BinaryExpr* n, int dst, int left, const jumpCond* cond) {
  int saved = nregs;
  if (left < 0 && n->X->kind == NodeKind::PrivateName) {
    privateIn(n, dst);
    if (cond) emitJump(cond->onTrue ? Op::JmpT : Op::JmpF, dst, cond->l);
    return;
  }
  if (!cond && (n->Op == Token::Add || n->Op == Token::Sub)) {
    constant y = fold(n->Y);
    if (y.kind == constant::number && y.num >= -128 && y.num <= 127 && y.num == std::trunc(y.num) &&
        !(y.num == 0 && std::signbit(y.num))) {
      int l = left >= 0 ? left : exprReg(n->X);
      curPos = n->Pos;
      emitABC(n->Op == Token::Add ? Op::AddImm : Op::SubImm, dst, l,
              int(std::uint8_t(std::int8_t(y.num))));
      nregs = saved;
      return;
    }
  }
  bool ok;
  Op op = tableOp(n->Op, ok);
  if (!ok) fail(n->Pos, "internal: unexpected binary operator " + sx::String(n->Op));
  if (cond) {
    bool strict = n->Op == Token::StrictEq || n->Op == Token::StrictNe;
    Op jop = jumpOp(n->Op, cond->onTrue);
    if (strict) {
      const Node* cand = n->Y;
      const Node* opnd = n->X;
      std::optional<std::uint16_t> k;
      // Strings, null and undefined compare as constants unless a hoisted register holds them.
      auto constCand = [&](const Node* e) {
        constant::Kind kk = fold(e).kind;
        return (kk == constant::string || kk == constant::null || kk == constant::undef) &&
               hoistedReg(e) < 0;
      };
      if (left < 0 && !constCand(n->Y)) std::swap(cand, opnd);
      if (constCand(cand)) {
        int l = left >= 0 ? left : exprReg(opnd);
        k = strictConst(cand);
        curPos = n->Pos;
        emitJump(bytecode::Constant(jop), l, cond->l);
        emitExtra(*k);
        nregs = saved;
        return;
      }
    }
    int l = left >= 0 ? left : operand(n->X, {n->Y});
    constant y = fold(n->Y);
    if (y.kind == constant::number && y.num >= -2147483648.0 && y.num <= 2147483647.0 &&
        y.num == std::trunc(y.num) && !(y.num == 0 && std::signbit(y.num)) &&
        hoistedReg(n->Y) < 0) {
      curPos = n->Pos;
      emitJump(bytecode::Immediate(jop), l, cond->l);
      emitExtra(std::uint32_t(std::int32_t(y.num)));
      nregs = saved;
      return;
    }
    if (!strict) {
      if (auto slot = envOperand(n->Y)) {
        curPos = n->Pos;
        emitJump(jop, l, cond->l);
        emitExtra(0x10000u | std::uint32_t(*slot) << 8 | std::uint32_t(l));
        nregs = saved;
        return;
      }
    }
    int r = operand(n->Y, {});
    curPos = n->Pos;
    emitJump(jop, l, cond->l);
    emitExtra(std::uint32_t(r));
    nregs = saved;
    return;
  }
  int l = left >= 0 ? left : operand(n->X, {n->Y});
  int r = operand(n->Y, {});
  curPos = n->Pos;
  emitABC(op, dst, l, r);
  nregs = saved;
}

void funcState::unary(const sx::UnaryExpr* n, int dst) {
  int saved = nregs;
  switch (n->Op) {
    case Token::Add:
    case Token::Sub:
    case Token::Not:
    case Token::BitNot: {
      int b = exprReg(n->X);
      curPos = n->Pos;
      Op op = n->Op == Token::Add   ? Op::Plus
              : n->Op == Token::Sub ? Op::Neg
              : n->Op == Token::Not ? Op::Not
                                    : Op::BitNot;
      emitAB(op, dst, b);
      break;
    }
    case Token::Typeof: {
      int b = typeofOperand(n->X);
      curPos = n->Pos;
      emitAB(Op::Typeof, dst, b);
      break;
    }
    case Token::Void:
      exprEffect(n->X);
      curPos = n->Pos;
      emitA(Op::LoadUndef, dst);
      break;
    case Token::Delete:
      deleteExpr(n->X, dst);
      break;
    default:
      fail(n->Pos, "internal: unexpected unary operator " + sx::String(n->Op));
  }
  nregs = saved;
}

void funcState::deleteExpr(const Node* x, int dst) {
  if (auto* m = sx::As<sx::MemberExpr>(x)) {
    deleteMember(m, dst);
    return;
  }
  if (auto* oc = sx::As<sx::OptChain>(x); oc && oc->X->kind == NodeKind::MemberExpr) {
    label* saved = optLabel;
    optLabel = newLabel();
    label* lend = newLabel();
    deleteMember(static_cast<const sx::MemberExpr*>(oc->X), dst);
    emitJump(Op::Jmp, 0, lend);
    bind(optLabel);
    emitA(Op::LoadTrue, dst);
    bind(lend);
    optLabel = saved;
    return;
  }
  if (auto* id = sx::As<sx::Ident>(x)) {
    int saved = nregs;
    identRef ref = resolveIdent(id);
    label* lw = newLabel();
    label* lend = newLabel();
    if (ref.reg >= 0) emitJump(Op::JmpNotUndef, ref.reg, lw);
    const location* l = id->Binding ? locOf(id->Binding) : nullptr;
    if (!id->Binding || (l && l->isGlobal())) {
      emitA(Op::DelGlobal, dst);
      emitExtra(nameConst(id->Name));
    } else {
      emitA(Op::LoadFalse, dst);
    }
    if (ref.reg >= 0) {
      emitJump(Op::Jmp, 0, lend);
      bind(lw);
      emitAB(Op::DelPropSloppy, dst, ref.reg);
      emitExtra(nameConst(id->Name));
      bind(lend);
    }
    nregs = saved;
    return;
  }
  exprEffect(x);
  emitA(Op::LoadTrue, dst);
}

void funcState::deleteMember(const sx::MemberExpr* m, int dst) {
  if (m->Object->kind == NodeKind::SuperExpr) {
    superDelete(m);
    return;
  }
  int saved = nregs;
  int b = operand(m->Object, {m->Prop});
  if (m->Optional) optShort(b);
  curPos = m->Pos;
  if (auto name = propName(m)) {
    emitAB(strict() ? Op::DelProp : Op::DelPropSloppy, dst, b);
    emitExtra(nameConst(*name));
  } else {
    int k = exprReg(m->Prop);
    curPos = m->Pos;
    emitABC(strict() ? Op::DelElem : Op::DelElemSloppy, dst, b, k);
  }
  nregs = saved;
}

// ---- identifiers and members ----

void funcState::loadName(const sx::Ident* id, int dst) {
  if (id->Binding) {
    loadLoc(id->Binding, dst);
  } else {
    getGlobal(id->Name, dst);
  }
}

void funcState::loadIdent(const sx::Ident* id, int dst) {
  if (withsFor(id->Binding).empty()) {
    loadName(id, dst);
    return;
  }
  int saved = nregs;
  get(resolveIdent(id), dst);
  nregs = saved;
}

void funcState::storeIdent(const sx::Ident* id, int src, int mode) {
  if (withsFor(id->Binding).empty()) {
    storeName(id, src, mode);
    return;
  }
  int saved = nregs;
  put(resolveIdent(id), src, mode);
  nregs = saved;
}

void funcState::storeName(const sx::Ident* id, int src, int mode) {
  const Binding* b = id->Binding;
  if (!b) {
    setGlobal(id->Name, src);
    return;
  }
  const location* l = locOf(b);
  if (!l) failHere("internal: binding without a place: " + std::string(b->Name));
  if (mode == 1) {
    if (l->isGlobal()) {
      setGlobal(b->Name, src);
      return;
    }
    if (b->NeedsTDZ) {
      int saved = nregs;
      loadLoc(b, alloc());
      nregs = saved;
    }
    if (constLike(b->Kind)) {
      if (b->Kind == BindKind::BindFuncName && !strict()) return;
      emitNone(Op::ThrowConstAssign);
      emitExtra(stringConst(b->Name));
      return;
    }
  }
  storeLoc(b, src);
}

std::optional<std::string> funcState::propName(const sx::MemberExpr* m) {
  if (!m->Computed) {
    if (auto* id = sx::As<sx::Ident>(m->Prop)) return std::string(id->Name);
    return std::nullopt;
  }
  std::string_view text;
  if (auto* s = sx::As<sx::StringLit>(m->Prop)) {
    text = s->Value;
  } else if (auto* t = sx::As<sx::TemplateLit>(m->Prop);
             t && t->Exprs.empty() && !t->Quasis.empty() &&
             t->Quasis[0].Cooked != sx::kUndefinedCooked) {
    text = t->Quasis[0].Cooked;
  } else {
    return std::nullopt;
  }
  if (isArrayIndex(text)) return std::nullopt;
  return std::string(text);
}

void funcState::member(const sx::MemberExpr* n, int dst) {
  int saved = nregs;
  if (n->Object->kind == NodeKind::SuperExpr) {
    superGet(n, dst);
    return;
  }
  if (auto* inner = sx::As<sx::MemberExpr>(n->Object)) {
    std::vector<const sx::MemberExpr*> chain{n, inner};
    while (auto* m = sx::As<sx::MemberExpr>(chain.back()->Object)) chain.push_back(m);
    int t = alloc();
    const sx::MemberExpr* last = chain.back();
    if (last->Object->kind == NodeKind::SuperExpr) {
      superGet(last, t);
    } else {
      memberGet(t, operand(last->Object, {last->Prop}), last);
    }
    for (std::size_t i = chain.size() - 1; i-- > 1;) memberGet(t, t, chain[i]);
    memberGet(dst, t, n);
  } else {
    memberGet(dst, operand(n->Object, {n->Prop}), n);
  }
  nregs = saved;
}

void funcState::memberGet(int dst, int obj, const sx::MemberExpr* m) {
  int saved = nregs;
  if (m->Optional) optShort(obj);
  emitGet(dst, obj, m);
  nregs = saved;
}

void funcState::emitGet(int dst, int obj, const sx::MemberExpr* m) {
  if (readsArguments(m)) {
    argsGet(dst, m);
    return;
  }
  if (auto name = propName(m)) {
    curPos = m->Prop->Pos;
    emitGetNamed(dst, obj, *name);
    return;
  }
  if (int r = incrementedLocal(m->Prop); r >= 0) {
    curPos = m->Pos;
    emitABC(Op::GetElemInc, dst, obj, r);
    return;
  }
  int saved = nregs;
  int k = exprReg(m->Prop);
  curPos = m->Pos;
  emitGetKey(dst, obj, k, m);
  nregs = saved;
}

void funcState::emitGetNamed(int dst, int obj, std::string_view name) {
  if (name == "length") {
    std::uint32_t slot = newIC();
    emitAB(Op::GetLen, dst, obj);
    emitExtra(slot << 16);
    return;
  }
  std::uint32_t k = nameConst(name);
  std::uint32_t slot = newIC();
  emitAB(Op::GetProp, dst, obj);
  emitExtra(slot << 16 | k);
}

namespace {
// Keys whose evaluation already yields a primitive that is a valid property key as is.
bool primitiveKey(const Node* k) {
  switch (k->kind) {
    case NodeKind::StringLit:
    case NodeKind::NumberLit:
    case NodeKind::BigIntLit:
    case NodeKind::BoolLit:
    case NodeKind::NullLit:
    case NodeKind::TemplateLit:
    case NodeKind::UnaryExpr:
    case NodeKind::UpdateExpr:
    case NodeKind::BinaryExpr:
    case NodeKind::PrivateName:
      return true;
    default:
      return false;
  }
}
}  // namespace

int funcState::emitGetRef(int dst, int obj, int key, int saved, const sx::MemberExpr* m) {
  if (primitiveKey(m->Prop)) {
    emitGetKey(dst, obj, key, m);
    return key;
  }
  int r = key >= saved ? key : alloc();
  emitABC(Op::GetElemRef, dst, obj, r);
  emitExtra(std::uint32_t(key));
  return r;
}

void funcState::emitSet(int obj, int key, int value, const sx::MemberExpr* m) {
  if (auto name = propName(m)) {
    std::uint32_t k = nameConst(*name);
    std::uint32_t slot = newIC();
    emitABC(Op::SetProp, obj, value, strict() ? 0 : 1);
    emitExtra(slot << 16 | k);
    return;
  }
  emitABC(m->Prop->kind == NodeKind::PrivateName ? Op::SetPrivate : Op::SetElem, obj, key, value);
}

int funcState::incrementedLocal(const Node* key) {
  auto* u = sx::As<sx::UpdateExpr>(key);
  if (!u || !u->Prefix || u->Op != Token::Inc) return -1;
  auto* id = sx::As<sx::Ident>(u->X);
  if (!id || !id->Binding || constLike(id->Binding->Kind)) return -1;
  return regOf(id->Binding);
}

bool funcState::readsArguments(const sx::MemberExpr* m) {
  if (!out->ForwardArguments) return false;
  auto* id = sx::As<sx::Ident>(m->Object);
  if (!id || !id->Binding) return false;
  const Binding* a = argumentsBinding();
  return id->Binding == a || (argsAlias && id->Binding == argsAlias);
}

void funcState::argsGet(int dst, const sx::MemberExpr* m) {
  int r = regOf(argumentsBinding());
  auto name = propName(m);
  curPos = m->Pos;
  if (name && *name == "length") {
    emitAB(Op::ArgsLen, dst, r);
    return;
  }
  int saved = nregs;
  int k = exprReg(m->Prop);
  curPos = m->Pos;
  emitABC(Op::ArgsGet, dst, r, k);
  emitExtra(!strict() && fn->HasSimpleParams ? 1 : 0);
  nregs = saved;
}

void funcState::optShort(int reg) {
  if (!optLabel) failHere("internal: optional link outside an optional chain");
  emitJump(Op::JmpNullish, reg, optLabel);
}

void funcState::optChainValue(const sx::OptChain* n, int dst) {
  label* saved = optLabel;
  optLabel = newLabel();
  label* lend = newLabel();
  expr(n->X, dst);
  emitJump(Op::Jmp, 0, lend);
  bind(optLabel);
  emitA(Op::LoadUndef, dst);
  bind(lend);
  optLabel = saved;
}

void funcState::optChainMember(const sx::MemberExpr* m, int base) {
  label* saved = optLabel;
  optLabel = newLabel();
  label* lend = newLabel();
  expr(m->Object, base + 1);
  curPos = m->Pos;
  if (m->Optional) {
    label* l2 = newLabel();
    emitJump(Op::JmpNotNullish, base + 1, l2);
    bind(optLabel);
    emitA(Op::LoadUndef, base);
    emitJump(Op::Jmp, 0, lend);
    bind(l2);
    emitGet(base, base + 1, m);
    bind(lend);
  } else {
    emitGet(base, base + 1, m);
    emitJump(Op::Jmp, 0, lend);
    bind(optLabel);
    emitA(Op::LoadUndef, base);
    bind(lend);
  }
  optLabel = saved;
}

// ---- with scopes ----

const Binding* funcState::withObject(const Scope* s) {
  if (s->Kind == sx::ScopeKind::ScopeWith) return s->Bindings.empty() ? nullptr : s->Bindings[0];
  return s->Lookup("%evalvars");
}

funcState::identRef funcState::resolveIdent(const sx::Ident* id) {
  auto ws = withsFor(id->Binding);
  if (ws.empty()) return {id, -1};
  int r = alloc();
  withRef(ws, id->Name, r);
  return {id, r};
}

void funcState::withRef(const std::vector<const Scope*>& scopes, std::string_view name, int r) {
  label* l = newLabel();
  std::uint32_t k = nameConst(name);
  for (std::size_t i = scopes.size(); i-- > 0;) {
    const Binding* o = withObject(scopes[i]);
    if (!o) failHere("internal: object scope without its object binding");
    loadLoc(o, r);
    emitJump(Op::JmpWith, r, l);
    emitExtra(k);
  }
  emitA(Op::LoadUndef, r);
  bind(l);
}

void funcState::withOp(Op op, int a, int b, std::string_view name) {
  emitAB(op, a, b);
  emitExtra(nameConst(name) | (strict() ? 1u << 16 : 0u));
}

void funcState::get(const identRef& ref, int dst) {
  if (ref.reg < 0) {
    loadName(ref.id, dst);
    return;
  }
  label* l1 = newLabel();
  label* l2 = newLabel();
  emitJump(Op::JmpNotUndef, ref.reg, l1);
  loadName(ref.id, dst);
  emitJump(Op::Jmp, 0, l2);
  bind(l1);
  withOp(Op::WithGet, dst, ref.reg, ref.id->Name);
  bind(l2);
}

void funcState::put(const identRef& ref, int src, int mode) {
  if (ref.reg < 0) {
    storeName(ref.id, src, mode);
    return;
  }
  label* l1 = newLabel();
  label* l2 = newLabel();
  emitJump(Op::JmpNotUndef, ref.reg, l1);
  storeName(ref.id, src, mode);
  emitJump(Op::Jmp, 0, l2);
  bind(l1);
  withOp(Op::WithSet, ref.reg, src, ref.id->Name);
  bind(l2);
}

// ---- assignment and update ----

namespace {
bool simpleValue(const Node* v) {
  switch (v->kind) {
    case NodeKind::NumberLit:
    case NodeKind::StringLit:
    case NodeKind::BoolLit:
    case NodeKind::NullLit:
    case NodeKind::BigIntLit:
    case NodeKind::Ident:
    case NodeKind::Function:
      return true;
    case NodeKind::TemplateLit:
      return static_cast<const sx::TemplateLit*>(v)->Exprs.empty();
    default:
      return false;
  }
}

}  // namespace

void funcState::callTarget(const sx::CallExpr* call, std::string_view message) {
  int saved = nregs;
  int r = alloc();
  expr(call, r);
  emitABx(Op::ThrowError, 1, stringConst(message));
  nregs = saved;
}

void funcState::assign(const sx::AssignExpr* n, int dst, bool wanted) {
  int saved = nregs;
  const Node* target = n->Target;
  switch (target->kind) {
    case NodeKind::ObjectPattern:
    case NodeKind::ArrayPattern: {
      // A fresh register: the pattern may assign the variable dst belongs to.
      int r = alloc();
      expr(n->Value, r);
      curPos = n->Pos;
      bindPatternValue(target, r, 1, n->Value);
      if (wanted) emitAB(Op::Move, dst, r);
      break;
    }
    case NodeKind::CallExpr:
      callTarget(static_cast<const sx::CallExpr*>(target), "Invalid left-hand side in assignment");
      break;
    case NodeKind::MemberExpr: {
      auto* m = static_cast<const sx::MemberExpr*>(target);
      if (m->Object->kind == NodeKind::SuperExpr) {
        superAssign(n, m, dst, wanted);
        break;
      }
      int b = operand(m->Object, {m->Prop, n->Value});
      auto name = propName(m);
      int k = name ? -1 : operand(m->Prop, {n->Value});
      if (n->Op == Token::Assign) {
        if (wanted) {
          expr(n->Value, dst);
        } else {
          dst = localReg(n->Value);
          if (dst < 0) {
            dst = alloc();
            expr(n->Value, dst);
          }
        }
        curPos = n->Pos;
        emitSet(b, k, dst, m);
        break;
      }
      if (!wanted) dst = alloc();
      curPos = n->Pos;
      if (name) {
        emitGetNamed(dst, b, *name);
      } else {
        k = emitGetRef(dst, b, k, saved, m);
      }
      if (label* l = logicalSkip(n->Op, dst)) {
        expr(n->Value, dst);
        curPos = n->Pos;
        emitSet(b, k, dst, m);
        bind(l);
      } else {
        bool ok;
        Op op = tableOp(compoundOp(n->Op), ok);
        if (!ok) fail(n->Pos, "internal: unexpected assignment operator " + sx::String(n->Op));
        int c = operand(n->Value, {});
        curPos = n->Pos;
        emitABC(op, dst, dst, c);
        emitSet(b, k, dst, m);
      }
      break;
    }
    case NodeKind::Ident:
      assignIdent(n, static_cast<const sx::Ident*>(target), dst, wanted);
      break;
    default:
      fail(target->Pos, "SyntaxError: Invalid left-hand side in assignment");
  }
  nregs = saved;
}

void funcState::assignIdent(const sx::AssignExpr* n, const sx::Ident* id, int dst, bool wanted) {
  const Binding* b = id->Binding;
  int R = b && constLike(b->Kind) ? -1 : regOf(b);
  std::string_view name = n->ParenTarget ? std::string_view() : id->Name;
  const Node* v = n->Value;
  if (n->Op == Token::Assign) {
    bool straight = false;
    if (R >= 0) {
      straight = (!mentions(v, b) && (!guardOpen() || simpleValue(v))) || lastOpWrites(v) ||
                 storeIntoReg(v, b);
    }
    if (straight) {
      exprNamed(v, R, name);
      if (wanted && dst != R) emitAB(Op::Move, dst, R);
      return;
    }
    identRef ref = resolveIdent(id);
    if (!wanted) dst = alloc();
    if (strict() && !b && ref.reg < 0 && !runsNoCode(v)) {
      curPos = n->Pos;
      auto [s, slot] = resolveGlobal(id->Name);
      exprNamed(v, dst, name);
      curPos = n->Pos;
      setGlobalRef(id->Name, dst, s, slot);
      return;
    }
    exprNamed(v, dst, name);
    curPos = n->Pos;
    put(ref, dst, 1);
    return;
  }
  Token cop = compoundOp(n->Op);
  bool arith = cop != Token::Illegal;
  if (R >= 0 && ((arith && !assigns(v, b)) ||
                 (!containsAssign(v) && !mentions(v, b) && (!guardOpen() || simpleValue(v))))) {
    if (label* l = logicalSkip(n->Op, R)) {
      exprNamed(v, R, name);
      bind(l);
    } else {
      bool ok;
      Op op = tableOp(cop, ok);
      int c = operand(v, {});
      curPos = n->Pos;
      emitABC(op, R, R, c);
    }
    if (wanted && dst != R) emitAB(Op::Move, dst, R);
    return;
  }
  identRef ref = resolveIdent(id);
  if (!wanted) dst = alloc();
  get(ref, dst);
  if (label* l = logicalSkip(n->Op, dst)) {
    exprNamed(v, dst, name);
    curPos = n->Pos;
    put(ref, dst, 1);
    bind(l);
  } else {
    bool ok;
    Op op = tableOp(cop, ok);
    if (!ok) fail(n->Pos, "internal: unexpected assignment operator " + sx::String(n->Op));
    int c = operand(v, {});
    curPos = n->Pos;
    emitABC(op, dst, dst, c);
    put(ref, dst, 1);
  }
}

bool funcState::lastOpWrites(const Node* n) {
  switch (n->kind) {
    case NodeKind::SeqExpr:
      return lastOpWrites(static_cast<const sx::SeqExpr*>(n)->Exprs.back());
    case NodeKind::MemberExpr: {
      auto* m = static_cast<const sx::MemberExpr*>(n);
      return m->Object->kind != NodeKind::SuperExpr && !m->Optional;
    }
    case NodeKind::BinaryExpr:
      return true;
    case NodeKind::UnaryExpr: {
      Token op = static_cast<const sx::UnaryExpr*>(n)->Op;
      return op != Token::Delete && op != Token::Void;
    }
    default:
      return false;
  }
}

bool funcState::storeIntoReg(const Node* value, const Binding* b) {
  auto* a = sx::As<sx::AssignExpr>(value);
  if (!a || a->Op != Token::Assign || guardOpen()) return false;
  auto* m = sx::As<sx::MemberExpr>(a->Target);
  if (!m || m->Object->kind == NodeKind::SuperExpr || m->Optional) return false;
  if (mentions(m->Object, b) || mentions(m->Prop, b)) return false;
  return !mentions(a->Value, b) || lastOpWrites(a->Value);
}

void funcState::emitPostUpdate(Op op, int dst, int src) {
  emitAB(op == Op::Inc ? Op::PostInc : Op::PostDec, dst, src);
}

void funcState::update(const sx::UpdateExpr* n, int dst, bool wanted) {
  int saved = nregs;
  Op op = n->Op == Token::Inc ? Op::Inc : Op::Dec;
  bool prefix = n->Prefix || !wanted;
  const Node* x = n->X;
  if (auto* call = sx::As<sx::CallExpr>(x)) {
    callTarget(call, "Invalid left-hand side expression in update operation");
  } else if (auto* m = sx::As<sx::MemberExpr>(x)) {
    if (m->Object->kind == NodeKind::SuperExpr) {
      superUpdate(n, m, op, dst, wanted);
      nregs = saved;
      return;
    }
    int b = operand(m->Object, {m->Prop});
    auto name = propName(m);
    int k = name ? -1 : exprReg(m->Prop);
    int v = alloc();
    curPos = n->Pos;
    if (name) {
      emitGetNamed(v, b, *name);
    } else {
      k = emitGetRef(v, b, k, saved, m);
    }
    if (prefix) {
      emitAB(op, v, v);
      emitSet(b, k, v, m);
      if (wanted && dst != v) emitAB(Op::Move, dst, v);
    } else {
      emitPostUpdate(op, dst, v);
      emitSet(b, k, v, m);
    }
  } else if (auto* id = sx::As<sx::Ident>(x)) {
    const Binding* b = id->Binding;
    bool funcname = b && b->Kind == BindKind::BindFuncName;
    if (b && constLike(b->Kind) && !(funcname && !strict()) && withsFor(b).empty()) {
      int t = alloc();
      loadIdent(id, t);
      curPos = n->Pos;
      emitAB(Op::ToNumeric, t, t);
      emitNone(Op::ThrowConstAssign);
      emitExtra(stringConst(id->Name));
    } else {
      int R = regOf(b);
      if (R < 0 || funcname) {
        identRef ref = resolveIdent(id);
        int v = alloc();
        get(ref, v);
        curPos = n->Pos;
        if (prefix) {
          emitAB(op, v, v);
          put(ref, v, 1);
          if (wanted && dst != v) emitAB(Op::Move, dst, v);
        } else {
          emitPostUpdate(op, dst, v);
          put(ref, v, 1);
        }
      } else {
        curPos = n->Pos;
        if (prefix) {
          emitAB(op, R, R);
          if (wanted && dst != R) emitAB(Op::Move, dst, R);
        } else {
          emitPostUpdate(op, dst, R);
        }
      }
    }
  } else {
    fail(x->Pos, "SyntaxError: Invalid left-hand side expression in update operation");
  }
  nregs = saved;
}

// ---- calls ----

std::int64_t funcState::callPos(const Node* callee) {
  if (auto* m = sx::As<sx::MemberExpr>(callee); m && !m->Computed) return m->Prop->Pos;
  return callee->Pos;
}

int funcState::callBase(int dst) {
  if (dst >= 0 && nregs == dst + 1) return dst;
  return nregs;
}

bool funcState::args(sx::List<sx::Expr> list, int base) {
  bool spread = false;
  for (const Node* a : list)
    if (a->kind == NodeKind::SpreadElem) spread = true;
  if (spread) {
    int arr = alloc();
    emitABx(Op::NewArray, arr, std::uint32_t(std::min<std::size_t>(list.size(), 65535)));
    for (std::size_t i = 0; i < list.size(); i++) {
      if ((i & 1023) == 1023) c->stopNow();
      int saved = nregs;
      const Node* a = list[i];
      if (auto* s = sx::As<sx::SpreadElem>(a)) {
        int r = exprReg(s->X);
        emitAB(Op::AppendSpread, arr, r);
      } else {
        int r = exprReg(a);
        emitAB(Op::ArrayPush, arr, r);
      }
      nregs = saved;
    }
    return true;
  }
  if (list.size() > 255)
    failHere("SyntaxError: too many arguments in one call is not supported yet");
  for (std::size_t i = 0; i < list.size(); i++) alloc();
  for (std::size_t i = 0; i < list.size(); i++) {
    if ((i & 1023) == 1023) c->stopNow();
    expr(list[i], base + 2 + int(i));
  }
  return false;
}

void funcState::call(const sx::CallExpr* n, int dst) {
  if (n->Callee->kind == NodeKind::SuperExpr) {
    superCall(n, dst);
    return;
  }
  if (literalTest(n, dst)) return;
  const Binding* argsB = argumentsBinding();
  if (out->ForwardArguments && appliedArguments(n, argsB)) {
    applyArguments(n, dst);
    return;
  }
  int saved = nregs;
  int base = callBase(dst);
  if (base == nregs) alloc();
  alloc();
  const Node* callee = n->Callee;
  auto* calleeId = sx::As<sx::Ident>(callee);
  bool directEval = calleeId && calleeId->Name == "eval" && !n->Optional;
  if (directEval && (envDepth >= 256 || code.size() + 1 > 16777214))
    fail(n->Pos, "SyntaxError: function too large for a direct eval is not supported yet");
  // A direct eval always has a receiver slot: the interpreter calls other callees through it.
  bool receiverless = !directEval;
  for (const Node* a : n->Args)
    if (a->kind == NodeKind::SpreadElem) receiverless = false;
  if (auto* oc = sx::As<sx::OptChain>(callee)) {
    if (auto* m = sx::As<sx::MemberExpr>(oc->X)) {
      optChainMember(m, base);
      receiverless = false;
    } else {
      expr(oc, base);
      if (!receiverless) emitA(Op::LoadUndef, base + 1);
    }
  } else if (auto* m = sx::As<sx::MemberExpr>(callee)) {
    if (m->Object->kind == NodeKind::SuperExpr) {
      superCallee(m, base);
    } else {
      expr(m->Object, base + 1);
      curPos = m->Pos;
      if (m->Optional) optShort(base + 1);
      emitGet(base, base + 1, m);
    }
    receiverless = false;
  } else if (calleeId && !withsFor(calleeId->Binding).empty()) {
    auto ws = withsFor(calleeId->Binding);
    withRef(ws, calleeId->Name, base + 1);
    get({calleeId, base + 1}, base);
    receiverless = false;
  } else {
    expr(callee, base);
    if (!receiverless) emitA(Op::LoadUndef, base + 1);
  }
  curPos = n->Pos;
  if (n->Optional) optShort(base);
  bool spread = args(n->Args, base);
  curPos = callPos(callee);
  if (directEval) {
    std::uint32_t site = evalSite(n->Pos);
    curPos = callPos(callee);
    emitABC(Op::CallEval, base, spread ? 0 : int(n->Args.size()), spread ? 1 : 0);
    emitExtra(site);
  } else if (spread) {
    emitA(Op::CallSpread, base);
  } else {
    emitABC(Op::Call, base, int(n->Args.size()), receiverless ? 1 : 0);
  }
  if (dst >= 0 && dst != base) emitAB(Op::Move, dst, base);
  nregs = saved;
}

void funcState::newExpr(const sx::NewExpr* n, int dst) {
  int saved = nregs;
  int base = callBase(dst);
  if (base == nregs) alloc();
  alloc();
  expr(n->Callee, base);
  bool spread = args(n->Args, base);
  curPos = n->Pos;
  if (spread) {
    emitA(Op::NewSpread, base);
  } else {
    emitAB(Op::New, base, int(n->Args.size()));
  }
  if (dst != base) emitAB(Op::Move, dst, base);
  nregs = saved;
}

bool funcState::literalTest(const sx::CallExpr* n, int dst) {
  auto* m = sx::As<sx::MemberExpr>(n->Callee);
  if (!m || m->Optional || n->Optional || n->Args.size() != 1) return false;
  auto* re = sx::As<sx::RegexLit>(m->Object);
  if (!re || re->Flags.find_first_of("gy") != std::string_view::npos) return false;
  auto name = propName(m);
  if (!name || *name != "test") return false;
  auto* a = sx::As<sx::Ident>(n->Args[0]);
  if (!a) return false;
  int x = regOf(a->Binding);
  if (x < 0) return false;
  int saved = nregs;
  int base = callBase(dst);
  if (base == nregs) alloc();
  alloc();
  alloc();
  bytecode::Const k;
  k.Kind = bytecode::ConstKind::RegExp;
  k.Str = std::string(re->Pattern);
  k.Flags = std::string(re->Flags);
  std::uint16_t e = addConst(std::move(k));
  label* lend = newLabel();
  curPos = callPos(m);
  emitJump(Op::RegExpTest, base, lend);
  emitExtra(std::uint32_t(x) << 16 | e);
  curPos = re->Pos;
  emitABx(Op::NewRegExp, base + 1, e);
  curPos = m->Pos;
  emitGetNamed(base, base + 1, "test");
  if (x != base + 2) emitAB(Op::Move, base + 2, x);
  curPos = callPos(m);
  emitABC(Op::Call, base, 1, 0);
  bind(lend);
  if (dst >= 0 && dst != base) emitAB(Op::Move, dst, base);
  nregs = saved;
  return true;
}

void funcState::applyArguments(const sx::CallExpr* n, int dst) {
  auto* m = static_cast<const sx::MemberExpr*>(n->Callee);
  int saved = nregs;
  int base = callBase(dst);
  if (base == nregs) alloc();
  alloc();
  alloc();
  alloc();
  expr(m->Object, base + 1);
  curPos = m->Pos;
  emitGet(base, base + 1, m);
  curPos = n->Pos;
  expr(n->Args[0], base + 2);
  curPos = callPos(m);
  emitABC(Op::ApplyArguments, base, regOf(argumentsBinding()),
          !strict() && fn->HasSimpleParams ? 1 : 0);
  if (dst >= 0 && dst != base) emitAB(Op::Move, dst, base);
  nregs = saved;
}

}  // namespace zolt::compiler
