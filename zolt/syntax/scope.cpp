// The scope resolver's records and declarations: scopes and bindings, redeclaration rules,
// hoisting of var and function declarations (with the sloppy-mode block-function rule), name
// lookup and the drivers for modules and scripts.
#include "zolt/syntax/scope.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "zolt/syntax/resolver.h"

namespace zolt::syntax {

namespace {

constexpr std::array<std::string_view, 8> kScopeKinds = {"module", "script", "function", "block",
                                                         "catch",  "for",    "class",    "with"};
constexpr std::array<std::string_view, 13> kBindKinds = {
    "var",      "let",    "const",     "param",   "function", "catch",    "class",
    "funcname", "import", "namespace", "private", "hidden",   "arguments"};

// Lookups scan the bindings while a scope holds at most this many.
constexpr std::size_t kLinearBindings = 8;

bool varLike(BindKind k) {
  return k == BindKind::BindVar || k == BindKind::BindParam || k == BindKind::BindFunction;
}

// Initialisers whose value is never null or undefined.
bool nonNullInit(const Node* x) {
  if (!x) return false;
  switch (x->kind) {
    case NodeKind::Class:
    case NodeKind::BoolLit:
    case NodeKind::TemplateLit:
    case NodeKind::NumberLit:
    case NodeKind::RegexLit:
    case NodeKind::StringLit:
    case NodeKind::BigIntLit:
    case NodeKind::NewExpr:
    case NodeKind::ArrayLit:
    case NodeKind::ObjectLit:
    case NodeKind::Function:
      return true;
    default:
      return false;
  }
}

// The function declaration a statement is, after unwrapping labels; null otherwise.
FuncDecl* labelledFunc(Stmt* st) {
  while (auto* l = As<LabeledStmt>(st)) st = l->Body;
  return As<FuncDecl>(st);
}

}  // namespace

std::string_view String(ScopeKind k) {
  if (std::size_t(k) >= kScopeKinds.size()) std::abort();
  return kScopeKinds[std::size_t(k)];
}

std::string_view String(BindKind k) {
  if (std::size_t(k) >= kBindKinds.size()) std::abort();
  return kBindKinds[std::size_t(k)];
}

bool IsLexical(BindKind k) {
  return k == BindKind::BindLet || k == BindKind::BindConst || k == BindKind::BindClass;
}

// ---- Scope ----

Binding* Scope::Lookup(std::string_view name) const {
  if (names) {
    auto it = names->find(name);
    return it == names->end() ? nullptr : it->second;
  }
  for (Binding* b : Bindings) {
    std::string_view n = b->Name;
    if (n.size() == name.size() && (n.empty() || n[0] == name[0]) && n == name) return b;
  }
  return nullptr;
}

Binding* Scope::Resolve(std::string_view name) const {
  for (const Scope* s = this; s; s = s->Parent) {
    if (Binding* b = s->Lookup(name)) return b;
  }
  return nullptr;
}

void Scope::Add(Binding* b) {
  b->Scope = this;
  b->Slot = std::int64_t(Bindings.size());
  Bindings.push_back(b);
  if (names) {
    names->try_emplace(b->Name, b);
  } else if (Bindings.size() > kLinearBindings) {
    names = std::make_unique<NameIndex>();
    names->reserve(32);
    for (Binding* x : Bindings) names->try_emplace(x->Name, x);
  }
}

void Scope::Reindex() {
  names.reset();
  if (Bindings.size() <= kLinearBindings) return;
  names = std::make_unique<NameIndex>();
  names->reserve(Bindings.size());
  for (Binding* x : Bindings) names->try_emplace(x->Name, x);
}

bool Binding::HoldsNonNull() const {
  if (!NonNullInit) return false;
  if (Kind == BindKind::BindConst) return true;
  return Kind == BindKind::BindLet && !Reassigned && !EvalReach;
}

Binding* Module::Export(std::string_view name) const {
  for (const ExportEntry* e : Exports) {
    if (e->Name == name) return e->Binding;
  }
  return nullptr;
}

Binding* ArgumentsBinding(const Function* fn) {
  if (!fn || !fn->UsesArguments || fn->IsArrow || !fn->Scope) return nullptr;
  Binding* b = fn->Scope->Lookup("arguments");
  return b && b->Kind == BindKind::BindArguments ? b : nullptr;
}

// ---- resolver records and errors ----

Resolver::Resolver(TreeOwner* o, const StopFunc* s)
    : owner(o), file(&o->file), arena(&o->arena), stop(s) {}

void Resolver::fail(std::int64_t pos, std::string_view msg) {
  throw ResolveFailed{file->ErrorAt(pos, msg)};
}

void Resolver::failDeclared(std::int64_t pos, std::string_view name) {
  std::string msg = "Identifier '";
  msg.append(name).append("' has already been declared");
  fail(pos, msg);
}

void Resolver::stopNow() {
  if (base::Error err = (*stop)()) throw ResolveStopped{std::move(err)};
}

Binding* Resolver::newBinding(std::string_view name, BindKind kind, std::int64_t pos,
                              std::int64_t initEnd) {
  Binding* b = arena->New<Binding>();
  b->Name = name;
  b->Kind = kind;
  b->Pos = pos;
  b->initEnd = initEnd;
  b->nameId = nameIds.Intern(name);
  return b;
}

Scope* Resolver::newScope(ScopeKind kind, Node* node, Scope* parent, Function* fn,
                          std::int32_t frame) {
  Scope* s = owner->scopes.New();
  s->Kind = kind;
  s->Node = node;
  s->Parent = parent;
  s->Func = fn;
  s->frame = frame;
  s->depth = parent ? parent->depth + 1 : 0;
  return s;
}

Scope* Resolver::openScope(ScopeKind kind, Node* node) {
  Scope* s = newScope(kind, node, scope, topFn(), top());
  if (scope) scope->Children.push_back(s);
  setScope(s);
  return s;
}

void Resolver::popFrame() {
  std::unique_ptr<Frame> f = std::move(frames.back());
  frames.pop_back();
  f->infos.clear();
  f->nestedVars.reset();
  spareFrames.push_back(std::move(f));
}

Resolver::Frame& Resolver::pushFrame(Function* fn, Binding* binding) {
  std::unique_ptr<Frame> f;
  if (spareFrames.empty()) {
    f = std::make_unique<Frame>();
  } else {
    f = std::move(spareFrames.back());
    spareFrames.pop_back();
  }
  f->fn = fn;
  f->hoisted = binding != nullptr;
  f->binding = binding;
  std::int32_t index = std::int32_t(frames.size());
  const Frame* prev = frames.empty() ? nullptr : frames.back().get();
  if (fn && !fn->IsArrow) {
    f->nonArrow = index;
  } else {
    f->nonArrow = prev ? prev->nonArrow : 0;
  }
  f->asyncReach = fn && (fn->IsAsync || (fn->IsArrow && prev && prev->asyncReach));
  f->withBase = withs.size();
  f->serial = ++frameSerial;
  frames.push_back(std::move(f));
  return *frames.back();
}

Ident* Resolver::syntheticIdent(std::string_view name, std::int64_t pos) {
  auto* id = arena->New<Ident>();
  id->Pos = id->End = pos;
  id->Name = name;
  return id;
}

std::string_view Resolver::privateKey(std::string_view name) {
  std::string key = "#";
  key.append(name);
  return arena->Copy(key);
}

// ---- declarations ----

Binding* Resolver::declare(Scope* s, Ident* id, BindKind kind, std::int64_t initEnd) {
  if (Binding* b = s->Lookup(id->Name)) {
    if (id->Name == "*default*") fail(id->Pos, "Duplicate export of 'default'");
    bool merge = varLike(kind) && varLike(b->Kind) &&
                 ((kind != BindKind::BindFunction && b->Kind != BindKind::BindFunction) ||
                  s->Kind == ScopeKind::ScopeFunction || s->Kind == ScopeKind::ScopeScript);
    if (!merge) failDeclared(std::max(id->Pos, b->Pos), id->Name);
    if (kind == BindKind::BindFunction && b->Kind == BindKind::BindVar) {
      b->Kind = BindKind::BindFunction;
    }
    if (kind == BindKind::BindFunction && b->Kind == BindKind::BindParam) b->Assigned = true;
    return b;
  }
  Binding* b = newBinding(id->Name, kind, id->Pos, initEnd);
  add(s, b);
  return b;
}

// The offset of the first var declaration of the name hoisted through n (a block, loop,
// switch or try block of the current var scope), or -1. The hoisting pass records, per name,
// the sorted offsets of nested var declarations, so the question is one binary search instead
// of a name list kept on every enclosing node.
std::int64_t Resolver::firstVarIn(std::string_view name, const Node* n) {
  const auto& nested = topFrame().nestedVars;
  if (!nested) return -1;
  auto it = nested->find(name);
  if (it == nested->end()) return -1;
  const auto& offs = it->second;
  auto p = std::lower_bound(offs.begin(), offs.end(), n->Pos);
  return p != offs.end() && *p < n->End ? *p : -1;
}

Binding* Resolver::declareLex(Scope* s, Ident* id, BindKind kind, std::int64_t initEnd) {
  if ((s->Kind == ScopeKind::ScopeBlock || s->Kind == ScopeKind::ScopeFor) &&
      firstVarIn(id->Name, s->Node) >= 0) {
    failDeclared(id->Pos, id->Name);
  }
  return declare(s, id, kind, initEnd);
}

bool Resolver::isStrictHere() {
  if (Function* fn = topFn()) return fn->IsStrict;
  return mod != nullptr || strict;
}

void Resolver::declareFunc(Scope* s, FuncDecl* d, Ident* name) {
  Function* fn = d->Func;
  bool block = s->Kind == ScopeKind::ScopeBlock;
  if (block && firstVarIn(name->Name, s->Node) >= 0) failDeclared(name->Pos, name->Name);
  bool plain = !fn->IsGenerator && !fn->IsAsync;
  if (block && plain && !isStrictHere()) {
    Binding* b = s->Lookup(name->Name);
    if (b && b->Kind == BindKind::BindFunction && !blockFuncNotPlain.contains(b)) {
      s->Funcs.push_back(d);
      return;
    }
  }
  Binding* b = declare(s, name, BindKind::BindFunction, 0);
  if (block && !plain) blockFuncNotPlain.insert(b);
  s->Funcs.push_back(d);
}

// ---- hoisting ----

void Resolver::hoistStmts(Scope* s, List<Stmt> body) {
  for (Stmt* st : body) hoistStmt(s, st, 0, true);
}

void Resolver::hoistStmt(Scope* s, Stmt* st, int nested, bool top) {
  if (!st) return;
  switch (st->kind) {
    case NodeKind::VarDecl: {
      auto* d = Cast<VarDecl>(st);
      if (d->Kind == DeclKind::Var) hoistVarDecl(s, d, nested);
      break;
    }
    case NodeKind::FuncDecl:
      if (top) declareFunc(s, Cast<FuncDecl>(st), Cast<FuncDecl>(st)->Func->Name);
      break;
    case NodeKind::ExportDecl:
      hoistStmt(s, Cast<ExportDecl>(st)->Decl, nested, top);
      break;
    case NodeKind::LabeledStmt:
      hoistStmt(s, Cast<LabeledStmt>(st)->Body, nested, top);
      break;
    case NodeKind::ExportDefault: {
      auto* e = Cast<ExportDefault>(st);
      if (auto* f = As<FuncDecl>(e->Decl)) {
        Ident* name = f->Func->Name ? f->Func->Name : syntheticIdent("*default*", e->Pos);
        declareFunc(s, f, name);
      }
      break;
    }
    case NodeKind::BlockStmt:
      for (Stmt* x : Cast<BlockStmt>(st)->Body) hoistStmt(s, x, nested + 1, false);
      break;
    case NodeKind::TryStmt: {
      auto* t = Cast<TryStmt>(st);
      for (BlockStmt* b : {t->Block, t->Handler, t->Finalizer}) {
        if (!b) continue;
        for (Stmt* x : b->Body) hoistStmt(s, x, nested + 1, false);
      }
      break;
    }
    case NodeKind::SwitchStmt:
      for (SwitchCase* c : Cast<SwitchStmt>(st)->Cases) {
        for (Stmt* x : c->Body) hoistStmt(s, x, nested + 1, false);
      }
      break;
    case NodeKind::ForStmt: {
      auto* f = Cast<ForStmt>(st);
      if (auto* d = As<VarDecl>(f->Init); d && d->Kind == DeclKind::Var) {
        hoistVarDecl(s, d, nested + 1);
      }
      hoistStmt(s, f->Body, nested + 1, false);
      break;
    }
    case NodeKind::ForInOfStmt: {
      auto* f = Cast<ForInOfStmt>(st);
      if (auto* d = As<VarDecl>(f->Left); d && d->Kind == DeclKind::Var) {
        hoistVarDecl(s, d, nested + 1);
      }
      hoistStmt(s, f->Body, nested + 1, false);
      break;
    }
    case NodeKind::IfStmt:
      hoistStmt(s, Cast<IfStmt>(st)->Then, nested, false);
      hoistStmt(s, Cast<IfStmt>(st)->Else, nested, false);
      break;
    case NodeKind::WhileStmt:
      hoistStmt(s, Cast<WhileStmt>(st)->Body, nested, false);
      break;
    case NodeKind::DoWhileStmt:
      hoistStmt(s, Cast<DoWhileStmt>(st)->Body, nested, false);
      break;
    case NodeKind::WithStmt:
      hoistStmt(s, Cast<WithStmt>(st)->Body, nested, false);
      break;
    default:
      break;
  }
}

void Resolver::hoistVarDecl(Scope* s, VarDecl* d, int nested) {
  for (Declarator* decl : d->Decls) {
    names.clear();
    BoundNames(decl->Target, names);
    for (Ident* id : names) {
      declare(s, id, BindKind::BindVar, 0);
      if (nested == 0) continue;
      auto& table = topFrame().nestedVars;
      if (!table) {
        table = std::make_unique<std::unordered_map<std::string_view, std::vector<std::int64_t>>>();
      }
      (*table)[id->Name].push_back(id->Pos);
    }
  }
}

void Resolver::declareLexical(Scope* s, List<Stmt> body) {
  for (Stmt* st : body) declareLexicalStmt(s, st);
}

void Resolver::declareLexicalStmt(Scope* s, Stmt* st) {
  switch (st->kind) {
    case NodeKind::FuncDecl:
    case NodeKind::LabeledStmt:
      if (s->Kind == ScopeKind::ScopeBlock) {
        if (FuncDecl* f = labelledFunc(st)) declareFunc(s, f, f->Func->Name);
      }
      break;
    case NodeKind::ClassDecl:
      declareLex(s, Cast<ClassDecl>(st)->Class->Name, BindKind::BindClass, st->End);
      break;
    case NodeKind::VarDecl: {
      auto* d = Cast<VarDecl>(st);
      if (d->Kind == DeclKind::Var) break;
      BindKind kind = d->Kind == DeclKind::Const ? BindKind::BindConst : BindKind::BindLet;
      for (Declarator* decl : d->Decls) {
        names.clear();
        BoundNames(decl->Target, names);
        for (Ident* id : names) {
          Binding* b = declareLex(s, id, kind, decl->End);
          b->NonNullInit = decl->Target == id && nonNullInit(decl->Init);
        }
      }
      break;
    }
    case NodeKind::ExportDecl:
      declareLexicalStmt(s, Cast<ExportDecl>(st)->Decl);
      break;
    case NodeKind::ImportDecl:
      importDecl(s, Cast<ImportDecl>(st));
      break;
    case NodeKind::ExportAll:
      request(Cast<ExportAll>(st)->Source);
      break;
    case NodeKind::ExportNamed:
      if (auto* src = Cast<ExportNamed>(st)->Source) request(src);
      break;
    case NodeKind::ExportDefault: {
      auto* e = Cast<ExportDefault>(st);
      if (auto* c = As<ClassDecl>(e->Decl)) {
        Ident* name = c->Class->Name ? c->Class->Name : syntheticIdent("*default*", e->Pos);
        declareLex(s, name, BindKind::BindClass, e->End);
      } else if (!Is<FuncDecl>(e->Decl)) {
        declareLex(s, syntheticIdent("*default*", e->Pos), BindKind::BindConst, e->End);
      }
      break;
    }
    default:
      break;
  }
}

namespace {

// Appends the lexically declared names of a statement list.
void lexicalNames(List<Stmt> body, std::vector<Ident*>& out) {
  for (Stmt* st : body) {
    if (auto* c = As<ClassDecl>(st)) {
      out.push_back(c->Class->Name);
    } else if (FuncDecl* f = labelledFunc(st)) {
      out.push_back(f->Func->Name);
    } else if (auto* d = As<VarDecl>(st); d && d->Kind != DeclKind::Var) {
      for (Declarator* decl : d->Decls) BoundNames(decl->Target, out);
    }
  }
}

// The sloppy-mode block-function pass over one var scope: a name stack of the lexical
// declarations between the current statement and the var scope, with a count per name so that
// membership is a hash lookup rather than a scan of the stack.
class AnnexBPass {
 public:
  AnnexBPass(Resolver& r, Scope* var, Scope* param) : r_(r), var_(var), param_(param) {}

