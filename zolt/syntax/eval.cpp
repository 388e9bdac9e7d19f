// Eval code: recording direct eval call sites in the caller, and parsing eval source against
// the caller's environment levels, which become read-only outer scopes of the eval function.
#include "zolt/syntax/eval.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/resolver.h"
#include "zolt/syntax/stack_thread.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax {

namespace {

// The hidden names an eval may need from its caller, in a fixed order.
constexpr std::array<std::string_view, 11> kHiddenNames = {
    "%with",  "%this", "%callee",   "%newtarget", "%home",    "%fields",
    "%brand", "%args", "%evalvars", "arguments",  "*default*"};

bool isInitialiser(const Function* fn) {
  return fn->Kind == FuncKind::FuncFieldInit || fn->Kind == FuncKind::FuncStaticInit;
}

bool hasHome(const Function* fn) {
  return std::uint8_t(fn->Kind) >= std::uint8_t(FuncKind::FuncMethod) &&
         std::uint8_t(fn->Kind) <= std::uint8_t(FuncKind::FuncStaticInit);
}

bool isDirectEvalCall(const Node* n) {
  auto* c = As<CallExpr>(n);
  if (!c || c->Optional) return false;
  auto* id = As<Ident>(c->Callee);
  return id && id->Name == "eval";
}

// The names eval code mentions (every identifier and private name), after the hidden names.
struct EvalNames {
  std::vector<std::string_view> list;
  std::unordered_set<std::string_view> set;
  std::vector<std::string> privates;
};

void evalNames(List<Stmt> body, Arena* arena, EvalNames& out) {
  auto add = [&](std::string_view n) {
    if (out.set.insert(n).second) out.list.push_back(n);
  };
  for (std::string_view n : kHiddenNames) add(n);
  for (Stmt* st : body) {
    Inspect(st, [&](Node* n) {
      if (auto* id = As<Ident>(n)) add(id->Name);
      if (auto* pn = As<PrivateName>(n)) add(arena->Copy("#" + std::string(pn->Name)));
      return true;
    });
  }
}

}  // namespace

bool HasDirectEval(List<Stmt> body) {
  bool found = false;
  for (Stmt* st : body) {
    Inspect(st, [&](Node* n) {
      if (found || Is<Function>(n)) return false;
      if (isDirectEvalCall(n)) found = true;
      return !found;
    });
    if (found) return true;
  }
  return false;
}

void Resolver::directEval() {
  Frame& tf = topFrame();
  if (!evalScopes.empty() && evalScopes.back() == scope && lastEvalFrame == tf.serial) return;
  for (std::int32_t k = top(); k >= 1; k--) {
    Function* fn = frames[std::size_t(k)]->fn;
    if (fn->HasDirectEval) break;
    fn->HasDirectEval = true;
  }
  if (!params.empty() && params.back().frame == top()) params.back().eval = true;
  markThis();
  if (std::int32_t k = tf.nonArrow; k != 0) {
    Function* f = frames[std::size_t(k)]->fn;
    hidden(k, f->NewTargetBinding, "%newtarget", false);
    if (!isInitialiser(f)) argumentsBinding();
    if (hasHome(f)) hidden(k, f->HomeBinding, "%home", false);
    if (f->Kind == FuncKind::FuncClassCtor && f->Derived) {
      hidden(k, f->ThisBinding, "%this", true);
      hidden(k, f->CalleeBinding, "%callee", false);
    }
  }
  Function* g = topFn();
  if (g && g != evalFunc && !g->IsStrict) {
    Scope* vs = g->Body && g->Body->Scope ? g->Body->Scope : g->Scope;
    if (!vs->Lookup("%evalvars")) {
      Binding* b = newBinding("%evalvars", BindKind::BindHidden, g->Pos);
      b->Captured = true;
      add(vs, b);
    }
  }
  evalScopes.push_back(scope);
  lastEvalFrame = tf.serial;
}

