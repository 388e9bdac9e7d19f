// The scope resolver's walk: statements, functions, patterns, expressions and identifier
// references, with capture, the temporal-dead-zone analysis, separate body scopes and the
// implicit arguments object. Left-deep operator and call chains are walked with an explicit
// stack, so a million-link chain costs no native recursion.
#include <algorithm>

#include "zolt/syntax/resolver.h"

namespace zolt::syntax {

namespace {

bool needsBlockScope(List<Stmt> body) {
  for (Stmt* st : body) {
    switch (st->kind) {
      case NodeKind::ClassDecl:
      case NodeKind::FuncDecl:
        return true;
      case NodeKind::VarDecl:
        if (Cast<VarDecl>(st)->Kind != DeclKind::Var) return true;
        break;
      case NodeKind::LabeledStmt: {
        Stmt* s = st;
        while (auto* l = As<LabeledStmt>(s)) s = l->Body;
        if (Is<FuncDecl>(s)) return true;
        break;
      }
      default:
        break;
    }
  }
  return false;
}

bool patternHasExpr(const Pattern* p) {
  if (!p) return false;
  switch (p->kind) {
    case NodeKind::AssignPattern:
      return true;
    case NodeKind::ObjectPattern: {
      auto* o = static_cast<const ObjectPattern*>(p);
      for (const PatternProp* pp : o->Props) {
        if (pp->Computed || patternHasExpr(pp->Value)) return true;
      }
      return patternHasExpr(o->Rest);
    }
    case NodeKind::ArrayPattern: {
      auto* a = static_cast<const ArrayPattern*>(p);
      for (const Pattern* e : a->Elems) {
        if (e && patternHasExpr(e)) return true;
      }
      return patternHasExpr(a->Rest);
    }
    default:
      return false;
  }
}

bool hasParamExprs(const Function* fn) {
  if (fn->HasSimpleParams) return false;
  for (const Pattern* p : fn->Params) {
    if (patternHasExpr(p)) return true;
  }
  return patternHasExpr(fn->Rest);
}

bool isChainLink(const Node* n) {
  switch (n->kind) {
    case NodeKind::MemberExpr:
    case NodeKind::CallExpr:
    case NodeKind::TaggedTemplate:
    case NodeKind::OptChain:
      return true;
    default:
      return false;
  }
}

Node* chainInner(Node* n) {
  switch (n->kind) {
    case NodeKind::MemberExpr:
      return Cast<MemberExpr>(n)->Object;
    case NodeKind::CallExpr:
      return Cast<CallExpr>(n)->Callee;
    case NodeKind::TaggedTemplate:
      return Cast<TaggedTemplate>(n)->Tag;
    default:
      return Cast<OptChain>(n)->X;
  }
}

bool isOperator(const Node* n) {
  return n->kind == NodeKind::BinaryExpr || n->kind == NodeKind::LogicalExpr;
}

}  // namespace

// ---- statements ----

void Resolver::stmts(List<Stmt> body) {
  for (std::size_t i = 0; i < body.size(); i++) {
    poll(i);
    stmt(body[i]);
  }
}

void Resolver::stmt(Stmt* s) {
  if (!s) return;
  switch (s->kind) {
    case NodeKind::BlockStmt:
      block(Cast<BlockStmt>(s), nullptr);
      break;
    case NodeKind::VarDecl:
      for (Declarator* d : Cast<VarDecl>(s)->Decls) {
        declPattern(d->Target);
        if (d->Init) {
          names.clear();
          BoundNames(d->Target, names);
          for (Ident* id : names) {
            if (id->Binding) id->Binding->Assigned = true;
          }
          expr(d->Init);
        }
      }
      break;
    case NodeKind::FuncDecl:
      funcDecl(Cast<FuncDecl>(s));
      break;
    case NodeKind::ClassDecl: {
      Class* c = Cast<ClassDecl>(s)->Class;
      Binding* outer = plainLookup(c->Name->Name);
      classNode(c);
      c->Name->Binding = outer;
      break;
    }
    case NodeKind::ExprStmt:
      expr(Cast<ExprStmt>(s)->X);
      break;
    case NodeKind::ThrowStmt:
      expr(Cast<ThrowStmt>(s)->X);
      break;
    case NodeKind::ReturnStmt:
      if (Expr* x = Cast<ReturnStmt>(s)->Result) expr(x);
      break;
    case NodeKind::IfStmt: {
      auto* st = Cast<IfStmt>(s);
      expr(st->Cond);
      stmt(st->Then);
      stmt(st->Else);
      break;
    }
    case NodeKind::WhileStmt:
      expr(Cast<WhileStmt>(s)->Cond);
      stmt(Cast<WhileStmt>(s)->Body);
      break;
    case NodeKind::DoWhileStmt:
      stmt(Cast<DoWhileStmt>(s)->Body);
      expr(Cast<DoWhileStmt>(s)->Cond);
      break;
    case NodeKind::LabeledStmt:
      stmt(Cast<LabeledStmt>(s)->Body);
      break;
    case NodeKind::ForStmt:
      forStmt(Cast<ForStmt>(s));
      break;
    case NodeKind::ForInOfStmt:
      forInOf(Cast<ForInOfStmt>(s));
      break;
    case NodeKind::SwitchStmt:
      switchStmt(Cast<SwitchStmt>(s));
      break;
    case NodeKind::TryStmt:
      tryStmt(Cast<TryStmt>(s));
      break;
    case NodeKind::WithStmt:
      withStmt(Cast<WithStmt>(s));
      break;
    case NodeKind::ExportDecl:
      stmt(Cast<ExportDecl>(s)->Decl);
      exportDecl(Cast<ExportDecl>(s));
      break;
    case NodeKind::ExportDefault:
      exportDefault(Cast<ExportDefault>(s));
      break;
    case NodeKind::ExportNamed:
      exportNamed(Cast<ExportNamed>(s));
      break;
    case NodeKind::ExportAll:
      exportAll(Cast<ExportAll>(s));
      break;
    default:
      break;
  }
}

void Resolver::block(BlockStmt* b, const std::vector<Ident*>* catchNames) {
  if (!needsBlockScope(b->Body)) {
    stmts(b->Body);
    return;
  }
  Scope* s = openScope(ScopeKind::ScopeBlock, b);
  b->Scope = s;
  declareLexical(s, b->Body);
  if (catchNames && !catchNames->empty()) {
    std::unordered_set<std::string_view> set;
    for (Ident* id : *catchNames) set.insert(id->Name);
    for (Binding* x : s->Bindings) {
      if (set.contains(x->Name)) failDeclared(x->Pos, x->Name);
    }
  }
  stmts(b->Body);
  closeScope(s);
}

void Resolver::forStmt(ForStmt* s) {
  Scope* fs = nullptr;
  auto* d = As<VarDecl>(s->Init);
  if (d && d->Kind != DeclKind::Var) {
    fs = openScope(ScopeKind::ScopeFor, s);
    s->Scope = fs;
    declareLexicalStmt(fs, d);
  }
  if (d) {
    stmt(d);
  } else if (s->Init) {
    expr(s->Init);
  }
  if (s->Cond) expr(s->Cond);
  if (s->Update) expr(s->Update);
  stmt(s->Body);
  if (fs) closeScope(fs);
}

void Resolver::forInOf(ForInOfStmt* s) {
  if (s->Await) checkAwait(s->Pos);
  auto* d = As<VarDecl>(s->Left);
  if (d && d->Kind != DeclKind::Var) {
    Scope* fs = openScope(ScopeKind::ScopeFor, s);
    s->Scope = fs;
    declareLexicalStmt(fs, d);
    Scope* saved = forHead;
    forHead = fs;
    expr(s->Right);
    forHead = saved;
    declPattern(d->Decls[0]->Target);
    stmt(s->Body);
    closeScope(fs);
    return;
  }
  if (d) {
    Declarator* d0 = d->Decls[0];
    declPattern(d0->Target);
    names.clear();
    BoundNames(d0->Target, names);
    for (Ident* id : names) {
      if (id->Binding) id->Binding->Assigned = true;
    }
    if (d0->Init) expr(d0->Init);
  } else {
    assignTarget(s->Left);
  }
  expr(s->Right);
  stmt(s->Body);
}

void Resolver::switchStmt(SwitchStmt* s) {
  expr(s->Disc);
  Scope* sc = nullptr;
  for (SwitchCase* c : s->Cases) {
    if (needsBlockScope(c->Body)) {
      sc = openScope(ScopeKind::ScopeBlock, s);
      s->Scope = sc;
      break;
    }
  }
  if (sc) {
    for (SwitchCase* c : s->Cases) declareLexical(sc, c->Body);
  }
  for (SwitchCase* c : s->Cases) {
    if (c->Test) expr(c->Test);
    stmts(c->Body);
  }
  if (sc) closeScope(sc);
}

void Resolver::tryStmt(TryStmt* s) {
  block(s->Block, nullptr);
  if (s->Handler) {
    if (s->Param) {
      Scope* cs = openScope(ScopeKind::ScopeCatch, s);
      s->CatchScope = cs;
      std::vector<Ident*> catchNames;
      BoundNames(s->Param, catchNames);
      if (auto* id = As<Ident>(s->Param)) {
        // A var named like a simple catch parameter is allowed in the handler, in the head of a
        // for-of loop too.
        declare(cs, id, BindKind::BindCatch, 0);
      } else {
        declareCatchPattern(cs, s->Param, 0);
        std::int64_t first = -1;
        std::string_view name;
        for (Ident* id : catchNames) {
          std::int64_t at = firstVarIn(id->Name, s->Handler);
          if (at >= 0 && (first < 0 || at < first)) {
            first = at;
            name = id->Name;
          }
        }
        if (first >= 0) failDeclared(s->Handler->Pos, name);
      }
      declPattern(s->Param);
      block(s->Handler, &catchNames);
      closeScope(cs);
    } else {
      block(s->Handler, nullptr);
    }
  }
  if (s->Finalizer) block(s->Finalizer, nullptr);
}

void Resolver::withStmt(WithStmt* s) {
  expr(s->Object);
  Scope* ws = openScope(ScopeKind::ScopeWith, s);
  s->Scope = ws;
  add(ws, newBinding("%with", BindKind::BindHidden, s->Pos));
  withDepth++;
  withSkip.push_back(std::int64_t(withs.size()));
  withs.push_back(ws);
  stmt(s->Body);
  withs.pop_back();
  withSkip.pop_back();
  withDepth--;
  closeScope(ws);
}

void Resolver::declareCatchPattern(Scope* s, Pattern* p, std::int64_t end) {
  if (!p) return;
  switch (p->kind) {
    case NodeKind::Ident:
      declare(s, Cast<Ident>(p), BindKind::BindCatch, std::max(end, p->End));
      break;
    case NodeKind::AssignPattern:
      declareCatchPattern(s, Cast<AssignPattern>(p)->Target, std::max(end, p->End));
      break;
    case NodeKind::ObjectPattern: {
      auto* o = Cast<ObjectPattern>(p);
      for (PatternProp* pp : o->Props) declareCatchPattern(s, pp->Value, end);
      declareCatchPattern(s, o->Rest, end);
      break;
    }
    case NodeKind::ArrayPattern: {
      auto* a = Cast<ArrayPattern>(p);
      for (Pattern* e : a->Elems) declareCatchPattern(s, e, end);
      declareCatchPattern(s, a->Rest, end);
      break;
    }
    default:
      break;
  }
}

// ---- functions ----

void Resolver::funcDecl(FuncDecl* d) {
  Function* fn = d->Func;
  Binding* b = nullptr;
  if (fn->Name) {
    if (!(evalVarScope && scope == evalVarScope)) b = plainLookup(fn->Name->Name);
    fn->Name->Binding = b;
  } else {
    b = scope->Lookup("*default*");
  }
  function(fn, b, false);
  if (b && annexB.contains(d)) b->AnnexB = true;
}

void Resolver::function(Function* fn, Binding* binding, bool isExpr) {
  Scope* saved = scope;
  Scope* fs = newScope(ScopeKind::ScopeFunction, fn, scope, fn, top() + 1);
  if (scope) scope->Children.push_back(fs);
  fn->Scope = fs;
  Frame& fr = pushFrame(fn, binding);
  std::int32_t idx = top();
  setScope(fs);
  bool hasExprs = hasParamExprs(fn);
  for (Pattern* p : fn->Params) declareParam(fs, p, hasExprs);
  if (fn->Rest) declareParam(fs, fn->Rest, hasExprs);
  if (hasExprs && fn->Body) {
    paramScope(fn, fs, idx, isExpr);
  } else {
    if (fn->Body) {
      hoistStmts(fs, fn->Body->Body);
      declareLexical(fs, fn->Body->Body);
      if (!fn->IsStrict) annexBFuncs(fs, fs, fn->Body->Body);
    }
    selfBinding(fn, fs, isExpr);
    for (Pattern* p : fn->Params) declPattern(p);
    if (fn->Rest) declPattern(fn->Rest);
  }
  if (fn->Body) {
    stmts(fn->Body->Body);
  } else {
    expr(fn->ExprBody);
  }
  if (!fn->IsStrict && fn->HasSimpleParams && ArgumentsBinding(fn)) {
    for (Pattern* p : fn->Params) {
      if (auto* id = As<Ident>(p); id && id->Binding) id->Binding->Captured = true;
    }
  }
  finishFrame(fr);
  popFrame();
  setScope(saved);
}

void Resolver::declareParam(Scope* s, Pattern* p, bool hasExprs) {
  names.clear();
  BoundNames(p, names);
  for (Ident* id : names) declare(s, id, BindKind::BindParam, hasExprs ? p->End : 0);
}

void Resolver::selfBinding(Function* fn, Scope* s, bool isExpr) {
  if (!isExpr || !fn->Name || s->Lookup(fn->Name->Name)) return;
  Binding* b = newBinding(fn->Name->Name, BindKind::BindFuncName, fn->Name->Pos);
  add(s, b);
  fn->SelfBinding = b;
  fn->Name->Binding = b;
}

void Resolver::paramScope(Function* fn, Scope* s, std::int32_t frame, bool isExpr) {
  selfBinding(fn, s, isExpr);
  params.push_back({frame, ++refClock, false});
  for (Pattern* p : fn->Params) declPattern(p);
  if (fn->Rest) declPattern(fn->Rest);
  ParamList pl = params.back();
  params.pop_back();
  Scope* body = newScope(ScopeKind::ScopeFunction, fn, s, fn, frame);
  List<Stmt> list = fn->Body->Body;
  hoistStmts(body, list);
  declareLexical(body, list);
  if (!fn->IsStrict) annexBFuncs(body, s, list);
  bool separate = pl.eval || (!fn->IsStrict && HasDirectEval(list));
  for (Binding* b : body->Bindings) {
    if (Binding* pb = s->Lookup(b->Name)) {
      if (IsLexical(b->Kind) && pb->Kind == BindKind::BindParam) failDeclared(b->Pos, b->Name);
      separate = true;
    }
    if (!separate && referencedInParams(b->Name, pl)) separate = true;
  }
  if (params.empty()) paramRefs.clear();
  if (separate) {
    s->Children.push_back(body);
    fn->Body->Scope = body;
    setScope(body);
    return;
  }
  for (Binding* b : body->Bindings) add(s, b);
  s->Funcs.insert(s->Funcs.end(), body->Funcs.begin(), body->Funcs.end());
}

// ---- parameter-list references ----

void Resolver::recordParamRef(std::string_view name, Binding* b) {
  std::int32_t s = b ? frameOf(b) : 0;
  auto& refs = paramRefs[name];
  while (!refs.empty() && refs.back().second >= s) refs.pop_back();
  refs.emplace_back(++refClock, s);
}

// Whether the list's expressions reference the name other than as a binding of a function
// nested in them: some reference made since the list opened has a binding frame at or below
// the list's own frame. The per-name entries keep increasing frames, so the first entry after
// the list opened holds the smallest frame among the later ones.
bool Resolver::referencedInParams(std::string_view name, const ParamList& pl) {
  auto it = paramRefs.find(name);
  if (it == paramRefs.end()) return false;
  const auto& refs = it->second;
  auto p = std::upper_bound(refs.begin(), refs.end(), pl.since,
                            [](std::uint64_t c, const auto& e) { return c < e.first; });
  return p != refs.end() && p->second <= pl.frame;
}

// ---- TDZ ----

Resolver::HoistInfo& Resolver::info(std::int32_t frame, Binding* b) {
  auto& infos = frames[std::size_t(frame)]->infos;
  if (b->hoist == 0 || b->hoist > infos.size() || infos[b->hoist - 1].binding != b) {
    infos.emplace_back().binding = b;
    b->hoist = std::uint32_t(infos.size());
  }
  return infos[b->hoist - 1];
}

void Resolver::earlyUse(Ident* id, Binding* b, std::int32_t s, std::int32_t q) {
  HoistInfo& own = info(s, b);
  if (s == q) {
    own.earlyRef = std::min(own.earlyRef, id->Pos);
    return;
  }
  Frame& c = *frames[std::size_t(s) + 1];
  if (c.hoisted) {
    info(s, c.binding).callees.push_back(b);
  } else {
    own.earlyRef = std::min(own.earlyRef, c.fn->Pos);
  }
}

void Resolver::checkTDZ(Ident* id, Binding* b, std::int32_t s, std::int32_t q) {
  Scope* bs = b->Scope;
  if ((bs->Kind == ScopeKind::ScopeBlock && Is<SwitchStmt>(bs->Node)) || bs == forHead) {
    b->NeedsTDZ = true;
    return;
  }
  if (s == q) {
    if (id->Pos < b->initEnd) b->NeedsTDZ = true;
    return;
  }
  Frame& c = *frames[std::size_t(s) + 1];
  if (c.hoisted) {
    info(s, c.binding).tdzRefs.push_back(b);
  } else if (c.fn->Pos < b->initEnd) {
    b->NeedsTDZ = true;
  }
}

// The earliest call offsets flow from each hoisted function to the functions it references.
// The propagation is a minimum over reachability, computed by flooding from the functions in
// ascending order of their own earliest use: each binding is reached once, by the smallest
// value that reaches it.
void Resolver::finishFrame(Frame& f) {
  auto& infos = f.infos;
  if (infos.empty()) return;
  bool moduleTop =
      &f == frames[0].get() && mod && (mod->Async || !requests.empty() || exportsEarly);
  std::int64_t a = !requests.empty() || exportsEarly ? 0 : topAwaitPos;
  std::vector<std::uint32_t> order(infos.size());
  for (std::uint32_t i = 0; i < infos.size(); i++) {
    HoistInfo& hi = infos[i];
    if (moduleTop && hi.binding->Exported) hi.earlyRef = std::min(hi.earlyRef, a);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    return infos[x].earlyRef < infos[y].earlyRef ||
           (infos[x].earlyRef == infos[y].earlyRef && x < y);
  });
  std::vector<char> seen(infos.size());
  std::vector<std::uint32_t> work;
  for (std::uint32_t src : order) {
    if (seen[src]) continue;
    seen[src] = true;
    std::int64_t value = infos[src].earlyRef;
    work.push_back(src);
    while (!work.empty()) {
      HoistInfo& gi = infos[work.back()];
      work.pop_back();
      gi.earlyRef = value;
      for (Binding* callee : gi.callees) {
        std::uint32_t c = callee->hoist - 1;  // callees have records in this frame
        if (c >= infos.size() || infos[c].binding != callee) continue;
        if (!seen[c]) {
          seen[c] = true;
          work.push_back(c);
        }
      }
    }
  }
  for (HoistInfo& hi : infos) {
    for (Binding* t : hi.tdzRefs) {
      if (hi.earlyRef < t->initEnd) t->NeedsTDZ = true;
    }
  }
}

