// Building a realm's built-ins: names, native function objects, the install helpers, the
// intrinsic prototypes, constructors and first global bindings, and installIntrinsics.
#include "zolt/engine/intrinsics.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "base/utf16.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

// ---- names ----

String* builtinAtom(std::string_view name) {
  if (String* s = object::lookupStaticAtom(name)) return s;
  // Dynamic atoms are pinned once and kept: built-in objects of the shared template hold them, and
  // every realm asks for the same few hundred names.
  static std::mutex mu;
  static auto* cache = new std::unordered_map<std::string, String*>();
  std::lock_guard lock(mu);
  if (auto it = cache->find(std::string(name)); it != cache->end()) return it->second;
  String* s = nullptr;
  if (object::isASCII(name)) {
    s = object::globalASCIIAtom(name);
  } else {
    s = object::globalUTF16Atom(base::utf16::FromUTF8(name));
  }
  gc::SharedSpace::Pin(s);
  cache->emplace(std::string(name), s);
  return s;
}

PropertyKey builtinKey(std::string_view name) { return object::StringKey(builtinAtom(name)); }

PropertyKey symbolKey(object::WellKnown w) {
  return object::SymbolKey(object::WellKnownSymbol(w));
}

RealmState& engineState(object::Realm& realm);

// ---- function objects ----

namespace {

FunctionCell* newFunctionCell(RealmState& rs) {
  void* mem = object::allocObjectCell(rs.heap, FunctionCell::kKind, sizeof(FunctionCell));
  auto* f = ::new (mem) FunctionCell;
  gc::CellAccess::SetKind(f, &FunctionCell::kKind);
  return f;
}

// A function object on funcShape with its `length` and `name` slots filled.
object::Object* newFunctionObject(RealmState& rs, FunctionCell* f, String* name, int length,
                                  std::uint32_t cap) {
  object::Object* o = rs.obj->newObject(object::ClassFunction, rs.funcShape, cap);
  o->pkind = object::kPayloadFunction;
  o->ext = f;
  f->data.self = o;
  o->slots[0] = object::NumberValue(length);
  o->slots[1] = object::StringValue(name);
  o->nslots = 2;
  return o;
}

}  // namespace

object::Object* newNativeFunctionObject(RealmState& rs, String* name, int length, NativeFunc fn) {
  FunctionCell* f = newFunctionCell(rs);
  FunctionData& d = f->data;
  d.kind = FuncKind::Native;
  d.native = fn;
  d.realm = &rs;
  d.name = name;
  d.length = length;
  return newFunctionObject(rs, f, name, length, 2);
}

object::Object* newNativeCtorObject(RealmState& rs, String* name, int length, NativeFunc call,
                                    NativeCtor construct) {
  FunctionCell* f = newFunctionCell(rs);
  FunctionData& d = f->data;
  d.kind = FuncKind::Native;
  d.native = call;  // null: a plain call throws "Constructor %s requires 'new'"
  d.ctor = construct;
  d.realm = &rs;
  d.name = name;
  d.length = length;
  return newFunctionObject(rs, f, name, length, 3);
}

object::Object* newNativeDataFunction(RealmState& rs, String* name, int length, NativeFunc fn,
                                      Value data) {
  object::Object* o = newNativeFunctionObject(rs, name, length, fn);
  // A native function has no bound `this`: the field holds the data.
  asFunction(o->AsValue())->data.thisValue = data;
  return o;
}

Value& nativeDataSlot(RealmState& rs) {
  if (rs.nativeFn == nullptr) panic("engine: nativeDataSlot outside a native call");
  return rs.nativeFn->data.thisValue;
}

void setConstructorBehaviours(Value ctor, NativeFunc call, NativeCtor construct) {
  FunctionCell* f = asFunction(ctor);
  if (f == nullptr || f->data.kind != FuncKind::Native) {
    panic("engine: setConstructorBehaviours on a value that is not a native function");
  }
  f->data.native = call;
  f->data.ctor = construct;
}

base::Result<Value> NewNativeConstructor(Realm& realm, std::string_view name, int length,
                                         NativeFunc call, NativeCtor construct) {
  RealmState& rs = realm.state();
  auto s = object::FromHostUTF8(rs.heap, name);
  if (!s) return std::unexpected(s.error());
  return object::ObjectValue(newNativeCtorObject(rs, *s, length, call, construct));
}

// ---- install helpers ----

