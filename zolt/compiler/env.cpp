// Places of bindings (registers, environment slots, script globals), block environments, hole
// and undefined initialisation, hoisted functions, and every load and store of a placed binding.
#include <algorithm>

#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

envScope* funcState::newEnv(const Scope* s) {
  envStore.push_back(std::make_unique<envScope>());
  envScope* e = envStore.back().get();
  e->scope = s;
  return e;
}

const location* funcState::locOf(const Binding* b) const {
  auto it = c->locs.find(b);
  return it == c->locs.end() ? nullptr : &it->second;
}

envScope* funcState::pushEnvScope(const Scope* scope) {
  if (!scope) return nullptr;
  bool any = std::any_of(scope->Bindings.begin(), scope->Bindings.end(),
                         [](const Binding* b) { return b->Captured; });
  if (!any) return nullptr;
  envScope* env = newEnv(scope);
  for (const Binding* b : scope->Bindings) {
    if (!b->Captured) continue;
    c->place(b, location{env, env->size++, -1});
  }
  if (env->size > 65535)
    failHere("SyntaxError: block needs more than 65535 captured bindings is not supported yet");
  emitABx(Op::PushEnv, 0, std::uint32_t(env->size));
  envStack.push_back(env);
  envDepth++;
  return env;
}

int funcState::allocScopeRegs(const Scope* scope) {
  int saved = nregs;
  for (const Binding* b : scope->Bindings) {
    if (b->Captured || c->locs.contains(b)) continue;
    c->place(b, location{nullptr, 0, alloc()});
  }
  return saved;
}

void funcState::allocVarRegs(const Scope* scope, syntax::List<syntax::Stmt> body, bool hasBody,
                             bool funcsHere) {
  std::vector<std::uint8_t> states;
  if (fn && !fn->IsGenerator && !fn->IsAsync && !fn->HasDirectEval) {
    states = writtenFirst(scope, body, hasBody, funcsHere);
  } else {
    states.assign(scope->Bindings.size(), 0);
  }
  int first = nregs;
  for (std::size_t i = 0; i < scope->Bindings.size(); i++) {
    const Binding* b = scope->Bindings[i];
    if (b->Captured || states[i] == 2 || c->locs.contains(b)) continue;
    c->place(b, location{nullptr, 0, alloc()});
  }
  emitUndefRange(first, nregs - first);
  allocScopeRegs(scope);
}

void funcState::emitUndefRange(int first, int count) {
  while (count > 0) {
    int n = count < 256 ? count : 255;
    emitAB(Op::UndefRange, first, n);
    first += n;
    count -= n;
  }
}

void funcState::initTDZ(const Scope* scope) {
  if (!scope) return;
  int saved = nregs;
  int hole = -1;
  for (const Binding* b : scope->Bindings) {
    if (!b->NeedsTDZ && !(b->Exported && syntax::IsLexical(b->Kind))) continue;
    const location* l = locOf(b);
    if (!l) continue;
    if (l->inReg()) {
      emitA(Op::LoadHole, l->reg);
      continue;
    }
    if (hole < 0) {
      hole = alloc();
      emitA(Op::LoadHole, hole);
    }
    storeLoc(b, hole);
  }
  nregs = saved;
}

void funcState::instantiateFuncs(const Scope* scope) {
  if (!scope) return;
  for (const syntax::FuncDecl* d : scope->Funcs) {
    const syntax::Function* f = d->Func;
    const Binding* b = f->Name ? f->Name->Binding : scope->Lookup("*default*");
    if (!b) fail(d->Pos, "internal: hoisted function without binding");
    std::string_view name = f->Name ? f->Name->Name : std::string_view("default");
    int saved = nregs;
    const location* l = locOf(b);
    int target = l && l->inReg() ? l->reg : alloc();
    curPos = d->Pos;
    std::uint16_t child = compileFunction(f, name);
    emitClosure(target, child);
    if (!(l && l->inReg())) storeLoc(b, target);
    nregs = saved;
  }
}

funcState::scopeMark funcState::enterScope(const Scope* scope) {
  if (!scope) return {nullptr, nregs};
  scopeMark m;
  m.env = pushEnvScope(scope);
  m.saved = allocScopeRegs(scope);
  initTDZ(scope);
  instantiateFuncs(scope);
  return m;
}

