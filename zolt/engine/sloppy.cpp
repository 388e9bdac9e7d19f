// Global bindings: the global object, the top-level lexical bindings of scripts and the
// declaration instantiation that creates both.
#include "zolt/engine/interp_internal.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

namespace {

Value uninitialised(RealmState& rs, String* name) {
  return rs.throwError(ErrorKind::KindReferenceError,
                       "Cannot access '" + name->HostString() + "' before initialization");
}

Value notDefined(RealmState& rs, String* name) {
  return rs.throwError(ErrorKind::KindReferenceError, name->HostString() + " is not defined");
}

bool globalHas(RealmState& rs, PropertyKey k) { return rs.global()->HasProperty(*rs.obj, k); }

}  // namespace

Value RealmState::getGlobal(String* name, bool orUndefined, object::ICEntry* e) {
  if (auto it = globals.find(name); it != globals.end()) {
    if (object::IsHole(it->second.value)) return uninitialised(*this, name);
    if (e != nullptr) *e = object::ICEntry{lexShape, obj->protoEpoch, it->second.slot};
    return it->second.value;
  }
  const PropertyKey k = keyOf(name);
  if (!globalHas(*this, k)) {
    if (orUndefined) return object::Undefined();
    return notDefined(*this, name);
  }
  const Value v = getNamed(object::ObjectValue(global()), k);
  if (e != nullptr && !IsAbrupt(v)) fillGetIC(*e, global(), k);
  return v;
}

Value RealmState::setGlobal(String* name, Value v, bool strict, object::ICEntry* e) {
  if (auto it = globals.find(name); it != globals.end()) {
    if (object::IsHole(it->second.value)) return uninitialised(*this, name);
    if (it->second.isConst) {
      return throwError(ErrorKind::KindTypeError, "Assignment to constant variable.");
    }
    it->second.value = v;
    if (e != nullptr) *e = object::ICEntry{lexShape, obj->protoEpoch, it->second.slot};
    return object::Undefined();
  }
  const PropertyKey k = keyOf(name);
  if (strict && !globalHas(*this, k)) return notDefined(*this, name);
  const Value r = setNamed(object::ObjectValue(global()), k, v, strict);
  if (e != nullptr && !IsAbrupt(r)) fillSetIC(*e, global(), k);
  return r;
}

Value RealmState::deleteGlobal(String* name) {
  if (globals.contains(name)) return object::Bool(false);
  return object::Bool(global()->Delete(*obj, keyOf(name)));
}

Value RealmState::initGlobalLexical(String* name, Value v, bool isConst) {
  auto it = globals.find(name);
  if (it == globals.end()) {
    return throwError(ErrorKind::KindTypeError,
                      "internal: undeclared global lexical binding '" + name->HostString() + "'");
  }
  it->second.value = v;
  it->second.isConst = isConst;
  return object::Undefined();
}

