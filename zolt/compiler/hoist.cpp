// Loop hoisting: literal operands that a loop uses on every iteration are loaded into registers
// once before the loop. The outermost loop of a function is scanned (nested loops weigh more),
// at most eight of the heaviest literals are kept, and the expression compiler asks for their
// registers wherever it would load such a literal.
#include <algorithm>
#include <bit>
#include <cmath>

#include "zolt/compiler/compiler_internal.h"
#include "zolt/syntax/walk.h"

namespace zolt::compiler {

namespace sx = zolt::syntax;
using sx::NodeKind;

namespace {

constexpr std::size_t kMaxCandidates = 64;
constexpr std::size_t kMaxHoisted = 8;

// Whether a binary operator's right operand becomes an AddImm/SubImm immediate.
bool immediateOperand(const sx::BinaryExpr* n) {
  if (n->Op != Token::Add && n->Op != Token::Sub) return false;
  const Node* y = n->Y;
  bool neg = false;
  if (auto* u = sx::As<sx::UnaryExpr>(y); u && u->Op == Token::Sub) {
    y = u->X;
    neg = true;
  }
  auto* num = sx::As<sx::NumberLit>(y);
  if (!num) return false;
  double v = neg ? -num->Value : num->Value;
  return v >= -128 && v <= 127 && v == std::trunc(v) && !(v == 0 && std::signbit(v));
}

}  // namespace

std::optional<hoistKey> literalKey(const Node* e) {
  if (auto* n = sx::As<sx::NumberLit>(e)) return hoistKey{1, std::bit_cast<std::uint64_t>(n->Value), {}};
  if (auto* u = sx::As<sx::UnaryExpr>(e); u && u->Op == Token::Sub) {
    if (auto* n = sx::As<sx::NumberLit>(u->X))
      return hoistKey{1, std::bit_cast<std::uint64_t>(n->Value) ^ (1ull << 63), {}};
    return std::nullopt;
  }
  if (auto* s = sx::As<sx::StringLit>(e)) return hoistKey{2, 0, std::string(s->Value)};
  if (auto* t = sx::As<sx::TemplateLit>(e)) {
    if (t->Exprs.empty() && t->Quasis.size() == 1 && t->Quasis[0].Cooked != sx::kUndefinedCooked)
      return hoistKey{2, 0, std::string(t->Quasis[0].Cooked)};
    return std::nullopt;
  }
  if (auto* b = sx::As<sx::BigIntLit>(e)) return hoistKey{6, 0, std::string(b->Digits)};
  return std::nullopt;
}

// ---- the scan ----

void funcState::hoistAdd(const Node* e) {
  auto key = literalKey(e);
  if (!key) return;
  hoistState& h = *c->hoist;
  std::int64_t w = std::int64_t(1) << (2 * std::min(h.depth, 8));
  for (hoistCand& cand : h.cands) {
    if (cand.key == *key) {
      cand.weight += w;
      return;
    }
  }
  if (h.cands.size() >= kMaxCandidates) return;
  h.cands.push_back({std::move(*key), w, std::int32_t(h.cands.size())});
}

void funcState::hoistBinary(const sx::BinaryExpr* n) {
  if (n->X->kind == NodeKind::PrivateName) {
    hoistAdd(n->Y);
    return;
  }
  const Node* o;
  int code;
  if (typeofIsParts(n, o, code)) return;
  bool lx = literalKey(n->X).has_value();
  bool ly = literalKey(n->Y).has_value();
  if (lx && ly) return;
  if (lx) hoistAdd(n->X);
  if (ly && !immediateOperand(n)) hoistAdd(n->Y);
}

void funcState::hoistWalk(const Node* n) {
  if (!n) return;
  sx::Inspect(mut(n), [this](Node* x) -> bool {
    switch (x->kind) {
      case NodeKind::Function:
      case NodeKind::Class:
      case NodeKind::ReturnStmt:
      case NodeKind::ThrowStmt:
        return false;
      case NodeKind::WhileStmt:
      case NodeKind::DoWhileStmt:
        hoistInner(x);
        return false;
      case NodeKind::ForStmt:
        hoistWalk(static_cast<sx::ForStmt*>(x)->Init);
        hoistInner(x);
        return false;
      case NodeKind::ForInOfStmt:
        hoistWalk(static_cast<sx::ForInOfStmt*>(x)->Right);
        hoistInner(x);
        return false;
      case NodeKind::BinaryExpr:
        hoistBinary(static_cast<sx::BinaryExpr*>(x));
        return true;
      case NodeKind::AssignExpr: {
        auto* a = static_cast<sx::AssignExpr*>(x);
        if (compoundOp(a->Op) != Token::Illegal) hoistAdd(a->Value);
        return true;
      }
      case NodeKind::MemberExpr: {
        auto* m = static_cast<sx::MemberExpr*>(x);
        if (!m->Computed) return true;
        auto key = literalKey(m->Prop);
        if (key && key->kind == 2) {
          if (isArrayIndex(key->str)) hoistAdd(m->Prop);
        } else {
          hoistAdd(m->Prop);
        }
        return true;
      }
      default:
        return true;
    }
  });
}

void funcState::hoistInner(const Node* loop) {
  c->hoist->depth++;
  hoistScanLoop(loop);
  c->hoist->depth--;
}

void funcState::hoistScanLoop(const Node* loop) {
  switch (loop->kind) {
    case NodeKind::WhileStmt: {
      auto* w = static_cast<const sx::WhileStmt*>(loop);
      hoistWalk(w->Cond);
      hoistWalk(w->Body);
      break;
    }
    case NodeKind::DoWhileStmt: {
      auto* w = static_cast<const sx::DoWhileStmt*>(loop);
      hoistWalk(w->Body);
      hoistWalk(w->Cond);
      break;
    }
    case NodeKind::ForStmt: {
      auto* f = static_cast<const sx::ForStmt*>(loop);
      hoistWalk(f->Cond);
      hoistWalk(f->Update);
      hoistWalk(f->Body);
      break;
    }
    case NodeKind::ForInOfStmt: {
      auto* f = static_cast<const sx::ForInOfStmt*>(loop);
      hoistWalk(f->Left);
      hoistWalk(f->Body);
      break;
    }
    default:
      break;
  }
}

// ---- loads and lookups ----

int funcState::hoistLoop(const Node* loop) {
  if (scanned) return -1;
  hoistState& h = *c->hoist;
  if (h.noHoist.contains(fn)) return -1;
  scanned = true;
  h.cands.clear();
  h.depth = 0;
  hoistScanLoop(loop);
  int mark = int(h.regs.size());
  if (h.cands.empty()) return mark;
  std::vector<hoistCand> keep = std::move(h.cands);
  h.cands.clear();
  if (keep.size() > kMaxHoisted) {
    std::stable_sort(keep.begin(), keep.end(),
                     [](const hoistCand& a, const hoistCand& b) { return a.weight > b.weight; });
    keep.resize(kMaxHoisted);
    std::sort(keep.begin(), keep.end(),
              [](const hoistCand& a, const hoistCand& b) { return a.order < b.order; });
  }
  hoisted = true;
  int first = nregs;
  for (std::size_t i = 0; i < keep.size(); i++) alloc();
  for (std::size_t i = 0; i < keep.size(); i++) {
    int r = first + int(i);
    emitHoisted(keep[i].key, r);
    h.regs.push_back({this, std::move(keep[i].key), r});
  }
  return mark;
}

void funcState::endHoist(int mark) {
  if (mark < 0) return;
  c->hoist->regs.resize(std::size_t(mark));
  scanned = false;
}

void funcState::emitHoisted(const hoistKey& key, int reg) {
  if (key.kind == 1) {
    constant k;
    k.kind = constant::number;
    k.num = std::bit_cast<double>(key.bits);
    emitConst(k, reg);
  } else if (key.kind == 2) {
    constant k;
    k.kind = constant::string;
    k.str = key.str;
    emitConst(k, reg);
  } else {
    bytecode::Const b;
    b.Kind = bytecode::ConstKind::BigInt;
    b.Str = key.str;
    emitABx(Op::LoadConst, reg, addConst(std::move(b)));
  }
}

int funcState::hoistedReg(const Node* e) {
  if (!scanned) return -1;
  const auto& regs = c->hoist->regs;
  if (regs.empty() || regs.back().f != this) return -1;
  auto key = literalKey(e);
  if (!key) return -1;
  for (std::size_t i = regs.size(); i-- > 0 && regs[i].f == this;)
    if (regs[i].key == *key) return regs[i].reg;
  return -1;
}

}  // namespace zolt::compiler
