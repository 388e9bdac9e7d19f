// The Boolean built-ins.
#include "zolt/engine/builtin_boolean.h"

#include <string>

#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/shape.h"

namespace zolt::engine {

namespace {

base::Result<Value> booleanCall(Realm&, Value, std::span<const Value> args) {
  return object::Bool(object::ToBoolean(object::Arg(args, 0)));
}

base::Result<Value> booleanConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  const bool b = object::ToBoolean(object::Arg(args, 0));
  const Value o = ordinaryCreateFromConstructor(rs, newTarget, &RealmState::Intrinsics::BooleanPrototype,
                                                object::ClassBoolean);
  if (IsAbrupt(o)) return std::unexpected(rs.takeError());
  gc::Rooted<Value> keep(rs.heap, o);
  void* mem = object::allocObjectCell(rs.heap, object::PrimitiveWrapper::kKind,
                                      sizeof(object::PrimitiveWrapper));
  auto* w = ::new (mem) object::PrimitiveWrapper;
  gc::CellAccess::SetKind(w, &object::PrimitiveWrapper::kKind);
  w->value = object::Bool(b);
  object::SetPayloadCell(asObject(keep.Get()), object::kPayloadPrimitive, w);
  return keep.Get();
}

base::Result<Value> booleanProtoValueOf(Realm& realm, Value self, std::span<const Value>) {
  auto b = thisBooleanValue(realm, self, "valueOf");
  if (!b) return std::unexpected(b.error());
  return object::Bool(*b);
}

base::Result<Value> booleanProtoToString(Realm& realm, Value self, std::span<const Value>) {
  auto b = thisBooleanValue(realm, self, "toString");
  if (!b) return std::unexpected(b.error());
  return object::StringValue(builtinAtom(*b ? "true" : "false"));
}

}  // namespace

base::Result<bool> thisBooleanValue(Realm& realm, Value v, std::string_view method) {
  if (object::IsBool(v)) return object::AsBool(v);
  if (object::IsObject(v)) {
    const object::Object* o = asObject(v);
    if (o->cls == object::ClassBoolean) {
      const Value p = object::PrimitiveValue(o);
      if (object::IsBool(p)) return object::AsBool(p);
    }
  }
  return std::unexpected(realm.state().obj->NewError(
      object::KindTypeError, "Boolean.prototype.%s requires that 'this' be a Boolean",
      {std::string(method)}));
}

void installBoolean(RealmState& rs) {
  setConstructorBehaviours(rs.intrinsics.BooleanCtor, &booleanCall, &booleanConstruct);
  static constexpr BuiltinDef kProto[] = {
      {"toString", &booleanProtoToString, 0},
      {"valueOf", &booleanProtoValueOf, 0},
  };
  installBuiltinsAttrs(rs, asObject(rs.intrinsics.BooleanPrototype), kProto, kAttrMethod);
}

}  // namespace zolt::engine
