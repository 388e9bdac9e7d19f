// Variable flow: a forward definite-assignment pass that finds the `var` bindings every read
// of which happens after an assignment, so their registers need no undefined at entry.
#include <algorithm>

#include "zolt/compiler/compiler_internal.h"
#include "zolt/syntax/walk.h"

namespace zolt::compiler {

using syntax::NodeKind;
namespace sx = syntax;

namespace {

using bits = std::vector<std::uint64_t>;

struct varFlow {
  const Scope* s;
  std::vector<std::uint8_t>& st;
  std::vector<std::int32_t> idx;
  std::size_t nw = 0;
  std::vector<bits> free;

  varFlow(const Scope* s, std::vector<std::uint8_t>& st) : s(s), st(st) {
    idx.assign(st.size(), -1);
    std::int32_t n = 0;
    for (std::size_t i = 0; i < st.size(); i++)
      if (st[i] == 1) idx[i] = n++;
    nw = (std::size_t(n) + 63) / 64;
  }

  std::int64_t slotOf(const Binding* b) const {
    if (!b || b->Scope != s) return -1;
    std::int64_t i = b->Slot;
    if (i < 0 || std::size_t(i) >= st.size() || s->Bindings[std::size_t(i)] != b) return -1;
    return i;
  }
  std::int32_t candidate(const Binding* b) const {
    std::int64_t i = slotOf(b);
    return i < 0 ? -1 : idx[std::size_t(i)];
  }
  static bool has(const bits& S, std::int32_t n) { return S[std::size_t(n) / 64] >> (n % 64) & 1; }
  void read(const Binding* b, const bits& S) {
    std::int32_t n = candidate(b);
    if (n >= 0 && !has(S, n)) st[std::size_t(slotOf(b))] = 0;
  }
  void write(const Binding* b, bits& S) {
    std::int32_t n = candidate(b);
    if (n < 0) return;
    S[std::size_t(n) / 64] |= std::uint64_t(1) << (n % 64);
    auto& state = st[std::size_t(slotOf(b))];
    if (state == 1) state = 2;
  }
  static void unreachable(bits& S) { std::fill(S.begin(), S.end(), ~std::uint64_t(0)); }
  bits copyOf(const bits& S) {
    if (free.empty()) return S;
    bits c = std::move(free.back());
    free.pop_back();
    c = S;
    return c;
  }
  void release(bits&& b) { free.push_back(std::move(b)); }
  static void andWith(bits& S, const bits& C) {
    for (std::size_t i = 0; i < S.size(); i++) S[i] &= C[i];
  }
  static void orWith(bits& S, const bits& C) {
    for (std::size_t i = 0; i < S.size(); i++) S[i] |= C[i];
  }

  void refs(const Node* n, const bits& S) {
    if (!n) return;
    sx::Inspect(mut(n), [&](Node* x) {
      if (x != n && x->kind == NodeKind::Function) return false;
      if (auto* id = sx::As<sx::Ident>(x)) read(id->Binding, S);
      return true;
    });
  }
  void maybe(const Node* n, const bits& S) {
    if (!n) return;
    bits c = copyOf(S);
    expr(n, c);
    release(std::move(c));
  }
  void maybeStmt(const Node* n, const bits& S) {
    if (!n) return;
    bits c = copyOf(S);
    stmt(n, c);
    release(std::move(c));
  }

