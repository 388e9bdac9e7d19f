// Direct decoding into typed destinations: for every destination kind the direct path either
// declines or gives exactly what the JSON text path gives (including over a destination it had
// partly written before declining), and the bounded decodes' size measurement and limits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dynamic.h"
#include "base/thread.h"
#include "base/type_desc.h"
#include "pellam/json/json.h"
#include "zolt/decode_testing.h"
#include "zolt/engine/decode.h"
#include "zolt/zolt.h"

namespace zolt {

struct DecRec {
  std::string a;
  double b = 0;
};
BASE_DESCRIBE(DecRec, BASE_FIELD(a, "a"), BASE_FIELD(b, "b"))

struct DecNamed {
  int name = 0;
};
BASE_DESCRIBE(DecNamed, BASE_FIELD(name, "name"))

struct DecTwins {
  int Foo = 0;
  int FOO = 0;
};
BASE_DESCRIBE(DecTwins, BASE_FIELD(Foo), BASE_FIELD(FOO))

struct DecTagged {
  int x1 = 0;
  int x2 = 0;
  int upper = 0;
  int X = 0;
  int dash = 0;
};
BASE_DESCRIBE(DecTagged, BASE_FIELD(x1, "x"), BASE_FIELD(x2, "x"), BASE_FIELD(upper, "X"),
              BASE_FIELD(X), BASE_FIELD(dash, "-,"))

struct DecQuoted {
  int n = 0;
};
BASE_DESCRIBE(DecQuoted, BASE_FIELD(n, "n,string"))

struct DecInner {
  int k = 0;
};
BASE_DESCRIBE(DecInner, BASE_FIELD(k, "k"))
struct DecEmbeds {
  DecInner inner;
  int z = 0;
};
BASE_DESCRIBE(DecEmbeds, BASE_FIELD(inner, nullptr, base::kFieldEmbedded), BASE_FIELD(z, "z"))

// Reads its own JSON: the direct path never decodes into it.
struct DecOwn {
  std::string seen;
  base::Status UnmarshalJSON(std::string_view text) {
    seen.assign(text);
    return {};
  }
};
BASE_DESCRIBE(DecOwn, BASE_FIELD(seen, "seen"))

struct DecAll {
  bool flag = false;
  std::int8_t i8 = 0;
  std::uint16_t u16 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::string text;
  pellam::json::Number num;
  std::vector<int> list;
  std::array<int, 3> fixed{};
  std::map<std::string, int> map;
  std::optional<DecRec> ref;
  std::optional<int> opt;
  base::Dynamic any;
  std::vector<DecRec> recs;
};
BASE_DESCRIBE(DecAll, BASE_FIELD(flag, "flag"), BASE_FIELD(i8, "i8"), BASE_FIELD(u16, "u16"),
              BASE_FIELD(i64, "i64"), BASE_FIELD(u64, "u64"), BASE_FIELD(f32, "f32"),
              BASE_FIELD(f64, "f64"), BASE_FIELD(text, "text"), BASE_FIELD(num, "num"),
              BASE_FIELD(list, "list"), BASE_FIELD(fixed, "fixed"), BASE_FIELD(map, "map"),
              BASE_FIELD(ref, "ref"), BASE_FIELD(opt, "opt"), BASE_FIELD(any, "any"),
              BASE_FIELD(recs, "recs"))

namespace {

std::unique_ptr<Runtime> newRuntime() {
  auto rt = NewRuntime();
  EXPECT_TRUE(rt.has_value());
  return std::move(*rt);
}

Value eval(Runtime& rt, const std::string& src) {
  auto s = CompileScriptWith("t.js", "(" + src + ")");
  EXPECT_TRUE(s.has_value()) << src;
  if (!s) return object::Undefined();
  auto v = rt.RunScript(*s);
  EXPECT_TRUE(v.has_value()) << src << ": " << (v ? "" : v.error().message());
  return v ? *v : object::Undefined();
}

using decodetest::show;

std::string errText(const base::Status& st) { return st ? "" : st.error().message(); }

enum class Want { kDirect, kDecline };

// The direct decoder alone: whether it decoded.
template <typename T>
bool directOnly(Runtime& rt, Value v, bool host, T* dst) {
  bool decoded = false;
  EXPECT_TRUE(rt.Guarded([&]() -> base::Result<Value> {
    if (host) {
      decoded = engine::ToHostInto(rt.Realm(), v, base::TypeOf<T*>(), dst);
    } else {
      engine::DirectResult r = engine::Unmarshal(rt.Realm(), v, base::TypeOf<T*>(), dst);
      EXPECT_FALSE(r.err) << r.err.message();
      decoded = r.decoded;
    }
    return object::Undefined();
  }));
  return decoded;
}

// Decodes a value into a copy of init three ways: the direct decoder alone, the text path alone,
// and the runtime's operation (direct, then text over what the direct walk wrote). The runtime's
// result must equal the text path's; the direct decoder must decode or decline as wanted, and when
// it decodes its result is the text path's too. Returns the runtime's destination. value() gives
// the value to decode before each of the three.
template <typename T, typename Make>
T checkEach(Runtime& rt, Make&& value, bool host, Want want, const T& init) {
  T direct = init;
  const bool decoded = directOnly(rt, value(), host, &direct);
  T viaText = init;
  const base::Status textSt = decodetest::viaText(rt, value(), host, &viaText);
  EXPECT_EQ(decoded, want == Want::kDirect);
  if (decoded) {
    EXPECT_TRUE(textSt) << textSt.error().message();
    EXPECT_EQ(show(direct), show(viaText));
  }
  T viaRuntime = init;
  const Value v = value();
  const base::Status st = host ? rt.ToHostInto(v, &viaRuntime) : rt.Unmarshal(v, &viaRuntime);
  EXPECT_EQ(errText(st), errText(textSt));
  EXPECT_EQ(show(viaRuntime), show(viaText));
  return viaRuntime;
}

// checkEach over the value of src.
template <typename T>
T check(Runtime& rt, const std::string& src, bool host, Want want, const T& init = T{}) {
  SCOPED_TRACE((host ? "host-export: " : "script-JSON: ") + src);
  const Value v = eval(rt, src);
  return checkEach<T>(rt, [&] { return v; }, host, want, init);
}

// The same in both modes.
template <typename T>
void checkBoth(Runtime& rt, const std::string& src, Want script, Want host, const T& init = T{}) {
  check<T>(rt, src, false, script, init);
  check<T>(rt, src, true, host, init);
}

constexpr Want kD = Want::kDirect;
constexpr Want kN = Want::kDecline;

TEST(DirectDecode, ScalarsAndNumbersMatchTheTextPath) {
  auto rt = newRuntime();
  // Integers: whole numbers that fit; 2^53 and beyond go through the number's text.
  checkBoth<std::int64_t>(*rt, "2 ** 53", kD, kD);
  checkBoth<std::int64_t>(*rt, "-(2 ** 62)", kD, kD);
  checkBoth<std::int64_t>(*rt, "1e21", kN, kN);  // its text has an exponent
  checkBoth<std::int64_t>(*rt, "1.5", kN, kN);
  checkBoth<std::int64_t>(*rt, "-0", kD, kD);
  checkBoth<std::int8_t>(*rt, "300", kN, kN);
  checkBoth<std::int8_t>(*rt, "-128", kD, kD);
  checkBoth<std::uint32_t>(*rt, "-1", kN, kN);
  checkBoth<std::uint64_t>(*rt, "2 ** 63", kD, kD);
  checkBoth<std::uint64_t>(*rt, "2 ** 64", kN, kN);
  checkBoth<std::uint8_t>(*rt, "255", kD, kD);
  // Floats.
  EXPECT_EQ(check<float>(*rt, "16777217", false, kD), 16777216.0f);
  EXPECT_EQ(check<float>(*rt, "16777217", true, kD), 16777216.0f);
  checkBoth<float>(*rt, "1e39", kN, kN);
  checkBoth<float>(*rt, "0.1", kD, kD);
  EXPECT_FALSE(std::signbit(check<double>(*rt, "-0", false, kD)));
  EXPECT_TRUE(std::signbit(check<double>(*rt, "-0", true, kD)));
  // NaN: null in script-JSON mode (the field keeps its value); no host text at all.
  EXPECT_EQ(check<double>(*rt, "NaN", false, kD, 7.0), 7.0);
  check<double>(*rt, "NaN", true, kN, 7.0);
  // JSON number text: JavaScript's text, or the host integer's or float's.
  EXPECT_EQ(check<pellam::json::Number>(*rt, "1e21", false, kD), "1e+21");
  EXPECT_EQ(check<pellam::json::Number>(*rt, "1e21", true, kD), "1e+21");
  EXPECT_EQ(check<pellam::json::Number>(*rt, "0.0000001", true, kD), "1e-7");
  EXPECT_EQ(check<pellam::json::Number>(*rt, "2 ** 60", true, kD), "1152921504606846976");
  EXPECT_EQ(check<pellam::json::Number>(*rt, "2 ** 60", false, kD), "1152921504606847000");
  checkBoth<pellam::json::Number>(*rt, "'12'", kN, kN);
  // Booleans and texts, and what does not fit them.
  checkBoth<bool>(*rt, "true", kD, kD);
  checkBoth<bool>(*rt, "1", kN, kN);
  checkBoth<std::string>(*rt, "'a\\u00e9\\ud83d\\ude00\\ud800\\n'", kD, kD);
  checkBoth<std::string>(*rt, "5", kN, kN);
  checkBoth<std::string>(*rt, "null", kD, kD, std::string("kept"));
  checkBoth<std::string>(*rt, "undefined", kD, kD, std::string("kept"));
  // BigInt and symbols: no JSON form the direct path can match.
  checkBoth<base::Dynamic>(*rt, "10n", kN, kN);
  check<base::Dynamic>(*rt, "Symbol()", false, kD);
  check<base::Dynamic>(*rt, "Symbol()", true, kN);
}

TEST(DirectDecode, ContainersMatchTheTextPath) {
  auto rt = newRuntime();
  // Lists shrink and grow to the array; fixed arrays keep their length.
  EXPECT_EQ(check<std::vector<int>>(*rt, "[7]", false, kD, {1, 2, 3, 4, 5}).size(), 1u);
  EXPECT_EQ((check<std::array<int, 3>>(*rt, "[7]", true, kD, {1, 2, 3})),
            (std::array<int, 3>{7, 0, 0}));
  EXPECT_EQ((check<std::array<int, 1>>(*rt, "[7, 8]", false, kD)), (std::array<int, 1>{7}));
  checkBoth<std::vector<int>>(*rt, "[]", kD, kD, {1});
  checkBoth<std::vector<int>>(*rt, "null", kD, kD, {1});
  checkBoth<std::vector<std::uint8_t>>(*rt, "[1, 2]", kD, kD);
  checkBoth<std::vector<std::uint8_t>>(*rt, "'AQI='", kN, kN);  // base64 text
  // Holes, index properties and getters: the pre-pass declines.
  checkBoth<std::vector<int>>(*rt, "[1,,3]", kN, kN);
  checkBoth<std::map<std::string, int>>(*rt, "({0: 1})", kN, kN);
  checkBoth<std::map<std::string, int>>(*rt, "({get a() { return 1; }})", kN, kN);
  // Maps keep their entries; keys of other kinds decline.
  checkBoth<std::map<std::string, int>>(*rt, "({b: 2, a: 1})", kD, kD, {{"z", 9}});
  checkBoth<std::map<int, int>>(*rt, "({b: 2})", kN, kN);
  checkBoth<std::map<std::string, int>>(*rt, "null", kD, kD, {{"z", 9}});
  // Records: absent members keep fields; null keeps a text field in both modes.
  EXPECT_EQ(check<DecRec>(*rt, "({a: undefined, b: 1})", false, kD, DecRec{"x", 0}).a, "x");
  EXPECT_EQ(check<DecRec>(*rt, "({a: undefined, b: 1})", true, kD, DecRec{"x", 0}).a, "x");
  checkBoth<DecRec>(*rt, "({a: 'y', c: [1, {d: 2}], b: 2})", kD, kD);
  // Members apply in order; host-export mode sorts them by their bytes first.
  EXPECT_EQ(check<DecNamed>(*rt, "({name: 2, Name: 1})", false, kD).name, 1);
  EXPECT_EQ(check<DecNamed>(*rt, "({Name: 1, name: 2})", false, kD).name, 2);
  EXPECT_EQ(check<DecNamed>(*rt, "({name: 2, Name: 1})", true, kD).name, 2);
  EXPECT_EQ(check<DecNamed>(*rt, "({NAME: 3})", false, kD).name, 3);
  auto twins = check<DecTwins>(*rt, "({Foo: 1, FOO: 2, foo: 3})", false, kD);
  EXPECT_EQ(twins.Foo, 3);
  EXPECT_EQ(twins.FOO, 2);
  checkBoth<DecTagged>(*rt, "({x: 1, X: 2, '-': 3})", kD, kD);
  checkBoth<DecQuoted>(*rt, "({n: '5'})", kN, kN);
  checkBoth<DecEmbeds>(*rt, "({k: 1, z: 2})", kN, kN);
  checkBoth<DecOwn>(*rt, "({a: 1})", kN, kN);
  // Raw JSON text receives the value's own text in the mode's writer.
  EXPECT_EQ(check<pellam::json::RawMessage>(*rt, "({b: [1, 'x<'], a: -0})", false, kD).bytes(),
            "{\"b\":[1,\"x<\"],\"a\":0}");
  EXPECT_EQ(check<pellam::json::RawMessage>(*rt, "({b: [1, 'x<'], a: -0})", true, kD).bytes(),
            "{\"a\":-0,\"b\":[1,\"x\\u003c\"]}");
  checkBoth<pellam::json::RawMessage>(*rt, "null", kD, kD);
  checkBoth<std::map<std::string, pellam::json::RawMessage>>(*rt, "({k: {z: 'a'}, u: undefined})",
                                                             kD, kD);
  // What only script-JSON mode refuses: toJSON, Dates, Maps, class instances.
  check<DecRec>(*rt, "({a: 'q', toJSON() { return {a: 'r'}; }})", false, kN);
  check<DecRec>(*rt, "new (class { constructor() { this.a = 'c'; } })", false, kN);
  check<DecRec>(*rt, "new (class { constructor() { this.a = 'c'; } })", true, kD);
  checkBoth<base::Dynamic>(*rt, "new Number(3)", kN, kN);
  checkBoth<base::Dynamic>(*rt, "new Map([[1, 2]])", kN, kN);
  check<DecRec>(*rt, "({a: 'x', s: Symbol()})", false, kD);
  check<DecRec>(*rt, "({a: 'x', s: Symbol()})", true, kN);
  // Dynamic slots, references and everything at once.
  checkBoth<base::Dynamic>(*rt, "({b: [1, -0, 'x', null, {c: true}], a: undefined})", kD, kD);
  checkBoth<std::shared_ptr<DecRec>>(*rt, "({a: 'p'})", kD, kD);
  checkBoth<std::shared_ptr<DecRec>>(*rt, "null", kD, kD, std::make_shared<DecRec>());
  checkBoth<std::optional<DecRec>>(*rt, "({b: 3})", kD, kD, DecRec{"in", 1});
  checkBoth<std::optional<int>>(*rt, "4", kD, kD);
  checkBoth<DecAll>(*rt,
                    "({flag: true, i8: -3, u16: 65535, i64: -(2**53), u64: 2**63, f32: 0.5, "
                    "f64: 1e-300, text: 'é', num: 12.5, list: [3, 2], fixed: [1], "
                    "map: {k: 1}, ref: {a: 'r', b: 2}, opt: 9, any: [{x: [null]}], "
                    "recs: [{a: 'one'}, {b: 2}]})",
                    kD, kD);
}

TEST(DirectDecode, ADeclineAfterPartialWritesLeavesTheTextPathsResult) {
  auto rt = newRuntime();
  // Each value is plain data, so only the destination can stop the direct walk, after it wrote
  // the members before the one that does not fit.
  DecAll init;
  init.list = {9, 9, 9, 9};
  init.map = {{"old", 1}};
  init.recs = {DecRec{"keep", 5}};
  const char* cases[] = {
      "({text: 'new', list: [1, 2], map: {n: 2}, recs: [{b: 1}], i8: 1000})",
      "({recs: [{a: 'r'}, {a: 3}], text: 'after'})",
      "({map: {a: 1, b: 'two'}, flag: true})",
      "({any: {deep: [1, 2]}, opt: 'nine'})",
      "({ref: {a: 'made'}, u64: -1})",
  };
  for (const char* src : cases) checkBoth<DecAll>(*rt, src, kN, kN, init);
}

TEST(DirectDecode, DepthLimit) {
  auto rt = newRuntime();
  auto nested = [](int n) {
    return std::string(static_cast<std::size_t>(n), '[') + "1" +
           std::string(static_cast<std::size_t>(n), ']');
  };
  // The value inside 63 arrays decodes directly, inside 64 the text path takes it.
  checkBoth<base::Dynamic>(*rt, nested(63), kD, kD);
  checkBoth<base::Dynamic>(*rt, nested(64), kN, kN);
  // A cycle never ends the walk: it declines at the depth limit and the text path reports it.
  const Value cyc = eval(*rt, "(() => { const o = {}; o.self = o; return o; })()");
  base::Dynamic d;
  EXPECT_FALSE(rt->Unmarshal(cyc, &d).has_value());
  EXPECT_FALSE(rt->ToHostInto(cyc, &d).has_value());
}

TEST(DirectDecode, AnInterruptionEndsAScriptJSONDecode) {
  if (std::getenv("ZOLT_GC_STRESS")) GTEST_SKIP() << "large array";
  auto rt = newRuntime();
  const Value v = eval(*rt, "Array.from({length: 100000}, (_, i) => i)");
  rt->Interrupt(base::New("stop"));
  std::vector<double> out;
  const base::Status st = rt->Unmarshal(v, &out);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::As<InterruptedError>(st.error()) != nullptr) << st.error().message();
  // Host-export mode does not consult the interruption: the direct decode completes.
  bool decoded = false;
  ASSERT_TRUE(rt->Guarded([&]() -> base::Result<Value> {
    decoded = engine::ToHostInto(rt->Realm(), v, base::TypeOf<std::vector<double>*>(), &out);
    return object::Undefined();
  }));
  EXPECT_TRUE(decoded);
  EXPECT_EQ(out.size(), 100000u);
  rt->ClearInterrupt();
  EXPECT_TRUE(rt->Unmarshal(v, &out).has_value());
}

// ---- host-backed values ----

// Host trees for the tests below.
base::Dynamic anyMap(HostAnyMap m) {
  return base::Dynamic::Box(std::make_shared<const HostAnyMap>(std::move(m)));
}
base::Dynamic anyList(HostAnyList l) {
  return base::Dynamic::Box(std::make_shared<const HostAnyList>(std::move(l)));
}

// checkEach over src with the global h bound to a fresh lazy value of tree each time (src may
// touch it, and the text path may materialise it).
template <typename T>
T checkHost(Runtime& rt, const base::Dynamic& tree, const std::string& src, bool host, Want want,
            const T& init = T{}) {
  auto treeText = pellam::json::Marshal(tree);
  SCOPED_TRACE((host ? "host-export: " : "script-JSON: ") + src + " with h = " +
               (treeText ? *treeText : treeText.error().message()));
  return checkEach<T>(
      rt,
      [&] {
        EXPECT_TRUE(rt.SetGlobal("h", tree).has_value());
        return eval(rt, src);
      },
      host, want, init);
}

template <typename T>
void checkHostBoth(Runtime& rt, const base::Dynamic& tree, const std::string& src, Want script,
                   Want host) {
  checkHost<T>(rt, tree, src, false, script);
  checkHost<T>(rt, tree, src, true, host);
}

// The member names of a decoded dynamic object, in order.
std::string names(const base::Dynamic& d) {
  std::string out;
  if (!d.is_object()) return "<not an object>";
  for (const auto& m : d.as_object()) out += std::string(m.first.view()) + " ";
  return out;
}

struct DecRawOnly {
  pellam::json::RawMessage a;
  int n = 0;
};
BASE_DESCRIBE(DecRawOnly, BASE_FIELD(a, "a"), BASE_FIELD(n, "n"))

struct DecRawAny {
  pellam::json::RawMessage a;
  base::Dynamic any;
};
BASE_DESCRIBE(DecRawAny, BASE_FIELD(a, "a"), BASE_FIELD(any, "any"))

TEST(DirectDecode, HostBackedValuesDecodeFromTheirSource) {
  auto rt = newRuntime();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Scalars of every handled type, texts, nested containers, absent ones.
  const base::Dynamic plain = anyMap({
      {"i", base::Dynamic(static_cast<long long>(-7))},
      {"big", base::Dynamic(static_cast<long long>((std::int64_t{1} << 60) + 1))},
      {"u", base::Dynamic(static_cast<unsigned long long>(~0ull))},
      {"d", base::Dynamic(1.5)},
      {"b", base::Dynamic(true)},
      {"n", base::Dynamic()},
      {"t", base::Dynamic("x<\u00e9\"\n")},
      {"i8", base::Dynamic::Box(std::int8_t{-5})},
      {"u32", base::Dynamic::Box(std::uint32_t{4000000000u})},
      {"texts", base::Dynamic::Box(std::make_shared<const HostTextMap>(HostTextMap{{"k", "v"}}))},
      {"lists", base::Dynamic::Box(std::make_shared<const HostListMap>(
                    HostListMap{{"k", {"a", "b"}}, {"e", {}}}))},
      {"maps", base::Dynamic::Box(std::make_shared<const HostMapList>(
                   HostMapList{nullptr, std::make_shared<const HostAnyMap>(
                                            HostAnyMap{{"z", base::Dynamic(1)}})}))},
      {"strs", base::Dynamic::Box(std::make_shared<const HostTextList>(HostTextList{"p"}))},
      {"nomap", base::Dynamic::Box(std::shared_ptr<const HostAnyMap>())},
      {"empty", anyMap({})},
      {"list", anyList({base::Dynamic(1), anyList({})})},
  });
  checkHostBoth<base::Dynamic>(*rt, plain, "h", kD, kD);
  checkHostBoth<base::Dynamic>(*rt, plain, "({x: h, y: [h, h]})", kD, kD);  // one object twice
  checkHostBoth<DecAll>(*rt, plain, "({any: h, text: 'a'})", kD, kD);
  checkHostBoth<std::vector<base::Dynamic>>(*rt, plain, "[h.list, h, 1]", kD, kD);
  // Into any destination but a dynamic slot or raw text it declines.
  checkHostBoth<std::map<std::string, base::Dynamic>>(*rt, plain, "h", kN, kN);
  checkHostBoth<DecRec>(*rt, anyMap({{"a", base::Dynamic("s")}}), "h", kN, kN);
  checkHostBoth<std::vector<int>>(*rt, anyList({base::Dynamic(1)}), "h", kN, kN);

  // The edge cases the two modes read differently.
  auto absentList = anyMap({{"l", base::Dynamic::Box(std::shared_ptr<const HostAnyList>())}});
  EXPECT_TRUE(checkHost<base::Dynamic>(*rt, absentList, "h", false, kD).as_object().Get("l")->is_array());
  EXPECT_TRUE(checkHost<base::Dynamic>(*rt, absentList, "h", true, kD).as_object().Get("l")->is_null());
  auto withNaN = anyMap({{"x", base::Dynamic(nan)}});
  EXPECT_TRUE(checkHost<base::Dynamic>(*rt, withNaN, "h", false, kD).as_object().Get("x")->is_null());
  checkHost<base::Dynamic>(*rt, withNaN, "h", true, kN);
  auto f32 = anyList({base::Dynamic::Box(0.1f)});
  EXPECT_EQ(checkHost<base::Dynamic>(*rt, f32, "h", false, kD).as_array()[0].as_double(),
            static_cast<double>(0.1f));
  EXPECT_EQ(checkHost<base::Dynamic>(*rt, f32, "h", true, kD).as_array()[0].as_double(), 0.1);
  auto negZero = anyList({base::Dynamic(-0.0)});
  EXPECT_FALSE(std::signbit(checkHost<base::Dynamic>(*rt, negZero, "h", false, kD).as_array()[0].as_double()));
  EXPECT_TRUE(std::signbit(checkHost<base::Dynamic>(*rt, negZero, "h", true, kD).as_array()[0].as_double()));
  // Member order: index keys first in script-JSON mode, byte order in host-export mode.
  auto keyed = anyMap({{"b", base::Dynamic(1)}, {"10", base::Dynamic(2)}, {"2", base::Dynamic(3)},
                       {"a", base::Dynamic(4)}});
  EXPECT_EQ(names(checkHost<base::Dynamic>(*rt, keyed, "h", false, kD)), "2 10 a b ");
  EXPECT_EQ(names(checkHost<base::Dynamic>(*rt, keyed, "h", true, kD)), "10 2 a b ");

  // Invalid UTF-8 declines in a dynamic slot; raw text takes the writer's text of it.
  auto badText = anyMap({{"t", base::Dynamic(std::string("a\xff"))}});
  checkHostBoth<base::Dynamic>(*rt, badText, "h", kN, kN);
  checkHostBoth<DecRawOnly>(*rt, badText, "({a: h, n: 1})", kD, kD);
  // An 8-bit integer: a float in a dynamic slot; refused by the raw-text pre-pass.
  auto small = anyMap({{"s", base::Dynamic::Box(std::int8_t{3})}});
  EXPECT_EQ(checkHost<base::Dynamic>(*rt, small, "h", false, kD).as_object().Get("s")->as_double(), 3.0);
  checkHostBoth<DecRawOnly>(*rt, small, "({a: h})", kN, kN);
  // Raw JSON inside a host map, and types outside the table, decline.
  auto raw = anyMap({{"r", base::Dynamic::Box(pellam::json::RawMessage(base::DynamicText("[1")))}});
  checkHostBoth<DecRawOnly>(*rt, raw, "({a: h})", kN, kN);
  checkHostBoth<base::Dynamic>(*rt, anyMap({{"o", base::Dynamic(base::DynamicObject())}}), "h", kN, kN);
  // Both slots of one record: copies are made for the dynamic slot in the pre-pass.
  checkHostBoth<DecRawAny>(*rt, plain, "({a: h, any: h})", kD, kD);

  // Touched or changed objects: the materialised levels are walked, the lazy children read.
  checkHostBoth<base::Dynamic>(*rt, plain, "(h.list[0], h)", kD, kD);
  checkHostBoth<base::Dynamic>(*rt, plain, "(h.d = 2, h.texts.k = 'w', h)", kD, kD);
  // A host-export decode reads an unchanged one from its source, into dynamic slots only.
  checkHostBoth<DecAll>(*rt, anyMap({{"f64", base::Dynamic(2.5)}}), "(h.f64, h)", kD, kN);
  checkHostBoth<base::Dynamic>(*rt, keyed, "(h.a, h)", kN, kD);  // index keys: elements
}

TEST(DirectDecode, HostBackedDepthLimit) {
  auto rt = newRuntime();
  auto nested = [](const std::string& inner, int levels) {
    std::string s = inner;
    for (int i = 0; i < levels; ++i) s = "[" + s + "]";
    return s;
  };
  const base::Dynamic full = anyMap({{"a", base::Dynamic(1)}});
  const base::Dynamic holdsEmpty = anyMap({{"e", anyMap({})}});
  // A map at depth 62 is copied; at 63 it declines, as does an empty one inside a map there.
  checkHostBoth<base::Dynamic>(*rt, full, nested("h", 62), kD, kD);
  checkHostBoth<base::Dynamic>(*rt, full, nested("h", 63), kN, kN);
  checkHostBoth<base::Dynamic>(*rt, holdsEmpty, nested("h", 61), kD, kD);
  checkHostBoth<base::Dynamic>(*rt, holdsEmpty, nested("h", 62), kN, kN);
}

// ---- measurement and limits ----

// Whether the value measures exactly b bytes and n values in the mode: b and n pass, one less of
// either fails with that bound's error.
void expectSize(Runtime& rt, const std::string& src, bool host, std::int64_t b, std::int64_t n) {
  SCOPED_TRACE((host ? "host-export: " : "script-JSON: ") + src);
  const Value v = eval(rt, src);
  auto measure = [&](std::int64_t mb, std::int64_t mn) {
    base::Result<bool> r = false;
    EXPECT_TRUE(rt.Guarded([&]() -> base::Result<Value> {
      r = host ? engine::MeasureToHost(rt.Realm(), v, {mb, mn})
               : engine::MeasureUnmarshal(rt.Realm(), v, {mb, mn});
      return object::Undefined();
    }));
    return r;
  };
  auto exact = measure(b, n);
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  EXPECT_TRUE(*exact);
  if (b > 1) {
    auto over = measure(b - 1, 0);
    ASSERT_FALSE(over.has_value());
    EXPECT_TRUE(base::Is(over.error(), ErrValueTooLarge));
    EXPECT_EQ(over.error().message(), "zolt: decoded value too large: more than " +
                                          std::to_string(b - 1) + " bytes of JSON");
  }
  if (n > 1) {
    auto fewer = measure(0, n - 1);
    ASSERT_FALSE(fewer.has_value());
    EXPECT_EQ(fewer.error().message(),
              "zolt: decoded value too large: more than " + std::to_string(n - 1) + " JSON values");
  }
}

TEST(DecodeMeasure, ExactSizesInBothModes) {
  auto rt = newRuntime();
  struct Case {
    const char* src;
    std::int64_t scriptBytes, hostBytes, nodes;
  };
  const Case cases[] = {
      {"({a: [1, 2]})", 11, 11, 4},
      {"false", 5, 5, 1},
      {"true", 4, 4, 1},
      {"null", 4, 4, 1},
      {"undefined", 4, 4, 1},
      {"'a<b'", 5, 10, 1},
      {"'\\u2028'", 5, 8, 1},
      {"'\\ud800x\\n'", 11, 8, 1},
      {"'\\ud83d\\ude00é'", 8, 8, 1},
      {"1e21", 5, 5, 1},
      {"0.0000001", 4, 4, 1},
      {"5", 1, 1, 1},
      {"2 ** 60", 19, 19, 1},
      {"[[], {}, [{}]]", 12, 12, 5},
  };
  for (const Case& c : cases) {
    expectSize(*rt, c.src, false, c.scriptBytes, c.nodes);
    expectSize(*rt, c.src, true, c.hostBytes, c.nodes);
  }
  expectSize(*rt, "-0", false, 1, 1);
  expectSize(*rt, "-0", true, 2, 1);
  // Left-out members count nothing in script-JSON mode.
  expectSize(*rt, "({u: undefined, s: Symbol(), f: 1})", false, 7, 2);
}

// Host-backed values measure exactly the text their mode writes of them, untouched or not.
TEST(DecodeMeasure, HostBackedValuesMeasureTheirText) {
  auto rt = newRuntime();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const base::Dynamic tree = anyMap({
      {"i", base::Dynamic(static_cast<long long>(-123456789012345))},
      {"u", base::Dynamic(static_cast<unsigned long long>(~0ull))},
      {"d", base::Dynamic(-0.0)},
      {"f", base::Dynamic::Box(0.1f)},
      {"i16", base::Dynamic::Box(std::int16_t{-300})},
      {"t", base::Dynamic("x<\u00e9\"\n\u2028\x01")},
      {"texts", base::Dynamic::Box(std::make_shared<const HostTextMap>(HostTextMap{{"k<", "v&"}}))},
      {"lists", base::Dynamic::Box(std::make_shared<const HostListMap>(
                    HostListMap{{"k", {"a", ""}}, {"e", {}}}))},
      {"maps", base::Dynamic::Box(std::make_shared<const HostMapList>(
                   HostMapList{nullptr, std::make_shared<const HostAnyMap>(
                                            HostAnyMap{{"z", base::Dynamic()}})}))},
      {"nolist", base::Dynamic::Box(std::shared_ptr<const HostAnyList>())},
      {"nomap", base::Dynamic::Box(std::shared_ptr<const HostAnyMap>())},
      {"list", anyList({base::Dynamic(1e21), anyList({}), base::Dynamic(5e-7)})},
  });
  // The exact size of a text: its length and the fewest values MeasureDecodeText accepts.
  auto sizeOf = [](const std::string& text) {
    std::int64_t lo = 1, hi = 100000;
    while (lo < hi) {
      const std::int64_t mid = (lo + hi) / 2;
      if (engine::MeasureDecodeText(text, {0, mid})) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return std::pair<std::int64_t, std::int64_t>(static_cast<std::int64_t>(text.size()), lo);
  };
  // The exact size of the value of src with h bound to a fresh lazy value of t, checked against
  // its text; nothing when the measurement is not exact.
  auto measure = [&](const base::Dynamic& t, const char* src,
                     bool host) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    EXPECT_TRUE(rt->SetGlobal("h", t).has_value());
    const Value v = eval(*rt, src);
    base::Result<bool> exact = false;
    EXPECT_TRUE(rt->Guarded([&]() -> base::Result<Value> {
      exact = host ? engine::MeasureToHost(rt->Realm(), v, {}) : engine::MeasureUnmarshal(rt->Realm(), v, {});
      return object::Undefined();
    }));
    EXPECT_TRUE(exact.has_value());
    if (!exact || !*exact) return std::nullopt;
    std::string text;
    if (host) {
      auto h = rt->ToHost(v);
      EXPECT_TRUE(h.has_value());
      auto t = h ? pellam::json::Marshal(*h) : base::Result<std::string>(std::string());
      EXPECT_TRUE(t.has_value());
      if (t) text = *t;
    } else {
      EXPECT_TRUE(rt->AppendJSON(text, v).has_value());
    }
    return sizeOf(text);
  };
  const base::Dynamic keyed = anyMap({{"b", base::Dynamic(1)}, {"10", anyList({})}});
  struct Case {
    const base::Dynamic& tree;
    const char* src;
  };
  for (const Case& c : {Case{tree, "h"}, Case{tree, "[h, {a: h}]"}, Case{tree, "(h.list[1], h)"},
                        Case{tree, "(h.texts.k = 1, h)"}, Case{keyed, "h"}}) {
    for (const bool host : {false, true}) {
      SCOPED_TRACE(std::string(c.src) + (host ? " host-export" : " script-JSON"));
      auto sized = measure(c.tree, c.src, host);
      ASSERT_TRUE(sized.has_value());
      EXPECT_TRUE(rt->SetGlobal("h", c.tree).has_value());
      expectSize(*rt, c.src, host, sized->first, sized->second);
    }
  }
  // No exact size from the source: NaN has no host text; invalid UTF-8 reads otherwise in script.
  EXPECT_TRUE(measure(anyMap({{"x", base::Dynamic(nan)}}), "h", false).has_value());
  EXPECT_FALSE(measure(anyMap({{"x", base::Dynamic(nan)}}), "h", true).has_value());
  EXPECT_FALSE(measure(anyMap({{"x", base::Dynamic(std::string("\xff"))}}), "h", false).has_value());
  EXPECT_TRUE(measure(anyMap({{"x", base::Dynamic(std::string("\xff"))}}), "h", true).has_value());
}

TEST(DecodeMeasure, InexactValuesAndTheBoundedOperations) {
  auto rt = newRuntime();
  auto exactIn = [&](const char* src, bool host) {
    const Value v = eval(*rt, src);
    base::Result<bool> r = false;
    EXPECT_TRUE(rt->Guarded([&]() -> base::Result<Value> {
      r = host ? engine::MeasureToHost(rt->Realm(), v, {1000, 0})
               : engine::MeasureUnmarshal(rt->Realm(), v, {1000, 0});
      return object::Undefined();
    }));
    EXPECT_TRUE(r.has_value()) << src;
    return r && *r;
  };
  EXPECT_FALSE(exactIn("({toJSON() { return 1; }})", false));
  EXPECT_FALSE(exactIn("({s: Symbol()})", true));
  EXPECT_FALSE(exactIn("[1,,2]", false));
  EXPECT_FALSE(exactIn("10n", true));
  EXPECT_FALSE(exactIn("({get a() { return 1; }})", false));
  // An inexact value is measured through its text: toJSON's long result is refused.
  const Value big = eval(*rt, "({toJSON() { return 'x'.repeat(100); }})");
  std::string s;
  auto st = rt->UnmarshalWith(big, &s, {50, 0});
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), ErrValueTooLarge));
  EXPECT_TRUE(rt->UnmarshalWith(big, &s, {200, 0}).has_value());
  EXPECT_EQ(s, std::string(100, 'x'));
  // No bound: exactly Unmarshal.
  DecRec r;
  EXPECT_TRUE(rt->UnmarshalWith(eval(*rt, "({a: 'z'})"), &r, {0, -5}).has_value());
  EXPECT_EQ(r.a, "z");
  // Too many values: no host value, nothing decoded.
  auto h = rt->ToHostWith(eval(*rt, "[1, 2, 3]"), {0, 3});
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error().message(), "zolt: decoded value too large: more than 3 JSON values");
  std::vector<int> list{8};
  EXPECT_FALSE(rt->ToHostIntoWith(eval(*rt, "[1, 2, 3]"), &list, {0, 3}).has_value());
  EXPECT_EQ(list, std::vector<int>{8});
  EXPECT_TRUE(rt->ToHostIntoWith(eval(*rt, "[1, 2, 3]"), &list, {0, 4}).has_value());
  EXPECT_EQ(list, (std::vector<int>{1, 2, 3}));
  // A host value measured as the JSON library writes it: a 3-byte list is 6 bytes of base64.
  const base::Dynamic bytes = base::Dynamic::Box(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_TRUE(engine::MeasureDecodeHost(bytes, {6, 0}).has_value());
  EXPECT_FALSE(engine::MeasureDecodeHost(bytes, {5, 0}).has_value());
  EXPECT_FALSE(engine::MeasureDecodeHost(base::Dynamic(), {3, 0}).has_value());
  EXPECT_FALSE(engine::MeasureDecodeText("[1, [2]]", {0, 3}).has_value());
  EXPECT_FALSE(engine::MeasureDecodeText("[1, [2]]", {7, 0}).has_value());
  EXPECT_TRUE(engine::MeasureDecodeText("[1, [2]]", {8, 4}).has_value());
}

