// The Error built-ins: constructors, Error.prototype.toString, the statics and the "stack"
// accessor of error objects.
#include "zolt/engine/builtin_error.h"

#include <string>

#include "zolt/engine/builtin_function.h"
#include "zolt/engine/interp_stack.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {

namespace {

constexpr std::uint8_t kHidden = kAttrMethod;

// Collects the values of an iterable into a new array.
base::Result<Value> iterableToArray(RealmState& rs, Value iterable) {
  object::Realm& r = *rs.obj;
  const PropertyKey iterKey(
      object::SymbolValue(object::WellKnownSymbol(object::WellKnown::Iterator)));
  auto method = object::GetMethod(r, iterable, iterKey);
  if (!method) return std::unexpected(method.error());
  if (object::IsUndefined(*method)) {
    return std::unexpected(
        r.NewError(object::KindTypeError, "%s is not iterable", {DisplayString(iterable)}));
  }
  auto iter = r.Call(*method, iterable, {});
  if (!iter) return std::unexpected(iter.error());
  if (!object::IsObject(*iter)) {
    return std::unexpected(
        r.NewError(object::KindTypeError, "Result of the Symbol.iterator method is not an object"));
  }
  gc::Rooted<Value> it(rs.heap, *iter);
  auto next = object::GetV(r, it.Get(), r.Key("next"));
  if (!next) return std::unexpected(next.error());
  gc::Rooted<Value> nextFn(rs.heap, *next);
  gc::Rooted<Value> out(rs.heap, object::ObjectValue(r.NewArray()));
  for (std::uint64_t step = 0;; step++) {
    if ((step & 4095) == 4095 && rs.interrupt.load(std::memory_order_relaxed) < 0) {
      rs.interrupted();
      return rethrow(rs);
    }
    auto res = r.Call(nextFn.Get(), it.Get(), {});
    if (!res) return std::unexpected(res.error());
    if (!object::IsObject(*res)) {
      return std::unexpected(r.NewError(
          object::KindTypeError, "Iterator result %s is not an object", {DisplayString(*res)}));
    }
    gc::Rooted<Value> result(rs.heap, *res);
    auto done = object::GetV(r, result.Get(), r.Key("done"));
    if (!done) return std::unexpected(done.error());
    if (object::ToBoolean(*done)) break;
    auto v = object::GetV(r, result.Get(), r.Key("value"));
    if (!v) return std::unexpected(v.error());
    if (IsAbrupt(rs.arrayAppend(out.Get(), *v))) return rethrow(rs);
  }
  return out.Get();
}

template <ErrorKind K>
base::Result<Value> errorCall(Realm& realm, Value, std::span<const Value> args) {
  return errorConstruct(realm.state(), K, args, nullptr);
}

template <ErrorKind K>
base::Result<Value> errorNew(Realm& realm, std::span<const Value> args, Value newTarget) {
  return errorConstruct(realm.state(), K, args, asObject(newTarget));
}

base::Result<Value> aggregateCall(Realm& realm, Value, std::span<const Value> args) {
  return aggregateErrorConstruct(realm.state(), args, nullptr);
}

base::Result<Value> aggregateNew(Realm& realm, std::span<const Value> args, Value newTarget) {
  return aggregateErrorConstruct(realm.state(), args, asObject(newTarget));
}

// The captured-stack accessor of an object that is not an error: bound over a hidden holder
// whose payload is the record, so the natives find the record as their this.
base::Result<Value> capturedStackGet(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  ErrorCell* e = errorData(asObject(self));
  if (e == nullptr) return object::Undefined();
  const Value v = stackValue(rs, e, e->target);
  if (IsAbrupt(v)) return rethrow(rs);
  return v;
}

base::Result<Value> capturedStackSet(Realm&, Value self, std::span<const Value> args) {
  ErrorCell* e = errorData(asObject(self));
  if (e == nullptr) return object::Undefined();
  e->stack = object::Arg(args, 0);
  e->materialized = true;
  e->dropFrames();
  return object::Undefined();
}

// A getter or setter named name over the record's holder.
base::Result<object::Object*> capturedStackFunction(RealmState& rs, object::Object* holder,
                                                    NativeFunc fn, std::string_view name,
                                                    int length) {
  auto f = NewNativeFunction(*rs.realm, fn, name, length);
  if (!f) return std::unexpected(f.error());
  gc::Rooted<Value> keep(rs.heap, *f);
  auto b = newBoundFunction(rs, asObject(*f), object::ObjectValue(holder), {});
  if (!b) return std::unexpected(b.error());
  object::Object* o = asObject(*b);
  asFunction(*b)->data.name = asFunction(*f)->data.name;
  o->DefineOwnDataFast(*rs.obj, rs.obj->Key("name"), object::StringValue(asFunction(*f)->data.name),
                       object::AttrConfigurable);
  o->DefineOwnDataFast(*rs.obj, rs.obj->lengthKey(), object::NumberValue(length),
                       object::AttrConfigurable);
  return o;
}

}  // namespace