void Resolver::evalDecls(const EvalEnv& env, Eval* ev, Scope* s) {
  std::size_t n = env.Var >= 0 ? std::size_t(env.Var) : ev->Levels.size();
  auto conflicts = [&](std::string_view name, bool skipCatch) {
    for (std::size_t i = 0; i < n && i < ev->Levels.size(); i++) {
      Scope* level = ev->Levels[i];
      if (level->Kind == ScopeKind::ScopeWith) continue;
      if (skipCatch && level->Kind == ScopeKind::ScopeCatch) continue;
      if (level->Lookup(name)) return true;
    }
    if (env.Var >= 0 && std::size_t(env.Var) < ev->Levels.size()) {
      if (Binding* vb = ev->Levels[std::size_t(env.Var)]->Lookup(name)) {
        if (IsLexical(vb->Kind)) return true;
        if (env.InParams && vb->Kind != BindKind::BindFuncName) return true;
      }
    }
    return false;
  };
  std::vector<FuncDecl*> dropped;
  for (FuncDecl* d : annexB) {
    if (conflicts(d->Func->Name->Name, false)) dropped.push_back(d);
  }
  for (FuncDecl* d : dropped) annexB.erase(d);
  std::unordered_set<std::string_view> annexNames;
  for (FuncDecl* d : annexB) annexNames.insert(d->Func->Name->Name);
  for (Binding* b : s->Bindings) {
    if (b->Kind == BindKind::BindVar && b->AnnexB) {
      if (annexNames.contains(b->Name)) ev->AnnexB.push_back(b->Name);
      continue;
    }
    if (b->Kind != BindKind::BindVar && b->Kind != BindKind::BindFunction) continue;
    if (conflicts(b->Name, true)) failDeclared(b->Pos, b->Name);
    if (b->Kind == BindKind::BindVar) ev->Vars.push_back(b->Name);
  }
  std::unordered_set<std::string_view> kept;
  for (std::size_t i = s->Funcs.size(); i-- > 0;) {
    FuncDecl* d = s->Funcs[i];
    if (kept.insert(d->Func->Name->Name).second) ev->Funcs.push_back(d);
  }
  std::reverse(ev->Funcs.begin(), ev->Funcs.end());
  std::vector<Binding*> rest;
  for (Binding* b : s->Bindings) {
    if (b->Kind == BindKind::BindVar || b->Kind == BindKind::BindFunction) {
      if (s->open) hide(b);
      continue;
    }
    b->Slot = std::int64_t(rest.size());
    rest.push_back(b);
  }
  s->Bindings = std::move(rest);
  s->Reindex();
  s->Funcs.clear();
  evalVarScope = s;
}

