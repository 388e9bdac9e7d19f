// One function: its frame layout (parameters, arguments register, own environment and capture
// layout), prologue, parameters, the forwarding of `arguments`, `this`, and the return path.
#include <algorithm>
#include <unordered_map>

#include "zolt/compiler/compiler_internal.h"
#include "zolt/syntax/walk.h"

namespace zolt::compiler {

namespace {

bytecode::Kind kindOf(const syntax::Function* f) {
  using syntax::FuncKind;
  bytecode::Kind k = bytecode::Kind::Normal;
  switch (f->Kind) {
    case FuncKind::FuncArrow:
      k = bytecode::Kind::Arrow;
      break;
    case FuncKind::FuncClassCtor:
      k = f->Derived ? bytecode::Kind::DerivedConstructor : bytecode::Kind::ClassConstructor;
      break;
    case FuncKind::FuncMethod:
    case FuncKind::FuncGetter:
    case FuncKind::FuncSetter:
    case FuncKind::FuncFieldInit:
    case FuncKind::FuncStaticInit:
      k = bytecode::Kind::Method;
      break;
    default:
      break;
  }
  if (f->IsArrow) k = bytecode::Kind::Arrow;
  if ((f->IsGenerator || f->IsAsync) && k != bytecode::Kind::Arrow) k = bytecode::Kind::Method;
  return k;
}

// The identifier a parameter pattern names when it is a plain identifier or one with a default.
const syntax::Ident* simpleParam(const Node* p) {
  if (auto* id = syntax::As<syntax::Ident>(p)) return id;
  if (auto* ap = syntax::As<syntax::AssignPattern>(p)) return syntax::As<syntax::Ident>(ap->Target);
  return nullptr;
}

// Restores the length of the dynamic-scope list on every way out of a body.
struct withsMark {
  scriptState* s;
  std::size_t n;
  explicit withsMark(scriptState* s) : s(s), n(s ? s->withs.size() : 0) {}
  ~withsMark() {
    if (s) s->withs.resize(n);
  }
};

}  // namespace

const Binding* funcState::argumentsBinding() const {
  if (!fn || fn->IsArrow || !fn->UsesArguments) return nullptr;
  const Binding* b = syntax::ArgumentsBinding(fn);
  return b && b->Kind == BindKind::BindArguments ? b : nullptr;
}

std::uint16_t funcState::compileFunction(const syntax::Function* f, std::string_view name) {
  if (children.size() > 65535)
    fail(f->Pos,
         "SyntaxError: function needs more than 65536 nested functions is not supported yet");
  std::size_t mark = c->placed.size();
  for (;;) {
    funcState child(c, this, f, kindOf(f));
    bytecode::Function& o = *child.out;
    bool accessor =
        f->Kind == syntax::FuncKind::FuncGetter || f->Kind == syntax::FuncKind::FuncSetter;
    o.Name = f->Name && !accessor ? std::string(f->Name->Name) : std::string(name);
    o.Strict = f->IsStrict;
    o.Length = f->Length;
    o.NumParams = std::uint16_t(f->ParamCount);
    o.HasRest = f->HasRest;
    o.HasArguments = child.argumentsBinding() != nullptr;
    o.Generator = f->IsGenerator;
    o.Async = f->IsAsync;
    auto src = std::make_shared<bytecode::SourceInfo>();
    src->Name = c->file->Name();
    src->Src = c->file->SharedSrc();
    src->Start = f->Pos;
    src->End = f->End;
    if (auto it = c->classOf.find(f); it != c->classOf.end()) {
      o.Name = std::string(name);
      src->Start = it->second->Pos;
      src->End = it->second->End;
    }
    o.Source = std::move(src);
    try {
      child.compileBody();
      children.push_back(std::shared_ptr<const bytecode::Function>(child.finish()));
      return std::uint16_t(children.size() - 1);
    } catch (abortAttempt& a) {
      // A retry this function raised for itself compiles it again at once, with the same
      // decisions a rerun of the whole unit would make, instead of rerunning the unit.
      if (a.fn != f) throw;
      if (a.kind == abortAttempt::hoistRetry) {
        c->hoist->noHoist.insert(f);
      } else if (a.kind == abortAttempt::spillRetry) {
        auto v = spillVictims(f);
        c->hoist->spill[f] = v ? *v : std::unordered_set<const Binding*>{};
      } else {
        throw;
      }
      c->forgetSince(mark);
    }
  }
}

void funcState::compileBody() {
  const syntax::Function* f = fn;
  curPos = f->Pos;
  nregs = int(f->ParamCount) + (f->HasRest ? 1 : 0);
  const Binding* args = argumentsBinding();
  int argsReg = -1;
  if (args) {
    argsReg = nregs++;
    if (!args->Captured) c->place(args, location{nullptr, 0, argsReg});
  }
  maxRegs = nregs;
  if (maxRegs > 256)
    fail(f->Pos, "SyntaxError: function needs more than 256 registers is not supported yet");
  for (std::size_t i = 0; i < f->Params.size(); i++) {
    const syntax::Ident* id = simpleParam(f->Params[i]);
    if (id && id->Binding && !id->Binding->NeedsTDZ && !id->Binding->Captured)
      c->place(id->Binding, location{nullptr, 0, int(i)});
  }
  const syntax::Ident* restId = syntax::As<syntax::Ident>(f->Rest);
  if (restId && restId->Binding && !restId->Binding->NeedsTDZ && !restId->Binding->Captured)
    c->place(restId->Binding, location{nullptr, 0, int(f->ParamCount)});

  const Scope* scope = f->Scope;
  const std::unordered_set<const Binding*>* spilled = nullptr;
  if (auto it = c->hoist->spill.find(f); it != c->hoist->spill.end() && !it->second.empty())
    spilled = &it->second;
  bool anyCaptured = std::any_of(scope->Bindings.begin(), scope->Bindings.end(),
                                 [](const Binding* b) { return b->Captured; });
  if (anyCaptured || spilled) {
    envScope* env = newEnv(scope);
    for (const Binding* b : envOrder(f, scope)) c->place(b, location{env, env->size++, -1});
    if (spilled) {
      for (const Binding* b : scope->Bindings)
        if (spilled->contains(b)) c->place(b, location{env, env->size++, -1});
    }
    ownEnv = env;
    envStack.push_back(env);
    auto& layout = out->CaptureLayout;
    layout.assign(std::size_t(env->size), bytecode::kCaptureUnset);
    auto fill = [&](const Binding* b, int reg) {
      if (!b || !b->Captured) return;
      const location* l = locOf(b);
      if (l && l->env == env) layout[std::size_t(l->slot)] = std::uint16_t(reg);
    };
    for (std::size_t i = 0; i < f->Params.size(); i++) {
      const syntax::Ident* id = simpleParam(f->Params[i]);
      if (id && id->Binding && !id->Binding->NeedsTDZ) fill(id->Binding, int(i));
    }
    if (restId && restId->Binding && !restId->Binding->NeedsTDZ)
      fill(restId->Binding, int(f->ParamCount));
    if (args) fill(args, argsReg);
  }
  if (args) {
    const location* l = locOf(args);
    out->ForwardArguments = l && l->inReg() && l->reg == argsReg && forwardsArguments(args);
  }

  const syntax::BlockStmt* body = f->Body;
  const Scope* bodyScope = body && body->Scope && body->Scope != scope ? body->Scope : nullptr;
  if (bodyScope) {
    allocVarRegs(scope, {}, false, false);
  } else if (body) {
    allocVarRegs(scope, body->Body, true, true);
  } else {
    allocVarRegs(scope, {}, false, true);
  }
  initTDZ(scope);
  prologue();

  if (!f->IsStrict && f->HasSimpleParams && args && !out->ForwardArguments) {
    bool mapped = !f->HasDirectEval;
    for (std::size_t i = 0; mapped && i < f->Params.size(); i++) {
      auto* id = syntax::As<syntax::Ident>(f->Params[i]);
      mapped = id && id->Binding && !id->Binding->Assigned && i < out->CaptureLayout.size() &&
               out->CaptureLayout[i] == i;
    }
    emitAB(Op::MapArguments, argsReg, mapped ? 1 : 0);
  }

  bool coerce = !f->IsStrict && f->UsesThis && !f->IsArrow;
  bool own = ownThis();
  if (coerce || own) {
    int r = alloc();
    if (own) thisReg = r;
    emitA(coerce ? Op::CoerceThis : Op::LoadThis, r);
  }
  asyncStart();

  withsMark wm(c->script);
  // Names of sloppy code with a direct eval may be found in the eval-variable object.
  if (!f->IsStrict && f->HasDirectEval && scope->Lookup("%evalvars")) c->script->withs.push_back(scope);

  if (const Binding* self = f->SelfBinding) {
    const location* l = locOf(self);
    if (l && l->inReg()) {
      emitA(Op::LoadCallee, l->reg);
    } else if (l) {
      int saved = nregs;
      int t = alloc();
      emitA(Op::LoadCallee, t);
      storeLoc(self, t);
      nregs = saved;
    }
  }
  for (std::size_t i = 0; i < f->Params.size(); i++) bindParam(f->Params[i], int(i));
  if (f->Rest) {
    if (restId) {
      if (restId->Binding && (restId->Binding->NeedsTDZ || restId->Binding->Captured))
        storeLoc(restId->Binding, int(f->ParamCount));
    } else {
      bindPattern(f->Rest, int(f->ParamCount), 0);
    }
  }
  if (bodyScope) {
    enterBodyScope(bodyScope);
  } else {
    instantiateFuncs(scope);
  }
  if (f->DefaultCtor && f->Derived) defaultSuperCall();
  if (auto it = c->bodies.find(f); it != c->bodies.end()) {
    (this->*it->second.gen)(it->second.cls);
    endBody();
  } else if (body) {
    if (f->IsGenerator) genStart();
    stmts(body->Body);
    endBody();
  } else if (f->ExprBody) {
    curPos = f->ExprBody->Pos;
    returnExpr(f->ExprBody);
    if (retLbl) endBody();
  } else {
    endBody();
  }
}

void funcState::enterBodyScope(const Scope* scope) {
  pushEnvScope(scope);
  allocVarRegs(scope, fn->Body->Body, true, true);
  for (const Binding* b : scope->Bindings) {
    if (b->Kind != BindKind::BindVar) continue;
    const Binding* p = fn->Scope->Lookup(b->Name);
    if (!p || (p->Kind != BindKind::BindParam && p->Kind != BindKind::BindArguments)) continue;
    int saved = nregs;
    int t = alloc();
    loadLoc(p, t);
    storeLoc(b, t);
    nregs = saved;
  }
  initTDZ(scope);
  if (!fn->IsStrict && fn->HasDirectEval && scope->Lookup("%evalvars"))
    c->script->withs.push_back(scope);
  instantiateFuncs(scope);
}

void funcState::prologue() {
  const syntax::Function* f = fn;
  if (f->Kind == syntax::FuncKind::FuncClassCtor) {
    out->NewTarget = true;
    initHidden(f->NewTargetBinding, Op::CtorEntry);
    if (kind == bytecode::Kind::DerivedConstructor) {
      retReg = alloc();
      retLbl = newLabel();
    }
  } else if (f->NewTargetBinding) {
    if (kind == bytecode::Kind::Normal) {
      out->NewTarget = true;
      initHidden(f->NewTargetBinding, Op::LoadNewTarget);
    } else {
      initHidden(f->NewTargetBinding, Op::LoadUndef);
    }
  }
  if (f->CalleeBinding) initHidden(f->CalleeBinding, Op::LoadCallee);
  if (f->HomeBinding) initHidden(f->HomeBinding, Op::LoadHome);
  if (kind == bytecode::Kind::ClassConstructor) {
    auto it = c->classOf.find(f);
    if (it != c->classOf.end() && it->second->FieldsBinding) {
      int saved = nregs;
      int t = alloc();
      emitA(Op::LoadThis, t);
      initFields(f, t);
      nregs = saved;
    }
  }
}

void funcState::initHidden(const Binding* b, Op op) {
  const location* l = b ? locOf(b) : nullptr;
  if (l && l->inReg()) {
    emitA(op, l->reg);
    return;
  }
  int saved = nregs;
  int t = alloc();
  emitA(op, t);
  if (l) storeLoc(b, t);
  nregs = saved;
}

void funcState::bindParam(const Node* p, int r) {
  if (auto* ap = syntax::As<syntax::AssignPattern>(p)) {
    curPos = p->Pos;
    auto* id = syntax::As<syntax::Ident>(ap->Target);
    if (!id) {
      bindPattern(p, r, 0);
      return;
    }
    label* l = newLabel();
    emitJump(Op::JmpNotUndef, r, l);
    exprNamed(ap->Default, r, id->Name);
    const Binding* b = id->Binding;
    if (b && b->NeedsTDZ) {
      bind(l);
      storeLoc(b, r);
    } else if (b && b->Captured) {
      storeLoc(b, r);
      bind(l);
    } else {
      bind(l);
    }
    return;
  }
  if (auto* id = syntax::As<syntax::Ident>(p)) {
    if (id->Binding && id->Binding->NeedsTDZ) storeLoc(id->Binding, r);
    return;
  }
  curPos = p->Pos;
  bindPattern(p, r, 0);
}

bool funcState::ownThis() {
  funcState* na = nonArrow();
  if (na->kind == bytecode::Kind::DerivedConstructor) return false;
  bool found = false;
  const Node* root = fn;
  syntax::Inspect(mut(root), [&](Node* n) {
    if (found) return false;
    if (n != root && n->kind == syntax::NodeKind::Function) return false;
    if (auto* t = syntax::As<syntax::ThisExpr>(n)) {
      if (!t->Binding) found = true;
    } else if (n->kind == syntax::NodeKind::SuperExpr) {
      found = true;
    }
    return !found;
  });
  return found;
}

std::pair<const Binding*, const syntax::Declarator*> argumentsAlias(const syntax::Function* fn,
                                                                    const Binding* args) {
  if (!fn->Body) return {nullptr, nullptr};
  for (const Node* s : fn->Body->Body) {
    auto* vd = syntax::As<syntax::VarDecl>(s);
    if (!vd || vd->Kind != syntax::DeclKind::Var) continue;
    for (const syntax::Declarator* d : vd->Decls) {
      auto* t = syntax::As<syntax::Ident>(d->Target);
      auto* i = syntax::As<syntax::Ident>(d->Init);
      if (!t || !i || i->Binding != args) continue;
      if (t->Binding && t->Binding != args && !t->Binding->Captured) return {t->Binding, d};
    }
  }
  return {nullptr, nullptr};
}

const syntax::Ident* appliedArguments(const syntax::CallExpr* call, const Binding* args) {
  if (!args || call->Optional || call->Args.size() != 2) return nullptr;
  auto* m = syntax::As<syntax::MemberExpr>(call->Callee);
  if (!m || m->Optional || m->Computed || m->Object->kind == syntax::NodeKind::SuperExpr)
    return nullptr;
  auto* p = syntax::As<syntax::Ident>(m->Prop);
  if (!p || p->Name != "apply") return nullptr;
  if (call->Args[0]->kind == syntax::NodeKind::SpreadElem) return nullptr;
  auto* a = syntax::As<syntax::Ident>(call->Args[1]);
  return a && a->Binding == args ? a : nullptr;
}

bool funcState::forwardsArguments(const Binding* args) {
  const syntax::Function* f = fn;
  if (args->Captured || f->HasDirectEval || f->IsGenerator || f->IsAsync || f->IsArrow)
    return false;
  if (!f->IsStrict && f->HasSimpleParams) {
    for (std::size_t i = 0; i < f->Params.size(); i++) {
      auto* id = syntax::As<syntax::Ident>(f->Params[i]);
      if (!id || !id->Binding || id->Binding->Assigned) return false;
      if (i >= out->CaptureLayout.size() || out->CaptureLayout[i] != i) return false;
    }
  }
  auto [alias, decl] = argumentsAlias(f, args);
  std::unordered_set<const Node*> accepted;
  std::unordered_set<const Node*> claimed;
  if (decl) {
    accepted.insert(decl->Target);
    accepted.insert(decl->Init);
  }
  auto refers = [&](const Node* n) {
    auto* id = syntax::As<syntax::Ident>(n);
    return id && id->Binding && (id->Binding == args || (alias && id->Binding == alias));
  };
  auto claimAll = [&](Node* n) {
    syntax::Inspect(n, [&](Node* x) {
      if (x->kind == syntax::NodeKind::MemberExpr) claimed.insert(x);
      return true;
    });
  };
  bool ok = true;
  syntax::Inspect(mut(f), [&](Node* n) {
    if (!ok) return false;
    switch (n->kind) {
      case syntax::NodeKind::CallExpr: {
        auto* call = static_cast<syntax::CallExpr*>(n);
        if (auto* a = appliedArguments(call, args)) accepted.insert(a);
        if (call->Callee->kind == syntax::NodeKind::MemberExpr) claimed.insert(call->Callee);
        break;
      }
      case syntax::NodeKind::TaggedTemplate: {
        auto* t = static_cast<syntax::TaggedTemplate*>(n);
        if (t->Tag->kind == syntax::NodeKind::MemberExpr) claimed.insert(t->Tag);
        break;
      }
      case syntax::NodeKind::UnaryExpr: {
        auto* u = static_cast<syntax::UnaryExpr*>(n);
        if (u->Op == Token::Delete) claimAll(u->X);
        break;
      }
      case syntax::NodeKind::UpdateExpr:
        claimAll(static_cast<syntax::UpdateExpr*>(n)->X);
        break;
      case syntax::NodeKind::AssignExpr:
        claimAll(static_cast<syntax::AssignExpr*>(n)->Target);
        break;
      case syntax::NodeKind::ForInOfStmt:
        claimAll(static_cast<syntax::ForInOfStmt*>(n)->Left);
        break;
      case syntax::NodeKind::MemberExpr: {
        auto* m = static_cast<syntax::MemberExpr*>(n);
        if (!refers(m->Object) || claimed.contains(m) || m->Optional) break;
        auto* p = syntax::As<syntax::Ident>(m->Prop);
        if (!m->Computed && !(p && p->Name == "length")) break;
        auto* id = static_cast<syntax::Ident*>(m->Object);
        if (id->Binding == args || (decl && id->Pos >= decl->End)) accepted.insert(id);
        break;
      }
      case syntax::NodeKind::WithStmt:
        ok = false;
        break;
      case syntax::NodeKind::Ident:
        if (refers(n) && !accepted.contains(n)) ok = false;
        break;
      default:
        break;
    }
    return ok;
  });
  if (ok) argsAlias = alias;
  return ok;
}

void funcState::loadThis(funcState* state, int dst) {
  if (state->kind == bytecode::Kind::DerivedConstructor && state->fn && state->fn->ThisBinding) {
    loadLoc(state->fn->ThisBinding, dst);
    return;
  }
  if (state == this && thisReg >= 0) {
    if (dst != thisReg) emitAB(Op::Move, dst, thisReg);
    return;
  }
  emitA(Op::LoadThis, dst);
}

int funcState::loadRaw(const Binding* b) {
  const location* l = b ? locOf(b) : nullptr;
  if (!l) {
    int r = alloc();
    emitA(Op::LoadHole, r);
    return r;
  }
  if (l->inReg()) return l->reg;
  int r = alloc();
  if (!l->env) {
    getGlobal(b->Name, r);
    return r;
  }
  int d = envDepthOf(l->env);
  if (d >= 256) failHere("SyntaxError: closure nesting too deep is not supported yet");
  if (l->slot >= 256) {
    emitAB(Op::GetEnvW, r, d);
    emitExtra(std::uint32_t(l->slot));
  } else {
    Op op = d == 0 ? Op::GetEnv0 : d == 1 ? Op::GetEnv1 : d == 2 ? Op::GetEnv2 : Op::GetEnv;
    emitABC(op, r, d, int(l->slot));
  }
  return r;
}

void funcState::emitIterCloses(std::size_t from) {
  for (std::size_t i = iterCloses.size(); i > from; i--) {
    const openIter& it = iterCloses[i - 1];
    std::uint32_t start = std::uint32_t(code.size());
    if (it.async) {
      asyncIterClose(it.reg);
    } else {
      emitWord(std::uint32_t(Op::IterClose) | std::uint32_t(it.reg & 0xFF) << 8);
    }
    if (it.guard + 1 < guards) closeGaps.push_back({start, std::uint32_t(code.size()), it.guard});
  }
}

void funcState::emitReturn(int r) {
  if (!finallys.empty()) {
    finallyState* F = finallys.back();
    std::size_t base = iterCloses.size();
    while (base > 0 && iterCloses[base - 1].finallyDepth == finallys.size()) base--;
    emitIterCloses(base);
    if (F->rv != r) emitAB(Op::Move, F->rv, r);
    emitABx(Op::LoadInt, F->rk, 2);
    emitPopEnvs(F->envDepth);
    emitJump(Op::Jmp, 0, F->body);
    bool have = std::any_of(F->exits.begin(), F->exits.end(),
                            [](const finallyExit& e) { return e.kind == 2; });
    if (!have) F->exits.push_back({2, nullptr, false});
    return;
  }
  emitIterCloses(0);
  if (out->Async && !out->Generator) {
    asyncReturn(r);
    return;
  }
  if (retLbl) {
    derivedReturn(r);
    return;
  }
  emitA(Op::Ret, r);
}

void funcState::emitRetUndef() {
  if (retLbl) {
    emitA(Op::LoadUndef, retReg);
    emitReturn(retReg);
    return;
  }
  emitIterCloses(0);
  emitNone(Op::RetUndef);
}

void funcState::derivedReturn(int r) {
  if (retReg != r) emitAB(Op::Move, retReg, r);
  emitPopEnvs(0);
  emitJump(Op::Jmp, 0, retLbl);
}

void funcState::endBody() {
  if (!retLbl) {
    emitNone(Op::RetUndef);
    return;
  }
  emitA(Op::LoadUndef, retReg);
  bind(retLbl);
  if (out->Async && !out->Generator) {
    asyncEnd();
    return;
  }
  if (kind == bytecode::Kind::DerivedConstructor) {
    int saved = nregs;
    int t = loadRaw(fn->ThisBinding);
    emitAB(Op::DerivedResult, retReg, t);
    nregs = saved;
  }
  emitA(Op::Ret, retReg);
}

std::vector<const Binding*> envOrder(const syntax::Function* fn, const Scope* scope) {
  std::vector<const Binding*> out;
  for (const Binding* b : scope->Bindings)
    if (b->Captured) out.push_back(b);
  if (out.size() <= 256) return out;
  std::unordered_map<const Binding*, std::int64_t> uses;
  syntax::Inspect(mut(fn), [&](Node* n) {
    if (auto* id = syntax::As<syntax::Ident>(n))
      if (id->Binding && id->Binding->Scope == scope) uses[id->Binding]++;
    return true;
  });
  std::unordered_set<const Binding*> params;
  auto mark = [&](const Node* p) {
    const syntax::Ident* id = syntax::As<syntax::Ident>(p);
    if (auto* ap = syntax::As<syntax::AssignPattern>(p)) id = syntax::As<syntax::Ident>(ap->Target);
    if (id && id->Binding && !id->Binding->NeedsTDZ) params.insert(id->Binding);
  };
  for (const Node* p : fn->Params) mark(p);
  if (auto* r = syntax::As<syntax::Ident>(fn->Rest))
    if (r->Binding && !r->Binding->NeedsTDZ) params.insert(r->Binding);
  std::stable_sort(out.begin(), out.end(), [&](const Binding* a, const Binding* b) {
    bool pa = params.contains(a), pb = params.contains(b);
    if (pa != pb) return pa;
    if (pa) return false;
    return uses[a] > uses[b];
  });
  return out;
}

// Whether a binding may leave its register for the environment: not captured already, and not a
// parameter, the function's own name, a hidden binding or `arguments`.
bool canSpill(const Binding* b) {
  if (b->Captured) return false;
  BindKind k = b->Kind;
  return k != BindKind::BindParam && k != BindKind::BindFuncName && k != BindKind::BindHidden &&
         k != BindKind::BindArguments;
}

std::optional<std::unordered_set<const Binding*>> spillVictims(const syntax::Function* fn) {
  std::vector<const Binding*> cands;
  std::unordered_map<const Binding*, std::int64_t> uses;
  std::size_t captured = 0;
  for (const Binding* b : fn->Scope->Bindings) {
    if (b->Captured) captured++;
    if (!canSpill(b)) continue;
    cands.push_back(b);
    uses[b] = 0;
  }
  syntax::Inspect(mut(fn), [&](Node* n) {
    if (auto* id = syntax::As<syntax::Ident>(n))
      if (auto it = uses.find(id->Binding); it != uses.end()) it->second++;
    return true;
  });
  // The least used go first: at least 32 (or all), and enough to leave at most 192 behind.
  std::size_t n = cands.size();
  std::size_t v = std::min(n, std::max<std::size_t>(32, n > 192 ? n - 192 : 0));
  if (captured + v > 65536) return std::nullopt;
  std::stable_sort(cands.begin(), cands.end(),
                   [&](const Binding* a, const Binding* b) { return uses[a] < uses[b]; });
  return std::unordered_set<const Binding*>(cands.begin(), cands.begin() + std::ptrdiff_t(v));
}

}  // namespace zolt::compiler