base::Result<object::Object*> prototypeFromConstructor(RealmState& rs, object::Object* newTarget,
                                                       object::Object* intrinsic,
                                                       object::Object* fallback) {
  if (newTarget == nullptr || newTarget == intrinsic) return fallback;
  auto p = newTarget->Get(*rs.obj, rs.obj->Key("prototype"), object::ObjectValue(newTarget));
  if (!p) return std::unexpected(p.error());
  if (object::Object* o = asObject(*p)) return o;
  return fallback;
}

base::Result<Value> constructError(RealmState& rs, object::Object* proto, Value message,
                                   Value options, object::Object* skip) {
  object::Realm& r = *rs.obj;
  Value msg = object::Undefined();
  if (!object::IsUndefined(message)) {
    auto s = object::ToString(r, message);
    if (!s) return std::unexpected(s.error());
    msg = object::StringValue(*s);
  }
  const Value e = newErrorObjectSkip(rs, proto, msg, skip);
  if (IsAbrupt(e)) return rethrow(rs);
  gc::Rooted<Value> keep(rs.heap, e);
  if (object::Object* opts = asObject(options)) {
    const PropertyKey cause = r.Key("cause");
    auto has = object::hasProperty(r, opts, cause);
    if (!has) return std::unexpected(has.error());
    if (*has) {
      auto v = opts->Get(r, cause, options);
      if (!v) return std::unexpected(v.error());
      asObject(e)->addNamed(r, cause, *v, kHidden);
    }
  }
  return e;
}

base::Result<Value> errorConstruct(RealmState& rs, ErrorKind kind, std::span<const Value> args,
                                   object::Object* newTarget) {
  object::Object* ctor = asObject(rs.intrinsics.*kErrorCtorFields[kind]);
  auto proto = prototypeFromConstructor(rs, newTarget, ctor,
                                        asObject(rs.intrinsics.*kErrorProtoFields[kind]));
  if (!proto) return std::unexpected(proto.error());
  object::Object* skip = newTarget != nullptr ? newTarget : ctor;
  return constructError(rs, *proto, object::Arg(args, 0), object::Arg(args, 1), skip);
}

base::Result<Value> aggregateErrorConstruct(RealmState& rs, std::span<const Value> args,
                                            object::Object* newTarget) {
  object::Object* ctor = asObject(rs.intrinsics.AggregateErrorCtor);
  auto proto = prototypeFromConstructor(rs, newTarget, ctor,
                                        asObject(rs.intrinsics.AggregateErrorPrototype));
  if (!proto) return std::unexpected(proto.error());
  auto e = constructError(rs, *proto, object::Arg(args, 1), object::Arg(args, 2),
                          newTarget != nullptr ? newTarget : ctor);
  if (!e) return e;
  gc::Rooted<Value> keep(rs.heap, *e);
  auto list = iterableToArray(rs, object::Arg(args, 0));
  if (!list) return std::unexpected(list.error());
  asObject(keep.Get())->addNamed(*rs.obj, rs.obj->Key("errors"), *list, kHidden);
  return keep.Get();
}

