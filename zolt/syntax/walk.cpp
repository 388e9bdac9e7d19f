#include "zolt/syntax/walk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace zolt::syntax {

namespace {

struct Frame {
  Visitor* v;
  Node* n;
};

// Pushes the children of n in reverse order so that they pop in source order.
class ChildPusher {
 public:
  ChildPusher(std::vector<Frame>& stack, Visitor* v) : stack_(stack), v_(v), base_(stack.size()) {}

  void push(Node* n) {
    if (n) stack_.push_back({v_, n});
  }
  template <typename T>
  void pushList(List<T> list) {
    for (T* n : list) push(n);
  }
  ~ChildPusher() { std::reverse(stack_.begin() + std::ptrdiff_t(base_), stack_.end()); }

 private:
  std::vector<Frame>& stack_;
  Visitor* v_;
  std::size_t base_;
};

void pushChildren(std::vector<Frame>& stack, Visitor* w, Node* n) {
  ChildPusher c(stack, w);
  switch (n->kind) {
    case NodeKind::Program:
    case NodeKind::Script:
    case NodeKind::Module:
    case NodeKind::Eval:
      c.pushList(static_cast<Program*>(n)->Body);
      break;
    case NodeKind::Ident:
    case NodeKind::ThisExpr:
    case NodeKind::SuperExpr:
    case NodeKind::NewTarget:
    case NodeKind::ImportMeta:
    case NodeKind::NumberLit:
    case NodeKind::BigIntLit:
    case NodeKind::StringLit:
    case NodeKind::BoolLit:
    case NodeKind::NullLit:
    case NodeKind::RegexLit:
    case NodeKind::PrivateName:
    case NodeKind::EmptyStmt:
    case NodeKind::DebuggerStmt:
      break;
    case NodeKind::ImportCall:
      c.push(Cast<ImportCall>(n)->Source);
      break;
    case NodeKind::TemplateLit:
      c.pushList(Cast<TemplateLit>(n)->Exprs);
      break;
    case NodeKind::TaggedTemplate: {
      auto* t = Cast<TaggedTemplate>(n);
      c.push(t->Tag);
      c.push(t->Quasi);
      break;
    }
    case NodeKind::ArrayLit:
      c.pushList(Cast<ArrayLit>(n)->Elems);
      break;
    case NodeKind::ObjectLit:
      c.pushList(Cast<ObjectLit>(n)->Props);
      break;
    case NodeKind::Property: {
      auto* p = Cast<Property>(n);
      c.push(p->Key);
      c.push(p->Value);
      break;
    }
    case NodeKind::Function: {
      auto* f = Cast<Function>(n);
      c.push(f->Name);
      c.pushList(f->Params);
      c.push(f->Rest);
      c.push(f->Body);
      c.push(f->ExprBody);
      break;
    }
    case NodeKind::BlockStmt:
      c.pushList(Cast<BlockStmt>(n)->Body);
      break;
    case NodeKind::Class: {
      auto* k = Cast<Class>(n);
      c.push(k->Name);
      c.push(k->Super);
      c.pushList(k->Members);
      break;
    }
    case NodeKind::ClassMember: {
      auto* m = Cast<ClassMember>(n);
      c.push(m->Key);
      c.push(m->Value);
      c.push(m->Body);
      break;
    }
    case NodeKind::UnaryExpr:
      c.push(Cast<UnaryExpr>(n)->X);
      break;
    case NodeKind::UpdateExpr:
      c.push(Cast<UpdateExpr>(n)->X);
      break;
    case NodeKind::OptChain:
      c.push(Cast<OptChain>(n)->X);
      break;
    case NodeKind::SpreadElem:
      c.push(Cast<SpreadElem>(n)->X);
      break;
    case NodeKind::AwaitExpr:
      c.push(Cast<AwaitExpr>(n)->X);
      break;
    case NodeKind::YieldExpr:
      c.push(Cast<YieldExpr>(n)->X);
      break;
    case NodeKind::BinaryExpr: {
      auto* b = Cast<BinaryExpr>(n);
      c.push(b->X);
      c.push(b->Y);
      break;
    }
    case NodeKind::LogicalExpr: {
      auto* b = Cast<LogicalExpr>(n);
      c.push(b->X);
      c.push(b->Y);
      break;
    }
    case NodeKind::AssignExpr: {
      auto* a = Cast<AssignExpr>(n);
      c.push(a->Target);
      c.push(a->Value);
      break;
    }
    case NodeKind::CondExpr: {
      auto* k = Cast<CondExpr>(n);
      c.push(k->Test);
      c.push(k->Cons);
      c.push(k->Alt);
      break;
    }
    case NodeKind::SeqExpr:
      c.pushList(Cast<SeqExpr>(n)->Exprs);
      break;
    case NodeKind::CallExpr: {
      auto* k = Cast<CallExpr>(n);
      c.push(k->Callee);
      c.pushList(k->Args);
      break;
    }
    case NodeKind::NewExpr: {
      auto* k = Cast<NewExpr>(n);
      c.push(k->Callee);
      c.pushList(k->Args);
      break;
    }
    case NodeKind::MemberExpr: {
      auto* m = Cast<MemberExpr>(n);
      c.push(m->Object);
      c.push(m->Prop);
      break;
    }
    case NodeKind::ObjectPattern: {
      auto* p = Cast<ObjectPattern>(n);
      c.pushList(p->Props);
      c.push(p->Rest);
      break;
    }
    case NodeKind::PatternProp: {
      auto* p = Cast<PatternProp>(n);
      c.push(p->Key);
      c.push(p->Value);
      break;
    }
    case NodeKind::ArrayPattern: {
      auto* p = Cast<ArrayPattern>(n);
      c.pushList(p->Elems);
      c.push(p->Rest);
      break;
    }
    case NodeKind::AssignPattern: {
      auto* p = Cast<AssignPattern>(n);
      c.push(p->Target);
      c.push(p->Default);
      break;
    }
    case NodeKind::VarDecl:
      c.pushList(Cast<VarDecl>(n)->Decls);
      break;
    case NodeKind::Declarator: {
      auto* d = Cast<Declarator>(n);
      c.push(d->Target);
      c.push(d->Init);
      break;
    }
    case NodeKind::FuncDecl:
      c.push(Cast<FuncDecl>(n)->Func);
      break;
    case NodeKind::ClassDecl:
      c.push(Cast<ClassDecl>(n)->Class);
      break;
    case NodeKind::ExprStmt:
      c.push(Cast<ExprStmt>(n)->X);
      break;
    case NodeKind::ThrowStmt:
      c.push(Cast<ThrowStmt>(n)->X);
      break;
    case NodeKind::IfStmt: {
      auto* s = Cast<IfStmt>(n);
      c.push(s->Cond);
      c.push(s->Then);
      c.push(s->Else);
      break;
    }
    case NodeKind::ForStmt: {
      auto* s = Cast<ForStmt>(n);
      c.push(s->Init);
      c.push(s->Cond);
      c.push(s->Update);
      c.push(s->Body);
      break;
    }
    case NodeKind::ForInOfStmt: {
      auto* s = Cast<ForInOfStmt>(n);
      c.push(s->Left);
      c.push(s->Right);
      c.push(s->Body);
      break;
    }
    case NodeKind::WhileStmt: {
      auto* s = Cast<WhileStmt>(n);
      c.push(s->Cond);
      c.push(s->Body);
      break;
    }
    case NodeKind::DoWhileStmt: {
      auto* s = Cast<DoWhileStmt>(n);
      c.push(s->Body);
      c.push(s->Cond);
      break;
    }
    case NodeKind::ReturnStmt:
      c.push(Cast<ReturnStmt>(n)->Result);
      break;
    case NodeKind::BreakStmt:
      c.push(Cast<BreakStmt>(n)->Label);
      break;
    case NodeKind::ContinueStmt:
      c.push(Cast<ContinueStmt>(n)->Label);
      break;
    case NodeKind::LabeledStmt: {
      auto* s = Cast<LabeledStmt>(n);
      c.push(s->Label);
      c.push(s->Body);
      break;
    }
    case NodeKind::WithStmt: {
      auto* s = Cast<WithStmt>(n);
      c.push(s->Object);
      c.push(s->Body);
      break;
    }
    case NodeKind::SwitchStmt: {
      auto* s = Cast<SwitchStmt>(n);
      c.push(s->Disc);
      c.pushList(s->Cases);
      break;
    }
    case NodeKind::SwitchCase: {
      auto* s = Cast<SwitchCase>(n);
      c.push(s->Test);
      c.pushList(s->Body);
      break;
    }
    case NodeKind::TryStmt: {
      auto* s = Cast<TryStmt>(n);
      c.push(s->Block);
      c.push(s->Param);
      c.push(s->Handler);
      c.push(s->Finalizer);
      break;
    }
    case NodeKind::ExportDecl:
      c.push(Cast<ExportDecl>(n)->Decl);
      break;
    case NodeKind::ExportDefault:
      c.push(Cast<ExportDefault>(n)->Decl);
      break;
    case NodeKind::ExportNamed: {
      auto* s = Cast<ExportNamed>(n);
      c.pushList(s->Specs);
      c.push(s->Source);
      break;
    }
    case NodeKind::ExportSpec: {
      auto* s = Cast<ExportSpec>(n);
      c.push(s->Local);
      c.push(s->Exported);
      break;
    }
    case NodeKind::ExportAll: {
      auto* s = Cast<ExportAll>(n);
      c.push(s->As);
      c.push(s->Source);
      break;
    }
    case NodeKind::ImportDecl: {
      auto* s = Cast<ImportDecl>(n);
      c.push(s->Default);
      c.push(s->Namespace);
      c.pushList(s->Specs);
      c.push(s->Source);
      break;
    }
    case NodeKind::ImportSpec: {
      auto* s = Cast<ImportSpec>(n);
      c.push(s->Imported);
      c.push(s->Local);
      break;
    }
    default:
      std::fputs("syntax.Walk: unexpected node type\n", stderr);
      std::abort();
  }
}

}  // namespace

void Walk(Visitor* v, Node* n) {
  if (!n) return;
  std::vector<Frame> stack;
  stack.push_back({v, n});
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    Visitor* w = f.v->Visit(f.n);
    if (w) pushChildren(stack, w, f.n);
  }
}

void Inspect(Node* n, std::function<bool(Node*)> f) {
  Inspector in(std::move(f));
  Walk(&in, n);
}

}  // namespace zolt::syntax