void funcState::leaveScope(scopeMark m) {
  if (m.env) {
    emitNone(Op::PopEnv);
    envStack.pop_back();
    envDepth--;
  }
  nregs = m.saved;
}

void funcState::enterTopLevel(const Scope* scope) {
  envScope* env = newEnv(scope);
  for (const Binding* b : scope->Bindings) c->place(b, location{env, env->size++, -1});
  ownEnv = env;
  envStack.push_back(env);
  initTDZ(scope);
  instantiateFuncs(scope);
}

void funcState::enterScript(const Scope* scope) {
  auto globals = std::make_shared<bytecode::GlobalNames>();
  for (const Binding* b : scope->Bindings) {
    BindKind k = b->Kind;
    bool global = true;
    if (syntax::IsLexical(k)) {
      globals->Lexical.emplace_back(b->Name);
    } else if (k == BindKind::BindFunction) {
    } else if (k == BindKind::BindVar) {
      (b->AnnexB ? globals->AnnexB : globals->Var).emplace_back(b->Name);
    } else {
      global = false;
    }
    if (global) {
      c->place(b, location{nullptr, std::int64_t(c->script->globals.size()), -1});
      c->script->globals.push_back(b);
    } else {
      c->place(b, location{nullptr, 0, alloc()});
    }
  }
  std::vector<std::string_view> taken;
  std::unordered_set<std::string_view> seen;
  for (auto it = scope->Funcs.rbegin(); it != scope->Funcs.rend(); ++it) {
    const syntax::Function* f = (*it)->Func;
    if (f->Name && seen.insert(f->Name->Name).second) taken.push_back(f->Name->Name);
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) globals->Function.emplace_back(*it);
  if (!globals->Lexical.empty() || !globals->Function.empty() || !globals->Var.empty() ||
      !globals->AnnexB.empty()) {
    auto extra = out->Extra ? std::make_shared<bytecode::Extra>(*out->Extra)
                            : std::make_shared<bytecode::Extra>();
    extra->Globals = std::move(globals);
    out->Extra = std::move(extra);
  }
  instantiateFuncs(scope);
}

int funcState::envDepthOf(const envScope* env) {
  int depth = 0;
  for (funcState* s = this; s; s = s->parent) {
    for (auto it = s->envStack.rbegin(); it != s->envStack.rend(); ++it) {
      if (*it == env) return depth;
      depth++;
    }
  }
  failHere("internal: environment not on the static chain");
}

namespace {
int checkedDepth(funcState* fs, int d) {
  if (d >= 256) fs->failHere("SyntaxError: closure nesting too deep is not supported yet");
  return d;
}
}  // namespace

void funcState::loadLoc(const Binding* b, int dst) {
  const location* l = locOf(b);
  if (!l) failHere("internal: binding without a place: " + std::string(b->Name));
  if (l->inReg()) {
    if (b->NeedsTDZ) {
      emitA(Op::CheckTDZ, l->reg);
      emitExtra(stringConst(b->Name));
    }
    if (dst != l->reg) emitAB(Op::Move, dst, l->reg);
    return;
  }
  if (!l->env) {
    getGlobal(b->Name, dst);
    return;
  }
  int d = checkedDepth(this, envDepthOf(l->env));
  if (b->Kind == BindKind::BindImport) {
    loadImport(dst, d, l->slot, b->Name);
    return;
  }
  if (l->slot >= 256) {
    if (b->NeedsTDZ) {
      emitAB(Op::GetEnvChkW, dst, d);
      emitExtra(std::uint32_t(l->slot));
      emitExtra(stringConst(b->Name));
    } else {
      emitAB(Op::GetEnvW, dst, d);
      emitExtra(std::uint32_t(l->slot));
    }
    return;
  }
  if (b->NeedsTDZ) {
    emitABC(Op::GetEnvChk, dst, d, int(l->slot));
    emitExtra(stringConst(b->Name));
    return;
  }
  Op op = d == 0 ? Op::GetEnv0 : d == 1 ? Op::GetEnv1 : d == 2 ? Op::GetEnv2 : Op::GetEnv;
  emitABC(op, dst, d, int(l->slot));
}