base::Result<Value> errorProtoToString(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  object::Realm& r = *rs.obj;
  object::Object* o = asObject(self);
  if (o == nullptr) {
    return std::unexpected(r.NewError(
        object::KindTypeError, "Error.prototype.toString requires that 'this' be an Object"));
  }
  auto nameV = o->Get(r, r.Key("name"), self);
  if (!nameV) return std::unexpected(nameV.error());
  String* name = nullptr;
  if (object::IsUndefined(*nameV)) {
    name = object::InternKey("Error").String();
  } else {
    auto s = object::ToString(r, *nameV);
    if (!s) return std::unexpected(s.error());
    name = *s;
  }
  gc::Rooted<String*> keepName(rs.heap, name);
  auto msgV = o->Get(r, r.Key("message"), self);
  if (!msgV) return std::unexpected(msgV.error());
  String* msg = object::EmptyString();
  if (!object::IsUndefined(*msgV)) {
    auto s = object::ToString(r, *msgV);
    if (!s) return std::unexpected(s.error());
    msg = *s;
  }
  if (name->Len() == 0) return object::StringValue(msg);
  if (msg->Len() == 0) return object::StringValue(name);
  std::u16string text;
  text.reserve(static_cast<std::size_t>(name->Len()) + static_cast<std::size_t>(msg->Len()) + 2);
  text += name->UTF16();
  text += u": ";
  text += msg->UTF16();
  if (text.size() > static_cast<std::size_t>(object::kMaxStringLength)) {
    return std::unexpected(
        r.NewError(object::KindRangeError, object::ErrInvalidStringLength.message()));
  }
  return object::StringValue(object::FromUTF16(rs.heap, text));
}

base::Result<Value> errorIsError(Realm&, Value, std::span<const Value> args) {
  const object::Object* o = asObject(object::Arg(args, 0));
  return object::Bool(o != nullptr && o->cls == object::ClassError && errorData(o) != nullptr);
}

base::Result<Value> errorCaptureStackTrace(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  object::Realm& r = *rs.obj;
  object::Object* target = asObject(object::Arg(args, 0));
  if (target == nullptr)
    return std::unexpected(r.NewError(object::KindTypeError, "invalid_argument"));
  const PropertyKey stackKey = r.Key("stack");
  if (target->IsShared()) return std::unexpected(r.sharedWriteError(target, stackKey));
  if (!target->IsExtensible()) {
    return std::unexpected(r.NewError(object::KindTypeError,
                                      "Cannot define property stack, object is not extensible"));
  }
  object::Object* skip = nullptr;
  if (const FunctionCell* f = asFunction(object::Arg(args, 1));
      f != nullptr && f->data.kind != FuncKind::Bound) {
    skip = f->data.self;
  } else if (rs.nframes > 0) {
    if (const CallSite cs = callSite(rs, rs.nframes - 1);
        cs.ok && asFunction(object::ObjectValue(cs.fn)) != nullptr &&
        asFunction(object::ObjectValue(cs.fn))->data.kind == FuncKind::Native) {
      skip = cs.fn;
    }
  }
  ErrorCell* e = errorData(target);
  object::PropertyDescriptor d;
  if (e != nullptr && target->cls == object::ClassError) {
    d = object::PropertyDescriptor::AccessorDescriptor(
        rs.intrinsics.ErrorStackGet, rs.intrinsics.ErrorStackSet, object::AttrConfigurable);
  } else {
    object::Object* holder = r.NewObject();
    e = attachErrorData(rs, holder);
    if (e == nullptr) return rethrow(rs);
    e->target = target;
    auto get = capturedStackFunction(rs, holder, &capturedStackGet, "get stack", 0);
    if (!get) return std::unexpected(get.error());
    gc::Rooted<object::Object*> keepGet(rs.heap, *get);
    auto set = capturedStackFunction(rs, holder, &capturedStackSet, "set stack", 1);
    if (!set) return std::unexpected(set.error());
    d = object::PropertyDescriptor::AccessorDescriptor(
        object::ObjectValue(*get), object::ObjectValue(*set), object::AttrConfigurable);
  }
  if (auto st = target->DefinePropertyOrThrow(r, stackKey, d); !st)
    return std::unexpected(st.error());
  captureInto(rs, e, skip, true);
  return object::Undefined();
}

base::Result<Value> errorStackGet(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  object::Object* o = asObject(self);
  ErrorCell* e = o != nullptr && o->cls == object::ClassError ? errorData(o) : nullptr;
  if (e == nullptr) return object::Undefined();
  const Value v = stackValue(rs, e, o);
  if (IsAbrupt(v)) return rethrow(rs);
  return v;
}