// All checks come before any definition, so a failing script changes nothing.
Value RealmState::declareGlobals(const FuncMeta& meta) {
  const bytecode::Function& code = *meta.code;
  if (!code.Extra || !code.Extra->Globals) return object::Undefined();
  const bytecode::GlobalNames& g = *code.Extra->Globals;
  object::Object* go = global();
  auto atom = [](const std::string& n) { return object::InternKey(n).String(); };
  auto declared = [&](const std::string& n) {
    return throwError(ErrorKind::KindSyntaxError, "Identifier '" + n + "' has already been declared");
  };
  for (const std::string& n : g.Lexical) {
    if (globals.contains(atom(n))) return declared(n);
    object::PropertyDescriptor d;
    if (go->GetOwnProperty(*obj, keyOf(atom(n)), d) && !d.Configurable()) return declared(n);
  }
  for (const auto* list : {&g.Function, &g.Var}) {
    for (const std::string& n : *list) {
      if (globals.contains(atom(n))) return declared(n);
    }
  }
  for (const std::string& n : g.Function) {
    object::PropertyDescriptor d;
    const bool own = go->GetOwnProperty(*obj, keyOf(atom(n)), d);
    const bool ok = own ? d.Configurable() || (d.IsDataDescriptor() && d.Writable() && d.Enumerable())
                        : go->IsExtensible();
    if (!ok) {
      return throwError(ErrorKind::KindTypeError, "Cannot redefine global function '" + n + "'");
    }
  }
  for (const std::string& n : g.Var) {
    if (!go->IsExtensible() && !go->HasOwnProperty(*obj, keyOf(atom(n)))) {
      return throwError(ErrorKind::KindTypeError,
                        "Cannot define global variable '" + n + "', global object is not extensible");
    }
  }
  object::PropertyDescriptor varDesc;
  varDesc.SetValue(object::Undefined());
  varDesc.SetWritable(true);
  varDesc.SetEnumerable(true);
  varDesc.SetConfigurable(g.Eval);
  auto define = [&](const std::string& n, const object::PropertyDescriptor& d) {
    auto s = go->DefinePropertyOrThrow(*obj, keyOf(atom(n)), d);
    if (!s) return fromError(s.error());
    return object::Undefined();
  };
  for (const std::string& n : g.AnnexB) {
    if (globals.contains(atom(n)) || go->HasOwnProperty(*obj, keyOf(atom(n))) || !go->IsExtensible()) {
      continue;
    }
    if (IsAbrupt(define(n, varDesc))) return kAbrupt;
  }
  if (!g.Lexical.empty()) {
    for (const std::string& n : g.Lexical) {
      const auto slot = static_cast<std::uint32_t>(globalSlots.size());
      globalSlots.push_back(&globals.emplace(atom(n), Global{object::Hole(), false, slot}).first->second);
    }
    obj->protoEpoch += 2;
  }
  for (const std::string& n : g.Function) {
    object::PropertyDescriptor d;
    if (go->GetOwnProperty(*obj, keyOf(atom(n)), d) && !d.Configurable()) {
      object::PropertyDescriptor only;
      only.SetValue(object::Undefined());
      if (IsAbrupt(define(n, only))) return kAbrupt;
    } else if (IsAbrupt(define(n, varDesc))) {
      return kAbrupt;
    }
  }
  for (const std::string& n : g.Var) {
    if (!go->HasOwnProperty(*obj, keyOf(atom(n))) && go->IsExtensible()) {
      if (IsAbrupt(define(n, varDesc))) return kAbrupt;
    }
  }
  return object::Undefined();
}

namespace {

// Whether an identifier resolves to a property of a `with` object: present and not listed
// truthily in the object's Symbol.unscopables. Abrupt on error.
Value withHasBinding(RealmState& rs, object::Object* o, PropertyKey k) {
  auto has = object::hasProperty(*rs.obj, o, k);
  if (!has) return rs.fromError(has.error());
  if (!*has) return object::Bool(false);
  const Value ov = object::ObjectValue(o);
  auto u = o->Get(*rs.obj, object::SymbolKey(object::WellKnownSymbol(object::WellKnown::Unscopables)), ov);
  if (!u) return rs.fromError(u.error());
  object::Object* blocked = asObject(*u);
  if (blocked == nullptr) return object::Bool(true);
  auto v = blocked->Get(*rs.obj, k, *u);
  if (!v) return rs.fromError(v.error());
  return object::Bool(!object::ToBoolean(*v));
}

}  // namespace

