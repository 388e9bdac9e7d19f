// Classes: the class object with its constructor, methods, accessors and private methods;
// private names and brands; the two synthetic initialiser functions for instance and static
// fields (with static blocks); super(...) with the binding of `this`; super property reads,
// writes, updates and deletes; private member keys and the private `in` test.
#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

namespace sx = zolt::syntax;
using sx::NodeKind;

namespace {

bool anonymousClass(const Node* n) {
  auto* c = sx::As<sx::Class>(n);
  return c && !c->Name;
}

}  // namespace

void funcState::classExpr(const sx::Class* cls, int dst, std::string_view name, int keyReg) {
  int saved = nregs;
  std::string cname = cls->Name ? std::string(cls->Name->Name) : std::string(name);
  curPos = cls->Pos;
  scopeMark m = enterScope(cls->Scope);

  // Private names and the brand: one fresh name per evaluation of the class.
  for (const Binding* b : cls->Scope->Bindings) {
    std::string_view text;
    if (b == cls->BrandBinding) {
      text = cname;
    } else if (b->Kind == BindKind::BindPrivate) {
      text = b->Name;
    } else {
      continue;
    }
    const location* l = locOf(b);
    if (l && l->inReg()) {
      emitABx(Op::NewPrivateName, l->reg, stringConst(text));
    } else {
      int t = alloc();
      emitABx(Op::NewPrivateName, t, stringConst(text));
      storeLoc(b, t);
      nregs = t;
    }
  }

  int S = 0;
  if (cls->Super) {
    S = alloc();
    expr(cls->Super, S);
  }
  int C = alloc();
  alloc();
  c->classOf[cls->Ctor] = cls;
  std::uint16_t child = compileFunction(cls->Ctor, cname);
  curPos = cls->Pos;
  emitClosure(C, child);
  int flags = cls->Super ? 1 : 0;
  if (keyReg >= 0) {
    if (keyReg != C + 1) emitAB(Op::Move, C + 1, keyReg);
    flags |= 2;
  }
  emitABC(Op::CreateClass, C, S, flags);

  for (const sx::ClassMember* mem : cls->Members) {
    if (mem->Value == cls->Ctor) continue;
    classElement(cls, mem, C);
  }
  if (cls->Fields) {
    int f = alloc();
    synthetic(cls->Fields, f, "<instance_members_initializer>", C + 1,
              &funcState::instanceMembers, cls);
    storeLoc(cls->FieldsBinding, f);
    nregs = f;
  }
  if (cls->NameBinding) storeLoc(cls->NameBinding, C);
  if (cls->Static) {
    int n = alloc();
    alloc();
    synthetic(cls->Static, n, "<static_initializer>", C, &funcState::staticMembers, cls);
    emitAB(Op::Move, n + 1, C);
    emitABC(Op::Call, n, 0, 0);
    nregs = n;
  }
  if (dst != C) emitAB(Op::Move, dst, C);
  leaveScope(m);
  nregs = saved;
}

void funcState::classDecl(const sx::Class* cls, const Binding* b, std::string_view name) {
  if (!b) fail(cls->Pos, "internal: class declaration without binding");
  int saved = nregs;
  const location* l = locOf(b);
  if (l && l->inReg()) {
    classExpr(cls, l->reg, name, -1);
  } else {
    int t = alloc();
    classExpr(cls, t, name, -1);
    storeLoc(b, t);
  }
  nregs = saved;
}