base::Result<Value> errorStackSet(Realm& realm, Value self, std::span<const Value> args) {
  object::Realm& r = *realm.state().obj;
  object::Object* o = asObject(self);
  if (o == nullptr) {
    return std::unexpected(
        r.NewError(object::KindTypeError, "Error.prototype.stack setter called on non-object"));
  }
  if (o->IsShared()) return std::unexpected(r.sharedWriteError(o, r.Key("stack")));
  ErrorCell* e = o->cls == object::ClassError ? errorData(o) : nullptr;
  if (e == nullptr) {
    return std::unexpected(
        r.NewError(object::KindTypeError, "stack setter called on a non-error object"));
  }
  e->stack = object::Arg(args, 0);
  e->materialized = true;
  e->dropFrames();
  return object::Undefined();
}

void installErrorStack(RealmState& rs) {
  rs.intrinsics.ErrorStackGet =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("get stack"), 0, &errorStackGet));
  rs.intrinsics.ErrorStackSet =
      object::ObjectValue(newNativeFunctionObject(rs, builtinAtom("set stack"), 1, &errorStackSet));
}

void installError(RealmState& rs) {
  static constexpr NativeFunc kCalls[7] = {
      &errorCall<object::KindError>,          &errorCall<object::KindTypeError>,
      &errorCall<object::KindRangeError>,     &errorCall<object::KindSyntaxError>,
      &errorCall<object::KindReferenceError>, &errorCall<object::KindEvalError>,
      &errorCall<object::KindURIError>,
  };
  static constexpr NativeCtor kCtors[7] = {
      &errorNew<object::KindError>,          &errorNew<object::KindTypeError>,
      &errorNew<object::KindRangeError>,     &errorNew<object::KindSyntaxError>,
      &errorNew<object::KindReferenceError>, &errorNew<object::KindEvalError>,
      &errorNew<object::KindURIError>,
  };
  static constexpr BuiltinDef kStatics[] = {
      {"isError", &errorIsError, 1},
      {"captureStackTrace", &errorCaptureStackTrace, 2},
  };
  static constexpr BuiltinDef kProto[] = {{"toString", &errorProtoToString, 0}};
  object::Object* error = asObject(rs.intrinsics.ErrorCtor);
  installBuiltinsAttrs(rs, error, kStatics, kAttrMethod);
  const ValueDef limit[] = {{"stackTraceLimit", object::NumberValue(10), object::AttrDefault}};
  installValues(rs, error, limit);
  installBuiltinsAttrs(rs, asObject(rs.intrinsics.ErrorPrototype), kProto, kAttrMethod);
  for (int k = object::KindError; k <= object::KindURIError; k++) {
    const auto kind = static_cast<ErrorKind>(k);
    setConstructorBehaviours(rs.intrinsics.*kErrorCtorFields[k], kCalls[k], kCtors[k]);
    const ValueDef defs[] = {
        {"name", object::StringValue(builtinAtom(object::ErrorKindName(kind))), kAttrMethod},
        {"message", object::StringValue(object::EmptyString()), kAttrMethod},
    };
    installValues(rs, asObject(rs.intrinsics.*kErrorProtoFields[k]), defs);
  }
}

void installAggregateError(RealmState& rs) {
  object::Object* proto =
      newIntrinsic(rs, object::ClassObject, asObject(rs.intrinsics.ErrorPrototype), 3);
  const ValueDef defs[] = {
      {"name", object::StringValue(builtinAtom("AggregateError")), kAttrMethod},
      {"message", object::StringValue(object::EmptyString()), kAttrMethod},
  };
  installValues(rs, proto, defs);
  rs.intrinsics.AggregateErrorPrototype = object::ObjectValue(proto);
  object::Object* ctor =
      newConstructor(rs, "AggregateError", 2, &aggregateCall, &aggregateNew, proto);
  object::Object* base = asObject(rs.intrinsics.ErrorCtor);
  ctor->SetPrototypeOf(*rs.obj, base);
  rs.intrinsics.AggregateErrorCtor = object::ObjectValue(ctor);
  bindGlobal(rs, "AggregateError", object::ObjectValue(ctor));
}

}  // namespace zolt::engine