  void run(List<Stmt> body) {
    for (Stmt* st : body) visit(st);
  }

 private:
  void push(Ident* id) {
    if (!id) return;
    stack_.push_back(id->Name);
    count_[id->Name]++;
  }
  void cut(std::size_t n) {
    while (stack_.size() > n) {
      auto it = count_.find(stack_.back());
      if (--it->second == 0) count_.erase(it);
      stack_.pop_back();
    }
  }
  void pushAll(const std::vector<Ident*>& ids) {
    for (Ident* id : ids) push(id);
  }

  void candidate(FuncDecl* d) {
    Function* fn = d->Func;
    Ident* name = fn->Name;
    if (!name || fn->IsGenerator || fn->IsAsync || count_.contains(name->Name)) return;
    if (param_) {
      if (name->Name == "arguments") return;
      Binding* pb = param_->Lookup(name->Name);
      if (pb && pb->Kind == BindKind::BindParam) return;
    }
    Binding* vb = var_->Lookup(name->Name);
    if (vb && IsLexical(vb->Kind)) return;
    if (!vb) {
      Binding* b = r_.newBinding(name->Name, BindKind::BindVar, name->Pos);
      b->AnnexB = param_ == nullptr;
      r_.add(var_, b);
    }
    r_.annexB.insert(d);
  }

