// Lazy host values: wrapping, materialisation one level at a time, the JSON text written from
// the host source, and handing unchanged values back to the host.
#include "zolt/engine/host_lazy.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <limits>

#include "pellam/json/json.h"
#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/json_host.h"
#include "zolt/engine/memory.h"

namespace zolt::engine {
namespace {

using base::Dynamic;

template <typename T>
std::shared_ptr<const T> shared(T v) {
  return std::make_shared<const T>(std::move(v));
}
template <typename T>
Dynamic boxed(std::shared_ptr<const T> p) {
  return Dynamic::Box(std::move(p));
}
template <typename T>
Dynamic boxed(T v) {
  return Dynamic::Box(shared(std::move(v)));
}

bool underGCStress() { return std::getenv("ZOLT_GC_STRESS") != nullptr; }

// Runs body on a fresh realm on a large stack.
template <typename Body>
void onRealm(Body body) {
  auto th = base::StartThread(base::kLargeStack, [&] {
    gc::Heap heap;
    auto made = NewRealmWith(heap);
    ASSERT_TRUE(made);
    body(**made);
  });
  ASSERT_TRUE(th);
  th->Join();
}

base::Result<Value> eval(Realm& realm, const std::string& src) {
  auto compiled = compiler::testing::compileSource(src, false);
  if (!compiled) return std::unexpected(compiled.error());
  return RunScript(realm, *compiled);
}

// The completion value's text, or "throw <message>".
std::string run(Realm& realm, const std::string& src) {
  auto r = eval(realm, src);
  if (!r) {
    const Exception* ex = base::As<Exception>(r.error());
    return ex != nullptr ? "throw " + ex->Error() : "error " + r.error().message();
  }
  return ValueText(realm, *r);
}

void setHost(Realm& realm, const char* name, const Dynamic& d) {
  auto v = FromHost(realm, d);
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_TRUE(realm.SetGlobal(name, *v));
}

bool lazyGlobal(Realm& realm, const char* name) {
  auto [v, found] = realm.GetGlobal(name);
  return found && object::IsObject(v) && isLazyHost(asObject(v));
}

std::int64_t converted(Realm& realm) { return GetStats(realm).HostValuesConverted; }

std::string jsonOf(Realm& realm, Value v) {
  std::string out;
  auto w = WriteJSON(realm, out, v, false);
  if (!w) return "error " + w.error().message();
  return out;
}

// {"b": 1, "a": [true, null, "x"], "10": "ten", "2": {"k": "v"}}
Dynamic sampleMap() {
  HostAnyMap m;
  m["b"] = Dynamic(1);
  m["a"] = boxed(HostAnyList{Dynamic(true), Dynamic(), Dynamic("x")});
  m["10"] = Dynamic("ten");
  m["2"] = boxed(HostTextMap{{"k", "v"}});
  return boxed(std::move(m));
}

TEST(HostLazy, ShapesAndOrder) {
  onRealm([](Realm& realm) {
    setHost(realm, "m", sampleMap());
    setHost(realm, "absentMap", Dynamic::Box(std::shared_ptr<const HostAnyMap>()));
    setHost(realm, "emptyMap", boxed(HostAnyMap{}));
    setHost(realm, "absentList", Dynamic::Box(std::shared_ptr<const HostAnyList>()));
    setHost(realm, "texts", boxed(HostTextList{"p", "q"}));
    setHost(realm, "lists", boxed(HostListMap{{"k", {"x", "y"}}, {"e", {}}}));
    HostMapList maps{shared(HostAnyMap{{"k", Dynamic(1)}}), nullptr, shared(HostAnyMap{})};
    setHost(realm, "maps", boxed(std::move(maps)));
    EXPECT_TRUE(lazyGlobal(realm, "m"));
    struct Case {
      const char* src;
      const char* want;
    } cases[] = {
        {"Object.keys(m).join()", "2,10,a,b"},
        {"m.a[2] + m[10] + m[2].k + typeof m.a", "xtenvobject"},
        {"Array.isArray(m.a) && m.a.length", "3"},
        {"absentMap === null", "true"},
        {"JSON.stringify([emptyMap, absentList, Object.getPrototypeOf(emptyMap) === Object.prototype])",
         "[{},[],true]"},
        {"texts.join('-') + texts.length", "p-q2"},
        {"JSON.stringify(lists) + Array.isArray(lists.e)", "{\"e\":[],\"k\":[\"x\",\"y\"]}true"},
        {"JSON.stringify(maps)", "[{\"k\":1},null,{}]"},
        {"m.hasOwnProperty('b') && !('zz' in m) && m.a.indexOf('x')", "2"},
        {"var seen = []; for (var k in m) seen.push(k); seen.join()", "2,10,a,b"},
        {"m.a.map(String).join()", "true,null,x"},
        {"JSON.stringify(structuredClone(maps)) + structuredClone(m)[10]", "[{\"k\":1},null,{}]ten"},
        {"JSON.stringify([...texts, ...Object.entries(lists)])", "[\"p\",\"q\",[\"e\",[]],[\"k\",[\"x\",\"y\"]]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(realm, c.src), c.want) << c.src;
  });
}

TEST(HostLazy, WhatMaterialises) {
  if (underGCStress()) GTEST_SKIP() << "a million values under GC stress";
  onRealm([](Realm& realm) {
    HostAnyList big(1000000, Dynamic(7));
    big[0] = sampleMap();
    setHost(realm, "big", boxed(std::move(big)));
    setHost(realm, "m", sampleMap());
    setHost(realm, "l", boxed(HostTextList{"a"}));
    EXPECT_EQ(run(realm, "big.length"), "1000000");
    EXPECT_EQ(run(realm, "big.x === undefined && !Object.hasOwn(big, 'x') && big[Symbol.iterator] !== undefined"), "true");
    EXPECT_EQ(run(realm, "m[Symbol.toPrimitive] === undefined && Object.getPrototypeOf(m) === Object.prototype"), "true");
    EXPECT_EQ(converted(realm), 0);
    EXPECT_TRUE(lazyGlobal(realm, "big"));
    EXPECT_TRUE(lazyGlobal(realm, "m"));
    // The first element read converts every element once; the map inside stays lazy.
    EXPECT_EQ(run(realm, "big[1] + big[999999]"), "14");
    EXPECT_EQ(converted(realm), 1000000);
    EXPECT_FALSE(lazyGlobal(realm, "big"));
    EXPECT_EQ(run(realm, "big[0] === big[0]"), "true");
    EXPECT_EQ(converted(realm), 1000000);
    EXPECT_EQ(run(realm, "0 in l"), "true");
    EXPECT_FALSE(lazyGlobal(realm, "l"));
    // Any write materialises first and then acts on the real properties.
    EXPECT_EQ(run(realm, "m.c = 3; Object.keys(m).join()"), "2,10,a,b,c");
  });
}

TEST(HostLazy, ShapeAndDictionaryModes) {
  onRealm([](Realm& realm) {
    auto keys = [](int n) {
      HostTextMap m;
      for (int i = 0; i < n; i++) m["k" + std::to_string(1000 + i)] = std::to_string(i);
      return m;
    };
    setHost(realm, "m64", boxed(keys(64)));
    setHost(realm, "m65", boxed(keys(65)));
    EXPECT_EQ(run(realm, "Object.keys(m64).slice(0, 2).join() + '|' + Object.keys(m65).slice(63).join()"),
              "k1000,k1001|k1063,k1064");
    auto [v64, f64] = realm.GetGlobal("m64");
    auto [v65, f65] = realm.GetGlobal("m65");
    EXPECT_FALSE(asObject(v64)->IsDictionaryMode());
    EXPECT_TRUE(asObject(v65)->IsDictionaryMode());
    // The same keys in another host order give the same shape.
    setHost(realm, "x", boxed(HostAnyMap{{"p", Dynamic(1)}, {"q", Dynamic(2)}, {"r", Dynamic(3)}}));
    setHost(realm, "y", boxed(HostAnyMap{{"r", Dynamic(1)}, {"p", Dynamic(2)}, {"q", Dynamic(3)}}));
    EXPECT_EQ(run(realm, "x.p + y.p"), "3");
    auto [x, fx] = realm.GetGlobal("x");
    auto [y, fy] = realm.GetGlobal("y");
    EXPECT_EQ(asObject(x)->shape, asObject(y)->shape);
  });
}

TEST(HostLazy, UnconvertibleValueThrowsWhenRead) {
  onRealm([](Realm& realm) {
    HostAnyMap m{{"bad", Dynamic::Box(std::complex<double>(1, 2))}, {"good", Dynamic("ok")}};
    setHost(realm, "m", boxed(std::move(m)));
    setHost(realm, "l", boxed(HostAnyList{Dynamic(1), Dynamic::Box(std::complex<double>(1, 2))}));
    EXPECT_EQ(run(realm, "Object.keys(m).join()"), "bad,good");
    EXPECT_EQ(run(realm, "var d = Object.getOwnPropertyDescriptor(m, 'bad'); d.enumerable && d.configurable"), "true");
    const std::string bad = run(realm, "try { m.bad } catch (e) { e instanceof TypeError && e.message }");
    EXPECT_NE(bad.find("unsupported host type"), std::string::npos) << bad;
    EXPECT_EQ(run(realm, "m.good + l[0] + l.length"), "ok12");
    EXPECT_EQ(run(realm, "try { l[1]; 'no' } catch (e) { e.name }"), "TypeError");
  });
}

TEST(HostLazy, SelfHoldingMapAndPrototypes) {
  onRealm([](Realm& realm) {
    auto self = std::make_shared<HostAnyMap>();
    (*self)["v"] = Dynamic(5);
    (*self)["self"] = Dynamic::Box(std::shared_ptr<const HostAnyMap>(self));
    setHost(realm, "m", Dynamic::Box(std::shared_ptr<const HostAnyMap>(self)));
    EXPECT_EQ(run(realm, "m.self !== m && m.self === m.self && m.self.self.self.v"), "5");
    // A lazy object as a prototype: materialising it is seen by cached lookups.
    setHost(realm, "p", boxed(HostAnyMap{{"q", Dynamic(9)}}));
    EXPECT_EQ(run(realm, "var o = Object.create(p); function f() { return o.q } f() + f()"), "18");
    // A new prototype keeps the properties (a cached absence on the new root shape must not
    // answer for the lazy object).
    setHost(realm, "n", boxed(HostAnyMap{{"q", Dynamic(4)}}));
    EXPECT_EQ(run(realm, "var bare = Object.create(null); function g(x) { return x.q }"
                         "g(bare); g(bare); Object.setPrototypeOf(n, null); g(n)"),
              "4");
    (*self)["self"] = Dynamic();  // break the cycle so the map can go
  });
}

// A script function that does `body` to its argument and returns it, and the host value that
// ToHost gives back.
struct RoundTrip {
  const char* name;
  const char* body;
  bool same;  // the very same host container comes back
};

TEST(HostLazy, UnchangedValuesComeBack) {
  onRealm([](Realm& realm) {
    HostAnyMap inner{{"z", Dynamic(1)}};
    auto nested = shared(std::move(inner));
    auto invalid = std::string("a\xff");
    auto make = [&] {
      HostAnyMap m;
      m["n"] = Dynamic(3);
      m["d"] = Dynamic(2.5);
      m["neg"] = Dynamic(-0.0);
      m["nan"] = Dynamic(std::numeric_limits<double>::quiet_NaN());
      m["s"] = Dynamic("text");
      m["u"] = Dynamic("\xc3\xa9\xf0\x9f\x98\x80");
      m["nested"] = Dynamic::Box(nested);
      m["empty"] = boxed(HostAnyMap{});
      m["texts"] = boxed(HostTextList{"ab", "c"});
      m["7"] = Dynamic(true);
      return shared(std::move(m));
    };
    const RoundTrip cases[] = {
        {"untouched", "", true},
        {"read", "x.n + x.s + x.texts[0] + x.nested.z + x[7]", true},
        {"same value again", "x.n = 3; x.s = 'te' + 'xt'; x.nan = NaN; x[7] = true", true},
        {"frozen", "Object.freeze(x)", true},
        {"sealed", "Object.seal(x)", true},
        {"new prototype", "Object.setPrototypeOf(x, null)", true},
        {"equal text by concatenation", "x.texts[1] = ['c'].join('')", true},
        {"empty map replaced by {}", "x.empty = {}", true},
        {"integer 3 as double", "x.d = 5 / 2", true},
        {"other value", "x.n = 4", false},
        {"added", "x.extra = 1", false},
        {"deleted", "delete x.n", false},
        {"deleted element", "delete x[7]", false},
        {"not enumerable", "Object.defineProperty(x, 'n', {enumerable: false})", false},
        {"accessor", "Object.defineProperty(x, 'n', {get() { return 3 }})", false},
        {"-0 replaced by 0", "x.neg = 0", false},
        {"nested copy", "x.nested = {z: 1}", false},
        {"nested changed", "x.nested.z = 2", false},
        {"list hole", "delete x.texts[0]", false},
        {"list grown", "x.texts.push('d')", false},
        {"list named property", "x.texts.extra = 1", false},
    };
    for (const RoundTrip& c : cases) {
      SCOPED_TRACE(c.name);
      auto src = make();
      setHost(realm, "x", Dynamic::Box(src));
      ASSERT_TRUE(eval(realm, c.body)) << c.body;
      auto [v, found] = realm.GetGlobal("x");
      ASSERT_TRUE(found);
      auto h = ToHostStrict(realm, v);
      ASSERT_TRUE(h) << h.error().message();
      const bool same = h->is_boxed() &&
                        h->as_boxed().type == base::TypeOf<std::shared_ptr<const HostAnyMap>>() &&
                        *static_cast<const std::shared_ptr<const HostAnyMap>*>(h->as_boxed().data.get()) == src;
      EXPECT_EQ(same, c.same);
      // A changed object converts the ordinary way; its unchanged children still come back.
      if (!c.same && std::string(c.name) == "added") {
        ASSERT_TRUE(h->is_object());
        const Dynamic* n = h->as_object().Get("nested");
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n->is_boxed());
      }
    }
    // Invalid UTF-8 text is never equal to its materialised string.
    setHost(realm, "x", boxed(HostTextMap{{"t", invalid}}));
    auto [before, f1] = realm.GetGlobal("x");
    EXPECT_TRUE(ToHostStrict(realm, before)->is_boxed());
    ASSERT_TRUE(eval(realm, "x.t"));
    EXPECT_FALSE(ToHostStrict(realm, before)->is_boxed());
    // With lazy values off nothing is wrapped and nothing comes back.
    SetLazyHostValues(realm, false);
    setHost(realm, "x", Dynamic::Box(make()));
    EXPECT_FALSE(lazyGlobal(realm, "x"));
    auto [eager, f2] = realm.GetGlobal("x");
    EXPECT_TRUE(ToHostStrict(realm, eager)->is_object());
  });
}

TEST(HostLazy, DeepChains) {
  onRealm([](Realm& realm) {
    // 70 nested maps; the script materialises the first `touch` levels.
    std::shared_ptr<const HostAnyMap> chain = shared(HostAnyMap{{"end", Dynamic(true)}});
    for (int i = 0; i < 70; i++) chain = shared(HostAnyMap{{"next", Dynamic::Box(chain)}});
    for (int touch : {10, 66}) {
      SCOPED_TRACE(touch);
      setHost(realm, "c", Dynamic::Box(chain));
      ASSERT_TRUE(eval(realm, "for (var o = c, i = 0; i < " + std::to_string(touch) + "; i++) o = o.next"));
      auto [v, f] = realm.GetGlobal("c");
      Dynamic back;
      EXPECT_EQ(HostValue(realm.state(), asObject(v), back), touch < 64);
    }
  });
}

// The direct text equals what the ordinary writer makes of the eagerly converted value.
TEST(HostLazy, JSONFromTheSource) {
  onRealm([](Realm& realm) {
    std::shared_ptr<const HostAnyList> deep = shared(HostAnyList{Dynamic(1)});
    for (int i = 0; i < 70; i++) deep = shared(HostAnyList{Dynamic::Box(deep)});
    struct Case {
      const char* name;
      Dynamic value;
      bool direct;  // written without materialising
    } cases[] = {
        {"sample", boxed(HostAnyMap{{"b", Dynamic(1)}, {"a", boxed(HostAnyList{Dynamic(true), Dynamic(), Dynamic("x")})}}), true},
        {"index key", boxed(HostAnyMap{{"10", Dynamic(1)}, {"a", Dynamic(2)}}), false},
        {"toJSON text in map of any", boxed(HostAnyMap{{"toJSON", Dynamic("x")}}), false},
        {"toJSON in map of texts", boxed(HostTextMap{{"toJSON", "x"}, {"a", "b"}}), true},
        {"numbers", boxed(HostAnyList{Dynamic(std::numeric_limits<double>::quiet_NaN()),
                                      Dynamic(std::numeric_limits<double>::infinity()),
                                      Dynamic(std::numeric_limits<std::uint64_t>::max()),
                                      Dynamic::Box(0.1f), Dynamic(-0.0), Dynamic(1e21),
                                      Dynamic::Box(std::int16_t{-7})}),
         true},
        {"escapes", boxed(HostTextList{"q\"t\tb\\\x01", "\xc3\xa9", "\xf0\x9f\x98\x80"}), true},
        {"invalid UTF-8", boxed(HostTextList{"a\xff" "b"}), false},
        {"non-ASCII key", boxed(HostTextMap{{"\xc3\xa9", "x"}}), false},
        {"absent parts", boxed(HostMapList{nullptr, shared(HostAnyMap{{"l", Dynamic::Box(std::shared_ptr<const HostTextList>())}})}), true},
        {"lists of texts", boxed(HostListMap{{"a", {"x", "y"}}, {"b", {}}}), true},
        {"70 levels", Dynamic::Box(deep), false},
        {"eager container inside", boxed(HostAnyMap{{"a", Dynamic(base::DynamicArray{Dynamic(1)})}}), false},
    };
    ASSERT_TRUE(eval(realm, "function walk(o) { if (o && typeof o === 'object') "
                            "for (const k of Object.keys(o)) walk(o[k]); return o }"));
    for (Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The oracle: the same value materialised all the way down, then written.
      setHost(realm, "e", c.value);
      ASSERT_TRUE(eval(realm, "walk(e)"));
      auto [e, fe] = realm.GetGlobal("e");
      const std::string want = jsonOf(realm, e);
      setHost(realm, "v", c.value);
      auto [v, fv] = realm.GetGlobal("v");
      EXPECT_EQ(jsonOf(realm, v), want);
      EXPECT_EQ(isLazyHost(asObject(v)), c.direct);
      // JSON.stringify gives the same text as a script string.
      setHost(realm, "v", c.value);
      EXPECT_EQ(run(realm, "JSON.stringify(v) === JSON.stringify(e)"), "true");
    }
    // Ordinary writing where anything could tell: an indent, a replacer, an inherited toJSON.
    setHost(realm, "m", sampleMap());
    EXPECT_EQ(run(realm, "JSON.stringify(m, null, 1).length > 0"), "true");
    EXPECT_FALSE(lazyGlobal(realm, "m"));
    setHost(realm, "m", sampleMap());
    EXPECT_EQ(run(realm, "Object.prototype.toJSON = function () { return 'own' };"
                         "var h = Object.create(null); h.m = m; JSON.stringify(h)"),
              "{\"m\":\"own\"}");
  });
}

TEST(HostLazy, InterruptDuringDirectWrite) {
  if (underGCStress()) GTEST_SKIP() << "a million values under GC stress";
  onRealm([](Realm& realm) {
    setHost(realm, "big", boxed(HostAnyList(1000000, Dynamic(1))));
    auto [v, f] = realm.GetGlobal("big");
    realm.Interrupt(base::New("stop"));
    std::string out;
    auto w = WriteJSON(realm, out, v, false);
    EXPECT_FALSE(w);
    EXPECT_TRUE(out.empty());
    realm.ClearInterrupt();
    EXPECT_TRUE(WriteJSON(realm, out, v, false));
    EXPECT_EQ(out.size(), 2000001u);
    EXPECT_TRUE(isLazyHost(asObject(v)));
  });
}

Dynamic rawJSON(std::string_view text) { return Dynamic::Box(pellam::json::RawMessage(base::DynamicText(text))); }

// The host's bytes of a raw JSON value, or "-" for any other value.
std::string rawBytes(const Dynamic& d) {
  if (!d.is_boxed() || d.as_boxed().type != base::TypeOf<pellam::json::RawMessage>()) return "-";
  return std::string(static_cast<const pellam::json::RawMessage*>(d.as_boxed().data.get())->bytes());
}

TEST(HostRawJSON, WrappedCheckedAndParsedOnFirstTouch) {
  onRealm([](Realm& realm) {
    // The deepest nesting the parser takes (fewer levels under GC stress, where it is slow).
    const std::size_t levels = underGCStress() ? 50 : 10000;
    std::string deep(levels, '[');
    deep.append(levels, ']');
    std::string deeper = "[" + deep + "]";
    struct Case {
      std::string text;
      bool lazy;
      const char* src;  // run over r; "" when FromHost fails
      const char* want;
    } cases[] = {
        {" \t\n{\"b\": 1 ,\r\n \"a\" : [1, 2]} \n", true, "Object.keys(r).join() + JSON.stringify(r)", "b,a{\"b\":1,\"a\":[1,2]}"},
        {"[1, {\"x\": 2}, \"s\"]", true, "r.length + '|' + r[1].x + r[2]", "3|2s"},
        {"{\"b\":1,\"1\":2,\"a\":3}", true, "Object.keys(r).join()", "1,b,a"},
        {"{\"a\":1,\"a\":{\"c\":2}}", true, "Object.keys(r).join() + r.a.c", "a2"},
        {"[\"\xff\", \"\\u00e9\\n\", -0, 1e400, 12.50E-1]", true, "escape(r[0] + r[1]) + [1/r[2], r[3], r[4]]", "%uFFFD%E9%0A-Infinity,Infinity,1.25"},
        {"{\"toJSON\": 1, \"__proto__\": 2}", true, "Object.getPrototypeOf(r) === Object.prototype && r.__proto__ + JSON.stringify(r)", "2{\"toJSON\":1,\"__proto__\":2}"},
        {"[[[]], {}]", true, "JSON.stringify(r)", "[[[]],{}]"},
        {deep, true, "var d = 1, x = r; while (x.length) { x = x[0]; d++ } d", underGCStress() ? "50" : "10000"},
        {" { } ", false, "JSON.stringify(r) + (Object.getPrototypeOf(r) === Object.prototype)", "{}true"},
        {"[ ]", false, "Array.isArray(r) && r.length", "0"},
        {" 5 ", false, "r", "5"},
        {"\"x\"", false, "r", "x"},
        {"null", false, "r", "null"},
        {"{\"a\":1,}", false, "", ""},
        {"[01]", false, "", ""},
        {"[1.]", false, "", ""},
        {"[1e+]", false, "", ""},
        {"[-]", false, "", ""},
        {"{\"a\" 1}", false, "", ""},
        {"{a:1}", false, "", ""},
        {"[\"\\q\"]", false, "", ""},
        {"[\"\\u12g4\"]", false, "", ""},
        {"[\"a\x01\"]", false, "", ""},
        {"[\"a\\", false, "", ""},
        {"[1] x", false, "", ""},
        {"[tru]", false, "", ""},
        {"[1 2]", false, "", ""},
        {"[1}", false, "", ""},
        {"{\"a\":1]", false, "", ""},
        {"[", false, "", ""},
        {"", false, "", ""},
        {deeper, underGCStress(), "r[0].length", "1"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 80) : c.text);
      auto v = FromHost(realm, rawJSON(c.text));
      // Whatever the check decides, the outcome is that of parsing the text at once.
      auto eager = JSONParseHostString(realm, c.text);
      ASSERT_EQ(v.has_value(), eager.has_value());
      if (!v) {
        EXPECT_EQ(v.error().message(), eager.error().message());
        continue;
      }
      ASSERT_TRUE(realm.SetGlobal("r", *v));
      EXPECT_EQ(lazyGlobal(realm, "r"), c.lazy);
      EXPECT_EQ(run(realm, c.src), c.want);
      EXPECT_FALSE(lazyGlobal(realm, "r"));
    }
    // Inside a lazy map a raw value is wrapped in its turn.
    HostAnyMap m{{"r", rawJSON("{\"k\": [1]}")}, {"s", rawJSON("7")}};
    setHost(realm, "m", boxed(std::move(m)));
    EXPECT_EQ(run(realm, "m.s + m.r.k[0] + JSON.stringify(m)"), "8{\"r\":{\"k\":[1]},\"s\":7}");
    // With lazy values off the text is parsed at once.
    SetLazyHostValues(realm, false);
    setHost(realm, "r", rawJSON("[1]"));
    EXPECT_FALSE(lazyGlobal(realm, "r"));
  });
}

TEST(HostRawJSON, HugeTextParsesNothingUntilRead) {
  if (underGCStress()) GTEST_SKIP() << "a million values under GC stress";
  onRealm([](Realm& realm) {
    std::string text = "[";
    for (int i = 0; i < 1000000; i++) text += i == 0 ? "{\"a\": 0}" : ", 7";
    text += "]";
    setHost(realm, "r", rawJSON(text));
    const std::int64_t before = converted(realm);
    EXPECT_EQ(run(realm, "r.length"), "1000000");
    EXPECT_EQ(converted(realm), before);
    EXPECT_TRUE(lazyGlobal(realm, "r"));
    EXPECT_EQ(run(realm, "r[0].a + r[999999]"), "7");
  });
}

TEST(HostRawJSON, UntouchedTextGoesBackToTheHost) {
  onRealm([](Realm& realm) {
    const std::string text = "{ \"b\" : [1, 2.50],\n \"a\": \"<\" }";
    struct Case {
      const char* body;
      const char* want;  // the host value's raw bytes, or "-" when converted the ordinary way
    } cases[] = {
        {"", "{ \"b\" : [1, 2.50],\n \"a\": \"<\" }"},
        {"var keep = r", "{ \"b\" : [1, 2.50],\n \"a\": \"<\" }"},
        {"r.b", "-"},
        {"Object.keys(r)", "-"},
        {"JSON.stringify(r)", "-"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.body);
      setHost(realm, "r", rawJSON(text));
      ASSERT_TRUE(eval(realm, c.body));
      auto [v, found] = realm.GetGlobal("r");
      auto h = ToHostStrict(realm, v);
      ASSERT_TRUE(h) << h.error().message();
      EXPECT_EQ(rawBytes(*h), c.want);
    }
    // A lazy map holding raw text stays unchanged while the raw wrapper is unread.
    for (const char* body : {"m.n", "m.r.k", "m.r = {k: 1}"}) {
      SCOPED_TRACE(body);
      auto src = shared(HostAnyMap{{"r", rawJSON("{\"k\": 1}")}, {"n", Dynamic(1)}});
      setHost(realm, "m", Dynamic::Box(src));
      ASSERT_TRUE(eval(realm, body));
      auto [v, found] = realm.GetGlobal("m");
      auto h = ToHostStrict(realm, v);
      ASSERT_TRUE(h);
      const bool same = h->is_boxed() &&
                        *static_cast<const std::shared_ptr<const HostAnyMap>*>(h->as_boxed().data.get()) == src;
      EXPECT_EQ(same, std::string(body) == "m.n");
    }
  });
}

TEST(HostRawJSON, StringifyMatchesTheParsedValue) {
  onRealm([](Realm& realm) {
    const char* texts[] = {
        "{ \"b\": [1, 2.50, -0, 1E2], \"a\": {\"x\": null, \"x\": \"\\u0041\\/\"}, \"3\": true }",
        "[ {\"k\": [\"<&>\", \"\\ud800\"]}, [], {} ]",
    };
    // X stands for the value written.
    const char* calls[] = {
        "JSON.stringify(X)",
        "JSON.stringify(X, null, 2)",
        "JSON.stringify(X, ['a', 'x', 'k', '3'])",
        "JSON.stringify(X, function (k, v) { return typeof v === 'number' ? v + 1 : v })",
        "JSON.stringify({w: X}, null, '--')",
        "Object.prototype.toJSON = function () { return Object.keys(this) }; var s = JSON.stringify(X);"
        " delete Object.prototype.toJSON; s",
    };
    auto with = [](std::string call, const char* name) {
      for (std::size_t at; (at = call.find('X')) != std::string::npos;) call.replace(at, 1, name);
      return call;
    };
    for (const char* text : texts) {
      for (const char* call : calls) {
        SCOPED_TRACE(std::string(text) + " " + call);
        setHost(realm, "r", rawJSON(text));
        auto parsed = JSONParseHostString(realm, text);
        ASSERT_TRUE(parsed);
        ASSERT_TRUE(realm.SetGlobal("p", *parsed));
        EXPECT_EQ(run(realm, with(call, "r")), run(realm, with(call, "p")));
      }
      // The host writer's text of an untouched wrapper is that of the parsed value.
      setHost(realm, "r", rawJSON(text));
      auto [v, found] = realm.GetGlobal("r");
      auto parsed = JSONParseHostString(realm, text);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(jsonOf(realm, v), jsonOf(realm, *parsed));
    }
  });
}

}  // namespace
}  // namespace zolt::engine