void reserveSlots(RealmState& rs, object::Object* o, std::uint32_t n) {
  if (o->IsShared()) panic("engine: write to shared intrinsic " + o->debugString());
  if (o->IsDictionaryMode() || o->slotCap - o->nslots >= n) return;
  const std::uint32_t cap = o->nslots + n;
  object::ValueArray* a = object::newValueArray(rs.heap, cap);
  for (std::uint32_t i = 0; i < o->nslots; i++) a->data()[i] = o->slots[i];
  o->slotCell = a;
  o->slots = a->data();
  o->slotCap = cap;
}

void installOrReplace(RealmState& rs, object::Object* o, PropertyKey key, Value v,
                      std::uint8_t attrs) {
  if (o->IsShared()) panic("engine: write to shared intrinsic " + o->debugString());
  if (o->lookupNamed(*rs.obj, key).found) {
    o->replaceNamed(*rs.obj, key, v, attrs);
  } else {
    o->addNamed(*rs.obj, key, v, attrs);
  }
}

void installBuiltinsAttrs(RealmState& rs, object::Object* o, std::span<const BuiltinDef> defs,
                          std::uint8_t attrs) {
  reserveSlots(rs, o, static_cast<std::uint32_t>(defs.size()));
  for (const BuiltinDef& d : defs) {
    String* name = builtinAtom(d.name);
    object::Object* fn = newNativeFunctionObject(rs, name, d.length, d.fn);
    installOrReplace(rs, o, object::StringKey(name), object::ObjectValue(fn), attrs);
  }
}

void installValues(RealmState& rs, object::Object* o, std::span<const ValueDef> defs) {
  reserveSlots(rs, o, static_cast<std::uint32_t>(defs.size()));
  for (const ValueDef& d : defs) installOrReplace(rs, o, builtinKey(d.name), d.value, d.attrs);
}


void installAccessor(RealmState& rs, object::Object* o, PropertyKey key, object::Object* get,
                     object::Object* set, std::uint8_t attrs) {
  object::Accessor* a = rs.obj->NewAccessor(get, set);
  installOrReplace(rs, o, key, object::AccessorValue(a),
                   static_cast<std::uint8_t>((attrs & ~object::AttrWritable) | object::AttrAccessor));
}

void installGettersAttrs(RealmState& rs, object::Object* o, std::span<const GetterDef> defs,
                         std::uint8_t attrs) {
  reserveSlots(rs, o, static_cast<std::uint32_t>(defs.size()));
  for (const GetterDef& d : defs) {
    String* fnName =
        builtinAtom(d.fnName != nullptr ? std::string(d.fnName) : std::string("get ") + d.name);
    object::Object* get = newNativeFunctionObject(rs, fnName, 0, d.get);
    installAccessor(rs, o, builtinKey(d.name), get, nullptr, attrs);
  }
}

object::Object* newIntrinsic(RealmState& rs, std::uint8_t cls, object::Object* proto,
                             std::uint32_t n) {
  if (proto != nullptr) proto->markPrototype();
  object::Object* o = rs.obj->newObject(cls, rs.obj->rootShapeFor(proto), n);
  o->markPrototype();
  return o;
}

object::Object* newConstructor(RealmState& rs, std::string_view name, int length, NativeFunc call,
                               NativeCtor construct, object::Object* prototype) {
  object::Object* c = newNativeCtorObject(rs, builtinAtom(name), length, call, construct);
  c->addNamed(*rs.obj, builtinKey("prototype"), object::ObjectValue(prototype), kAttrNone);
  installOrReplace(rs, prototype, builtinKey("constructor"), object::ObjectValue(c), kAttrMethod);
  return c;
}

void bindGlobal(RealmState& rs, std::string_view name, Value v) {
  String* atom = builtinAtom(name);
  if (rs.coldGlobals != 0) clearColdGlobal(rs, atom);
  rs.global()->DefineOwnDataFast(*rs.obj, object::StringKey(atom), v,
                                 rs.buildingShared ? kAttrNone : kAttrMethod);
}

object::Object* installSymbolMethod(RealmState& rs, object::Object* o, object::WellKnown symbol,
                                    std::string_view name, NativeFunc fn, int length,
                                    std::uint8_t attrs) {
  object::Object* f = newNativeFunctionObject(rs, builtinAtom(name), length, fn);
  installOrReplace(rs, o, symbolKey(symbol), object::ObjectValue(f), attrs);
  return f;
}

void installSymbolMethods(RealmState& rs, object::Object* o, std::span<const SymbolMethodDef> defs,
                          std::uint8_t attrs) {
  reserveSlots(rs, o, static_cast<std::uint32_t>(defs.size()));
  for (const SymbolMethodDef& d : defs) installSymbolMethod(rs, o, d.symbol, d.name, d.fn, d.length, attrs);
}