  void visitList(List<Stmt> list, const std::vector<Ident*>* extra) {
    for (Stmt* st : list) {
      if (auto* f = As<FuncDecl>(st)) candidate(f);
    }
    std::size_t n = stack_.size();
    if (extra) pushAll(*extra);
    std::vector<Ident*> own;
    lexicalNames(list, own);
    pushAll(own);
    for (Stmt* st : list) visit(st);
    cut(n);
  }

  void visit(Stmt* st) {
    if (!st) return;
    switch (st->kind) {
      case NodeKind::BlockStmt:
        visitList(Cast<BlockStmt>(st)->Body, nullptr);
        break;
      case NodeKind::TryStmt: {
        auto* t = Cast<TryStmt>(st);
        visitList(t->Block->Body, nullptr);
        if (t->Handler) {
          std::vector<Ident*> extra;
          if (t->Param && !Is<Ident>(t->Param)) BoundNames(t->Param, extra);
          visitList(t->Handler->Body, &extra);
        }
        if (t->Finalizer) visitList(t->Finalizer->Body, nullptr);
        break;
      }
      case NodeKind::SwitchStmt: {
        auto* sw = Cast<SwitchStmt>(st);
        for (SwitchCase* c : sw->Cases) {
          for (Stmt* x : c->Body) {
            if (auto* f = As<FuncDecl>(x)) candidate(f);
          }
        }
        std::size_t n = stack_.size();
        std::vector<Ident*> own;
        for (SwitchCase* c : sw->Cases) lexicalNames(c->Body, own);
        pushAll(own);
        for (SwitchCase* c : sw->Cases) {
          for (Stmt* x : c->Body) visit(x);
        }
        cut(n);
        break;
      }
      case NodeKind::ForStmt:
      case NodeKind::ForInOfStmt: {
        Node* head = Is<ForStmt>(st) ? Cast<ForStmt>(st)->Init : Cast<ForInOfStmt>(st)->Left;
        Stmt* body = Is<ForStmt>(st) ? Cast<ForStmt>(st)->Body : Cast<ForInOfStmt>(st)->Body;
        std::size_t n = stack_.size();
        if (auto* d = As<VarDecl>(head); d && d->Kind != DeclKind::Var) {
          std::vector<Ident*> own;
          for (Declarator* decl : d->Decls) BoundNames(decl->Target, own);
          pushAll(own);
        }
        visit(body);
        cut(n);
        break;
      }
      case NodeKind::IfStmt:
        visit(Cast<IfStmt>(st)->Then);
        visit(Cast<IfStmt>(st)->Else);
        break;
      case NodeKind::WhileStmt:
        visit(Cast<WhileStmt>(st)->Body);
        break;
      case NodeKind::DoWhileStmt:
        visit(Cast<DoWhileStmt>(st)->Body);
        break;
      case NodeKind::WithStmt:
        visit(Cast<WithStmt>(st)->Body);
        break;
      case NodeKind::LabeledStmt:
        visit(Cast<LabeledStmt>(st)->Body);
        break;
      default:
        break;
    }
  }