// ---- patterns ----

void Resolver::declPattern(Pattern* p) {
  if (!p) return;
  switch (p->kind) {
    case NodeKind::Ident: {
      auto* id = Cast<Ident>(p);
      id->Binding = id->Name == "arguments" ? lookupArguments() : resolve(id->Name);
      break;
    }
    default:
      patternParts(p, &Resolver::declPattern);
      break;
  }
}

// The parts of a destructuring pattern in source order: defaults and computed keys are
// expressions, nested targets go through `target`.
void Resolver::patternParts(Pattern* p, void (Resolver::*target)(Pattern*)) {
  switch (p->kind) {
    case NodeKind::AssignPattern:
      (this->*target)(Cast<AssignPattern>(p)->Target);
      expr(Cast<AssignPattern>(p)->Default);
      break;
    case NodeKind::ObjectPattern: {
      auto* o = Cast<ObjectPattern>(p);
      for (PatternProp* pp : o->Props) {
        if (pp->Computed) expr(pp->Key);
        (this->*target)(pp->Value);
      }
      (this->*target)(o->Rest);
      break;
    }
    case NodeKind::ArrayPattern: {
      auto* a = Cast<ArrayPattern>(p);
      for (Pattern* e : a->Elems) (this->*target)(e);
      (this->*target)(a->Rest);
      break;
    }
    default:
      expr(p);
      break;
  }
}