namespace {

base::Result<Value> speciesGetter(Realm&, Value self, std::span<const Value>) { return self; }

}  // namespace

object::Object* installSpeciesGetter(RealmState& rs, object::Object* ctor) {
  object::Object* get =
      newNativeFunctionObject(rs, builtinAtom("get [Symbol.species]"), 0, &speciesGetter);
  installAccessor(rs, ctor, symbolKey(object::WellKnown::Species), get, nullptr, kAttrConfigurable);
  return get;
}

void installToStringTag(RealmState& rs, object::Object* o, std::string_view tag) {
  installOrReplace(rs, o, symbolKey(object::WellKnown::ToStringTag),
                   object::StringValue(builtinAtom(tag)), kAttrConfigurable);
}

Value ordinaryCreateFromConstructor(RealmState& rs, Value newTarget,
                                    Value RealmState::Intrinsics::*fallback, std::uint8_t cls) {
  object::Object* proto = nullptr;
  if (object::IsObject(newTarget)) {
    const Value p = rs.getNamed(newTarget, builtinKey("prototype"));
    if (IsAbrupt(p)) return kAbrupt;
    proto = asObject(p);
  }
  if (proto == nullptr) proto = asObject(rs.intrinsics.*fallback);
  if (proto != nullptr) proto->markPrototype();
  object::Object* o = rs.obj->newObject(cls, rs.obj->rootShapeFor(proto));
  return object::ObjectValue(o);
}

// ---- the String constructor ----

base::Result<Value> stringCall(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (args.empty()) return object::StringValue(object::EmptyString());
  if (object::IsSymbol(args[0])) {
    return object::StringValue(object::descriptiveJSString(rs.heap, object::AsSymbol(args[0])));
  }
  auto s = object::ToString(*rs.obj, args[0]);
  if (!s) return std::unexpected(s.error());
  return object::StringValue(*s);
}

base::Result<Value> stringConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  String* s = object::EmptyString();
  if (!args.empty()) {
    auto r = object::ToString(*rs.obj, args[0]);
    if (!r) return std::unexpected(r.error());
    s = *r;
  }
  gc::Rooted<String*> keep(rs.heap, s);
  const Value o = ordinaryCreateFromConstructor(rs, newTarget, &RealmState::Intrinsics::StringPrototype,
                                                object::ClassString);
  if (IsAbrupt(o)) return std::unexpected(rs.takeError());
  object::SetPayloadCell(asObject(o), object::kPayloadString, keep.Get());
  return o;
}

// ---- placeholders of constructors whose installers have not run ----

