// Classes and function kinds in the scope resolver: class scopes with private names, brand and
// initialiser functions, default constructors, the hidden bindings behind this, new.target,
// super and the callee, and the early errors of super, private names, arguments, await and
// yield.
#include "zolt/syntax/resolver.h"

namespace zolt::syntax {

namespace {

bool isInitialiser(const Function* fn) {
  return fn && (fn->Kind == FuncKind::FuncFieldInit || fn->Kind == FuncKind::FuncStaticInit);
}

bool hasHome(const Function* fn) {
  return std::uint8_t(fn->Kind) >= std::uint8_t(FuncKind::FuncMethod) &&
         std::uint8_t(fn->Kind) <= std::uint8_t(FuncKind::FuncStaticInit);
}

bool isDerivedCtor(const Function* fn) {
  return fn->Kind == FuncKind::FuncClassCtor && fn->Derived;
}

}  // namespace

Binding* HiddenOf(Resolver& r, Function* fn, Binding*& slot, std::string_view name, bool tdz) {
  if (slot) return slot;
  Binding* b = r.newBinding(name, BindKind::BindHidden, fn->Pos);
  b->NeedsTDZ = tdz;
  r.add(fn->Scope, b);
  slot = b;
  return b;
}

Binding* Resolver::hidden(std::int32_t i, Binding*& slot, std::string_view name, bool tdz) {
  Binding* b = HiddenOf(*this, frames[std::size_t(i)]->fn, slot, name, tdz);
  if (i != top()) b->Captured = true;
  return b;
}

void Resolver::syntheticFrame(Class* c, Function*& slot, FuncKind kind, Scope*& fnScope) {
  auto* fn = arena->New<Function>();
  fn->Pos = c->Pos;
  fn->End = c->End;
  fn->Kind = kind;
  fn->IsStrict = true;
  slot = fn;
  Scope* s = newScope(ScopeKind::ScopeFunction, fn, scope, fn, top() + 1);
  scope->Children.push_back(s);
  fn->Scope = s;
  fnScope = s;
}

void Resolver::classNode(Class* c) {
  Scope* saved = scope;
  Scope* cs = openScope(ScopeKind::ScopeClass, c);
  c->Scope = cs;
  Binding* nameB = nullptr;
  if (c->Name) {
    nameB = newBinding(c->Name->Name, BindKind::BindConst, c->Name->Pos);
    add(cs, nameB);
    c->NameBinding = nameB;
  }
  bool needsBrand = false;
  for (ClassMember* m : c->Members) {
    auto* pn = As<PrivateName>(m->Key);
    if (!pn) continue;
    std::string_view key = privateKey(pn->Name);
    Binding* b = cs->Lookup(key);
    if (!b) {
      b = newBinding(key, BindKind::BindPrivate, pn->Pos);
      add(cs, b);
    }
    pn->Binding = b;
    if (m->Kind == ClassMemberKind::MemberField) {
      b->Captured = true;
    } else if (!m->Static) {
      needsBrand = true;
    }
  }
  for (Binding* b : cs->Bindings) {
    if (b->Kind == BindKind::BindPrivate) privates[b->Name].push_back(b);
  }
  if (needsBrand) {
    Binding* brand = newBinding("%brand", BindKind::BindHidden, c->Pos);
    brand->Captured = true;
    add(cs, brand);
    c->BrandBinding = brand;
  }
  auto withNameUninitialised = [&](auto&& body) {
    if (nameB) nameB->initEnd = kNever;
    body();
    if (nameB) nameB->initEnd = 0;
  };
  if (c->Super) {
    cs->heritage = true;
    withNameUninitialised([&] { expr(c->Super); });
    cs->heritage = false;
  }
  bool defaultCtor = c->Ctor == nullptr;
  if (defaultCtor) {
    auto* fn = arena->New<Function>();
    fn->Pos = c->Pos;
    fn->End = c->End;
    fn->Kind = FuncKind::FuncClassCtor;
    fn->IsStrict = true;
    fn->DefaultCtor = true;
    auto* body = arena->New<BlockStmt>();
    body->Pos = c->Pos;
    body->End = c->End;
    fn->Body = body;
    if (c->Super) {
      fn->HasRest = true;
      fn->HasSimpleParams = false;
      fn->Rest = syntheticIdent("%args", c->Pos);
    }
    c->Ctor = fn;
  }
  c->Ctor->Derived = c->Super != nullptr;
  Scope* fieldsScope = nullptr;
  Scope* staticScope = nullptr;
  if (needsBrand) syntheticFrame(c, c->Fields, FuncKind::FuncFieldInit, fieldsScope);
  for (ClassMember* m : c->Members) {
    if (m->Computed) {
      withNameUninitialised([&] { expr(m->Key); });
      if (m->Kind == ClassMemberKind::MemberField) {
        Binding* kb = newBinding("%key", BindKind::BindHidden, m->Pos);
        kb->Captured = true;
        add(cs, kb);
        m->KeyBinding = kb;
      }
    }
    switch (m->Kind) {
      case ClassMemberKind::MemberMethod:
      case ClassMemberKind::MemberGetter:
      case ClassMemberKind::MemberSetter:
        function(Cast<Function>(m->Value), nullptr, false);
        break;
      case ClassMemberKind::MemberField: {
        Function*& slot = m->Static ? c->Static : c->Fields;
        Scope*& fs = m->Static ? staticScope : fieldsScope;
        if (!slot) {
          syntheticFrame(c, slot, m->Static ? FuncKind::FuncStaticInit : FuncKind::FuncFieldInit,
                         fs);
        }
        if (m->Value) {
          pushFrame(slot, nullptr);
          setScope(fs);
          expr(m->Value);
          setScope(cs);
          popFrame();
        }
        break;
      }
      case ClassMemberKind::MemberStaticBlock: {
        if (!c->Static) syntheticFrame(c, c->Static, FuncKind::FuncStaticInit, staticScope);
        auto* fn = arena->New<Function>();
        fn->Pos = m->Pos;
        fn->End = m->End;
        fn->Kind = FuncKind::FuncArrow;
        fn->IsArrow = true;
        fn->IsStrict = true;
        fn->Body = m->Body;
        m->Block = fn;
        pushFrame(c->Static, nullptr);
        setScope(staticScope);
        function(fn, nullptr, false);
        setScope(cs);
        popFrame();
        break;
      }
    }
  }
  if (defaultCtor) {
    function(c->Ctor, nullptr, false);
    if (c->Super) {
      Function* fn = c->Ctor;
      HiddenOf(*this, fn, fn->ThisBinding, "%this", true);
      HiddenOf(*this, fn, fn->CalleeBinding, "%callee", false);
      HiddenOf(*this, fn, fn->NewTargetBinding, "%newtarget", false);
    }
  }
  if (c->Fields) {
    Binding* fb = newBinding("%fields", BindKind::BindHidden, c->Pos);
    fb->Captured = true;
    add(cs, fb);
    c->FieldsBinding = fb;
  }
  for (Binding* b : cs->Bindings) {
    if (b->Kind != BindKind::BindPrivate) continue;
    auto it = privates.find(b->Name);
    it->second.pop_back();
    if (it->second.empty()) privates.erase(it);
  }
  setScope(saved);
}

Binding* Resolver::derivedThis() {
  std::int32_t k = topFrame().nonArrow;
  if (k == 0) return nullptr;
  Function* fn = frames[std::size_t(k)]->fn;
  if (!isDerivedCtor(fn)) return nullptr;
  return hidden(k, fn->ThisBinding, "%this", true);
}

Binding* Resolver::newTarget() {
  std::int32_t k = topFrame().nonArrow;
  if (k == 0) return nullptr;
  Function* fn = frames[std::size_t(k)]->fn;
  return hidden(k, fn->NewTargetBinding, "%newtarget", false);
}

void Resolver::superCall(SuperExpr* s) {
  std::int32_t k = topFrame().nonArrow;
  if (k == 0 || !isDerivedCtor(frames[std::size_t(k)]->fn)) {
    fail(s->Pos, "'super' keyword unexpected here");
  }
  Function* fn = frames[std::size_t(k)]->fn;
  markThis();
  hidden(k, fn->ThisBinding, "%this", true);
  hidden(k, fn->CalleeBinding, "%callee", false);
  hidden(k, fn->NewTargetBinding, "%newtarget", false);
}

void Resolver::superProperty(SuperExpr* s) {
  std::int32_t k = topFrame().nonArrow;
  if (k == 0 || !hasHome(frames[std::size_t(k)]->fn)) {
    fail(s->Pos, "'super' keyword unexpected here");
  }
  Function* fn = frames[std::size_t(k)]->fn;
  markThis();
  derivedThis();
  hidden(k, fn->HomeBinding, "%home", false);
}

// The private name's declaration in the nearest enclosing class (a class's own names are not
// visible in its heritage): the innermost open class declaring the name, from a stack kept per
// name, then the class levels of an eval caller.
void Resolver::privateName(PrivateName* n) {
  std::string key = "#";
  key.append(n->Name);
  Binding* b = nullptr;
  if (auto it = privates.find(key); it != privates.end()) {
    for (std::size_t i = it->second.size(); i-- > 0 && !b;) {
      if (!it->second[i]->Scope->heritage) b = it->second[i];
    }
  }
  for (Scope* s = evalInner; s && !b; s = s->Parent) {
    if (s->Kind == ScopeKind::ScopeClass && !s->heritage) b = s->Lookup(key);
  }
  if (!b) fail(n->Pos, "Private field '" + key + "' must be declared in an enclosing class");
  n->Binding = b;
  if (frameOf(b) != top()) b->Captured = true;
}

void Resolver::checkClassArguments(Ident* id) {
  std::int32_t k = topFrame().nonArrow;
  if (k != 0 && isInitialiser(frames[std::size_t(k)]->fn)) {
    fail(id->Pos,
         "'arguments' is not allowed in class field initializer or static initialization block");
  }
}

void Resolver::checkClassAwait(AwaitExpr* a) {
  if (topFrame().asyncReach) return;
  std::int32_t k = topFrame().nonArrow;
  if (k != 0 && isInitialiser(frames[std::size_t(k)]->fn)) {
    fail(a->Pos,
         "await is not allowed in class field initializers or static initialization blocks");
  }
}

void Resolver::checkAwait(std::int64_t pos) {
  constexpr std::string_view kOnlyAsync =
      "await is only valid in async functions and the top level bodies of modules";
  Function* f = topFn();
  if (!f) {
    if (!mod) fail(pos, kOnlyAsync);
    if (!mod->Async || pos < topAwaitPos) topAwaitPos = pos;
    mod->Async = true;
    return;
  }
  if (!f->IsAsync) fail(pos, kOnlyAsync);
  if (!params.empty() && params.back().frame == top()) {
    fail(pos, "Illegal await-expression in formal parameters of async function");
  }
}

void Resolver::checkYield(YieldExpr* y) {
  Function* f = topFn();
  if (!f || !f->IsGenerator) fail(y->Pos, "Unexpected strict mode reserved word");
  if (!params.empty() && params.back().frame == top()) {
    fail(y->Pos, "Yield expression not allowed in formal parameter");
  }
}

}  // namespace zolt::syntax