void Resolver::assignTarget(Pattern* p) {
  if (!p) return;
  switch (p->kind) {
    case NodeKind::Ident: {
      auto* id = Cast<Ident>(p);
      ident(id);
      if (id->Binding) id->Binding->Assigned = id->Binding->Reassigned = true;
      break;
    }
    default:
      patternParts(p, &Resolver::assignTarget);
      break;
  }
}

// ---- expressions ----

void Resolver::exprs(List<Expr> list) {
  for (std::size_t i = 0; i < list.size(); i++) {
    pollElements(i);
    if (list[i]) expr(list[i]);
  }
}

void Resolver::expr(Expr* x) {
  if (!x) return;
  switch (x->kind) {
    case NodeKind::Ident:
      ident(Cast<Ident>(x));
      break;
    case NodeKind::ThisExpr:
      markThis();
      Cast<ThisExpr>(x)->Binding = derivedThis();
      break;
    case NodeKind::Function:
      function(Cast<Function>(x), nullptr, true);
      break;
    case NodeKind::Class: {
      auto* c = Cast<Class>(x);
      classNode(c);
      if (c->Name) c->Name->Binding = c->NameBinding;
      break;
    }
    case NodeKind::CallExpr:
    case NodeKind::MemberExpr:
    case NodeKind::TaggedTemplate:
    case NodeKind::OptChain:
      chain(x);
      break;
    case NodeKind::NewExpr:
      expr(Cast<NewExpr>(x)->Callee);
      exprs(Cast<NewExpr>(x)->Args);
      break;
    case NodeKind::SuperExpr:
      fail(x->Pos, "'super' keyword unexpected here");
    case NodeKind::NewTarget:
      Cast<NewTarget>(x)->Binding = newTarget();
      break;
    case NodeKind::PrivateName:
      privateName(Cast<PrivateName>(x));
      break;
    case NodeKind::AwaitExpr:
      checkClassAwait(Cast<AwaitExpr>(x));
      checkAwait(x->Pos);
      expr(Cast<AwaitExpr>(x)->X);
      break;
    case NodeKind::YieldExpr:
      checkYield(Cast<YieldExpr>(x));
      expr(Cast<YieldExpr>(x)->X);
      break;
    case NodeKind::AssignExpr:
      assignTarget(Cast<AssignExpr>(x)->Target);
      expr(Cast<AssignExpr>(x)->Value);
      break;
    case NodeKind::UpdateExpr:
      assignTarget(Cast<UpdateExpr>(x)->X);
      break;
    case NodeKind::BinaryExpr:
    case NodeKind::LogicalExpr: {
      std::size_t base = spine.size();
      Node* n = x;
      while (isOperator(n)) {
        spine.push_back(n);
        n = n->kind == NodeKind::BinaryExpr ? Cast<BinaryExpr>(n)->X : Cast<LogicalExpr>(n)->X;
      }
      expr(n);
      while (spine.size() > base) {
        Node* op = spine.back();
        spine.pop_back();
        expr(op->kind == NodeKind::BinaryExpr ? Cast<BinaryExpr>(op)->Y : Cast<LogicalExpr>(op)->Y);
      }
      break;
    }
    case NodeKind::CondExpr: {
      auto* c = Cast<CondExpr>(x);
      expr(c->Test);
      expr(c->Cons);
      expr(c->Alt);
      break;
    }
    case NodeKind::UnaryExpr:
      expr(Cast<UnaryExpr>(x)->X);
      break;
    case NodeKind::SpreadElem:
      expr(Cast<SpreadElem>(x)->X);
      break;
    case NodeKind::ImportCall:
      expr(Cast<ImportCall>(x)->Source);
      break;
    case NodeKind::SeqExpr:
      exprs(Cast<SeqExpr>(x)->Exprs);
      break;
    case NodeKind::ArrayLit:
      exprs(Cast<ArrayLit>(x)->Elems);
      break;
    case NodeKind::TemplateLit:
      exprs(Cast<TemplateLit>(x)->Exprs);
      break;
    case NodeKind::ObjectLit:
      objectLit(Cast<ObjectLit>(x));
      break;
    case NodeKind::ObjectPattern:
    case NodeKind::ArrayPattern:
    case NodeKind::AssignPattern:
      assignTarget(x);
      break;
    default:
      break;
  }
}