  void expr(const Node* n, bits& S) {
    if (!n) return;
    switch (n->kind) {
      case NodeKind::Ident:
        read(static_cast<const sx::Ident*>(n)->Binding, S);
        return;
      case NodeKind::NullLit:
      case NodeKind::StringLit:
      case NodeKind::NumberLit:
      case NodeKind::BigIntLit:
      case NodeKind::BoolLit:
      case NodeKind::ThisExpr:
        return;
      case NodeKind::UnaryExpr:
        expr(static_cast<const sx::UnaryExpr*>(n)->X, S);
        return;
      case NodeKind::UpdateExpr:
        expr(static_cast<const sx::UpdateExpr*>(n)->X, S);
        return;
      case NodeKind::SpreadElem:
        expr(static_cast<const sx::SpreadElem*>(n)->X, S);
        return;
      case NodeKind::BinaryExpr: {
        auto* b = static_cast<const sx::BinaryExpr*>(n);
        expr(b->X, S);
        expr(b->Y, S);
        return;
      }
      case NodeKind::LogicalExpr: {
        auto* l = static_cast<const sx::LogicalExpr*>(n);
        expr(l->X, S);
        maybe(l->Y, S);
        return;
      }
      case NodeKind::CondExpr: {
        auto* c = static_cast<const sx::CondExpr*>(n);
        expr(c->Test, S);
        bits C = copyOf(S);
        expr(c->Cons, C);
        expr(c->Alt, S);
        andWith(S, C);
        release(std::move(C));
        return;
      }
      case NodeKind::OptChain:
        maybe(static_cast<const sx::OptChain*>(n)->X, S);
        return;
      case NodeKind::CallExpr: {
        auto* c = static_cast<const sx::CallExpr*>(n);
        expr(c->Callee, S);
        for (const Node* a : c->Args) expr(a, S);
        return;
      }
      case NodeKind::NewExpr: {
        auto* c = static_cast<const sx::NewExpr*>(n);
        expr(c->Callee, S);
        for (const Node* a : c->Args) expr(a, S);
        return;
      }
      case NodeKind::MemberExpr: {
        auto* m = static_cast<const sx::MemberExpr*>(n);
        expr(m->Object, S);
        if (m->Computed) expr(m->Prop, S);
        return;
      }
      case NodeKind::TaggedTemplate: {
        auto* t = static_cast<const sx::TaggedTemplate*>(n);
        expr(t->Tag, S);
        for (const Node* e : t->Quasi->Exprs) expr(e, S);
        return;
      }
      case NodeKind::TemplateLit:
        for (const Node* e : static_cast<const sx::TemplateLit*>(n)->Exprs) expr(e, S);
        return;
      case NodeKind::SeqExpr:
        for (const Node* e : static_cast<const sx::SeqExpr*>(n)->Exprs) expr(e, S);
        return;
      case NodeKind::ArrayLit:
        for (const Node* e : static_cast<const sx::ArrayLit*>(n)->Elems) expr(e, S);
        return;
      case NodeKind::ObjectLit:
        for (const sx::Property* p : static_cast<const sx::ObjectLit*>(n)->Props) {
          if (p->Computed) expr(p->Key, S);
          expr(p->Value, S);
        }
        return;
      case NodeKind::AssignExpr: {
        auto* a = static_cast<const sx::AssignExpr*>(n);
        bool logical =
            a->Op == Token::AndAssign || a->Op == Token::OrAssign || a->Op == Token::NullishAssign;
        if (auto* id = sx::As<sx::Ident>(a->Target)) {
          if (a->Op == Token::Assign) {
            expr(a->Value, S);
            write(id->Binding, S);
          } else {
            read(id->Binding, S);
            if (logical) {
              maybe(a->Value, S);
            } else {
              expr(a->Value, S);
            }
          }
          return;
        }
        if (auto* m = sx::As<sx::MemberExpr>(a->Target)) {
          expr(m->Object, S);
          if (m->Computed) expr(m->Prop, S);
          if (logical) {
            maybe(a->Value, S);
          } else {
            expr(a->Value, S);
          }
          return;
        }
        refs(n, S);
        return;
      }
      default:
        refs(n, S);
        return;
    }
  }

  void decl(const sx::VarDecl* d, bits& S) {
    for (const sx::Declarator* x : d->Decls) {
      auto* id = sx::As<sx::Ident>(x->Target);
      if (!id) {
        expr(x->Init, S);
        refs(x->Target, S);
      } else if (!x->Init || d->Kind != sx::DeclKind::Var) {
        expr(x->Init, S);
      } else {
        expr(x->Init, S);
        write(id->Binding, S);
      }
    }
  }

  void loop(const Node* n, bits& S) {
    switch (n->kind) {
      case NodeKind::WhileStmt: {
        auto* w = static_cast<const sx::WhileStmt*>(n);
        expr(w->Cond, S);
        maybeStmt(w->Body, S);
        return;
      }
      case NodeKind::DoWhileStmt: {
        auto* w = static_cast<const sx::DoWhileStmt*>(n);
        maybeStmt(w->Body, S);
        maybe(w->Cond, S);
        return;
      }
      case NodeKind::ForStmt: {
        auto* f = static_cast<const sx::ForStmt*>(n);
        if (auto* vd = sx::As<sx::VarDecl>(f->Init)) {
          decl(vd, S);
        } else {
          expr(f->Init, S);
        }
        expr(f->Cond, S);
        maybeStmt(f->Body, S);
        maybe(f->Update, S);
        return;
      }
      default: {
        auto* f = static_cast<const sx::ForInOfStmt*>(n);
        auto* vd = sx::As<sx::VarDecl>(f->Left);
        if (vd && !vd->Decls.empty() && vd->Decls[0]->Init) refs(f->Left, S);
        expr(f->Right, S);
        bits C = copyOf(S);
        if (auto* id = sx::As<sx::Ident>(f->Left)) {
          write(id->Binding, C);
        } else if (vd && !vd->Decls.empty() && !vd->Decls[0]->Init &&
                   sx::Is<sx::Ident>(vd->Decls[0]->Target)) {
          if (vd->Kind == sx::DeclKind::Var)
            write(static_cast<const sx::Ident*>(vd->Decls[0]->Target)->Binding, C);
        } else {
          refs(f->Left, C);
        }
        stmt(f->Body, C);
        release(std::move(C));
        return;
      }
    }
  }