namespace {

constexpr const char* kPlaceholderNames[] = {
    "Object",    "Function",      "Array",       "Number",         "Boolean",   "RegExp",
    "Date",      "Error",         "TypeError",   "RangeError",     "SyntaxError",
    "ReferenceError", "EvalError", "URIError"};

template <int I>
base::Result<Value> notAvailableCall(Realm& realm, Value, std::span<const Value>) {
  return std::unexpected(TypeError(realm, std::string(kPlaceholderNames[I]) + " is not available yet"));
}

template <int I>
base::Result<Value> notAvailableConstruct(Realm& realm, std::span<const Value>, Value) {
  return std::unexpected(TypeError(realm, std::string(kPlaceholderNames[I]) + " is not available yet"));
}

struct Placeholder {
  NativeFunc call;
  NativeCtor construct;
};

template <int... I>
constexpr auto placeholders(std::integer_sequence<int, I...>) {
  return std::array<Placeholder, sizeof...(I)>{Placeholder{&notAvailableCall<I>, &notAvailableConstruct<I>}...};
}

constexpr auto kPlaceholders = placeholders(std::make_integer_sequence<int, std::size(kPlaceholderNames)>());

// A wrapper prototype: the object of that class around its primitive.
object::Object* newWrapperPrototype(RealmState& rs, std::uint8_t cls, Value primitive) {
  object::Object* o = newIntrinsic(rs, cls, rs.obj->ObjectPrototype, 4);
  if (cls == object::ClassString) {
    object::SetPayloadCell(o, object::kPayloadString, object::AsString(primitive));
    return o;
  }
  void* mem = object::allocObjectCell(rs.heap, object::PrimitiveWrapper::kKind,
                                      sizeof(object::PrimitiveWrapper));
  auto* w = ::new (mem) object::PrimitiveWrapper;
  gc::CellAccess::SetKind(w, &object::PrimitiveWrapper::kKind);
  w->value = primitive;
  object::SetPayloadCell(o, object::kPayloadPrimitive, w);
  return o;
}

// Function.prototype: a native function that returns undefined, with `length` 0 and `name` "".
base::Result<Value> returnUndefined(Realm&, Value, std::span<const Value>) {
  return object::Undefined();
}

void initFunctionPrototype(RealmState& rs) {
  object::Object* op = rs.obj->ObjectPrototype;
  const PropertyKey length = builtinKey("length");
  const PropertyKey name = builtinKey("name");
  object::Shape* s = rs.obj->plainRoot->addProperty(*rs.obj, length, kAttrConfigurable)
                         ->addProperty(*rs.obj, name, kAttrConfigurable);
  FunctionCell* f = newFunctionCell(rs);
  f->data.kind = FuncKind::Native;
  f->data.native = &returnUndefined;
  f->data.realm = &rs;
  f->data.name = object::EmptyString();
  object::Object* fp = rs.obj->newObject(object::ClassFunction, s, 2);
  fp->pkind = object::kPayloadFunction;
  fp->ext = f;
  f->data.self = fp;
  fp->slots[0] = object::NumberValue(0);
  fp->slots[1] = object::StringValue(object::EmptyString());
  fp->nslots = 2;
  fp->markPrototype();
  (void)op;
  rs.intrinsics.FunctionPrototype = object::ObjectValue(fp);
  rs.funcShape = rs.obj->rootShapeFor(fp)
                     ->addProperty(*rs.obj, length, kAttrConfigurable)
                     ->addProperty(*rs.obj, name, kAttrConfigurable);
}

void initPrototypes(RealmState& rs) {
  auto& in = rs.intrinsics;
  object::Object* op = rs.obj->ObjectPrototype;
  object::Object* ap = rs.obj->NewArray();
  ap->markPrototype();
  in.ArrayPrototype = object::ObjectValue(ap);
  object::Object* sp = newWrapperPrototype(rs, object::ClassString, object::StringValue(object::EmptyString()));
  object::Object* np = newWrapperPrototype(rs, object::ClassNumber, object::NumberValue(0));
  object::Object* bp = newWrapperPrototype(rs, object::ClassBoolean, object::Bool(false));
  in.StringPrototype = object::ObjectValue(sp);
  in.NumberPrototype = object::ObjectValue(np);
  in.BooleanPrototype = object::ObjectValue(bp);
  rs.obj->StringPrototype = sp;
  rs.obj->NumberPrototype = np;
  rs.obj->BooleanPrototype = bp;
  object::Object* ep = newIntrinsic(rs, object::ClassObject, op, 4);
  in.*kErrorProtoFields[0] = object::ObjectValue(ep);
  for (int k = 1; k <= object::KindURIError; k++) {
    in.*kErrorProtoFields[k] = object::ObjectValue(newIntrinsic(rs, object::ClassObject, ep, 3));
  }
  in.RegExpPrototype = object::ObjectValue(newIntrinsic(rs, object::ClassObject, op, 2));
  in.DatePrototype = object::ObjectValue(newIntrinsic(rs, object::ClassObject, op, 2));
  if (!rs.buildingShared) {
    object::Object* bi = newIntrinsic(rs, object::ClassObject, op, 3);
    in.BigIntPrototype = object::ObjectValue(bi);
    rs.obj->BigIntPrototype = bi;
  }
  for (Value RealmState::Intrinsics::*field : {&RealmState::Intrinsics::JSON, &RealmState::Intrinsics::Math}) {
    object::Object* o = newIntrinsic(rs, object::ClassObject, op, field == &RealmState::Intrinsics::JSON ? 3 : 2);
    o->flags = static_cast<std::uint8_t>(o->flags & ~object::FlagPrototype);
    in.*field = object::ObjectValue(o);
  }
  rs.obj->arrayRoot = rs.obj->rootShapeFor(ap);
}

// The intrinsics field of each error kind's constructor, by kind.
constexpr Value RealmState::Intrinsics::* kErrorCtorFields[7] = {
    &RealmState::Intrinsics::ErrorCtor,          &RealmState::Intrinsics::TypeErrorCtor,
    &RealmState::Intrinsics::RangeErrorCtor,     &RealmState::Intrinsics::SyntaxErrorCtor,
    &RealmState::Intrinsics::ReferenceErrorCtor, &RealmState::Intrinsics::EvalErrorCtor,
    &RealmState::Intrinsics::URIErrorCtor,
};

void initConstructors(RealmState& rs) {
  auto& in = rs.intrinsics;
  struct Row {
    Value RealmState::Intrinsics::*field;
    const char* name;
    int length;
    Placeholder behaviour;
    Value RealmState::Intrinsics::*proto;
  };
  const Row rows[] = {
      {&RealmState::Intrinsics::ObjectCtor, "Object", 1, kPlaceholders[0], &RealmState::Intrinsics::ObjectPrototype},
      {&RealmState::Intrinsics::FunctionCtor, "Function", 1, kPlaceholders[1], &RealmState::Intrinsics::FunctionPrototype},
      {&RealmState::Intrinsics::ArrayCtor, "Array", 1, kPlaceholders[2], &RealmState::Intrinsics::ArrayPrototype},
      {&RealmState::Intrinsics::StringCtor, "String", 1, {&stringCall, &stringConstruct}, &RealmState::Intrinsics::StringPrototype},
      {&RealmState::Intrinsics::NumberCtor, "Number", 1, kPlaceholders[3], &RealmState::Intrinsics::NumberPrototype},
      {&RealmState::Intrinsics::BooleanCtor, "Boolean", 1, kPlaceholders[4], &RealmState::Intrinsics::BooleanPrototype},
      {&RealmState::Intrinsics::RegExpCtor, "RegExp", 2, kPlaceholders[5], &RealmState::Intrinsics::RegExpPrototype},
      {&RealmState::Intrinsics::DateCtor, "Date", 7, kPlaceholders[6], &RealmState::Intrinsics::DatePrototype},
  };
  for (const Row& r : rows) {
    object::Object* c = newConstructor(rs, r.name, r.length, r.behaviour.call, r.behaviour.construct,
                                       asObject(in.*r.proto));
    in.*r.field = object::ObjectValue(c);
  }
  for (int k = 0; k <= object::KindURIError; k++) {
    const Placeholder& p = kPlaceholders[7 + k];
    object::Object* c = newConstructor(rs, object::ErrorKindName(static_cast<ErrorKind>(k)), 1, p.call,
                                       p.construct, asObject(in.*kErrorProtoFields[k]));
    in.*kErrorCtorFields[k] = object::ObjectValue(c);
  }
  // The six native error constructors inherit from Error.
  object::Object* errorCtor = asObject(in.ErrorCtor);
  errorCtor->markPrototype();
  object::Shape* root = rs.obj->rootShapeFor(errorCtor);
  for (int k = 1; k <= object::KindURIError; k++) {
    object::Object* c = asObject(in.*kErrorCtorFields[k]);
    c->shape = c->shape->rebase(*rs.obj, root);
  }
}

void initGlobal(RealmState& rs) {
  auto& in = rs.intrinsics;
  object::Object* g = rs.obj->newObject(object::ClassObject, rs.obj->plainRoot, 48);
  rs.obj->Global = g;
  in.GlobalObject = object::ObjectValue(g);
  const std::uint8_t ctorAttrs = rs.buildingShared ? kAttrNone : kAttrMethod;
  auto bind = [&](const char* name, Value v, std::uint8_t attrs) {
    g->addNamed(*rs.obj, builtinKey(name), v, attrs);
  };
  bind("globalThis", object::ObjectValue(g), ctorAttrs);
  bind("undefined", object::Undefined(), kAttrNone);
  bind("NaN", object::NumberValue(std::numeric_limits<double>::quiet_NaN()), kAttrNone);
  bind("Infinity", object::NumberValue(std::numeric_limits<double>::infinity()), kAttrNone);
  bind("Object", in.ObjectCtor, ctorAttrs);
  bind("Function", in.FunctionCtor, ctorAttrs);
  bind("Array", in.ArrayCtor, ctorAttrs);
  bind("String", in.StringCtor, ctorAttrs);
  bind("Number", in.NumberCtor, ctorAttrs);
  bind("Boolean", in.BooleanCtor, ctorAttrs);
  for (int k = 0; k <= object::KindURIError; k++) {
    bind(object::ErrorKindName(static_cast<ErrorKind>(k)), in.*kErrorCtorFields[k], ctorAttrs);
  }
  bind("RegExp", in.RegExpCtor, ctorAttrs);
  bind("Date", in.DateCtor, ctorAttrs);
  bind("JSON", in.JSON, ctorAttrs);
  bind("Math", in.Math, ctorAttrs);
}

}  // namespace

void buildIntrinsics(RealmState& rs) {
  rs.intrinsics.ObjectPrototype = object::ObjectValue(rs.obj->ObjectPrototype);
  initFunctionPrototype(rs);
  initPrototypes(rs);
  initConstructors(rs);
  initGlobal(rs);
  installIntrinsics(rs);
}

void installIntrinsics(RealmState& rs) {
#define INSTALLER(name) name(rs);
#include "zolt/engine/installers.def"
#undef INSTALLER
  if (rs.buildingShared) return;
  makeLateGlobalsCold(rs);
}

}  // namespace zolt::engine