// A chain of member accesses, calls, tagged templates and optional chains: the innermost
// head first (with the super and direct-eval rules that depend on its parent), then each
// link's own operands from the inside out.
void Resolver::chain(Expr* x) {
  std::size_t base = spine.size();
  Node* n = x;
  while (isChainLink(n)) {
    spine.push_back(n);
    n = chainInner(n);
  }
  Node* parent = spine.back();
  if (auto* sup = As<SuperExpr>(n)) {
    if (auto* call = As<CallExpr>(parent); call && call->Callee == n) {
      superCall(sup);
    } else if (auto* m = As<MemberExpr>(parent); m && m->Object == n) {
      if (Is<PrivateName>(m->Prop)) fail(m->Prop->Pos, "Unexpected private field");
      superProperty(sup);
    } else {
      fail(n->Pos, "'super' keyword unexpected here");
    }
  } else {
    auto* call = As<CallExpr>(parent);
    auto* id = As<Ident>(n);
    if (call && id && !call->Optional && id->Name == "eval") directEval();
    expr(n);
  }
  while (spine.size() > base) {
    Node* link = spine.back();
    spine.pop_back();
    switch (link->kind) {
      case NodeKind::MemberExpr: {
        auto* m = Cast<MemberExpr>(link);
        if (m->Computed) {
          expr(m->Prop);
        } else if (auto* pn = As<PrivateName>(m->Prop)) {
          privateName(pn);
        }
        break;
      }
      case NodeKind::CallExpr:
        exprs(Cast<CallExpr>(link)->Args);
        break;
      case NodeKind::TaggedTemplate:
        exprs(Cast<TaggedTemplate>(link)->Quasi->Exprs);
        break;
      default:
        break;
    }
  }
}

