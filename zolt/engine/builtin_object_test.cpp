// The Object built-ins as scripts see them: the constructor, the static methods, descriptor
// conversion with its pure and pending fast paths, and Object.prototype's methods and accessors.
#include <gtest/gtest.h>

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/gc/heap.h"
#include "zolt/object/proxy.h"
#include "zolt/object/symbol.h"

namespace zolt::engine {
namespace {

// Helpers every case may use: show(list) prints an array-like as "a,b,c"; err(f) gives the
// thrown error's message or "no error"; call(f, this, ...args) calls f; sym() makes a symbol;
// tagKey and iterKey are Symbol.toStringTag and Symbol.iterator.
constexpr const char* kObjPrelude = R"(
function show(a) { var s = ''; for (var i = 0; i < a.length; i++) s += (i ? ',' : '') + a[i]; return s; }
function err(f) { try { f(); return 'no error'; } catch (e) { return e.message; } }
)";

base::Result<Value> objTestCall(Realm& realm, Value, std::span<const Value> args) {
  if (args.size() < 2) return object::Undefined();
  return CallObject(realm, args[0], args[1], args.subspan(2));
}

base::Result<Value> objTestSymbol(Realm& realm, Value, std::span<const Value>) {
  return object::SymbolValue(object::NewSymbol(realm.heap(), nullptr));
}

base::Result<Value> objTestProxy(Realm& realm, Value, std::span<const Value> args) {
  object::Object* target = asObject(object::Arg(args, 0));
  object::Object* handler = asObject(object::Arg(args, 1));
  if (target == nullptr || handler == nullptr) return object::Undefined();
  return object::NewProxy(*realm.state().obj, target, handler, false)->AsValue();
}

base::Status objTestGlobals(Realm& realm) {
  auto proxy = NewNativeFunction(realm, &objTestProxy, "proxy", 2);
  if (!proxy) return std::unexpected(proxy.error());
  if (auto st = realm.SetGlobal("proxy", *proxy); !st) return st;
  auto call = NewNativeFunction(realm, &objTestCall, "call", 2);
  if (!call) return std::unexpected(call.error());
  if (auto st = realm.SetGlobal("call", *call); !st) return st;
  auto sym = NewNativeFunction(realm, &objTestSymbol, "sym", 0);
  if (!sym) return std::unexpected(sym.error());
  if (auto st = realm.SetGlobal("sym", *sym); !st) return st;
  if (auto st = realm.SetGlobal("iterKey", object::SymbolValue(object::WellKnownSymbol(
                                                 object::WellKnown::Iterator)));
      !st) {
    return st;
  }
  return realm.SetGlobal(
      "tagKey", object::SymbolValue(object::WellKnownSymbol(object::WellKnown::ToStringTag)));
}

std::string objRun(const std::string& src) {
  return testing::runScriptText(std::string(kObjPrelude) + src, &objTestGlobals);
}

struct ObjCase {
  const char* name;
  const char* src;
  const char* want;
};

void objCheck(std::initializer_list<ObjCase> cases) {
  for (const ObjCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(objRun(c.src), c.want) << c.src;
  }
}

TEST(BuiltinObject, ConstructorAndKeys) {
  objCheck({
      {"call without argument", "var o = Object(); Object.getPrototypeOf(o) === Object.prototype",
       "true"},
      {"null gives a new object", "typeof Object(null) + Object.keys(Object(undefined)).length",
       "object0"},
      {"object argument is returned", "var o = {}; Object(o) === o", "true"},
      {"keys: indices ascending first", "show(Object.keys({b: 1, 2: 1, a: 1, 0: 1}))", "0,2,b,a"},
      {"keys skip non-enumerable",
       "var o = {a: 1}; Object.defineProperty(o, 'h', {value: 1}); show(Object.keys(o))", "a"},
      {"keys of a dictionary object after deletions",
       "var o = {}; for (var i = 0; i < 80; i++) o['k' + i] = i; for (var i = 0; i < 78; i++) "
       "delete o['k' + i]; o.z = 1; show(Object.keys(o))",
       "k78,k79,z"},
      {"keys of undefined", "err(function () { Object.keys(undefined); })",
       "Cannot convert undefined or null to object"},
      {"values and entries", "var e = Object.entries({a: 1, b: 2}); show(Object.values({a: 1, b: 2})) + '|' + show(e[1])",
       "1,2|b,2"},
      {"getter that deletes a later property",
       "var o = {get a() { delete this.b; return 1; }, b: 2, c: 3}; show(Object.values(o))",
       "1,3"},
      {"own names include non-enumerable and length",
       "var a = [5]; show(Object.getOwnPropertyNames(a))", "0,length"},
  });
}

TEST(BuiltinObject, AssignAndIntegrity) {
  objCheck({
      {"strings before symbols, nullish skipped",
       "var log = ''; var t = {set a(v) { log += 'a'; }, set b(v) { log += 'b'; }}; "
       "Object.assign(t, null, {b: 1, a: 2}, undefined); log",
       "ba"},
      {"onto a frozen target",
       "var t = Object.freeze({x: 0}); var o = {}; err(function () { Object.assign(o, {p: 1}); Object.assign(t, {x: 1}); }) + o.p",
       "Cannot assign to read only property 'x' of object1"},
      {"freeze of a primitive", "Object.freeze(1) + ',' + Object.isFrozen(1) + Object.isSealed(1) + Object.isExtensible(1)",
       "1,truetruefalse"},
      {"seal then test", "var o = Object.seal({a: 1}); o.a = 2; Object.isSealed(o) + ',' + Object.isFrozen(o) + o.a",
       "true,false2"},
      {"prevent extensions", "var o = Object.preventExtensions({}); o.x = 1; Object.isExtensible(o) + ',' + o.x",
       "false,undefined"},
      {"hasOwn converts O first",
       "err(function () { Object.hasOwn(undefined, {toString: function () { throw {message: 'key'}; }}); })",
       "Cannot convert undefined or null to object"},
      {"is", "Object.is(NaN, NaN) + ',' + Object.is(0, -0)", "true,false"},
  });
}

TEST(BuiltinObject, FromEntriesAndGroupBy) {
  objCheck({
      {"index key", "var o = Object.fromEntries([[1, 'a'], ['b', 2]]); show(Object.keys(o)) + ',' + o[1] + o.b",
       "1,b,a2"},
      {"undefined", "err(function () { Object.fromEntries(undefined); })",
       "Object.fromEntries requires an iterable, got undefined"},
      {"an entry that is no object closes the iterator",
       "var closed = 0; var it = {}; it[iterKey] = function () { var i = 0; return {next: function () { "
       "return i++ ? {done: true} : {value: 5, done: false}; }, return: function () { closed++; return {}; }}; }; "
       "err(function () { Object.fromEntries(it); }) + ',' + closed",
       "Iterator value 5 is not an entry object,1"},
      {"groups in order of first appearance",
       "var g = Object.groupBy([1, 2, 3, 4], function (v, i) { return i === 0 ? 1 : i === 1 ? '1' : 2; }); "
       "(Object.getPrototypeOf(g) === null) + ',' + show(Object.keys(g)) + ',' + show(g[1]) + '|' + show(g[2])",
       "true,1,2,1,2|3,4"},
      {"groupBy on null", "err(function () { Object.groupBy(null, function () {}); })",
       "groupBy called on null"},
      {"groupBy without a function", "err(function () { Object.groupBy([], 1); })", "1 is not a function"},
  });
}

TEST(BuiltinObject, Proxies) {
  objCheck({
      {"keys through the traps",
       "var p = proxy({a: 1, b: 2, c: 3}, {ownKeys: function (t) { return ['c', 'a']; }}); show(Object.keys(p))",
       "c,a"},
      {"values read through get",
       "var p = proxy({a: 1}, {get: function (t, k) { return k + '!'; }}); show(Object.values(p))", "a!"},
      {"toString of a proxy of an array", "call(Object.prototype.toString, proxy([], {}))", "[object Array]"},
      {"freeze refused by the trap",
       "err(function () { Object.freeze(proxy({}, {preventExtensions: function () { return false; }})); })",
       "'preventExtensions' on proxy: trap returned falsish"},
      {"setPrototypeOf refused by the trap",
       "err(function () { Object.setPrototypeOf(proxy({}, {setPrototypeOf: function () { return false; }}), null); })",
       "'setPrototypeOf' on proxy: trap returned falsish"},
      {"getPrototypeOf through the trap",
       "var q = {}; Object.getPrototypeOf(proxy({}, {getPrototypeOf: function () { return q; }})) === q", "true"},
  });
}

TEST(BuiltinObject, Prototypes) {
  objCheck({
      {"primitive with a bad prototype argument", "err(function () { Object.setPrototypeOf(1, 1); })",
       "Object prototype may only be an Object or null: 1"},
      {"undefined comes first", "err(function () { Object.setPrototypeOf(undefined, 1); })",
       "Object.setPrototypeOf called on null or undefined"},
      {"primitive is returned", "Object.setPrototypeOf(1, {})", "1"},
      {"immutable Object.prototype", "err(function () { Object.setPrototypeOf(Object.prototype, {}); })",
       "Immutable prototype object 'Object.prototype' cannot have their prototype set"},
      {"cycle", "var a = {}; var b = Object.create(a); err(function () { Object.setPrototypeOf(a, b); })",
       "Cyclic __proto__ value"},
      {"not extensible", "err(function () { Object.setPrototypeOf(Object.freeze({}), null); })",
       "[object Object] is not extensible"},
      {"__proto__ reads and writes",
       "var p = {}; var o = {}; o.__proto__ = p; o.__proto__ = 5; (Object.getPrototypeOf(o) === p) + ',' + (o.__proto__ === p)",
       "true,true"},
      {"__proto__ on undefined",
       "var set = Object.getOwnPropertyDescriptor(Object.prototype, '__proto__').set; err(function () { call(set, undefined, {}); })",
       "Object.prototype.__proto__ called on null or undefined"},
      {"isPrototypeOf", "var a = {}; var b = Object.create(a); a.isPrototypeOf(b) + ',' + b.isPrototypeOf(a) + ',' + call(Object.prototype.isPrototypeOf, undefined, 1)",
       "true,false,false"},
  });
}

TEST(BuiltinObject, PrototypeMethods) {
  objCheck({
      {"toString tags",
       "var ts = Object.prototype.toString; call(ts, undefined) + call(ts, null) + call(ts, []) + call(ts, function () {})",
       "[object Undefined][object Null][object Array][object Function]"},
      {"toStringTag string only",
       "var ts = Object.prototype.toString; call(ts, {[tagKey]: 'X'}) + call(ts, {[tagKey]: 1})",
       "[object X][object Object]"},
      {"hasOwnProperty of a string",
       "var h = Object.prototype.hasOwnProperty; call(h, 'abc', 1) + ',' + call(h, 'abc', 'length') + ',' + call(h, 'abc', 3)",
       "true,true,false"},
      {"propertyIsEnumerable of a string",
       "var p = Object.prototype.propertyIsEnumerable; call(p, 'abc', 1) + ',' + call(p, 'abc', 'length')",
       "true,false"},
      {"hasOwnProperty of a number", "call(Object.prototype.hasOwnProperty, 1, 'toString')", "false"},
      {"key converted before the receiver check",
       "err(function () { call(Object.prototype.hasOwnProperty, undefined, {toString: function () { throw {message: 'key first'}; }}); })",
       "key first"},
      {"valueOf", "var o = {}; o.valueOf() === o", "true"},
      {"defineGetter checks callable before the key",
       "err(function () { ({}).__defineGetter__({toString: function () { throw {message: 'key'}; }}, 1); })",
       "Object.prototype.__defineGetter__: Expecting function"},
      {"define and look up accessors",
       "var o = {}; function g() { return 7; } o.__defineGetter__('x', g); o.x + ',' + (o.__lookupGetter__('x') === g) + ',' + show(Object.keys(o))",
       "7,true,x"},
      {"lookup stops at a data property",
       "var p = {}; p.__defineGetter__('x', function () {}); var o = Object.create(p); o.x = 1; "
       "Object.defineProperty(o, 'x', {value: 1}); '' + o.__lookupGetter__('x')",
       "undefined"},
  });
}

TEST(BuiltinObject, Descriptors) {
  objCheck({
      {"result fields",
       "var d = Object.getOwnPropertyDescriptor({a: 1}, 'a'); show(Object.keys(d)) + '|' + d.value + d.writable + d.enumerable + d.configurable",
       "value,writable,enumerable,configurable|1truetruetrue"},
      {"accessor result fields",
       "var d = Object.getOwnPropertyDescriptor({get a() { return 1; }}, 'a'); show(Object.keys(d)) + '|' + typeof d.get + d.set",
       "get,set,enumerable,configurable|functionundefined"},
      {"non-object target", "err(function () { Object.defineProperty(1, 'x', {}); })",
       "Object.defineProperty called on non-object"},
      {"non-object descriptor", "err(function () { Object.defineProperty({}, 'x', 1); })",
       "Property description must be an object: 1"},
      {"getter not callable", "err(function () { Object.defineProperty({}, 'x', {get: 1}); })",
       "Getter must be a function: 1"},
      {"accessor with value",
       "err(function () { Object.defineProperty({}, 'x', {get: function () {}, value: 1}); })",
       "Invalid property descriptor. Cannot both specify accessors and a value or writable attribute"},
      {"a getter for value runs",
       "var o = {}; Object.defineProperty(o, 'x', {get value() { return 9; }}); o.x", "9"},
      {"an inherited field is honoured",
       "var o = {}; Object.defineProperty(o, 'x', Object.create({value: 3, enumerable: true})); o.x + ',' + show(Object.keys(o))",
       "3,x"},
      {"Object.prototype gaining a field",
       "Object.prototype.enumerable = true; var o = {}; Object.defineProperty(o, 'x', {value: 1}); "
       "delete Object.prototype.enumerable; show(Object.keys(o))",
       "x"},
      {"defineProperties keeps earlier definitions",
       "var o = {}; err(function () { Object.defineProperties(o, {a: {value: 1}, b: {get: 2}}); }) + ',' + o.a",
       "Getter must be a function: 2,undefined"},
      {"create", "var p = {}; var o = Object.create(p, {x: {value: 1, enumerable: true}}); (Object.getPrototypeOf(o) === p) + ',' + o.x",
       "true,1"},
      {"array length converts its value",
       "var a = [0, 1, 2]; Object.defineProperty(a, 'length', {value: null}); var b = [0, 1]; "
       "Object.defineProperty(b, 'length', {value: {valueOf: function () { return 1; }}}); "
       "a.length + ',' + b.length + ',' + err(function () { Object.defineProperty(b, 'length', {value: '1.5'}); })",
       "0,1,Invalid array length"},
      {"create with a null prototype", "Object.getPrototypeOf(Object.create(null))", "null"},
      {"create with a bad prototype", "err(function () { Object.create(1); })",
       "Object prototype may only be an Object or null: 1"},
      {"create with null properties", "err(function () { Object.create({}, null); })",
       "Cannot convert undefined or null to object"},
  });
}

// Copying an object's descriptors onto another gives the same keys, values, attributes and
// order however the copy is made.
TEST(BuiltinObject, DescriptorCopies) {
  const char* setup =
      "var s = sym(); var src = {}; src[s] = 's'; src.b = 1; src.a = 2; "
      "Object.defineProperty(src, 'h', {value: 3, writable: false, enumerable: false}); "
      "function sig(o) { var k = Object.getOwnPropertyNames(o); var out = ''; "
      "for (var i = 0; i < k.length; i++) { var d = Object.getOwnPropertyDescriptor(o, k[i]); "
      "out += k[i] + '=' + d.value + (d.writable ? 'w' : '') + (d.enumerable ? 'e' : '') + "
      "(d.configurable ? 'c' : '') + ' '; } "
      "return out + Object.getOwnPropertySymbols(o).length + o[s]; } ";
  const char* want = "b=1wec a=2wec h=3 1s";
  struct {
    const char* name;
    const char* copy;
  } copies[] = {
      {"defineProperties", "var t = {}; Object.defineProperties(t, Object.getOwnPropertyDescriptors(src)); sig(t)"},
      {"create", "sig(Object.create(Object.prototype, Object.getOwnPropertyDescriptors(src)))"},
      {"a set touched first",
       "var d = Object.getOwnPropertyDescriptors(src); d.a.value; sig(Object.create(Object.prototype, d))"},
      {"a set with a key added",
       "var d = Object.getOwnPropertyDescriptors(src); d.z = {value: 0, configurable: true}; var t = Object.create(Object.prototype, d); delete t.z; sig(t)"},
      {"each descriptor by hand",
       "var t = {}; var k = Object.getOwnPropertyNames(src); for (var i = 0; i < k.length; i++) "
       "Object.defineProperty(t, k[i], Object.getOwnPropertyDescriptor(src, k[i])); "
       "Object.defineProperty(t, s, Object.getOwnPropertyDescriptor(src, s)); sig(t)"},
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(objRun(std::string(setup) + c.copy), want);
  }
  objCheck({
      {"descriptor set order and identity",
       "var d = Object.getOwnPropertyDescriptors({a: 1, b: 2}); show(Object.keys(d)) + ',' + (d.a === d.a) + ',' + "
       "(Object.getPrototypeOf(d.b) === Object.prototype) + ',' + show(Object.keys(d.b))",
       "a,b,true,true,value,writable,enumerable,configurable"},
      {"deleting from the set first",
       "var d = Object.getOwnPropertyDescriptors({a: 1, b: 2}); delete d.a; show(Object.keys(Object.create({}, d)))", "b"},
      {"a field added to Object.prototype",
       "var d = Object.getOwnPropertyDescriptors({a: 1, b: 2}); Object.prototype.get = function () { return 5; }; "
       "var r = err(function () { Object.defineProperties({}, d); }); delete Object.prototype.get; r",
       "Invalid property descriptor. Cannot both specify accessors and a value or writable attribute"},
  });
}

// Whether the script's result is an object whose properties are still pending.
bool objResultPending(const std::string& src) {
  bool pending = false;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto compiled = compiler::testing::compileSource(src, false);
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    if (!compiled || !realm) return;
    auto r = RunScript(**realm, *compiled);
    object::Object* o = r ? asObject(*r) : nullptr;
    pending = o != nullptr && (o->flags & object::FlagLazy) != 0;
  });
  if (th) th->Join();
  return pending;
}

TEST(BuiltinObject, PendingSetsOnlyForDataProperties) {
  EXPECT_TRUE(objResultPending("Object.getOwnPropertyDescriptors({a: 1, b: 2})"));
  EXPECT_FALSE(objResultPending("Object.getOwnPropertyDescriptors({a: 1})"));
  EXPECT_FALSE(objResultPending("Object.getOwnPropertyDescriptors({a: 1, get b() { return 1; }})"));
  EXPECT_FALSE(objResultPending("Object.getOwnPropertyDescriptors([1, 2])"));
  // Looked at, it becomes an ordinary object; defined from, it stays pending.
  EXPECT_FALSE(objResultPending("var d = Object.getOwnPropertyDescriptors({a: 1, b: 2}); d.a; d"));
  EXPECT_TRUE(objResultPending(
      "var d = Object.getOwnPropertyDescriptors({a: 1, b: 2}); Object.defineProperties({}, d); "
      "Object.create(null, d); d"));
}

}  // namespace
}  // namespace zolt::engine
