#include <gtest/gtest.h>

#include <charconv>
#include <complex>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "base/thread.h"
#include "base/time.h"
#include "pellam/json/json.h"
#include "zolt/zolt.h"

namespace zolt {

// Records of the conversion tests.
struct HvInner {
  int depth = 0;
};
BASE_DESCRIBE(HvInner, BASE_FIELD(depth, "depth"))
struct HvRecord {
  std::string name;
  int count = 0;
  std::string skipped;
  std::vector<int> list;
  HvInner inner;
};
BASE_DESCRIBE(HvRecord, BASE_FIELD(name, "name"), BASE_FIELD(count, "n,omitempty"),
              BASE_FIELD(skipped, "-"), BASE_FIELD(list), BASE_FIELD(inner, nullptr, base::kFieldEmbedded))
struct HvHidden {
  int a = 0;
  int b = 0;
};
BASE_DESCRIBE(HvHidden, BASE_FIELD(a, nullptr, base::kFieldUnexported), BASE_FIELD(b, "-"))
struct HvEmpty {};
BASE_DESCRIBE(HvEmpty)

namespace {

bool underGCStress() { return std::getenv("ZOLT_GC_STRESS") != nullptr; }

std::unique_ptr<Runtime> hvRuntime(RuntimeOptions o = {}) {
  auto rt = NewRuntime(std::move(o));
  EXPECT_TRUE(rt.has_value());
  return std::move(*rt);
}

base::Result<Value> hvEval(Runtime& rt, const std::string& src) {
  auto s = CompileScriptWith("t.js", src);
  if (!s) return std::unexpected(s.error());
  return rt.RunScript(*s);
}

// A host value as text: objects keep their order, integers and doubles differ ("1" and "1.0"),
// shared containers show as "&" before them, other boxed values by their type name.
std::string show(const base::Dynamic& d) {
  if (d.is_null()) return "null";
  if (d.is_bool()) return d.as_bool() ? "true" : "false";
  if (d.is_int()) return std::to_string(d.as_int());
  if (d.is_uint()) return std::to_string(d.as_uint()) + "u";
  if (d.is_double()) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, d.as_double());
    return "d(" + std::string(buf, end.ptr) + ")";
  }
  if (d.is_string()) return "\"" + std::string(d.as_string()) + "\"";
  auto list = [](const base::DynamicArray& a) {
    std::string out = "[";
    for (std::size_t i = 0; i < a.size(); i++) out += (i ? "," : "") + show(a[i]);
    return out + "]";
  };
  auto map = [](const base::DynamicObject& o) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : o) {
      out += (first ? "" : ",") + std::string(k.view()) + ":" + show(v);
      first = false;
    }
    return out + "}";
  };
  if (d.is_array()) return list(d.as_array());
  if (d.is_object()) return map(d.as_object());
  const auto& b = d.as_boxed();
  if (b.type == base::TypeOf<base::DynamicObject>()) {
    return "&" + map(*static_cast<const base::DynamicObject*>(b.data.get()));
  }
  if (b.type == base::TypeOf<base::DynamicArray>()) {
    return "&" + list(*static_cast<const base::DynamicArray*>(b.data.get()));
  }
  if (b.type == base::TypeOf<std::vector<std::uint8_t>>()) {
    std::string out = "bytes(";
    for (std::uint8_t c : *static_cast<const std::vector<std::uint8_t>*>(b.data.get())) {
      out += std::to_string(c) + " ";
    }
    return out + ")";
  }
  if (b.type == base::TypeOf<BigInteger>()) {
    return static_cast<const BigInteger*>(b.data.get())->String() + "n";
  }
  return "<" + b.type->name + ">";
}