void Resolver::objectLit(ObjectLit* o) {
  if (o->dupProto != 0) {
    fail(o->dupProto, "Duplicate __proto__ fields are not allowed in object literals");
  }
  for (std::size_t i = 0; i < o->Props.size(); i++) {
    pollElements(i);
    Property* p = o->Props[i];
    if (p->Kind == PropKind::PropCoverInit) fail(p->Pos, "Invalid shorthand property initializer");
    if (p->Computed) expr(p->Key);
    auto* fn = As<Function>(p->Value);
    if (fn && (p->Kind == PropKind::PropMethod || p->Kind == PropKind::PropGet ||
               p->Kind == PropKind::PropSet)) {
      function(fn, nullptr, false);
    } else {
      expr(p->Value);
    }
  }
}

// ---- identifier references ----

void Resolver::ident(Ident* id) {
  Binding* b;
  if (id->Name == "arguments") {
    checkClassArguments(id);
    b = argumentsBinding();
  } else {
    b = resolve(id->Name);
  }
  if (withDepth > 0) throughWith(b);
  if (!params.empty()) recordParamRef(id->Name, b);
  if (!b) return;
  id->Binding = b;
  std::int32_t s = frameOf(b), q = top();
  if (s != q) b->Captured = true;
  if (b->Kind == BindKind::BindFunction) {
    earlyUse(id, b, s, q);
  } else if ((b->initEnd > 0 || IsLexical(b->Kind)) && !b->NeedsTDZ) {
    checkTDZ(id, b, s, q);
  }
}