void Resolver::runEval(Eval* ev, const EvalEnv& env) {
  auto levels = std::int64_t(env.Levels.size());
  for (std::int64_t index : {env.Var, env.This, env.Fields}) {
    if (index >= levels) fail(0, "internal: eval environment names a level it does not have");
  }
  for (const EvalLevel* l : env.Levels) {
    if (!l) fail(0, "internal: eval environment names a level it does not have");
  }
  pushFrame(nullptr, nullptr);
  Function* caller = nullptr;
  if (env.This >= 0) {
    caller = arena->New<Function>();
    caller->Kind = env.FuncKind;
    caller->Derived = env.Derived;
    caller->IsStrict = env.Strict;
  }
  std::int64_t total = 0;
  for (const EvalLevel* l : env.Levels) total += l->Len();
  EvalNames names;
  bool named = total > 16;
  if (named) evalNames(ev->Body, arena, names);
  std::size_t count = env.Levels.size();
  ev->Levels.assign(count, nullptr);
  Scope* parent = nullptr;
  for (std::size_t i = count; i-- > 0;) {
    const EvalLevel& level = *env.Levels[i];
    bool inCaller = caller && std::int64_t(i) <= env.This;
    Scope* s =
        newScope(level.Kind(), nullptr, parent, inCaller ? caller : nullptr, inCaller ? 1 : 0);
    s->evalDone = true;
    auto import = [&](std::int64_t slot) {
      LevelSlot ls = level.Binding(slot);
      Binding* b = newBinding(arena->Copy(ls.name), ls.kind, 0);
      b->Captured = true;
      b->NeedsTDZ = ls.uninitialised;
      s->Add(b);
      b->Slot = slot;
    };
    if (named && std::size_t(level.Len()) > names.list.size()) {
      for (std::string_view name : names.list) {
        std::int64_t slot = level.Slot(name);
        if (slot >= 0) import(slot);
      }
    } else {
      for (std::int64_t j = 0; j < level.Len(); j++) {
        LevelSlot ls = level.Binding(j);
        bool want = named ? names.set.contains(ls.name) : !ls.name.empty() && ls.name != "%key";
        if (want) import(j);
      }
    }
    // Linked as a child too, so that the compiler sees which levels enclose which (an object
    // scope such as a function's eval variables lies between a reference and outer bindings).
    if (parent) parent->Children.push_back(s);
    ev->Levels[i] = s;
    parent = s;
  }
  evalInner = count ? ev->Levels[0] : nullptr;
  if (caller) {
    Scope* cs = ev->Levels[std::size_t(env.This)];
    caller->Scope = cs;
    caller->NewTargetBinding = cs->Lookup("%newtarget");
    caller->HomeBinding = cs->Lookup("%home");
    if (env.Derived) {
      caller->ThisBinding = cs->Lookup("%this");
      caller->CalleeBinding = cs->Lookup("%callee");
    }
    pushFrame(caller, nullptr);
    ev->This = caller;
    evalCaller = caller;
  }
  if (env.Fields >= 0) ev->FieldsBinding = ev->Levels[std::size_t(env.Fields)]->Lookup("%fields");
  auto* fn = arena->New<Function>();
  fn->Kind = FuncKind::FuncArrow;
  fn->IsArrow = true;
  fn->IsStrict = ev->Strict;
  fn->Pos = ev->Pos;
  fn->End = ev->End;
  auto* body = arena->New<BlockStmt>();
  body->Pos = ev->Pos;
  body->End = ev->End;
  body->Body = ev->Body;
  fn->Body = body;
  Scope* fs = newScope(ScopeKind::ScopeFunction, fn, parent, fn, top() + 1);
  if (parent) parent->Children.push_back(fs);
  fn->Scope = fs;
  ev->Func = fn;
  ev->Scope = fs;
  pushFrame(fn, nullptr);
  evalFunc = fn;
  setScope(fs);
  hoistStmts(fs, ev->Body);
  declareLexical(fs, ev->Body);
  if (!strict) {
    annexBFuncs(fs, nullptr, ev->Body);
    evalDecls(env, ev, fs);
  }
  for (Binding* b : fs->Bindings) {
    if (IsLexical(b->Kind)) b->NeedsTDZ = true;
  }
  stmts(ev->Body);
  finishFrame(topFrame());
  markEvalReach();
  ev->HasDirectEval = !evalScopes.empty();
  setScope(nullptr);
}

base::Result<std::shared_ptr<Eval>> ParseEval(std::string name,
                                              std::shared_ptr<const std::string> src,
                                              const EvalEnv* env, bool /*reserved*/,
                                              bool /*exportsEarly*/, bool /*ts*/, StopFunc stop) {
  static const EvalEnv kIndirect;
  const EvalEnv& e = env ? *env : kIndirect;
  if (!src) src = std::make_shared<const std::string>();
  auto owner = std::make_shared<TreeOwner>(std::move(name), std::move(src));
  base::Error err;
  Eval* root = nullptr;
  auto ran = RunWithStack(kParserStackBytes, [&] {
    owner->eval = std::make_unique<Eval>();
    Eval* ev = owner->eval.get();
    ev->Module = e.Module;
    ev->Env = &e;
    {
      Parser p(&owner->file, &owner->arena, &stop, false);
      if (e.Strict || e.Module) p.lx.strict = true;
      if (e.This >= 0) p.nonArrowDepth = 1;
      try {
        p.parseProgram(ev);
        ev->Strict = p.strict();
      } catch (const Bailout&) {
        err = base::Error::Typed(*p.context().err);
        return;
      } catch (Stopped& s) {
        err = std::move(s.err);
        return;
      }
    }
    err = ResolveEval(ev, &e, owner.get(), &stop);
    if (!err) root = ev;
  });
  if (!ran) return std::unexpected(ran.error());
  if (err) return std::unexpected(std::move(err));
  return std::shared_ptr<Eval>(owner, root);
}

}  // namespace zolt::syntax