  void stmt(const Node* n, bits& S) {
    if (!n) return;
    switch (n->kind) {
      case NodeKind::BlockStmt:
        for (const Node* s : static_cast<const sx::BlockStmt*>(n)->Body) stmt(s, S);
        return;
      case NodeKind::ExprStmt:
        expr(static_cast<const sx::ExprStmt*>(n)->X, S);
        return;
      case NodeKind::VarDecl:
        decl(static_cast<const sx::VarDecl*>(n), S);
        return;
      case NodeKind::EmptyStmt:
      case NodeKind::DebuggerStmt:
      case NodeKind::FuncDecl:
        return;
      case NodeKind::IfStmt: {
        auto* i = static_cast<const sx::IfStmt*>(n);
        expr(i->Cond, S);
        bits C = copyOf(S);
        stmt(i->Then, S);
        stmt(i->Else, C);
        andWith(S, C);
        release(std::move(C));
        return;
      }
      case NodeKind::ReturnStmt:
        expr(static_cast<const sx::ReturnStmt*>(n)->Result, S);
        unreachable(S);
        return;
      case NodeKind::ThrowStmt:
        expr(static_cast<const sx::ThrowStmt*>(n)->X, S);
        unreachable(S);
        return;
      case NodeKind::BreakStmt:
      case NodeKind::ContinueStmt:
        unreachable(S);
        return;
      case NodeKind::WhileStmt:
      case NodeKind::DoWhileStmt:
      case NodeKind::ForStmt:
      case NodeKind::ForInOfStmt:
        loop(n, S);
        return;
      case NodeKind::SwitchStmt: {
        auto* sw = static_cast<const sx::SwitchStmt*>(n);
        expr(sw->Disc, S);
        for (const sx::SwitchCase* c : sw->Cases) {
          bits C = copyOf(S);
          expr(c->Test, C);
          C = S;
          for (const Node* s : c->Body) stmt(s, C);
          release(std::move(C));
        }
        return;
      }
      case NodeKind::TryStmt: {
        auto* t = static_cast<const sx::TryStmt*>(n);
        bits P = copyOf(S);
        stmt(t->Block, S);
        if (t->Handler) {
          bits Q = copyOf(P);
          refs(t->Param, Q);
          stmt(t->Handler, Q);
          andWith(S, Q);
          release(std::move(Q));
        }
        if (t->Finalizer) {
          stmt(t->Finalizer, P);
          orWith(S, P);
        }
        release(std::move(P));
        return;
      }
      case NodeKind::LabeledStmt: {
        const Node* body = static_cast<const sx::LabeledStmt*>(n)->Body;
        while (auto* l = sx::As<sx::LabeledStmt>(body)) body = l->Body;
        switch (body->kind) {
          case NodeKind::WhileStmt:
          case NodeKind::DoWhileStmt:
          case NodeKind::ForStmt:
          case NodeKind::ForInOfStmt:
            loop(body, S);
            return;
          default:
            maybeStmt(body, S);
            return;
        }
      }
      case NodeKind::WithStmt: {
        auto* w = static_cast<const sx::WithStmt*>(n);
        expr(w->Object, S);
        refs(w->Body, S);
        return;
      }
      default:
        refs(n, S);
        return;
    }
  }
};

}  // namespace

std::vector<std::uint8_t> funcState::writtenFirst(const Scope* scope, sx::List<sx::Stmt> body,
                                                  bool hasBody, bool funcsHere) {
  std::vector<std::uint8_t> st(scope->Bindings.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < st.size(); i++) {
    const Binding* b = scope->Bindings[i];
    if (b->Captured) continue;
    if (syntax::IsLexical(b->Kind)) {
      st[i] = 2;
    } else if (b->Kind == BindKind::BindVar && !b->AnnexB && hasBody && !body.empty()) {
      st[i] = 1;
      any = true;
    }
  }
  if (funcsHere) {
    for (const sx::FuncDecl* d : scope->Funcs) {
      const Binding* b = d->Func->Name ? d->Func->Name->Binding : nullptr;
      if (!b || b->Scope != scope || b->Captured) continue;
      for (std::size_t i = 0; i < st.size(); i++)
        if (scope->Bindings[i] == b) st[i] = 2;
    }
  }
  if (any) {
    varFlow vf(scope, st);
    bits S(vf.nw, 0);
    for (const Node* s : body) vf.stmt(s, S);
  }
  for (auto& s : st)
    if (s == 1) s = 0;
  return st;
}

}  // namespace zolt::compiler
