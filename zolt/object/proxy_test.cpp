#include "zolt/object/proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zolt/object/convert.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/realm.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/symbol.h"

namespace zolt::object {
namespace {

class ProxyTest : public ::testing::Test {
 protected:
  // A handler whose traps are the given callables (each logged by name when called).
  using TrapFn = std::function<base::Result<Value>(std::span<const Value> args)>;
  Object* handler(std::initializer_list<std::pair<const char*, TrapFn>> traps) {
    Object* h = realm.NewObject();
    for (const auto& [name, fn] : traps) {
      std::string n = name;
      TrapFn f = fn;
      Object* t = hooks.NewFunction(realm, [this, n, f](Value, std::span<const Value> args) {
        log.push_back(n);
        return f(args);
      });
      h->addNamed(realm, realm.Key(name), t->AsValue(), AttrDefault);
    }
    return h;
  }
  // A trap answering a fixed value.
  static TrapFn returns(Value v) {
    return [v](std::span<const Value>) -> base::Result<Value> { return v; };
  }
  Object* proxy(Object* target, Object* h) { return NewProxy(realm, target, h, false); }
  // The error's text ("TypeError: ..."), or "ok".
  template <typename T>
  std::string text(const base::Result<T>& r) {
    if (r) return "ok";
    const Exception* e = base::As<Exception>(r.error());
    return e != nullptr ? e->text : base::ToString(r.error());
  }
  Object* function() {
    return hooks.NewFunction(realm, [](Value, std::span<const Value>) -> base::Result<Value> {
      return Undefined();
    });
  }
  Object* dataObject(const char* key, Value v, std::uint8_t attrs) {
    Object* o = realm.NewObject();
    o->addNamed(realm, realm.Key(key), v, attrs);
    return o;
  }

  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
  std::vector<std::string> log;
};

TEST_F(ProxyTest, CreationCallabilityAndRevocation) {
  Object* f = function();
  Object* plain = proxy(realm.NewObject(), realm.NewObject());
  Object* callable = NewProxy(realm, f, realm.NewObject(), true);
  Object* notCtor = NewProxy(realm, f, realm.NewObject(), false);
  EXPECT_FALSE(IsCallable(plain));
  EXPECT_TRUE(IsCallable(callable));
  EXPECT_TRUE(ProxyDataOf(callable)->ctor);
  EXPECT_FALSE(ProxyDataOf(notCtor)->ctor);
  // A proxy of a callable proxy is callable; constructible exactly when the inner one is.
  EXPECT_TRUE(ProxyDataOf(NewProxy(realm, callable, realm.NewObject(), false))->ctor);
  EXPECT_FALSE(ProxyDataOf(NewProxy(realm, notCtor, realm.NewObject(), true))->ctor);
  EXPECT_EQ(plain->Proto(), nullptr);
  EXPECT_EQ(plain->shape->count, 0u);

  RevokeProxy(callable);
  EXPECT_TRUE(IsRevokedProxy(callable));
  EXPECT_FALSE(IsRevokedProxy(plain));
  EXPECT_EQ(text(ProxyGetPrototypeOf(realm, callable)),
            "TypeError: Cannot perform 'getPrototypeOf' on a proxy that has been revoked");
  EXPECT_EQ(text(ProxyCall(realm, callable, Undefined(), {})),
            "TypeError: Cannot perform 'apply' on a proxy that has been revoked");
  EXPECT_EQ(text(IsArray(realm, callable->AsValue())),
            "TypeError: Cannot perform 'IsArray' on a proxy that has been revoked");
  EXPECT_EQ(text(checkFunctionRealm(realm, callable)),
            "TypeError: Cannot perform 'GetFunctionRealm' on a proxy that has been revoked");
  EXPECT_EQ(realm.callDepth, 0);
}

TEST_F(ProxyTest, TrapLookup) {
  Object* target = realm.NewObject();
  Object* h = realm.NewObject();
  h->addNamed(realm, realm.Key("getPrototypeOf"), IntValue(1), AttrDefault);
  EXPECT_EQ(text(ProxyGetPrototypeOf(realm, proxy(target, h))), "TypeError: 1 is not a function");
  for (Value absent : {Undefined(), Null()}) {
    Object* h2 = realm.NewObject();
    h2->addNamed(realm, realm.Key("getPrototypeOf"), absent, AttrDefault);
    auto r = ProxyGetPrototypeOf(realm, proxy(target, h2));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, realm.ObjectPrototype);
  }
}

TEST_F(ProxyTest, ObjectLevelInvariants) {
  Object* other = realm.NewObject();
  auto frozenTarget = [&] {
    Object* t = realm.NewObject();
    t->PreventExtensions(realm);
    return t;
  };
  const std::string pre = "TypeError: '";
  EXPECT_EQ(text(ProxyGetPrototypeOf(
                realm, proxy(frozenTarget(), handler({{"getPrototypeOf", returns(other->AsValue())}})))),
            pre + "getPrototypeOf' on proxy: proxy target is non-extensible but the trap did not "
                  "return its actual prototype");
  EXPECT_EQ(text(ProxyGetPrototypeOf(
                realm, proxy(frozenTarget(), handler({{"getPrototypeOf",
                                                       returns(realm.ObjectPrototype->AsValue())}})))),
            "ok");
  EXPECT_EQ(text(ProxyGetPrototypeOf(
                realm, proxy(realm.NewObject(), handler({{"getPrototypeOf", returns(IntValue(1))}})))),
            pre + "getPrototypeOf' on proxy: trap returned neither object nor null");
  EXPECT_EQ(text(ProxyIsExtensible(
                realm, proxy(realm.NewObject(), handler({{"isExtensible", returns(Bool(false))}})))),
            pre + "isExtensible' on proxy: trap result does not reflect extensibility of proxy "
                  "target (which is 'true')");
  EXPECT_EQ(text(ProxyPreventExtensions(
                realm, proxy(realm.NewObject(), handler({{"preventExtensions", returns(Bool(true))}})))),
            pre + "preventExtensions' on proxy: trap returned truish but the proxy target is "
                  "extensible");
  EXPECT_EQ(text(ProxySetPrototypeOf(
                realm, proxy(frozenTarget(), handler({{"setPrototypeOf", returns(Bool(true))}})),
                other)),
            pre + "setPrototypeOf' on proxy: trap returned truish for setting a new prototype on "
                  "the non-extensible proxy target");
  auto r = ProxySetPrototypeOf(realm, proxy(realm.NewObject(), handler({})), other);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(*r);
  EXPECT_EQ(realm.callDepth, 0);
}

TEST_F(ProxyTest, PropertyTrapInvariants) {
  const PropertyKey x = realm.Key("x");
  Object* configurable = dataObject("x", IntValue(1), AttrDefault);
  Object* fixed = dataObject("x", IntValue(1), 0);  // non-writable, non-configurable
  Object* sealed = dataObject("x", IntValue(1), AttrDefault);
  sealed->PreventExtensions(realm);
  auto descObject = [&](std::initializer_list<std::pair<const char*, Value>> fields) {
    Object* d = realm.NewObject();
    for (const auto& [k, v] : fields) d->addNamed(realm, realm.Key(k), v, AttrDefault);
    return d->AsValue();
  };
  const std::string gopd = "TypeError: 'getOwnPropertyDescriptor' on proxy: ";
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string want;
  } cases[] = {
      {"gopd returns a number",
       [&] { return text(ProxyGetOwnProperty(realm, proxy(configurable, handler({{"getOwnPropertyDescriptor", returns(IntValue(1))}})), x)); },
       gopd + "trap returned neither object nor undefined for property 'x'"},
      {"gopd reports non-configurable for a missing key",
       [&] { return text(ProxyGetOwnProperty(realm, proxy(realm.NewObject(), handler({{"getOwnPropertyDescriptor", returns(descObject({{"configurable", Bool(false)}}))}})), x)); },
       gopd + "trap reported non-configurability for property 'x' which is either non-existent or configurable in the proxy target"},
      {"gopd empty object for a configurable property",
       [&] { return text(ProxyGetOwnProperty(realm, proxy(configurable, handler({{"getOwnPropertyDescriptor", returns(descObject({}))}})), x)); },
       gopd + "trap reported non-configurability for property 'x' which is either non-existent or configurable in the proxy target"},
      {"gopd undefined for a non-configurable property",
       [&] { return text(ProxyGetOwnProperty(realm, proxy(fixed, handler({{"getOwnPropertyDescriptor", returns(Undefined())}})), x)); },
       gopd + "trap returned undefined for property 'x' which is non-configurable in the proxy target"},
      {"has false for a non-configurable property",
       [&] { return text(ProxyHas(realm, proxy(fixed, handler({{"has", returns(Bool(false))}})), x)); },
       "TypeError: 'has' on proxy: trap returned falsish for property 'x' which exists in the proxy target as non-configurable"},
      {"has false on a non-extensible target",
       [&] { return text(ProxyHas(realm, proxy(sealed, handler({{"has", returns(Bool(false))}})), x)); },
       "TypeError: 'has' on proxy: trap returned falsish for property 'x' but the proxy target is not extensible"},
      {"get returns another value for a read-only property",
       [&] { return text(ProxyGet(realm, proxy(fixed, handler({{"get", returns(IntValue(2))}})), x, Undefined())); },
       "TypeError: 'get' on proxy: property 'x' is a read-only and non-configurable data property on the proxy target but the proxy did not return its actual value"},
      {"get returns the actual value",
       [&] { return text(ProxyGet(realm, proxy(fixed, handler({{"get", returns(IntValue(1))}})), x, Undefined())); },
       "ok"},
      {"get NaN against NaN",
       [&] { return text(ProxyGet(realm, proxy(dataObject("x", NumberValue(NAN), 0), handler({{"get", returns(NumberValue(NAN))}})), x, Undefined())); },
       "ok"},
      {"set truish with a different value",
       [&] { return text(ProxySet(realm, proxy(fixed, handler({{"set", returns(Bool(true))}})), x, IntValue(5), Undefined())); },
       "TypeError: 'set' on proxy: trap returned truish for property 'x' which exists in the proxy target as a non-configurable and non-writable data property with a different value"},
      {"delete truish for a non-configurable property",
       [&] { return text(ProxyDelete(realm, proxy(fixed, handler({{"deleteProperty", returns(Bool(true))}})), x)); },
       "TypeError: 'deleteProperty' on proxy: trap returned truish for property 'x' which is non-configurable in the proxy target"},
      {"define truish on a non-extensible target",
       [&] { return text(ProxyDefineOwnProperty(realm, proxy(sealed, handler({{"defineProperty", returns(Bool(true))}})), realm.Key("y"), PropertyDescriptor::DataDescriptor(IntValue(1), AttrDefault))); },
       "TypeError: 'defineProperty' on proxy: trap returned truish for adding property 'y' to the non-extensible proxy target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.want);
    EXPECT_EQ(realm.callDepth, 0);
  }
  // A completed descriptor for a configurable property.
  auto d = ProxyGetOwnProperty(
      realm,
      proxy(configurable, handler({{"getOwnPropertyDescriptor", returns(descObject({{"configurable", Bool(true)}}))}})),
      x);
  ASSERT_TRUE(d.has_value());
  ASSERT_TRUE(d->found);
  EXPECT_TRUE(IsUndefined(d->desc.Value));
  EXPECT_EQ(d->desc.attrs, AttrConfigurable);
}

TEST_F(ProxyTest, OwnKeysTrap) {
  auto keysResult = [&](Object* target, std::initializer_list<Value> keys) {
    Object* a = realm.NewArray();
    std::uint32_t i = 0;
    for (Value k : keys) a->addIndex(realm, i++, k, AttrDefault);
    KeyList out(heap);
    auto st = ProxyOwnKeys(realm, proxy(target, handler({{"ownKeys", returns(a->AsValue())}})), out);
    if (!st) return text(base::Result<bool>(std::unexpected(st.error())));
    std::string s;
    for (std::size_t j = 0; j < out.size(); ++j) s += (out[j].IsIndex() ? "#" : "") + out[j].HostString() + ";";
    return s;
  };
  auto str = [&](const char* s) { return StringValue(realm.Key(s).String()); };
  Object* fixed = dataObject("k", IntValue(1), 0);
  Object* sealed = dataObject("k", IntValue(1), AttrDefault);
  sealed->PreventExtensions(realm);
  EXPECT_EQ(keysResult(realm.NewObject(), {str("a"), str("a")}),
            "TypeError: 'ownKeys' on proxy: trap returned duplicate entries");
  EXPECT_EQ(keysResult(realm.NewObject(), {IntValue(1)}), "TypeError: 1 is not a valid property name");
  EXPECT_EQ(keysResult(realm.NewObject(), {StringValue(realm.names().indexString(1)), str("b")}),
            "#1;b;");
  EXPECT_EQ(keysResult(fixed, {str("a")}), "TypeError: 'ownKeys' on proxy: trap result did not include 'k'");
  EXPECT_EQ(keysResult(sealed, {str("k"), str("extra")}),
            "TypeError: 'ownKeys' on proxy: trap returned extra keys but proxy target is non-extensible");
  EXPECT_EQ(keysResult(sealed, {str("k")}), "k;");
  EXPECT_EQ(keysResult(fixed, {str("z"), str("k")}), "z;k;");
  // Duplicates past the small comparison go through the set.
  std::vector<Value> many;
  for (int i = 0; i < 20; ++i) many.push_back(str(("d" + std::to_string(i)).c_str()));
  KeyList list(heap);
  for (Value v : many) list.push_back(PropertyKey(v));
  EXPECT_FALSE(*HasDuplicateKey(realm, list));
  list.push_back(PropertyKey(many[3]));
  EXPECT_TRUE(*HasDuplicateKey(realm, list));
  EXPECT_EQ(realm.callDepth, 0);
}

TEST_F(ProxyTest, DefinePropertyTrapSeesPartialDescriptors) {
  std::vector<std::string> fields;
  Object* h = handler({{"defineProperty", [&](std::span<const Value> args) -> base::Result<Value> {
                          KeyList keys(heap);
                          AsObjectPtr(args[2])->OwnPropertyKeys(realm, keys);
                          std::string s;
                          for (std::size_t i = 0; i < keys.size(); ++i) s += keys[i].HostString() + ",";
                          fields.push_back(s);
                          return Bool(true);
                        }}});
  Object* p = proxy(realm.NewObject(), h);
  PropertyDescriptor valueOnly;
  valueOnly.SetValue(IntValue(1));
  ASSERT_TRUE(*p->DefineOwnProperty(realm, realm.Key("a"), valueOnly));
  ASSERT_TRUE(*p->DefineOwnProperty(realm, realm.Key("b"),
                                    PropertyDescriptor::DataDescriptor(IntValue(1), AttrDefault)));
  EXPECT_EQ(fields, (std::vector<std::string>{"value,", "value,writable,enumerable,configurable,"}));
  // A false answer becomes the proxy form of the throwing define's error.
  Object* refuses = proxy(realm.NewObject(), handler({{"defineProperty", returns(Bool(false))}}));
  EXPECT_EQ(text(base::Result<bool>(
                [&]() -> base::Result<bool> {
                  auto st = refuses->DefinePropertyOrThrow(realm, realm.Key("a"), valueOnly);
                  if (!st) return std::unexpected(st.error());
                  return true;
                }())),
            "TypeError: 'defineProperty' on proxy: trap returned falsish for property 'a'");
}

TEST_F(ProxyTest, LongChainEndsWithTheDepthError) {
  Object* inner = realm.NewObject();
  gc::Rooted<Object*> outer(heap, inner);
  for (int i = 0; i < 5000; ++i) outer.Set(proxy(outer, realm.NewObject()));
  const std::int32_t before = realm.callDepth;
  EXPECT_EQ(text(ProxyGetPrototypeOf(realm, outer)), "RangeError: Maximum call stack size exceeded");
  EXPECT_EQ(realm.callDepth, before);
  EXPECT_EQ(text(outer.Get()->Get(realm, realm.Key("x"), outer.Get()->AsValue())),
            "RangeError: Maximum call stack size exceeded");
  EXPECT_EQ(realm.callDepth, before);
  // IsArray walks the chain without the guard.
  EXPECT_EQ(text(IsArray(realm, outer.Get()->AsValue())), "ok");
}

TEST_F(ProxyTest, ApplyAndConstructTraps) {
  Value seen;
  Object* f = function();
  Object* p = NewProxy(realm, f,
                       handler({{"apply",
                                 [&](std::span<const Value> args) -> base::Result<Value> {
                                   seen = args[2];
                                   AsObjectPtr(args[2])->addIndex(realm, 0, IntValue(9), AttrDefault);
                                   return args[1];
                                 }},
                                {"construct", returns(IntValue(1))}}),
                       true);
  const Value args[2] = {IntValue(1), IntValue(2)};
  auto r = ProxyCall(realm, p, IntValue(7), args);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(AsNumber(*r), 7);
  EXPECT_EQ(AsObjectPtr(seen)->Class(), ClassArray);
  EXPECT_EQ(AsObjectPtr(seen)->aux, 2u);
  EXPECT_EQ(AsNumber(args[0]), 1);  // the caller's list is untouched
  auto again = ProxyCall(realm, p, IntValue(7), args);
  EXPECT_NE(seen.ptr, nullptr);
  EXPECT_EQ(text(ProxyConstruct(realm, p, args, p->AsValue())),
            "TypeError: 'construct' on proxy: trap returned non-object ('1')");
}

TEST_F(ProxyTest, OrdinaryMethodsReachTheTraps) {
  Object* target = dataObject("x", IntValue(1), AttrDefault);
  Object* p = proxy(target, handler({{"get", returns(IntValue(42))}}));
  // A lookup that reaches a proxy in the prototype chain continues with its get trap.
  Object* child = realm.NewObjectWithProto(p);
  auto v = child->Get(realm, realm.Key("anything"), child->AsValue());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(AsNumber(*v), 42);
  // Without traps, everything forwards to the target.
  Object* plain = proxy(target, realm.NewObject());
  ASSERT_TRUE(*plain->Set(realm, realm.Key("y"), IntValue(3), plain->AsValue()));
  EXPECT_EQ(AsNumber(*target->Get(realm, realm.Key("y"), target->AsValue())), 3);
  EXPECT_TRUE(*hasProperty(realm, plain, realm.Key("y")));
  EXPECT_TRUE(*deleteProperty(realm, plain, realm.Key("y")));
  EXPECT_FALSE(target->HasOwnProperty(realm, realm.Key("y")));
  KeyList keys(heap);
  ASSERT_TRUE(ownPropertyKeys(realm, plain, keys).has_value());
  EXPECT_EQ(keys.size(), 1u);
}

TEST_F(ProxyTest, IntegrityLevelsThroughTraps) {
  Object* target = dataObject("a", IntValue(1), AttrDefault);
  auto forward = [&](const char* name) -> std::pair<const char*, TrapFn> {
    return {name, [&, name](std::span<const Value> args) -> base::Result<Value> {
              Object* t = AsObjectPtr(args[0]);
              const std::string_view n = name;
              if (n == "preventExtensions") return Bool(*preventExtensions(realm, t));
              if (n == "ownKeys") {
                Object* a = realm.NewArray();
                a->addIndex(realm, 0, StringValue(realm.Key("a").String()), AttrDefault);
                return a->AsValue();
              }
              if (n == "getOwnPropertyDescriptor") {
                auto d = getOwnProperty(realm, t, realm.Key("a"));
                return FromPartialDescriptor(realm, d->desc)->AsValue();
              }
              auto d = ToPropertyDescriptor(realm, args[2]);
              return Bool(*t->DefineOwnProperty(realm, realm.Key("a"), *d));
            }};
  };
  Object* h = handler({forward("preventExtensions"), forward("ownKeys"),
                       forward("getOwnPropertyDescriptor"), forward("defineProperty")});
  Object* p = proxy(target, h);
  ASSERT_TRUE(*setIntegrityLevel(realm, p, false));
  EXPECT_EQ(log, (std::vector<std::string>{"preventExtensions", "ownKeys", "defineProperty"}));
  log.clear();
  Object* target2 = dataObject("a", IntValue(1), AttrDefault);
  Object* p2 = proxy(target2, h);
  ASSERT_TRUE(*setIntegrityLevel(realm, p2, true));
  EXPECT_EQ(log, (std::vector<std::string>{"preventExtensions", "ownKeys",
                                           "getOwnPropertyDescriptor", "defineProperty"}));
  EXPECT_TRUE(target2->IsFrozen(realm));
  EXPECT_TRUE(*testIntegrityLevel(realm, target2, true));
}

TEST_F(ProxyTest, RealmOperations) {
  // IsArray through nested proxies.
  Object* arr = realm.NewArray();
  EXPECT_TRUE(*IsArray(realm, proxy(proxy(arr, realm.NewObject()), realm.NewObject())->AsValue()));
  EXPECT_FALSE(*IsArray(realm, proxy(realm.NewObject(), realm.NewObject())->AsValue()));
  // A receiver with an accessor of that name refuses without calling it.
  int calls = hooks.calls;
  Object* withAccessor = realm.NewObject();
  withAccessor->DefineOwnAccessorFast(realm, realm.Key("x"), function(), function(), AttrDefault);
  EXPECT_FALSE(*receiverSet(realm, withAccessor->AsValue(), realm.Key("x"), IntValue(1)));
  EXPECT_EQ(hooks.calls, calls);
  // Spread from a proxy: symbol keys too, excluded keys skipped, values from the get trap.
  Object* src = realm.NewObject();
  src->addNamed(realm, realm.Key("a"), IntValue(1), AttrDefault);
  src->addNamed(realm, realm.Key("b"), IntValue(2), AttrDefault);
  const PropertyKey sym = SymbolKey(WellKnownSymbol(WellKnown::Iterator));
  src->addNamed(realm, sym, IntValue(3), AttrDefault);
  Object* p = nullptr;
  p = proxy(src, handler({{"get", [&](std::span<const Value> args) -> base::Result<Value> {
                             EXPECT_EQ(args[2], p->AsValue());  // the proxy is the receiver
                             return IntValue(10);
                           }}}));
  Object* dst = realm.NewObject();
  const PropertyKey excluded[] = {realm.Key("b")};
  ASSERT_TRUE(copyProxyDataProps(realm, dst, p, excluded).has_value());
  KeyList keys(heap);
  dst->OwnPropertyKeys(realm, keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], realm.Key("a"));
  EXPECT_EQ(keys[1], sym);
  EXPECT_EQ(AsNumber(*dst->Get(realm, sym, dst->AsValue())), 10);
  EXPECT_EQ(log, (std::vector<std::string>{"get", "get"}));
}

}  // namespace
}  // namespace zolt::object