std::int64_t RealmState::sloppyOp(FunctionCell* fn, std::uint32_t base, Env*& env, Value self,
                                  std::uint32_t pc) {
  const bytecode::Function& code = *fn->data.code;
  const FuncMeta& meta = *fn->data.meta;
  const std::uint32_t w = code.Code[pc];
  const bytecode::Op op = bytecode::OpOf(w);
  const std::uint32_t a = bytecode::FieldA(w), b = bytecode::FieldB(w);
  const std::uint32_t x0 = pc + 1 < code.Code.size() ? code.Code[pc + 1] : 0;
  const std::int64_t next = pc + 2;
  auto R = [&](std::uint32_t i) -> Value& { return stack->v[base + i]; };
  auto name = [&](std::uint32_t i) { return object::AsString(meta.consts[i]); };
  auto entry = [&]() -> object::ICEntry& { return icAt(fn->data.icBase + (x0 >> 16)); };
  switch (op) {
    case bytecode::Op::CallEval:
      return callEval(fn, base, env, self, pc);
    case bytecode::Op::JmpWith: {
      object::Object* o = asObject(R(a));
      if (o == nullptr) return next;
      const Value has = withHasBinding(*this, o, keyOf(name(x0)));
      if (IsAbrupt(has)) return -1;
      return object::AsBool(has) ? pc + 1 + bytecode::FieldSBx(w) : next;
    }
    case bytecode::Op::WithGet:
    case bytecode::Op::WithSet: {
      const bool get = op == bytecode::Op::WithGet;
      object::Object* o = asObject(R(get ? b : a));
      if (o == nullptr) {
        throwError(ErrorKind::KindTypeError,
                   std::string("internal: ") + (get ? "WithGet" : "WithSet") + " expects an object");
        return -1;
      }
      String* n = name(x0 & 0xFFFF);
      const PropertyKey k = keyOf(n);
      const bool strict = (x0 >> 16) != 0;
      auto hasResult = object::hasProperty(*obj, o, k);
      if (!hasResult) return fromError(hasResult.error()), -1;
      const bool has = *hasResult;
      if (!has && strict) {
        notDefined(*this, n);
        return -1;
      }
      if (get) {
        if (!has) {
          R(a) = object::Undefined();
          return next;
        }
        const Value v = getNamed(object::ObjectValue(o), k);
        if (IsAbrupt(v)) return -1;
        R(a) = v;
        return next;
      }
      if (IsAbrupt(setNamed(object::ObjectValue(o), k, R(b), strict))) return -1;
      return next;
    }
    case bytecode::Op::ResolveGlobal: {
      const object::ICEntry& e = entry();
      if (icReads(*obj, e, global()) || (e.shape == lexShape && e.epoch == obj->protoEpoch)) {
        R(a) = object::Bool(true);
        return next;
      }
      String* n = name(x0 & 0xFFFF);
      R(a) = object::Bool(globals.contains(n) || globalHas(*this, keyOf(n)));
      return next;
    }
    case bytecode::Op::SetGlobalRef: {
      String* n = name(x0 & 0xFFFF);
      if (!object::IsBool(R(b)) || !object::AsBool(R(b))) {
        notDefined(*this, n);
        return -1;
      }
      object::ICEntry& e = entry();
      if (icWrites(*obj, e, global())) {
        global()->slots[e.Slot()] = R(a);
        return next;
      }
      // Resolved earlier: a binding deleted since then is an error, not a new property.
      if (!globals.contains(n) && !globalHas(*this, keyOf(n))) {
        notDefined(*this, n);
        return -1;
      }
      if (IsAbrupt(setGlobal(n, R(a), true, &e))) return -1;
      return next;
    }
    case bytecode::Op::SetSuperSloppy: {
      const Value home = R(a);
      object::Object* o = asObject(home);
      if (o == nullptr) {
        throwError(ErrorKind::KindTypeError, "Cannot set properties of " + ValueText(*realm, home) +
                                                 " (setting '" + ValueText(*realm, R(b)) + "')");
        return -1;
      }
      PropertyKey k;
      if (IsAbrupt(elemKey(R(b), k))) return -1;
      auto r = o->Set(*obj, k, stack->v[base + bytecode::FieldC(w)], stack->v[base + a + 1]);
      if (!r) {
        fromError(r.error());
        return -1;
      }
      return pc + 1;
    }
    default:
      return kUnhandled;
  }
}

}  // namespace zolt::engine
