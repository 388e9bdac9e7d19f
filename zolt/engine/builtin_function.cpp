// The Function built-ins, bound functions and native constructors.
#include "zolt/engine/builtin_function.h"

#include <cmath>

#include "base/utf16.h"
#include "zolt/engine/builtin_error.h"
#include "zolt/engine/builtin_json.h"
#include "zolt/engine/interp_stack.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/concat.h"
#include "zolt/object/convert.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/template.h"

namespace zolt::engine {

bool isConstructor(const FunctionCell* f) {
  for (int hops = 0; f != nullptr && hops < 100000; hops++) {
    switch (f->data.kind) {
      case FuncKind::Native:
        return f->data.ctor != nullptr;
      case FuncKind::Bound:
        f = asFunction(object::ObjectValue(f->data.boundTarget));
        continue;
      case FuncKind::Script: {
        const bytecode::Function* code = f->data.code;
        if (code == nullptr || code->Generator || code->Async) return false;
        return code->Kind == bytecode::Kind::Normal ||
               code->Kind == bytecode::Kind::ClassConstructor ||
               code->Kind == bytecode::Kind::DerivedConstructor;
      }
    }
  }
  return false;
}

base::Result<Value> newBoundFunction(RealmState& rs, object::Object* target, Value boundThis,
                                     std::span<const Value> args) {
  object::Realm& r = *rs.obj;
  if (!object::IsCallable(target)) {
    return std::unexpected(r.NewError(object::KindTypeError, "Bind must be called on a function"));
  }
  // Through the realm-level operations, so that a proxy target runs its getPrototypeOf and
  // getOwnPropertyDescriptor traps before length and name are read.
  auto protoR = object::PrototypeOf(r, target);
  if (!protoR) return std::unexpected(protoR.error());
  gc::Rooted<object::Object*> proto(rs.heap, *protoR);
  double length = 0;
  auto hasLength = object::hasOwnProperty(r, target, r.lengthKey());
  if (!hasLength) return std::unexpected(hasLength.error());
  if (*hasLength) {
    auto len = target->Get(r, r.lengthKey(), object::ObjectValue(target));
    if (!len) return std::unexpected(len.error());
    if (object::IsNumber(*len)) {
      const double v = object::AsNumber(*len);
      if (v == INFINITY) {
        length = INFINITY;
      } else if (!std::isnan(v) && v != -INFINITY) {
        length = std::max(0.0, std::trunc(v) - static_cast<double>(args.size())) + 0.0;
      }
    }
  }
  auto nameV = target->Get(r, r.Key("name"), object::ObjectValue(target));
  if (!nameV) return std::unexpected(nameV.error());
  String* targetName = object::IsString(*nameV) ? object::AsString(*nameV) : object::EmptyString();
  auto name = object::Concat(rs.heap, object::InternKey("bound ").String(), targetName);
  if (!name) return std::unexpected(r.NewError(object::KindRangeError, name.error().message()));
  gc::Rooted<String*> keepName(rs.heap, *name);
  object::ValueArray* list = nullptr;
  if (!args.empty()) {
    list = object::newValueArray(rs.heap, static_cast<std::uint32_t>(args.size()));
    std::copy(args.begin(), args.end(), list->data());
  }
  gc::Rooted<object::ValueArray*> keepList(rs.heap, list);
  auto mem = rs.heap.New<FunctionCell>();
  if (!mem) return std::unexpected(mem.error());
  FunctionData& d = (*mem)->data;
  d.kind = FuncKind::Bound;
  d.realm = &rs;
  d.name = keepName.Get();
  d.thisValue = boundThis;
  d.boundTarget = target;
  d.boundArgs = list;
  d.nboundArgs = static_cast<std::uint32_t>(args.size());
  const Value fv = rs.newFunction(*mem);
  object::Object* o = asObject(fv);
  if (proto.Get() != asObject(rs.intrinsics.FunctionPrototype)) o->SetPrototypeOf(r, proto.Get());
  o->slots[0] = object::NumberValue(length);
  return fv;
}

namespace {

// The bound arguments followed by args.
std::span<const Value> boundArguments(const FunctionData& d, std::span<const Value> args,
                                      gc::RootedVector<Value>& all) {
  if (d.nboundArgs == 0) return args;
  all.reserve(d.nboundArgs + args.size());
  for (std::uint32_t i = 0; i < d.nboundArgs; i++) all.push_back(d.boundArgs->data()[i]);
  for (const Value& v : args) all.push_back(v);
  return std::span<const Value>(all.data(), all.size());
}

}  // namespace

Value callBound(RealmState& rs, FunctionCell* f, std::span<const Value> args) {
  const FunctionData& d = f->data;
  gc::RootedVector<Value> all(rs.heap);
  return rs.callValue(object::ObjectValue(d.boundTarget), d.thisValue,
                      boundArguments(d, args, all));
}

Value constructBound(RealmState& rs, FunctionCell* f, std::span<const Value> args,
                     Value newTarget) {
  const FunctionData& d = f->data;
  if (rs.obj->callDepth >= kMaxCallDepth) {
    return rs.throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
  }
  if (asObject(newTarget) == d.self) newTarget = object::ObjectValue(d.boundTarget);
  gc::RootedVector<Value> all(rs.heap);
  rs.obj->callDepth++;
  const Value r =
      rs.construct(object::ObjectValue(d.boundTarget), boundArguments(d, args, all), newTarget);
  rs.obj->callDepth--;
  return r;
}

base::Result<Value> functionProtoApply(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsCallableValue(self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "Function.prototype.apply was called on %s, which is not a function",
        {DisplayString(self)}));
  }
  const Value thisArg = object::Arg(args, 0), list = object::Arg(args, 1);
  Value r;
  if (object::IsNullish(list)) {
    r = rs.callValue(self, thisArg, {});
  } else {
    gc::RootedVector<Value> values(rs.heap);
    if (auto st = object::CreateListFromArrayLike(*rs.obj, list, values); !st) {
      return std::unexpected(st.error());
    }
    r = rs.callValue(self, thisArg, std::span<const Value>(values.data(), values.size()));
  }
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