// Script to host, strict and lenient, by the text of the result.
TEST(HostValueTest, ToHostTable) {
  struct Case {
    const char* name;
    const char* src;
    const char* strict;   // the value's text, or "error: <text>"
    const char* lenient;  // when it differs
  };
  const Case cases[] = {
      {"numbers", "[0, -0, 3, 3.5, 2**53 + 2, -(2**63), 2**63, NaN, 1/0]",
       "[0,d(-0),3,d(3.5),9007199254740994,-9223372036854775808,d(9223372036854775808),d(nan),"
       "d(inf)]",
       nullptr},
      {"scalars", "[true, false, null, undefined, 'x', '\\ud800y']",
       "[true,false,null,null,\"x\",\"\xEF\xBF\xBDy\"]", nullptr},
      {"object in its order", "({b: 1, a: {c: [1, , 3]}, [Symbol()]: 2})", "{b:1,a:{c:[1,null,3]}}",
       nullptr},
      {"index keys first", "({b: 1, 10: 2, a: 3, 2: 4})", "{2:4,10:2,b:1,a:3}", nullptr},
      {"non-enumerable left out", "Object.defineProperty({a: 1}, 'h', {value: 2})", "{a:1}", nullptr},
      {"wrappers", "[new Number(4), new String('s'), new Boolean(false)]", "[4,\"s\",false]",
       nullptr},
      {"symbol wrapper is an empty map", "[Object(Symbol())]", "[{}]", nullptr},
      {"map and set", "[new Map([[1, 'a'], ['k', {v: 2}]]), new Set([3, 'x'])]",
       "[[[1,\"a\"],[\"k\",{v:2}]],[3,\"x\"]]", nullptr},
      {"buffers", "[new Uint8Array([1, 2, 3]).subarray(1), new Float64Array(1).buffer]",
       "[bytes(2 3 ),bytes(0 0 0 0 0 0 0 0 )]", nullptr},
      {"detached buffer is absent", "var b = new ArrayBuffer(4), u = new Uint8Array(b); b.transfer(); [b, u]",
       "[null,null]", nullptr},
      {"getters run", "({get a() { return 7; }, b: 1})", "{a:7,b:1}", nullptr},
      {"throwing getter", "({a: 1, get b() { throw new Error('no'); }, c: 3})", "error: Error: no",
       "{a:1,b:null,c:3}"},
      {"array proxy", "new Proxy([1, 2], {get: (t, k) => k === 'length' ? 3 : t[k] * 10})",
       "[10,20,d(nan)]", nullptr},
      {"object proxy", "new Proxy({a: 1, b: 2}, {get: (t, k) => k + '!'})", "{a:\"a!\",b:\"b!\"}",
       nullptr},
      {"proxy with throwing keys",
       "[1, new Proxy({}, {ownKeys() { throw new TypeError('keys'); }})]", "error: TypeError: keys",
       "[1,null]"},
      {"functions", "[function f() {}, new Proxy(function () {}, {})]",
       "[<zolt::gc::Persistent<Value>>,<zolt::gc::Persistent<Value>>]", nullptr},
      {"symbol", "Symbol('s')", "<zolt::SymbolRef>", nullptr},
      {"big ints", "[2n ** 70n, -5n, 0n]", "[1180591620717411303424n,-5n,0n]", nullptr},
      {"error object: its own enumerable keys", "var e = new Error('m'); e.code = 1; e", "{code:1}",
       nullptr},
  };
  auto rt = hvRuntime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = hvEval(*rt, c.src);
    ASSERT_TRUE(v) << v.error().message();
    auto strict = rt->ToHost(*v);
    EXPECT_EQ(strict ? show(*strict) : "error: " + strict.error().message(), c.strict);
    auto lenient = rt->Guarded([&]() -> base::Result<Value> {
      const std::string got = show(engine::ToHost(rt->Realm(), *v));
      EXPECT_EQ(got, c.lenient != nullptr ? c.lenient : c.strict);
      return object::Undefined();
    });
    EXPECT_TRUE(lenient);
  }
}

