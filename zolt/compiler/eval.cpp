// Direct eval sites: each CallEval names a description of the environments visible at the call,
// by names and slots only. Levels are described once per environment and attempt, sites with the
// same function, environment and parameter position share an index, and equal descriptions
// share one record.
#include <functional>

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

}  // namespace zolt::compiler