void funcState::loadImport(int dst, int depth, std::int64_t slot, std::string_view name) {
  if (slot <= 255) {
    emitABC(Op::GetImport, dst, depth, int(slot));
    emitExtra(stringConst(name));
  } else {
    emitAB(Op::GetImportW, dst, depth);
    emitExtra(std::uint32_t(slot));
    emitExtra(stringConst(name));
  }
}

void funcState::storeLoc(const Binding* b, int src) {
  const location* l = locOf(b);
  if (!l) failHere("internal: binding without a place: " + std::string(b->Name));
  if (l->env) {
    int d = checkedDepth(this, envDepthOf(l->env));
    if (l->slot < 256) {
      emitABC(Op::SetEnv, src, d, int(l->slot));
    } else {
      emitAB(Op::SetEnvW, src, d);
      emitExtra(std::uint32_t(l->slot));
    }
    return;
  }
  if (l->reg < 0) {
    if (syntax::IsLexical(b->Kind)) {
      emitA(Op::InitGlobal, src);
      emitExtra(nameConst(b->Name) | (b->Kind == BindKind::BindConst ? 1u << 16 : 0u));
    } else {
      setGlobal(b->Name, src);
    }
    return;
  }
  if (l->reg != src) emitAB(Op::Move, l->reg, src);
}

void funcState::getGlobal(std::string_view name, int dst, Op op) {
  std::uint32_t k = nameConst(name);
  std::uint32_t slot = newIC();
  emitA(op, dst);
  emitExtra(slot << 16 | k);
}

void funcState::setGlobal(std::string_view name, int src) { getGlobal(name, src, Op::SetGlobal); }

std::pair<int, std::uint32_t> funcState::resolveGlobal(std::string_view name) {
  int r = alloc();
  std::uint32_t k = nameConst(name);
  std::uint32_t slot = newIC();
  emitA(Op::ResolveGlobal, r);
  emitExtra(slot << 16 | k);
  return {r, slot};
}

void funcState::setGlobalRef(std::string_view name, int src, int ref, std::uint32_t slot) {
  std::uint32_t k = nameConst(name);
  emitAB(Op::SetGlobalRef, src, ref);
  emitExtra(slot << 16 | k);
}

int funcState::regOf(const Binding* b) {
  if (!b || b->NeedsTDZ) return -1;
  const location* l = locOf(b);
  if (!l || l->env) return -1;
  if (!withsFor(b).empty()) return -1;
  return l->reg;
}

bool compiler::encloses(const Scope* outer, const Scope* inner) {
  if (!outer || !inner || outer == inner) return false;
  if (scopeRange.empty()) {
    const Scope* root = inner;
    while (root->Parent) root = root->Parent;
    std::int32_t n = 0;
    std::vector<std::pair<const Scope*, std::size_t>> stack{{root, 0}};
    scopeRange[root].first = n++;
    while (!stack.empty()) {
      auto& [s, i] = stack.back();
      if (i < s->Children.size()) {
        const Scope* c = s->Children[i++];
        scopeRange[c].first = n++;
        stack.push_back({c, 0});
      } else {
        scopeRange[s].second = n++;
        stack.pop_back();
      }
    }
  }
  auto o = scopeRange.find(outer), i = scopeRange.find(inner);
  if (o == scopeRange.end() || i == scopeRange.end()) return false;
  return o->second.first < i->second.first && i->second.second < o->second.second;
}

std::vector<const Scope*> funcState::withsFor(const Binding* b) {
  std::vector<const Scope*> out;
  if (!c->script) return out;
  const auto& ws = c->script->withs;
  std::size_t i = ws.size();
  while (i > 0) {
    const Scope* w = ws[i - 1];
    bool can =
        !b || c->encloses(b->Scope, w) || (b->Scope == w && b->Kind == BindKind::BindFuncName);
    if (!can) break;
    i--;
  }
  out.assign(ws.begin() + std::ptrdiff_t(i), ws.end());
  return out;
}

void funcState::emitPopEnvs(int depth) {
  for (int d = envDepth; d > depth; d--) emitNone(Op::PopEnv);
}

}  // namespace zolt::compiler