// Host to script, by what the script then sees.
TEST(HostValueTest, FromHostTable) {
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
  base::DynamicObject ordered;
  ordered.Set("b", base::Dynamic(1));
  ordered.Set("a", base::Dynamic(2));
  struct Case {
    const char* name;
    base::Dynamic v;
    const char* script;  // run with the value as global `v`
    const char* want;    // the script's result, or "error: <text>"
  };
  const Case cases[] = {
      {"null", base::Dynamic(), "v", "null"},
      {"big integer loses precision", base::Dynamic(9007199254740993LL), "v", "9007199254740992"},
      {"unsigned", base::Dynamic(18446744073709551615ULL), "v", "18446744073709552000"},
      {"float widened exactly", base::Dynamic::Box(3.1f), "v === Math.fround(3.1)", "true"},
      {"text", base::Dynamic("h\xC3\xA9\xFF"), "v.length + v", "3h\xC3\xA9\xEF\xBF\xBD"},
      {"dynamic object in its order", base::Dynamic(ordered), "Object.keys(v).join()", "b,a"},
      {"dynamic array", base::Dynamic(base::DynamicArray{1, "x", nullptr}),
       "JSON.stringify(v)", "[1,\"x\",null]"},
      {"map keys in byte order, indexes as elements",
       base::Dynamic::Box(std::map<std::string, int>{{"b", 1}, {"a", 2}, {"10", 3}, {"2", 4}}),
       "Object.keys(v).join()", "2,10,a,b"},
      {"integer map keys", base::Dynamic::Box(std::unordered_map<int, std::string>{{7, "x"}, {-1, "y"}}),
       "JSON.stringify(v)", "{\"7\":\"x\",\"-1\":\"y\"}"},
      {"list of lists", base::Dynamic::Box(std::vector<std::vector<double>>{{1.5}, {}}),
       "JSON.stringify(v)", "[[1.5],[]]"},
      {"record through its JSON", base::Dynamic::Box(HvRecord{"r", 0, "s", {1}, HvInner{2}}),
       "JSON.stringify(v)", "{\"name\":\"r\",\"list\":[1],\"depth\":2}"},
      {"record without fields", base::Dynamic::Box(HvEmpty{}), "JSON.stringify(v)", "{}"},
      {"record without exported fields", base::Dynamic::Box(HvHidden{}), "v",
       "error: engine: FromHost: unsupported host type HvHidden (no exported fields)"},
      {"absent reference", base::Dynamic::Box(std::shared_ptr<HvInner>()), "v", "null"},
      {"reference", base::Dynamic::Box(std::make_shared<HvInner>(HvInner{4})), "v.depth", "4"},
      {"JSON number", base::Dynamic::Box(pellam::json::Number("12")), "v", "12"},
      {"JSON number out of range", base::Dynamic::Box(pellam::json::Number("-1e400")), "v",
       "-Infinity"},
      {"bad JSON number", base::Dynamic::Box(pellam::json::Number("abc")), "v",
       "error: engine: FromHost: invalid JSON number \"abc\""},
      {"raw JSON", base::Dynamic::Box(pellam::json::RawMessage(base::DynamicText(" [1, {\"a\": \"\\ud800\"}] "))),
       "v[1].a.charCodeAt(0)", "55296"},
      {"bad raw JSON", base::Dynamic::Box(pellam::json::RawMessage(base::DynamicText("[1,]"))), "v",
       "error: SyntaxError: Unexpected token ] in JSON at position 3"},
      {"absent raw JSON", base::Dynamic::Box(pellam::json::RawMessage()), "v", "null"},
      {"point in time", base::Dynamic::Box(base::Time::Unix(1, 500000000)), "v",
       "1970-01-01T00:00:01.5Z"},
      {"host error", base::Dynamic::Box(base::New("boom")), "v",
       "error: engine: FromHost: unsupported host type base::Error (an error: pass its message text)"},
      {"complex", base::Dynamic::Box(std::complex<double>(1, 2)), "v",
       "error: engine: FromHost: unsupported host type std::complex<double>"},
      {"big integer", base::Dynamic::Box(BigInteger{true, {0, 1}}), "v === -(2n ** 64n)", "true"},
      {"too big an integer", base::Dynamic::Box(BigInteger{false, std::vector<std::uint64_t>(16385, 1)}),
       "v", "error: RangeError: Maximum BigInt size exceeded"},
      {"copied bytes", base::Dynamic::Box(std::vector<std::uint8_t>{5, 6}),
       "new Uint8Array(v).join()", "5,6"},
      {"bytes behind an immutable reference are copied",
       base::Dynamic::Box(std::shared_ptr<const std::vector<std::uint8_t>>(shared)),
       "(new Uint8Array(v)[0] = 9, 'ok')", "ok"},
      {"absent handle", base::Dynamic::Box(Handle()), "v", "null"},
      {"host function", base::Dynamic::Box(NativeFunc([](Realm&, Value, std::span<const Value> a) -> base::Result<Value> {
         return object::NumberValue(a.size());
       })),
       "v(1, 2)", "2"},
      {"absent host function", base::Dynamic::Box(NativeFunc()),
       "(() => { try { v() } catch (e) { return e.name + ': ' + e.message } })()",
       "TypeError: host function is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rt = hvRuntime();
    auto v = rt->FromHost(c.v);
    if (!v) {
      EXPECT_EQ("error: " + v.error().message(), c.want);
      continue;
    }
    ASSERT_TRUE(rt->SetGlobal("v", *v));
    auto r = hvEval(*rt, "String(" + std::string(c.script) + ")");
    ASSERT_TRUE(r) << r.error().message();
    auto text = rt->ToHost(*r);
    ASSERT_TRUE(text && text->is_string());
    EXPECT_EQ(text->as_string(), c.want);
  }
  // Only mutable shared storage is shared: the script's write above did not reach it, this one
  // does.
  EXPECT_EQ((*shared)[0], 1);
  auto rt = hvRuntime();
  ASSERT_TRUE(rt->SetGlobal("v", base::Dynamic::Box(shared)));
  ASSERT_TRUE(hvEval(*rt, "new Uint8Array(v)[0] = 9"));
  EXPECT_EQ((*shared)[0], 9);
}

// Values that go to the host and come back.
TEST(HostValueTest, RoundTrips) {
  auto rt = hvRuntime();
  auto v = hvEval(*rt, "globalThis.f = function f() { return 1; }; globalThis.s = Symbol('s'); "
                       "[f, 2n ** 100n, s]");
  ASSERT_TRUE(v);
  auto h = rt->ToHost(*v);
  ASSERT_TRUE(h) << h.error().message();
  const auto& list = h->as_array();
  // A function comes back as the same function.
  auto fn = rt->FromHost(list[0]);
  ASSERT_TRUE(fn);
  ASSERT_TRUE(rt->SetGlobal("back", *fn));
  EXPECT_EQ(show(*rt->ToHost(*hvEval(*rt, "back === f"))), "true");
  // A BigInt comes back equal.
  auto big = rt->FromHost(list[1]);
  ASSERT_TRUE(big);
  ASSERT_TRUE(rt->SetGlobal("back", *big));
  EXPECT_EQ(show(*rt->ToHost(*hvEval(*rt, "back === 2n ** 100n"))), "true");
  // A symbol is refused; as a Value it goes back.
  auto sym = rt->FromHost(list[2]);
  ASSERT_FALSE(sym);
  EXPECT_EQ(sym.error().message(),
            "engine: FromHost: unsupported host type zolt::SymbolRef (no exported fields)");
  const auto* ref = static_cast<const SymbolRef*>(list[2].as_boxed().data.get());
  ASSERT_TRUE(rt->SetGlobal("back", ref->handle.Get()));
  EXPECT_EQ(show(*rt->ToHost(*hvEval(*rt, "back === s"))), "true");
  // Handles of another runtime are refused.
  auto other = hvRuntime();
  EXPECT_TRUE(base::Is(other->FromHost(list[0]).error(), ErrForeignFunction));
}

// Shared sub-objects are converted once and shared; cycles are refused.
TEST(HostValueTest, SharedAndCycles) {
  auto rt = hvRuntime();
  auto v = hvEval(*rt, "var a = {x: [1]}; ({p: a, q: a, r: a.x})");
  ASSERT_TRUE(v);
  auto h = rt->ToHost(*v);
  ASSERT_TRUE(h);
  EXPECT_EQ(show(*h), "{p:&{x:&[1]},q:&{x:&[1]},r:&[1]}");
  const auto& m = h->as_object();
  EXPECT_EQ(m.Get("p")->as_boxed().data, m.Get("q")->as_boxed().data);
  // Back in script the sharing stays.
  auto back = rt->FromHost(*h);
  ASSERT_TRUE(back);
  ASSERT_TRUE(rt->SetGlobal("back", *back));
  EXPECT_EQ(show(*rt->ToHost(*hvEval(*rt, "back.p === back.q && back.p.x === back.r"))), "true");

  // Doubling chains stay linear, past the 32 containers kept inline too.
  auto chain = hvEval(*rt, "var c = {leaf: 1}; for (var i = 0; i < 200; i++) c = {x: c, y: c}; c");
  ASSERT_TRUE(chain);
  auto ch = rt->ToHost(*chain);
  ASSERT_TRUE(ch);
  const base::Dynamic* node = &*ch;
  int levels = 0;
  while (node->is_object() || node->is_boxed()) {
    const auto& o = node->is_object() ? node->as_object()
                                      : *static_cast<const base::DynamicObject*>(node->as_boxed().data.get());
    if (o.Get("x") == nullptr) break;
    EXPECT_EQ(o.Get("x")->as_boxed().data, o.Get("y")->as_boxed().data);
    node = o.Get("x");
    levels++;
  }
  EXPECT_EQ(levels, 200);

  struct Case {
    const char* src;
    const char* lenient;
  };
  const Case cycles[] = {
      {"var o = {a: 1}; o.self = o; o", "{a:1,self:null}"},
      {"var l = [1]; l.push({back: l}); l", "[1,{back:null}]"},
      {"var m = new Map(); m.set('me', m); m", "[[\"me\",null]]"},
  };
  for (const Case& c : cycles) {
    SCOPED_TRACE(c.src);
    auto cv = hvEval(*rt, c.src);
    ASSERT_TRUE(cv);
    auto strict = rt->ToHost(*cv);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message(), "zolt: ToHost: the value contains a cycle (an object refers to itself)");
    (void)rt->Guarded([&]() -> base::Result<Value> {
      EXPECT_EQ(show(engine::ToHost(rt->Realm(), *cv)), c.lenient);
      return object::Undefined();
    });
  }
}

