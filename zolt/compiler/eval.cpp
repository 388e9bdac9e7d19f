// Direct eval sites: each CallEval names a description of the environments visible at the call,
// by names and slots only. Levels are described once per environment and attempt, sites with the
// same function, environment and parameter position share an index, and equal descriptions
// share one record.
#include <algorithm>
#include <functional>
#include <optional>

#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

namespace sx = zolt::syntax;

std::size_t evalMemo::scopeHash::operator()(const bytecode::EvalScope& s) const {
  std::size_t h = std::hash<const void*>{}(s.Env.get());
  auto mix = [&](std::int64_t v) { h = h * 1000003u ^ std::hash<std::int64_t>{}(v); };
  mix(s.Var);
  mix(s.This);
  mix(s.Fields);
  mix(s.FuncKind | s.Derived << 8 | s.Strict << 9 | s.InParams << 10 | s.Module << 11);
  return h;
}

std::size_t evalMemo::keyHash::operator()(const siteKey& k) const {
  return std::hash<const void*>{}(k.f) * 31 ^ std::hash<const void*>{}(k.env) * 7 ^
         std::size_t(k.inParams);
}

void evalMemo::forget(const funcState* f) {
  outer.erase(f);
  std::erase_if(sites, [f](const auto& e) { return e.first.f == f; });
  for (const auto& env : f->envStore) nodes.erase(env.get());
}

evalMemo& funcState::memo() {
  scriptState& s = *c->script;
  if (!s.evals) {
    s.evals = std::make_unique<evalMemo>();
    s.evals->module = outermost()->kind == bytecode::Kind::Module;
  }
  return *s.evals;
}

evalNode* funcState::evalNodeOf() {
  evalMemo& m = memo();
  evalKeys = true;
  evalNode* cur = nullptr;
  std::size_t i = 0;
  for (std::size_t k = envStack.size(); k-- > 0;) {
    if (auto it = m.nodes.find(envStack[k]); it != m.nodes.end()) {
      cur = it->second;
      i = k + 1;
      break;
    }
  }
  if (!cur && parent) {
    if (auto it = m.outer.find(this); it != m.outer.end()) {
      cur = it->second;
    } else {
      cur = parent->evalNodeOf();
      m.outer[this] = cur;
    }
  }
  for (std::size_t k = i; k < envStack.size(); k++) {
    const envScope* env = envStack[k];
    auto level = std::make_shared<bytecode::EvalLevel>();
    level->Kind = std::uint8_t(env->scope->Kind);
    std::size_t n = std::size_t(env->size);
    level->Names.assign(n, std::string());
    level->Kinds.assign(n, 0);
    level->TDZ.assign(n, false);
    for (const Binding* b : env->scope->Bindings) {
      const location* l = locOf(b);
      if (!l || l->env != env || l->slot < 0 || std::size_t(l->slot) >= n) continue;
      level->Names[std::size_t(l->slot)] = std::string(b->Name);
      level->Kinds[std::size_t(l->slot)] = std::uint8_t(b->Kind);
      level->TDZ[std::size_t(l->slot)] = b->NeedsTDZ;
    }
    if (cur) level->Outer = cur->level;
    m.store.push_back(std::make_unique<evalNode>());
    evalNode* node = m.store.back().get();
    node->level = std::move(level);
    node->depth = cur ? cur->depth + 1 : 0;
    node->vars = cur ? cur->vars : -1;
    if (env->scope->Lookup("%evalvars")) node->vars = node->depth;
    m.nodes[env] = node;
    cur = node;
  }
  return cur;
}