void funcState::classElement(const sx::Class* cls, const sx::ClassMember* mem, int C) {
  int saved = nregs;
  curPos = mem->Pos;
  switch (mem->Kind) {
    case sx::ClassMemberKind::MemberField:
      if (mem->Computed) {
        int k = alloc();
        expr(mem->Key, k);
        curPos = mem->Pos;
        emitAB(Op::ToPropertyKey, k, k);
        storeLoc(mem->KeyBinding, k);
      }
      break;
    case sx::ClassMemberKind::MemberStaticBlock:
      break;
    default: {
      auto* f = sx::As<sx::Function>(mem->Value);
      if (!f) fail(mem->Pos, "internal: class method without a function");
      int target = mem->Static ? C : C + 1;
      bool getter = mem->Kind == sx::ClassMemberKind::MemberGetter;
      bool setter = mem->Kind == sx::ClassMemberKind::MemberSetter;
      if (auto* pn = sx::As<sx::PrivateName>(mem->Key)) {
        std::string fname = getter ? "get #" : setter ? "set #" : "#";
        fname.append(pn->Name);
        privateMethod(cls, mem, fname, f, target);
      } else if (getter || setter) {
        accessorParts(target, mem->Key, mem->Computed, setter, f, mem->Pos, 0);
      } else {
        int k = alloc();
        std::string fname;
        if (mem->Computed) {
          expr(mem->Key, k);
        } else {
          fname = *literalKeyName(mem->Key);
          emitABx(Op::LoadConst, k, stringConst(fname));
        }
        int d = alloc();
        std::uint16_t child = compileFunction(f, fname);
        curPos = mem->Pos;
        emitClosure(d, child);
        emitABC(Op::DefineClassMethod, target, k, d);
      }
      break;
    }
  }
  nregs = saved;
}

void funcState::privateMethod(const sx::Class* cls, const sx::ClassMember* mem,
                              std::string_view name, const sx::Function* f, int target) {
  int flags = mem->Kind == sx::ClassMemberKind::MemberGetter   ? 1
              : mem->Kind == sx::ClassMemberKind::MemberSetter ? 2
                                                               : 0;
  if (mem->Static) flags |= 4;
  int brand = mem->Static ? target : bindingReg(cls->BrandBinding);
  int key = bindingReg(static_cast<const sx::PrivateName*>(mem->Key)->Binding);
  int r = alloc();
  std::uint16_t child = compileFunction(f, name);
  curPos = mem->Pos;
  emitClosure(r, child);
  if (f->HomeBinding) emitAB(Op::SetHome, r, target);
  emitABC(Op::SetPrivateMethod, key, r, brand);
  emitExtra(std::uint32_t(flags));
}

void funcState::synthetic(const sx::Function* f, int dst, std::string_view name, int home,
                          syntheticBody::generator gen, const sx::Class* cls) {
  c->bodies[f] = syntheticBody{gen, cls};
  curPos = f->Pos;
  std::uint16_t child = compileFunction(f, name);
  curPos = f->Pos;
  emitClosure(dst, child);
  if (f->HomeBinding) emitAB(Op::SetHome, dst, home);
}

int funcState::loadThisObject() {
  int r = alloc();
  emitA(Op::LoadThis, r);
  emitAB(Op::ToObject, r, r);
  return r;
}

void funcState::instanceMembers(const sx::Class* cls) {
  int t = loadThisObject();
  if (cls->BrandBinding) {
    int saved = nregs;
    emitAB(Op::AddBrand, t, bindingReg(cls->BrandBinding));
    nregs = saved;
  }
  for (const sx::ClassMember* mem : cls->Members)
    if (mem->Kind == sx::ClassMemberKind::MemberField && !mem->Static) field(mem, t);
}

void funcState::staticMembers(const sx::Class* cls) {
  int t = loadThisObject();
  for (const sx::ClassMember* mem : cls->Members) {
    if (!mem->Static) continue;
    if (mem->Kind == sx::ClassMemberKind::MemberField) {
      field(mem, t);
    } else if (mem->Kind == sx::ClassMemberKind::MemberStaticBlock) {
      int saved = nregs;
      int n = alloc();
      alloc();
      curPos = mem->Pos;
      std::uint16_t child = compileFunction(mem->Block, "");
      curPos = mem->Pos;
      emitClosure(n, child);
      emitABC(Op::Call, n, 0, 1);
      nregs = saved;
    }
  }
}