  Resolver& r_;
  Scope* var_;
  Scope* param_;
  std::vector<std::string_view> stack_;
  std::unordered_map<std::string_view, int> count_;
};

}  // namespace

void Resolver::annexBFuncs(Scope* varScope, Scope* paramScope, List<Stmt> body) {
  AnnexBPass(*this, varScope, paramScope).run(body);
}

// ---- lookup ----

// A name resolves to the binding of the innermost scope on the current chain that declares it.
// Walking the chain per reference, or caching per (scope, name) pair as lookups from deep code
// would, costs the chain's depth for every distinct name; instead every name keeps a stack of
// its bindings on the chain, updated as scopes are entered and left and as bindings are added
// to open scopes, so a lookup is one hash probe with the same result as the full walk.
namespace {

// Equality of two names whose hashes matched: short names are compared in place.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t NameTable::probe(std::string_view s, std::uint32_t h) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
    const Slot& sl = slots_[i];
    if (sl.idPlus1 == 0 || (sl.hash == h && sameName(keys_[sl.idPlus1 - 1], s))) return i;
  }
}

std::uint32_t NameTable::Intern(std::string_view s) {
  auto h = std::uint32_t(NameHash()(s));
  std::size_t i = probe(s, h);
  if (slots_[i].idPlus1 != 0) return slots_[i].idPlus1 - 1;
  if ((count_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    std::size_t mask = slots_.size() - 1;
    for (const Slot& sl : old) {
      if (sl.idPlus1 == 0) continue;
      std::size_t j = sl.hash & mask;
      while (slots_[j].idPlus1 != 0) j = (j + 1) & mask;
      slots_[j] = sl;
    }
    i = probe(s, h);
  }
  keys_.push_back(s);
  slots_[i] = Slot{h, ++count_};
  return count_ - 1;
}

std::int64_t NameTable::Find(std::string_view s) const {
  const Slot& sl = slots_[probe(s, std::uint32_t(NameHash()(s)))];
  return std::int64_t(sl.idPlus1) - 1;
}

Binding* Resolver::resolve(std::string_view name) {
  std::int64_t id = nameIds.Find(name);
  if (id < 0 || std::size_t(id) >= visible.size()) return nullptr;
  const auto& v = visible[std::size_t(id)];
  return v.empty() ? nullptr : v.back();
}

void Resolver::show(Binding* b) {
  if (b->nameId >= visible.size()) visible.resize(std::size_t(b->nameId) + 1);
  auto& v = visible[b->nameId];
  std::size_t i = v.size();
  std::int32_t d = b->Scope->depth;
  while (i > 0 && v[i - 1]->Scope->depth > d) i--;
  if (i > 0 && v[i - 1]->Scope == b->Scope) return;  // a scope's first binding of a name wins
  v.insert(v.begin() + std::ptrdiff_t(i), b);
}

void Resolver::hide(Binding* b) {
  if (b->nameId >= visible.size()) return;
  auto& v = visible[b->nameId];
  for (std::size_t i = v.size(); i-- > 0;) {
    if (v[i] == b) {
      v.erase(v.begin() + std::ptrdiff_t(i));
      return;
    }
  }
}

void Resolver::add(Scope* s, Binding* b) {
  s->Add(b);
  if (s->open) show(b);
}

void Resolver::enter(Scope* s) {
  s->open = true;
  for (Binding* b : s->Bindings) show(b);
}

void Resolver::leave(Scope* s) {
  s->open = false;
  for (std::size_t i = s->Bindings.size(); i-- > 0;) hide(s->Bindings[i]);
}

void Resolver::setScope(Scope* t) {
  Scope* a = scope;
  Scope* b = t;
  std::size_t base = enterPath.size();
  while (a != b) {
    if (!b || (a && a->depth >= b->depth)) {
      leave(a);
      a = a->Parent;
    } else {
      enterPath.push_back(b);
      b = b->Parent;
    }
  }
  while (enterPath.size() > base) {
    enter(enterPath.back());
    enterPath.pop_back();
  }
  scope = t;
}

void Resolver::markEvalReach() {
  for (Scope* start : evalScopes) {
    for (Scope* s = start; s && !s->evalDone; s = s->Parent) {
      s->evalDone = true;
      for (Binding* b : s->Bindings) {
        b->Captured = true;
        b->EvalReach = true;
        if (b->initEnd > 0 || IsLexical(b->Kind)) b->NeedsTDZ = true;
      }
    }
  }
}

// ---- drivers ----

void Resolver::runModule(Module* m) {
  mod = m;
  pushFrame(nullptr, nullptr);
  Scope* s = newScope(ScopeKind::ScopeModule, m, nullptr, nullptr, 0);
  m->Scope = s;
  setScope(s);
  hoistStmts(s, m->Body);
  declareAliases(s);
  declareLexical(s, m->Body);
  stmts(m->Body);
  finishFrame(*frames[0]);
  markEvalReach();
  m->HasDirectEval = !evalScopes.empty();
  finishModuleRecords();
  setScope(nullptr);
  elideTypeImports();
}

void Resolver::runScript(Script* sc) {
  strict = sc->Strict;
  pushFrame(nullptr, nullptr);
  Scope* s = newScope(ScopeKind::ScopeScript, sc, nullptr, nullptr, 0);
  sc->Scope = s;
  setScope(s);
  hoistStmts(s, sc->Body);
  declareLexical(s, sc->Body);
  if (!strict) annexBFuncs(s, nullptr, sc->Body);
  stmts(sc->Body);
  finishFrame(*frames[0]);
  markEvalReach();
  sc->HasDirectEval = !evalScopes.empty();
  setScope(nullptr);
}

namespace {

template <typename F>
base::Error guarded(F&& body) {
  try {
    body();
  } catch (ResolveFailed& e) {
    return base::Error::Typed(std::move(e.err));
  } catch (ResolveStopped& e) {
    return std::move(e.err);
  }
  return {};
}

}  // namespace

base::Error ResolveModule(Module* m, TreeOwner* owner, bool exportsEarly, const StopFunc* stop) {
  Resolver r(owner, stop);
  r.exportsEarly = exportsEarly;
  return guarded([&] { r.runModule(m); });
}

base::Error ResolveScript(Script* s, TreeOwner* owner, const StopFunc* stop) {
  Resolver r(owner, stop);
  return guarded([&] { r.runScript(s); });
}

base::Error ResolveEval(Eval* ev, const EvalEnv* env, TreeOwner* owner, const StopFunc* stop) {
  static const EvalEnv kIndirect;
  Resolver r(owner, stop);
  r.strict = ev->Strict;
  return guarded([&] { r.runEval(ev, env ? *env : kIndirect); });
}

}  // namespace zolt::syntax