std::uint32_t funcState::evalSite(std::int64_t pos) {
  evalMemo& m = memo();
  evalNode* n = evalNodeOf();
  bool strictCode = out->Strict;
  bool inParams = !strictCode && fn && fn->Body && fn->Body->Scope && fn->Body->Scope != fn->Scope &&
                  pos < fn->Body->Pos;
  evalMemo::siteKey key{this, n, inParams};
  if (auto it = m.sites.find(key); it != m.sites.end()) return it->second;

  bytecode::EvalScope d;
  d.Strict = strictCode;
  d.InParams = inParams;
  d.Module = m.module;
  funcState* g = nonArrow();
  const sx::Function* h = g->fn;
  if (h) {
    d.FuncKind = std::uint8_t(h->Kind);
    d.Derived = h->Kind == sx::FuncKind::FuncClassCtor && h->Derived;
  }
  if (n) {
    d.Env = n->level;
    if (!strictCode && n->vars >= 0) d.Var = n->depth - n->vars;
    if (h) {
      for (const envScope* env : g->envStack) {
        if (env->scope->Func != h) continue;
        if (auto it = m.nodes.find(env); it != m.nodes.end()) d.This = n->depth - it->second->depth;
        break;
      }
      auto cls = c->classOf.find(h);
      if (d.Derived && cls != c->classOf.end() && cls->second->FieldsBinding) {
        const location* l = locOf(cls->second->FieldsBinding);
        if (l && l->env) {
          if (auto it = m.nodes.find(l->env); it != m.nodes.end())
            d.Fields = n->depth - it->second->depth;
        }
      }
    }
  }
  auto [it, fresh] = m.scopes.try_emplace(d, nullptr);
  if (fresh) it->second = std::make_shared<const bytecode::EvalScope>(d);
  std::uint32_t index = std::uint32_t(evalScopes.size());
  evalScopes.push_back(it->second);
  m.sites.emplace(key, index);
  return index;
}


// ---- the caller's levels seen by the parser ----

namespace {

// A bytecode level as the parser's view of a caller environment. Its names point into the
// level record, which the wrapper keeps alive.
class evalLevel final : public sx::EvalLevel {
 public:
  explicit evalLevel(std::shared_ptr<const bytecode::EvalLevel> l) : l_(std::move(l)) {}
  sx::LevelSlot Binding(std::int64_t slot) const override {
    if (slot < 0 || std::size_t(slot) >= l_->Names.size()) return {};
    std::size_t i = std::size_t(slot);
    return {l_->Names[i], sx::BindKind(l_->Kinds[i]), bool(l_->TDZ[i])};
  }
  sx::ScopeKind Kind() const override { return sx::ScopeKind(l_->Kind); }
  std::int64_t Len() const override { return std::int64_t(l_->Names.size()); }
  std::int64_t Slot(std::string_view name) const override { return l_->Slot(name); }
  const std::shared_ptr<const bytecode::EvalLevel>& level() const { return l_; }

 private:
  std::shared_ptr<const bytecode::EvalLevel> l_;
};

}  // namespace

std::shared_ptr<const EvalCaller> EvalCallerOf(std::shared_ptr<const bytecode::EvalScope> s) {
  auto out = std::make_shared<EvalCaller>();
  out->scope = std::move(s);
  const bytecode::EvalScope& d = *out->scope;
  for (const bytecode::EvalLevel* l = d.Env.get(); l; l = l->Outer.get()) {
    // The chain is shared; each wrapper holds its own level through the aliasing pointer.
    out->levels.push_back(std::make_unique<evalLevel>(
        std::shared_ptr<const bytecode::EvalLevel>(out->scope, l)));
    out->env.Levels.push_back(out->levels.back().get());
  }
  out->env.Var = d.Var;
  out->env.This = d.This;
  out->env.Fields = d.Fields;
  out->env.FuncKind = sx::FuncKind(d.FuncKind);
  out->env.Derived = d.Derived;
  out->env.Strict = d.Strict;
  out->env.InParams = d.InParams;
  out->env.Module = d.Module;
  return out;
}

