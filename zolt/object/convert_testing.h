// A realm for the conversion and operator tests, over the package's interpreter stand-in: display
// strings quote strings as the interpreter's do, and the wrapper prototypes are plain objects.
#pragma once

#include <string>
#include <string_view>

#include "zolt/gc/handles.h"
#include "zolt/object/bigint.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/symbol.h"

namespace zolt::object::testing {

class ConvHooks : public TestHooks {
 public:
  std::string DisplayString(Realm& realm, Value v) override {
    if (IsString(v)) return "\"" + AsString(v)->HostString() + "\"";
    return TestHooks::DisplayString(realm, v);
  }
};

struct ConvRealm {
  gc::Heap heap;
  ConvHooks hooks;
  Realm realm{heap, hooks};
  // Everything the stand-in's callables refer to, kept for the collector.
  gc::RootedVector<Value> keep{heap};

  ConvRealm() {
    realm.BooleanPrototype = realm.NewObject();
    realm.NumberPrototype = realm.NewObject();
    realm.StringPrototype = realm.NewObject();
  }

  Object* fn(NativeFn f) {
    Object* o = hooks.NewFunction(realm, std::move(f));
    keep.push_back(ObjectValue(o));
    return o;
  }
  Value str(std::string_view text) { return StringValue(*FromHostUTF8(heap, text)); }
  // A symbol with a description, kept for the collector.
  Value sym(std::string_view description) {
    const Value d = str(description);
    keep.push_back(d);
    const Value v = SymbolValue(NewSymbol(heap, AsString(d)));
    keep.push_back(v);
    return v;
  }
  // A BigInt, kept for the collector.
  Value big(std::int64_t i) {
    const Value v = BigIntValue(newBigIntInt64(heap, i));
    keep.push_back(v);
    return v;
  }
  PropertyKey key(std::string_view text) { return realm.Key(text); }
  void set(Object* o, std::string_view name, Value v) {
    (void)o->CreateDataProperty(realm, key(name), v);
  }
  // Gives o a method `name` that returns `result` and appends `tag` to `log`.
  void method(Object* o, std::string_view name, Value result, std::string* log, char tag) {
    keep.push_back(result);
    set(o, name, ObjectValue(fn([result, log, tag](Value, std::span<const Value>) {
          if (log != nullptr) log->push_back(tag);
          return base::Result<Value>(result);
        })));
  }
};

}  // namespace zolt::object::testing
