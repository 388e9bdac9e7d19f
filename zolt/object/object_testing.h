// A stand-in for the interpreter behind RealmHooks, for the package's tests and fuzz targets:
// native functions are objects of class Function whose behaviour is a C++ callable, error
// objects are plain objects with a "message", and display strings are the values' texts.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "zolt/gc/heap.h"
#include "zolt/object/lazy.h"
#include "zolt/object/realm.h"

namespace zolt::object::testing {

using NativeFn = std::function<base::Result<Value>(Value thisValue, std::span<const Value> args)>;

class TestHooks : public RealmHooks {
 public:
  base::Result<Value> Call(Realm& realm, Value callee, Value thisValue,
                           std::span<const Value> args) override {
    auto it = natives_.find(AsObjectPtr(callee));
    if (it == natives_.end()) {
      return std::unexpected(
          realm.NewError(KindTypeError, "%s is not a function", {DisplayString(realm, callee)}));
    }
    if (realm.callDepth >= kMaxCallDepth) {
      return std::unexpected(realm.NewError(KindRangeError, "Maximum call stack size exceeded"));
    }
    ++calls;
    ++realm.callDepth;
    auto r = it->second(thisValue, args);
    --realm.callDepth;
    return r;
  }
  base::Result<Value> Construct(Realm& realm, Value callee, std::span<const Value> args,
                                Value) override {
    return Call(realm, callee, Undefined(), args);
  }
  Value MakeError(Realm& realm, ErrorKind, std::string_view message) override {
    Object* e = realm.NewObject();
    auto s = FromHostString(realm.heap(), message);
    e->DefineOwnDataFast(realm, realm.Key("message"), StringValue(*s),
                         AttrWritable | AttrConfigurable);
    return ObjectValue(e);
  }
  std::string DisplayString(Realm&, Value v) override {
    if (IsObject(v)) return AsObjectPtr(v)->debugString();
    return ValueString(v);
  }
  bool IsCallable(Realm&, Object* o) override { return o->Class() == ClassFunction; }
  Value MaterializePrototype(Realm& realm, Object* function) override {
    ++materialized;
    Object* p = realm.NewObject();
    p->DefineOwnDataFast(realm, realm.Key("constructor"), ObjectValue(function),
                         AttrWritable | AttrConfigurable);
    return ObjectValue(p);
  }
  void MoveStack(Realm&, std::size_t) override {}

  // A function object whose calls run fn. The realm's heap must keep the object alive (a root
  // or a property of a live object) for as long as it is called.
  Object* NewFunction(Realm& realm, NativeFn fn) {
    Object* f = realm.newObject(ClassFunction, realm.plainRoot);
    natives_[f] = std::move(fn);
    return f;
  }

  int calls = 0;
  int materialized = 0;

 private:
  std::unordered_map<Object*, NativeFn> natives_;
};

}  // namespace zolt::object::testing