std::shared_ptr<const bytecode::EvalLevel> levelOf(const sx::EvalLevel* L, const evalNode* n) {
  std::shared_ptr<const bytecode::EvalLevel> outer = n ? n->level : nullptr;
  if (auto* own = dynamic_cast<const evalLevel*>(L); own && own->level()->Outer == outer)
    return own->level();
  auto level = std::make_shared<bytecode::EvalLevel>();
  level->Kind = std::uint8_t(L->Kind());
  std::int64_t len = L->Len();
  for (std::int64_t i = 0; i < len; i++) {
    sx::LevelSlot s = L->Binding(i);
    level->Names.emplace_back(s.name);
    level->Kinds.push_back(std::uint8_t(s.kind));
    level->TDZ.push_back(s.uninitialised);
  }
  level->Outer = std::move(outer);
  return level;
}

// ---- declarations of sloppy eval code ----

std::string_view funcState::declClosure(const sx::FuncDecl* d, int r) {
  curPos = d->Pos;
  std::string_view name = d->Func->Name ? d->Func->Name->Name : std::string_view();
  emitClosure(r, compileFunction(d->Func, name));
  return name;
}

void funcState::evalDeclarations(const sx::Eval& ev, const Scope* v) {
  auto bound = [&](std::string_view name) -> const Binding* {
    const Binding* b = v->Lookup(name);
    if (!b) return nullptr;
    BindKind k = b->Kind;
    if (k == BindKind::BindLet || k == BindKind::BindConst || k == BindKind::BindClass ||
        k == BindKind::BindFuncName)
      return nullptr;
    return b;
  };
  std::vector<std::string_view> missing;
  for (std::string_view n : ev.AnnexB)
    if (!bound(n)) missing.push_back(n);
  for (std::string_view n : ev.Vars)
    if (!bound(n)) missing.push_back(n);
  bool needHolder = !missing.empty();
  for (const sx::FuncDecl* d : ev.Funcs)
    if (d->Func->Name && !bound(d->Func->Name->Name)) needHolder = true;
  int saved = nregs;
  int c0 = -1;
  if (needHolder) {
    const Binding* holder = v->Lookup("%evalvars");
    if (!holder) failHere("internal: eval variable level without its object");
    c0 = alloc();
    loadLoc(holder, c0);
    label* l = newLabel();
    emitJump(Op::JmpNotUndef, c0, l);
    emitABx(Op::NewObject, c0, 0);
    int d = alloc();
    emitA(Op::LoadNull, d);
    emitAB(Op::SetProto, c0, d);
    storeLoc(holder, c0);
    bind(l);
    emitAB(Op::ToObject, c0, c0);
  }
  for (const sx::FuncDecl* d : ev.Funcs) {
    int inner = nregs;
    int r = alloc();
    std::string_view name = declClosure(d, r);
    if (const Binding* b = bound(name)) {
      storeLoc(b, r);
    } else {
      std::uint32_t k = nameConst(name);
      std::uint32_t slot = newIC();
      emitAB(Op::DefineField, c0, r);
      emitExtra(slot << 16 | k);
    }
    nregs = inner;
  }
  if (!missing.empty()) {
    int u = alloc();
    emitA(Op::LoadUndef, u);
    for (std::string_view n : missing) {
      label* l = newLabel();
      std::uint32_t k = nameConst(n);
      emitJump(Op::JmpWith, c0, l);
      emitExtra(k);
      std::uint32_t slot = newIC();
      emitAB(Op::DefineField, c0, u);
      emitExtra(slot << 16 | k);
      bind(l);
    }
  }
  nregs = saved;
}

void funcState::globalEvalDeclarations(const sx::Eval& ev) {
  if (ev.Vars.empty() && ev.Funcs.empty() && ev.AnnexB.empty()) return;
  auto extra = out->Extra ? std::make_shared<bytecode::Extra>(*out->Extra)
                          : std::make_shared<bytecode::Extra>();
  auto globals = extra->Globals ? std::make_shared<bytecode::GlobalNames>(*extra->Globals)
                                : std::make_shared<bytecode::GlobalNames>();
  globals->Eval = true;
  globals->Var.assign(ev.Vars.begin(), ev.Vars.end());
  globals->AnnexB.assign(ev.AnnexB.begin(), ev.AnnexB.end());
  for (const sx::FuncDecl* d : ev.Funcs)
    globals->Function.emplace_back(d->Func->Name ? d->Func->Name->Name : std::string_view());
  extra->Globals = std::move(globals);
  out->Extra = std::move(extra);
  for (const sx::FuncDecl* d : ev.Funcs) {
    int saved = nregs;
    int r = alloc();
    setGlobal(declClosure(d, r), r);
    nregs = saved;
  }
}

