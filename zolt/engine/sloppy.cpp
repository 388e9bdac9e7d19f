// Global bindings: the global object, the top-level lexical bindings of scripts and the
// declaration instantiation that creates both.
#include "zolt/engine/interp_internal.h"
#include "zolt/object/descriptor.h"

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
    for (const std::string& n : g.Lexical) globals.emplace(atom(n), Global{object::Hole(), false});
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

}  // namespace zolt::engine