// A sparse array far longer than its elements never becomes a host list of its length.
TEST(HostValueTest, SparseHugeArrays) {
  auto rt = hvRuntime();
  struct Case {
    const char* src;
    const char* strict;
    const char* lenient;
  };
  const Case cases[] = {
      {"var a = []; a.length = 4294967295; a[7] = 1; [a]", "too large", "[null]"},
      {"var a = [1]; a.length = 3000000; [a]", "too large", "[null]"},
      {"var a = new Array(5); a[3] = 'x'; a", "[null,null,null,\"x\",null]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    auto v = hvEval(*rt, c.src);
    ASSERT_TRUE(v);
    auto strict = rt->ToHost(*v);
    if (std::string(c.strict) == "too large") {
      ASSERT_FALSE(strict);
      EXPECT_TRUE(base::Is(strict.error(), ErrValueTooLarge)) << strict.error().message();
    } else {
      EXPECT_EQ(strict ? show(*strict) : "error: " + strict.error().message(), c.strict);
    }
    (void)rt->Guarded([&]() -> base::Result<Value> {
      EXPECT_EQ(show(engine::ToHost(rt->Realm(), *v)), c.lenient ? c.lenient : c.strict);
      return object::Undefined();
    });
  }
  // A hole-only array within the free length converts in full.
  auto holes = hvEval(*rt, "new Array(100000)");
  ASSERT_TRUE(holes);
  auto h = rt->ToHost(*holes);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->as_array().size(), 100000u);
}