// ---- compiling eval code ----

FunctionPtr compileEvalWith(compiler& c, const sx::Eval& ev) {
  const syntax::File& file = *ev.File;
  funcState root(&c, nullptr, nullptr,
                 ev.Module ? bytecode::Kind::Module : bytecode::Kind::Script);
  root.out->Strict = true;
  std::optional<funcState> callerState;
  sx::Class fieldsClass;
  funcState* caller = &root;
  if (ev.This) {
    callerState.emplace(&c, &root, ev.This, bytecode::Kind::Normal);
    callerState->out->Strict = true;
    caller = &*callerState;
    if (ev.FieldsBinding) {
      fieldsClass.FieldsBinding = ev.FieldsBinding;
      c.classOf[ev.This] = &fieldsClass;
    }
  }
  const Scope* holder = nullptr;
  evalNode* cur = nullptr;
  if (ev.Env) {
    for (std::size_t i = ev.Levels.size(); i-- > 0;) {
      const Scope* s = ev.Levels[i];
      const sx::EvalLevel* L = ev.Env->Levels[i];
      envScope* env = caller->newEnv(s);
      env->size = L->Len();
      for (const Binding* b : s->Bindings) c.place(b, location{env, b->Slot, -1});
      caller->envStack.push_back(env);
      if (ev.HasDirectEval) {
        evalMemo& m = caller->memo();
        caller->evalKeys = true;
        m.store.push_back(std::make_unique<evalNode>());
        evalNode* node = m.store.back().get();
        node->level = levelOf(L, cur);
        node->depth = cur ? cur->depth + 1 : 0;
        node->vars = cur ? cur->vars : -1;
        if (s->Lookup("%evalvars")) node->vars = node->depth;
        m.nodes[env] = node;
        cur = node;
      }
      bool vars = s->Lookup("%evalvars") != nullptr;
      if (s->Kind == sx::ScopeKind::ScopeWith || vars) c.script->withs.push_back(s);
      if (vars) holder = s;
    }
  }
  funcState fs(&c, caller, ev.Func, bytecode::Kind::Arrow);
  fs.out->Strict = ev.Strict;
  auto src = std::make_shared<bytecode::SourceInfo>();
  src->Name = file.Name();
  src->Src = file.SharedSrc();
  src->Start = 0;
  src->End = std::int64_t(file.SharedSrc()->size());
  fs.out->Source = std::move(src);
  fs.curPos = ev.Pos;
  const Scope* scope = ev.Scope;
  if (std::any_of(scope->Bindings.begin(), scope->Bindings.end(),
                  [](const Binding* b) { return b->Captured; })) {
    envScope* env = fs.newEnv(scope);
    for (const Binding* b : scope->Bindings)
      if (b->Captured) c.place(b, location{env, env->size++, -1});
    fs.ownEnv = env;
    fs.envStack.push_back(env);
  }
  fs.completion = fs.alloc();
  fs.emitA(Op::LoadUndef, fs.completion);
  int first = fs.nregs;
  fs.allocScopeRegs(scope);
  fs.emitUndefRange(first, fs.nregs - first);
  fs.initTDZ(scope);
  if (ev.Strict) {
    fs.instantiateFuncs(scope);
  } else if (holder) {
    fs.evalDeclarations(ev, holder);
  } else {
    fs.globalEvalDeclarations(ev);
  }
  fs.stmts(ev.Body);
  fs.emitA(Op::Ret, fs.completion);
  auto out = fs.finish();
  out->ScriptOrModule = out->ScriptOrModule || root.out->ScriptOrModule;
  return FunctionPtr(std::move(out));
}

}  // namespace zolt::compiler
