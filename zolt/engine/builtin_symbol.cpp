// The Symbol built-ins. Symbol values, the well-known symbols and the process-wide registry of
// Symbol.for belong to the object model; this is the script-facing surface over them.
#include "zolt/engine/builtin_symbol.h"

#include "zolt/engine/intrinsics.h"
#include "zolt/object/builder.h"
#include "zolt/object/convert.h"
#include "zolt/object/operators.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

namespace {

base::Result<Value> symbolCall(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  String* description = nullptr;
  if (!args.empty() && !object::IsUndefined(args[0])) {
    auto s = object::ToString(*rs.obj, args[0]);
    if (!s) return std::unexpected(s.error());
    description = *s;
    description->Flat();
  }
  return object::SymbolValue(object::NewSymbol(rs.heap, description));
}

base::Result<Value> symbolConstruct(Realm& realm, std::span<const Value>, Value) {
  return std::unexpected(TypeError(realm, "Symbol is not a constructor"));
}

base::Result<Value> symbolFor(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!s) return std::unexpected(s.error());
  String* key = rs.obj->names().intern().Intern(*s);
  return object::SymbolValue(object::registeredSymbol(key));
}

base::Result<Value> symbolKeyFor(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value v = object::Arg(args, 0);
  if (!object::IsSymbol(v)) {
    return std::unexpected(
        rs.obj->NewError(object::KindTypeError, "%s is not a symbol", {DisplayString(v)}));
  }
  const object::Symbol* sym = object::AsSymbol(v);
  if (!sym->registered) return object::Undefined();
  return object::StringValue(sym->description);
}

// The symbol of a Symbol.prototype receiver: a symbol or a Symbol wrapper.
base::Result<object::Symbol*> thisSymbolValue(RealmState& rs, Value self, const char* member) {
  if (object::IsSymbol(self)) return object::AsSymbol(self);
  if (object::IsObject(self) && asObject(self)->Class() == object::ClassSymbol) {
    const Value p = object::PrimitiveValue(asObject(self));
    if (object::IsSymbol(p)) return object::AsSymbol(p);
  }
  return std::unexpected(rs.obj->NewError(
      object::KindTypeError, "Symbol.prototype.%s requires that 'this' be a Symbol", {member}));
}

base::Result<Value> symbolProtoToString(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  auto sym = thisSymbolValue(rs, self, "toString");
  if (!sym) return std::unexpected(sym.error());
  object::StringBuilder b(&rs.heap);
  b.writeASCIIBytes("Symbol(");
  if ((*sym)->description != nullptr) b.WriteString((*sym)->description);
  b.WriteUnit(u')');
  auto s = b.Build(rs.heap);
  if (!s) return std::unexpected(rs.obj->NewError(object::KindRangeError, "Invalid string length"));
  return object::StringValue(*s);
}

base::Result<Value> symbolProtoValueOf(Realm& realm, Value self, std::span<const Value>) {
  auto sym = thisSymbolValue(realm.state(), self, "valueOf");
  if (!sym) return std::unexpected(sym.error());
  return object::SymbolValue(*sym);
}

base::Result<Value> symbolProtoDescription(Realm& realm, Value self, std::span<const Value>) {
  auto sym = thisSymbolValue(realm.state(), self, "description");
  if (!sym) return std::unexpected(sym.error());
  if ((*sym)->description == nullptr) return object::Undefined();
  return object::StringValue((*sym)->description);
}

base::Result<Value> symbolProtoToPrimitive(Realm& realm, Value self, std::span<const Value>) {
  auto sym = thisSymbolValue(realm.state(), self, "[Symbol.toPrimitive]");
  if (!sym) return std::unexpected(sym.error());
  return object::SymbolValue(*sym);
}

base::Result<Value> functionProtoHasInstance(Realm& realm, Value self,
                                             std::span<const Value> args) {
  auto r = object::OrdinaryHasInstance(*realm.state().obj, self, object::Arg(args, 0));
  if (!r) return std::unexpected(r.error());
  return object::Bool(*r);
}

void installSymbolPrototype(RealmState& rs, object::Object* proto) {
  static constexpr BuiltinDef kMethods[] = {
      {"toString", &symbolProtoToString, 0},
      {"valueOf", &symbolProtoValueOf, 0},
  };
  static constexpr GetterDef kGetters[] = {{"description", &symbolProtoDescription}};
  reserveSlots(rs, proto, 5);
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  installGettersAttrs(rs, proto, kGetters, kAttrConfigurable);
  installSymbolMethod(rs, proto, object::WellKnown::ToPrimitive, "[Symbol.toPrimitive]",
                      &symbolProtoToPrimitive, 1, kAttrConfigurable);
  installToStringTag(rs, proto, "Symbol");
}

}  // namespace

void installSymbol(RealmState& rs) {
  object::Object* proto = newIntrinsic(rs, object::ClassObject, rs.obj->ObjectPrototype, 6);
  rs.intrinsics.SymbolPrototype = object::ObjectValue(proto);
  rs.obj->SymbolPrototype = proto;
  object::Object* ctor = newConstructor(rs, "Symbol", 0, &symbolCall, &symbolConstruct, proto);
  rs.intrinsics.SymbolCtor = object::ObjectValue(ctor);

  static constexpr BuiltinDef kStatics[] = {
      {"for", &symbolFor, 1},
      {"keyFor", &symbolKeyFor, 1},
  };
  static constexpr std::pair<const char*, object::WellKnown> kWellKnown[] = {
      {"asyncIterator", object::WellKnown::AsyncIterator},
      {"hasInstance", object::WellKnown::HasInstance},
      {"isConcatSpreadable", object::WellKnown::IsConcatSpreadable},
      {"iterator", object::WellKnown::Iterator},
      {"match", object::WellKnown::Match},
      {"matchAll", object::WellKnown::MatchAll},
      {"replace", object::WellKnown::Replace},
      {"search", object::WellKnown::Search},
      {"species", object::WellKnown::Species},
      {"split", object::WellKnown::Split},
      {"toPrimitive", object::WellKnown::ToPrimitive},
      {"toStringTag", object::WellKnown::ToStringTag},
      {"unscopables", object::WellKnown::Unscopables},
  };
  reserveSlots(rs, ctor, std::size(kStatics) + std::size(kWellKnown));
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  for (const auto& [name, w] : kWellKnown) {
    installOrReplace(rs, ctor, builtinKey(name), object::SymbolValue(object::WellKnownSymbol(w)),
                     kAttrNone);
  }
  installSymbolPrototype(rs, proto);

  installSymbolMethod(rs, asObject(rs.intrinsics.FunctionPrototype), object::WellKnown::HasInstance,
                      "[Symbol.hasInstance]", &functionProtoHasInstance, 1, kAttrNone);
  installToStringTag(rs, asObject(rs.intrinsics.JSON), "JSON");
  if (object::IsObject(rs.intrinsics.BigIntPrototype)) {
    installToStringTag(rs, asObject(rs.intrinsics.BigIntPrototype), "BigInt");
  }
  bindGlobal(rs, "Symbol", object::ObjectValue(ctor));
}

}  // namespace zolt::engine