// Nesting stops at 10000 levels in both directions.
TEST(HostValueTest, NestingLimit) {
  if (underGCStress()) GTEST_SKIP() << "too slow under GC stress";
  auto th = base::StartThread(base::kLargeStack, [] {
    auto rt = hvRuntime();
    for (int levels : {10000, 10001}) {
      SCOPED_TRACE(levels);
      auto v = hvEval(*rt, "var a = []; for (var i = 1; i < " + std::to_string(levels) +
                               "; i++) a = [a]; a");
      ASSERT_TRUE(v);
      auto strict = rt->ToHost(*v);
      if (levels == 10000) {
        ASSERT_TRUE(strict);
        // And back into script.
        auto back = rt->FromHost(*strict);
        EXPECT_TRUE(back) << back.error().message();
        continue;
      }
      ASSERT_FALSE(strict);
      EXPECT_TRUE(base::Is(strict.error(), ErrTooDeep));
      EXPECT_EQ(strict.error().message(),
                "RangeError: Nesting is too deep to export to the host (more than 10000 levels)");
      auto [thrown, ok] = rt->ThrownValue(strict.error());
      EXPECT_TRUE(ok && object::IsObject(thrown));
      (void)rt->Guarded([&]() -> base::Result<Value> {
        const base::Dynamic lenient = engine::ToHost(rt->Realm(), *v);
        const base::Dynamic* d = &lenient;
        int depth = 0;
        while (d->is_array() && !d->as_array().empty()) {
          d = &d->as_array()[0];
          depth++;
        }
        EXPECT_EQ(depth, 10000);  // the innermost array is absent
        EXPECT_TRUE(d->is_null());
        return object::Undefined();
      });
    }
    base::Dynamic deep;
    for (int i = 0; i < 10001; i++) deep = base::Dynamic(base::DynamicArray{std::move(deep)});
    auto in = rt->FromHost(deep);
    ASSERT_FALSE(in);
    EXPECT_TRUE(base::Is(in.error(), ErrTooDeep));
  });
  ASSERT_TRUE(th);
  th->Join();
}