std::int64_t Resolver::withFind(std::int64_t k) {
  std::int64_t root = k;
  while (root >= 0 && withSkip[std::size_t(root)] != root) root = withSkip[std::size_t(root)];
  while (k >= 0 && withSkip[std::size_t(k)] != k) {
    std::int64_t next = withSkip[std::size_t(k)];
    withSkip[std::size_t(k)] = root;
    k = next;
  }
  return root;
}

// Marks the "%with" bindings of the with scopes between the reference and its binding that
// belong to enclosing functions. The with scopes in the top frame are skipped wholesale, and a
// skip list jumps over entries already captured, so each entry is marked once.
void Resolver::throughWith(Binding* b) {
  std::int64_t hi = std::int64_t(topFrame().withBase) - 1;
  if (hi < 0) return;
  std::int32_t depth = b ? b->Scope->depth : -1;
  auto lo =
      std::int64_t(std::upper_bound(withs.begin(), withs.begin() + hi + 1, depth,
                                    [](std::int32_t d, const Scope* w) { return d < w->depth; }) -
                   withs.begin());
  for (std::int64_t k = withFind(hi); k >= lo; k = withFind(k - 1)) {
    withs[std::size_t(k)]->Bindings[0]->Captured = true;
    withSkip[std::size_t(k)] = k - 1;
  }
}