base::Result<Value> functionProtoCall(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (!object::IsCallableValue(self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "Function.prototype.call was called on %s, which is not a function",
        {DisplayString(self)}));
  }
  const Value r = rs.callValue(self, object::Arg(args, 0), args.empty() ? args : args.subspan(1));
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

base::Result<Value> functionProtoBind(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  object::Object* target = object::IsCallableValue(self) ? asObject(self) : nullptr;
  if (target == nullptr) {
    return std::unexpected(
        rs.obj->NewError(object::KindTypeError, "Bind must be called on a function"));
  }
  return newBoundFunction(rs, target, object::Arg(args, 0), args.empty() ? args : args.subspan(1));
}

std::string_view functionSourceText(object::Object* fn) {
  const FunctionCell* f = asFunction(object::ObjectValue(fn));
  if (f == nullptr || f->data.kind != FuncKind::Script || f->data.code == nullptr) return {};
  return f->data.code->SourceText();
}

std::u16string nativeName(std::u16string_view name) {
  std::u16string_view prefix;
  std::u16string_view rest = name;
  if (name.starts_with(u"get ") || name.starts_with(u"set ")) {
    prefix = name.substr(0, 4);
    rest = name.substr(4);
  }
  if (rest.empty() || rest.front() == u'[' || isIdentifierName(base::utf16::ToUTF8(rest))) {
    return std::u16string(name);
  }
  std::u16string out(prefix);
  out += u'[';
  AppendJSONQuoted(out, rest);
  out += u']';
  return out;
}