// What a conversion produces is charged: texts, lists and maps count against the memory limit;
// one long string reached many times is produced once.
TEST(HostValueTest, MemoryCharges) {
  if (underGCStress()) GTEST_SKIP() << "too slow under GC stress";
  RuntimeOptions o;
  o.MemoryLimit = 64 << 20;
  auto rt = hvRuntime(o);
  auto shared = hvEval(*rt, "var s = 'x'.repeat(1 << 20); var l = []; "
                            "for (var i = 0; i < 100000; i++) l.push(s); l");
  ASSERT_TRUE(shared);
  auto h = rt->ToHost(*shared);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->as_array()[0].as_string().data(), h->as_array()[99999].as_string().data());
  auto distinct = hvEval(*rt, "var l = []; for (var i = 0; i < 300; i++) "
                              "l.push(String.fromCharCode(65 + i % 26).repeat((1 << 17) + i)); l");
  ASSERT_TRUE(distinct);
  rt->ResetAllocation();
  auto over = rt->ToHost(*distinct);
  ASSERT_FALSE(over);
  EXPECT_TRUE(base::Is(over.error(), ErrMemoryLimit)) << over.error().message();
  rt->ClearInterrupt();
  // Host text past the budget is refused before it is copied in.
  auto big = rt->FromHost(base::Dynamic(std::string(200 << 20, 'a')));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "RangeError: Invalid string length");
}

struct HvTarget {
  std::string name;
  std::vector<int> items;
  std::map<std::string, double> extra;
};
BASE_DESCRIBE(HvTarget, BASE_FIELD(name, "name"), BASE_FIELD(items, "items"), BASE_FIELD(extra, "extra"))

TEST(HostValueTest, ToHostIntoAndSetGlobal) {
  auto rt = hvRuntime();
  auto v = hvEval(*rt, "({name: 'n', items: [1, 2], extra: {a: 0.5}, other: true})");
  ASSERT_TRUE(v);
  HvTarget t;
  ASSERT_TRUE(rt->ToHostInto(*v, &t));
  EXPECT_EQ(t.name, "n");
  EXPECT_EQ(t.items, (std::vector<int>{1, 2}));
  EXPECT_EQ(t.extra.at("a"), 0.5);
  // The strict conversion's errors come back unchanged.
  auto bad = hvEval(*rt, "({get name() { throw new Error('x'); }})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(rt->ToHostInto(*bad, &t).error().message(), "Error: x");
  // SetGlobal takes host values.
  ASSERT_TRUE(rt->SetGlobal("g", base::Dynamic(base::DynamicArray{1, "two"})));
  EXPECT_EQ(show(*rt->ToHost(*hvEval(*rt, "g[1] + g.length"))), "\"two2\"");
}

}  // namespace
}  // namespace zolt