// ---- this and arguments ----

void Resolver::markThis() {
  for (std::int32_t k = top(); k >= 1; k--) {
    Function* fn = frames[std::size_t(k)]->fn;
    if (!fn->IsArrow) {
      fn->UsesThis = true;
      return;
    }
    if (fn->UsesThis) return;
    fn->UsesThis = true;
  }
}

void Resolver::markUsesArguments(std::int32_t i) {
  for (std::int32_t k = top(); k >= i; k--) {
    Function* fn = frames[std::size_t(k)]->fn;
    if (fn->UsesArguments) return;
    fn->UsesArguments = true;
  }
}

Binding* Resolver::argumentsBinding() {
  Binding* b = lookupArguments();
  std::int32_t i = topFrame().nonArrow;
  if (i == 0) return b;
  Function* fn = frames[std::size_t(i)]->fn;
  if (!b || frameOf(b) < i) return declareArguments(fn, i);
  switch (b->Kind) {
    case BindKind::BindArguments:
      break;
    case BindKind::BindVar:
      if (b->Scope == fn->Scope) {
        b->Kind = BindKind::BindArguments;
        break;
      }
      if (fn->Body && b->Scope == fn->Body->Scope) {
        if (!fn->Scope->Lookup("arguments")) declareArguments(fn, i);
      }
      return b;
    default:
      return b;
  }
  markUsesArguments(i);
  return b;
}

Binding* Resolver::declareArguments(Function* fn, std::int32_t i) {
  if (fn == evalCaller) {
    fail(fn->Pos, "internal: arguments of the eval code's function is not in its scope");
  }
  Binding* b = fn->Scope->Lookup("arguments");
  if (!b) {
    b = newBinding("arguments", BindKind::BindArguments, fn->Pos);
    add(fn->Scope, b);
  }
  markUsesArguments(i);
  return b;
}

}  // namespace zolt::syntax