void funcState::field(const sx::ClassMember* mem, int target) {
  int saved = nregs;
  curPos = mem->Pos;
  int v = alloc();
  if (auto* pn = sx::As<sx::PrivateName>(mem->Key)) {
    fieldValue(mem->Value, v, "#" + std::string(pn->Name), -1);
    int k = bindingReg(pn->Binding);
    curPos = mem->Pos;
    emitABC(Op::DefPrivate, target, k, v);
  } else if (mem->Computed) {
    int k = bindingReg(mem->KeyBinding);
    auto* f = sx::As<sx::Function>(mem->Value);
    if (f && !f->Name) {
      std::uint16_t child = compileFunction(f, "");
      curPos = mem->Pos;
      emitClosure(v, child);
      emitABC(Op::DefineMethod, target, k, v);
    } else {
      fieldValue(mem->Value, v, "", k);
      curPos = mem->Pos;
      emitABC(Op::DefineElem, target, k, v);
    }
  } else {
    std::string text = *literalKeyName(mem->Key);
    fieldValue(mem->Value, v, text, -1);
    curPos = mem->Pos;
    defineNamed(target, text, v);
  }
  nregs = saved;
}

void funcState::fieldValue(const Node* value, int dst, std::string_view name, int keyReg) {
  if (!value) {
    emitA(Op::LoadUndef, dst);
  } else if (anonymousClass(value)) {
    classExpr(static_cast<const sx::Class*>(value), dst, name, keyReg);
  } else if (value->kind == NodeKind::Class) {
    expr(value, dst);
  } else {
    exprNamed(value, dst, name);
  }
}

int funcState::bindingReg(const Binding* b) {
  if (int r = regOf(b); r >= 0) return r;
  int r = alloc();
  loadLoc(b, r);
  return r;
}

void funcState::initFields(const sx::Function* ctor, int r) {
  auto it = c->classOf.find(ctor);
  if (it == c->classOf.end() || !it->second->FieldsBinding) return;
  int saved = nregs;
  int n = alloc();
  alloc();
  loadLoc(it->second->FieldsBinding, n);
  if (n + 1 != r) emitAB(Op::Move, n + 1, r);
  emitABC(Op::Call, n, 0, 0);
  nregs = saved;
}

void funcState::bindThis(const sx::Function* ctor, int r) {
  int saved = nregs;
  emitA(Op::CheckSuper, loadRaw(ctor->ThisBinding));
  storeLoc(ctor->ThisBinding, r);
  nregs = saved;
  initFields(ctor, r);
}

void funcState::superCall(const sx::CallExpr* call, int dst) {
  int saved = nregs;
  funcState* ctor = nonArrow();
  const sx::Function* cf = ctor->fn;
  if (!cf || !cf->CalleeBinding || !cf->NewTargetBinding || !cf->ThisBinding)
    fail(call->Pos, "internal: super call outside a derived constructor");
  int b;
  if (dst >= 0 && nregs == dst + 1) {
    b = dst;
  } else {
    b = alloc();
  }
  alloc();
  loadLoc(cf->CalleeBinding, b);
  emitAB(Op::GetProtoOf, b, b);
  loadLoc(cf->NewTargetBinding, b + 1);
  bool spread = args(call->Args, b);
  curPos = call->Pos;
  if (spread) {
    emitA(Op::SuperCallSpread, b);
  } else {
    emitAB(Op::SuperCall, b, int(call->Args.size()));
  }
  bindThis(cf, b);
  if (dst >= 0 && dst != b) emitAB(Op::Move, dst, b);
  nregs = saved;
}

void funcState::defaultSuperCall() {
  int saved = nregs;
  const sx::Function* f = fn;
  auto* rest = sx::As<sx::Ident>(f->Rest);
  if (!rest || !rest->Binding) fail(f->Pos, "internal: default constructor without rest");
  int n = alloc();
  alloc();
  alloc();
  loadLoc(f->CalleeBinding, n);
  emitAB(Op::GetProtoOf, n, n);
  loadLoc(f->NewTargetBinding, n + 1);
  loadLoc(rest->Binding, n + 2);
  emitA(Op::SuperCallSpread, n);
  bindThis(f, n);
  nregs = saved;
}