TEST(DecodeMeasure, NestingLimit) {
  if (std::getenv("ZOLT_GC_STRESS")) GTEST_SKIP() << "deep value";
  // 10,000 levels of measurement need more native stack than a main thread may have (1 MiB on
  // Windows); the stack guard would end the walk first.
  auto th = base::StartThread(base::kLargeStack, [] {
    auto rt = newRuntime();
    auto nested = [&](int n) {
      return eval(*rt, "(() => { let v = 1; for (let i = 0; i < " + std::to_string(n) +
                           "; i++) v = [v]; return v; })()");
    };
    const Value ok = nested(10000), deep = nested(10001);
    for (const bool host : {false, true}) {
      base::Result<bool> a = false, b = false;
      ASSERT_TRUE(rt->Guarded([&]() -> base::Result<Value> {
        a = host ? engine::MeasureToHost(rt->Realm(), ok, {1 << 30, 0})
                 : engine::MeasureUnmarshal(rt->Realm(), ok, {1 << 30, 0});
        b = host ? engine::MeasureToHost(rt->Realm(), deep, {1 << 30, 0})
                 : engine::MeasureUnmarshal(rt->Realm(), deep, {1 << 30, 0});
        return object::Undefined();
      }));
      EXPECT_TRUE(a.has_value() && *a);
      ASSERT_FALSE(b.has_value());
      EXPECT_EQ(b.error().message(),
                "zolt: decoded value too large: nested deeper than 10000 arrays and objects");
    }
  });
  ASSERT_TRUE(th);
  th->Join();
}

}  // namespace
}  // namespace zolt