base::Result<Value> functionProtoToString(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  if (!object::IsCallableValue(self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "Function.prototype.toString requires that 'this' be a Function"));
  }
  // Callable proxies have no function data here: they show the empty name.
  const FunctionCell* f = asFunction(self);
  if (const std::string_view src = functionSourceText(asObject(self)); !src.empty()) {
    auto text = object::fromWTF8Text(rs.heap, src);
    if (!text) return std::unexpected(text.error());
    return object::StringValue(*text);
  }
  std::u16string text = u"function ";
  if (f != nullptr && f->data.kind != FuncKind::Bound && f->data.name != nullptr) {
    text += nativeName(f->data.name->UTF16());
  }
  text += u"() { [native code] }";
  return object::StringValue(object::FromUTF16(rs.heap, text));
}

base::Result<Value> throwTypeError(Realm& realm, Value, std::span<const Value>) {
  return std::unexpected(TypeError(realm,
                                   "'caller', 'callee', and 'arguments' properties may not be "
                                   "accessed on strict mode functions or the arguments objects for "
                                   "calls to them"));
}

base::Result<Value> createDynamicFunction(RealmState& rs, object::Object* newTarget, int kind,
                                          std::span<const Value> args) {
  object::Realm& r = *rs.obj;
  DynamicSource src;
  src.kind = kind;
  // The commas that join the parameters count against the source limit.
  const std::int64_t commas = args.size() > 2 ? static_cast<std::int64_t>(args.size()) - 2 : 0;
  src.units = commas;
  src.bytes = commas;
  for (std::size_t i = 0; i < args.size(); i++) {
    auto s = object::ToString(r, args[i]);
    if (!s) return std::unexpected(s.error());
    src.units += (*s)->Len();
    // WTF-8 as eval code is: lone surrogates stay themselves in literals, comments and the
    // function's source text.
    std::string text = (*s)->WTF8();
    src.bytes += static_cast<std::int64_t>(text.size());
    if (i + 1 == args.size()) {
      src.body = std::move(text);
    } else {
      if (i > 0) src.params.push_back(',');
      src.params.append(text);
    }
  }
  gc::Rooted<gc::Cell*> keep(rs.heap, nullptr);
  FuncMeta* m = compileDynamicFunction(rs, src, keep);
  if (m == nullptr) return std::unexpected(rs.takeError());
  object::Object* ctor = asObject(rs.intrinsics.FunctionCtor);
  object::Object* fallback = asObject(rs.intrinsics.FunctionPrototype);
  auto proto = prototypeFromConstructor(rs, newTarget, ctor, fallback);
  if (!proto) return std::unexpected(proto.error());
  gc::Rooted<object::Object*> keepProto(rs.heap, *proto);
  const Value fn = runDynamicUnit(rs, m);
  if (IsAbrupt(fn)) return std::unexpected(rs.takeError());
  if (*proto != fallback) asObject(fn)->SetPrototypeOf(r, *proto);
  return fn;
}

base::Result<Value> functionCall(Realm& realm, Value, std::span<const Value> args) {
  return createDynamicFunction(realm.state(), nullptr, 0, args);
}

base::Result<Value> functionConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  return createDynamicFunction(realm.state(), asObject(newTarget), 0, args);
}

void installFunction(RealmState& rs) {
  object::Realm& r = *rs.obj;
  object::Object* proto = asObject(rs.intrinsics.FunctionPrototype);
  static constexpr BuiltinDef kMethods[] = {
      {"apply", &functionProtoApply, 2},
      {"bind", &functionProtoBind, 1},
      {"call", &functionProtoCall, 1},
      {"toString", &functionProtoToString, 0},
  };
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
  rs.intrinsics.FuncProtoApply = proto->GetOwnDataValue(r, builtinKey("apply")).value;
  object::Object* t = newNativeFunctionObject(rs, object::EmptyString(), 0, &throwTypeError);
  t->Freeze(r);
  rs.intrinsics.ThrowTypeError = object::ObjectValue(t);
  installAccessor(rs, proto, builtinKey("caller"), t, t, kAttrConfigurable);
  installAccessor(rs, proto, builtinKey("arguments"), t, t, kAttrConfigurable);
  setConstructorBehaviours(rs.intrinsics.FunctionCtor, &functionCall, &functionConstruct);
}

}  // namespace zolt::engine