int funcState::superRef(const sx::MemberExpr* m, int base) {
  funcState* h = nonArrow();
  if (!h->fn || !h->fn->HomeBinding) fail(m->Pos, "internal: super property without a home");
  loadThis(h, base + 1);
  int k = alloc();
  if (m->Computed) {
    expr(m->Prop, k);
  } else {
    emitABx(Op::LoadConst, k, stringConst(*literalKeyName(m->Prop)));
  }
  loadLoc(h->fn->HomeBinding, base);
  emitAB(Op::GetProtoOf, base, base);
  return k;
}

void funcState::superGet(const sx::MemberExpr* m, int dst) {
  int saved = nregs;
  int base = alloc();
  alloc();
  int k = superRef(m, base);
  curPos = m->Pos;
  emitABC(Op::GetSuper, dst, base, k);
  nregs = saved;
}

void funcState::superCallee(const sx::MemberExpr* m, int a) {
  int k = superRef(m, a);
  curPos = m->Pos;
  emitABC(Op::GetSuper, a, a, k);
  nregs = a + 2;
}

void funcState::superAssign(const sx::AssignExpr* n, const sx::MemberExpr* m, int dst,
                            bool wanted) {
  int saved = nregs;
  int base = alloc();
  alloc();
  int k = superRef(m, base);
  int v = wanted ? dst : alloc();
  Op store = strict() ? Op::SetSuper : Op::SetSuperSloppy;
  if (n->Op == Token::Assign) {
    expr(n->Value, v);
    curPos = n->Pos;
    emitABC(store, base, k, v);
    nregs = saved;
    return;
  }
  curPos = n->Pos;
  emitAB(Op::ToPropertyKey, k, k);
  emitABC(Op::GetSuper, v, base, k);
  if (label* l = logicalSkip(n->Op, v)) {
    expr(n->Value, v);
    curPos = n->Pos;
    emitABC(store, base, k, v);
    bind(l);
  } else {
    bool ok;
    Op op = tableOp(compoundOp(n->Op), ok);
    if (!ok) fail(n->Pos, "internal: unexpected assignment operator " + sx::String(n->Op));
    int r = operand(n->Value, {});
    curPos = n->Pos;
    emitABC(op, v, v, r);
    emitABC(store, base, k, v);
  }
  nregs = saved;
}

void funcState::superUpdate(const sx::UpdateExpr* n, const sx::MemberExpr* m, Op op, int dst,
                            bool wanted) {
  int saved = nregs;
  int base = alloc();
  alloc();
  int k = superRef(m, base);
  curPos = n->Pos;
  emitAB(Op::ToPropertyKey, k, k);
  int d = alloc();
  emitABC(Op::GetSuper, d, base, k);
  Op store = strict() ? Op::SetSuper : Op::SetSuperSloppy;
  if (n->Prefix || !wanted) {
    emitAB(op, d, d);
    emitABC(store, base, k, d);
    if (wanted && dst != d) emitAB(Op::Move, dst, d);
  } else {
    emitPostUpdate(op, dst, d);
    emitABC(store, base, k, d);
  }
  nregs = saved;
}

void funcState::superDelete(const sx::MemberExpr* m) {
  int saved = nregs;
  int base = alloc();
  alloc();
  superRef(m, base);
  curPos = m->Pos;
  emitABx(Op::ThrowError, 1, stringConst("Unsupported reference to 'super'"));
  nregs = saved;
}

void funcState::emitGetKey(int dst, int obj, int key, const sx::MemberExpr* m) {
  emitABC(m->Prop->kind == NodeKind::PrivateName ? Op::GetPrivate : Op::GetElem, dst, obj, key);
}

void funcState::privateIn(const sx::BinaryExpr* n, int dst) {
  int saved = nregs;
  int k = bindingReg(static_cast<const sx::PrivateName*>(n->X)->Binding);
  int y = operand(n->Y, {});
  curPos = n->Pos;
  emitABC(Op::InPrivate, dst, k, y);
  nregs = saved;
}

}  // namespace zolt::compiler
