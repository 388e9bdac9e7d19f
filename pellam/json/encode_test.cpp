#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "pellam/json/encode_plan_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/strings.h"

namespace enctest {

struct EncInner {
  int x = 0;
};
BASE_DESCRIBE(EncInner, BASE_FIELD(x))

// Member keys (,"name":) of 5, 7, 8, 23, 24, 25 and 100 bytes, and keys that HTML escaping
// lengthens across those sizes.
struct KeySizes {
  int a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9, j = 10;
};
BASE_DESCRIBE(KeySizes, BASE_FIELD(a), BASE_FIELD(b, "abc"), BASE_FIELD(c, "abcd"),
              BASE_FIELD(d, "abcdefghijklmnopqrs"), BASE_FIELD(e, "abcdefghijklmnopqrst"),
              BASE_FIELD(f, "abcdefghijklmnopqrstu"),
              BASE_FIELD(g, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop"
                            "qrstuvwxyzabcdefghijklmnopqr"),
              BASE_FIELD(h, "<"), BASE_FIELD(i, "a&b<c>d&e"), BASE_FIELD(j, "<<<>>>&&&"))

struct Empty {
  std::string a;
  int b = 0;
  std::unique_ptr<int> c;
};
BASE_DESCRIBE(Empty, BASE_FIELD(a, ",omitempty"), BASE_FIELD(b, ",omitempty"),
              BASE_FIELD(c, ",omitempty"))

struct Holder {
  std::unique_ptr<EncInner> in;  // embedded through a reference
  int own = 1;
};
BASE_DESCRIBE(Holder, BASE_FIELD(in, nullptr, base::kFieldEmbedded), BASE_FIELD(own))

struct RefHook {
  int v = 0;
  base::Result<std::string> MarshalJSON() { return std::string("\"hooked\""); }
};
BASE_DESCRIBE(RefHook, BASE_FIELD(v))

struct RawHook {
  std::string out;
  base::Result<std::string> MarshalJSON() const { return out; }
};
BASE_DESCRIBE(RawHook, BASE_FIELD(out))

struct FailHook {
  base::Result<std::string> MarshalText() const { return std::unexpected(base::New("nope")); }
};
BASE_DESCRIBE(FailHook)

struct TextKey {
  int id = 0;
  base::Result<std::string> MarshalText() const { return "k" + std::to_string(id); }
  bool operator<(const TextKey& o) const { return id < o.id; }
};
BASE_DESCRIBE(TextKey, BASE_FIELD(id))

struct Tags {
  int skipped = 1;
  int dash = 2;
  int omit = 0;
  int bad = 4;
  int num = 5;
  std::string text = "a\"b";
  std::unique_ptr<int> nilnum;
  EncInner rec;
  std::vector<int> seq{1};
};
BASE_DESCRIBE(Tags, BASE_FIELD(skipped, "-"), BASE_FIELD(dash, "-,"),
              BASE_FIELD(omit, ",omitempty"), BASE_FIELD(bad, "a\"b"),
              BASE_FIELD(num, ",string"), BASE_FIELD(text, ",string"),
              BASE_FIELD(nilnum, ",string"), BASE_FIELD(rec, ",string"),
              BASE_FIELD(seq, ",string"))

struct A1 {
  int A = 1;
};
BASE_DESCRIBE(A1, BASE_FIELD(A))
struct A2 {
  int A = 2;
};
BASE_DESCRIBE(A2, BASE_FIELD(A))
struct A3 {
  int A = 3;
};
BASE_DESCRIBE(A3, BASE_FIELD(A, "A"))
struct Shared {
  int S = 9;
};
BASE_DESCRIBE(Shared, BASE_FIELD(S))
struct ViaA {
  Shared sh;
};
BASE_DESCRIBE(ViaA, BASE_FIELD(sh, nullptr, base::kFieldEmbedded))
struct ViaB {
  Shared sh;
};
BASE_DESCRIBE(ViaB, BASE_FIELD(sh, nullptr, base::kFieldEmbedded))

struct Conflicts {
  A1 a1;      // A at depth 1, untagged
  A2 a2;      // A at depth 1, untagged: both dropped...
  ViaA va;    // Shared reached twice at one depth: dropped
  ViaB vb;
  EncInner named;  // embedded with a name: one member
  EncInner hidden;  // embedded unexported record: promotes x
  int secret = 7;  // embedded unexported integer: left out
};
BASE_DESCRIBE(Conflicts, BASE_FIELD(a1, nullptr, base::kFieldEmbedded),
              BASE_FIELD(a2, nullptr, base::kFieldEmbedded),
              BASE_FIELD(va, nullptr, base::kFieldEmbedded),
              BASE_FIELD(vb, nullptr, base::kFieldEmbedded),
              BASE_FIELD(named, "named", base::kFieldEmbedded),
              BASE_FIELD(hidden, nullptr, base::kFieldEmbedded | base::kFieldUnexported),
              BASE_FIELD(secret, nullptr, base::kFieldEmbedded | base::kFieldUnexported))

struct TaggedWins {
  A1 a1;
  A3 a3;  // tagged A at the same depth wins
  int A = 0;  // shallower wins over both
};
BASE_DESCRIBE(TaggedWins, BASE_FIELD(a1, nullptr, base::kFieldEmbedded),
              BASE_FIELD(a3, nullptr, base::kFieldEmbedded))
struct TaggedOnly {
  A1 a1;
  A3 a3;
};
BASE_DESCRIBE(TaggedOnly, BASE_FIELD(a1, nullptr, base::kFieldEmbedded),
              BASE_FIELD(a3, nullptr, base::kFieldEmbedded))

struct EncNode {
  EncNode* next = nullptr;
  int v = 0;
};
BASE_DESCRIBE(EncNode, BASE_FIELD(next), BASE_FIELD(v))

struct ZeroHook {
  int v = 0;
  bool IsZero() const { return v == 42; }
};
BASE_DESCRIBE(ZeroHook, BASE_FIELD(v))
struct OmitZero {
  ZeroHook z{42};
  std::vector<int> empty;
  EncInner rec;
  std::string s;
};
BASE_DESCRIBE(OmitZero, BASE_FIELD(z, ",omitzero"), BASE_FIELD(empty, ",omitzero"),
              BASE_FIELD(rec, ",omitzero"), BASE_FIELD(s, ",omitzero"))

}  // namespace enctest

namespace pellam::json {
namespace {

using namespace enctest;

template <typename T>
std::string enc(const T& v) {
  auto r = Marshal(v);
  if (!r) return "ERROR: " + r.error().message();
  return *r;
}

// Runs fn on a thread with a large stack (deep values recurse).
void onBigStack(std::function<void()> fn) {
#if !defined(_WIN32)
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512u << 20);
  pthread_t th;
  auto* f = new std::function<void()>(std::move(fn));
  pthread_create(
      &th, &attr,
      [](void* p) -> void* {
        auto* g = static_cast<std::function<void()>*>(p);
        (*g)();
        delete g;
        return nullptr;
      },
      f);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
#else
  std::thread(std::move(fn)).join();
#endif
}

TEST(Marshal, AbsentAndEmpty) {
  EXPECT_EQ(enc(base::Dynamic()), "null");
  EXPECT_EQ(enc(std::unique_ptr<int>()), "null");
  EXPECT_EQ(enc(std::optional<std::vector<int>>()), "null");
  EXPECT_EQ(enc(std::map<std::string, int>()), "{}");
  EXPECT_EQ(enc(std::vector<int>()), "[]");
  EXPECT_EQ(enc(std::vector<std::uint8_t>()), "\"\"");
  EXPECT_EQ(enc(std::vector<std::uint8_t>{'h', 'i'}), "\"aGk=\"");
  EXPECT_EQ(enc(Empty{}), "{}");
  EXPECT_EQ(enc(EncInner{3}), "{\"x\":3}");
  EXPECT_EQ(enc(std::array<int, 0>()), "[]");
  EXPECT_EQ(enc(std::array<bool, 2>{true, false}), "[true,false]");
}

TEST(Marshal, MemberKeysOfEverySize) {
  // The precomputed keys are copied in whole words from their padded storage: whatever their
  // length, only the key's own bytes end up in the text, also in sequences of records, where
  // the buffer's spare room varies from key to key.
  const std::string one =
      R"({"a":1,"abc":2,"abcd":3,"abcdefghijklmnopqrs":4,"abcdefghijklmnopqrst":5,)"
      R"("abcdefghijklmnopqrstu":6,"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz)"
      R"(abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr":7,"\u003c":8,)"
      R"("a\u0026b\u003cc\u003ed\u0026e":9,"\u003c\u003c\u003c\u003e\u003e\u003e\u0026\u0026\u0026":10})";
  EXPECT_EQ(enc(KeySizes{}), one);
  std::string many = "[";
  for (int k = 0; k < 40; ++k) many += (k ? "," : "") + one;
  EXPECT_EQ(enc(std::vector<KeySizes>(40)), many + "]");
}

TEST(Marshal, DynamicValues) {
  base::Dynamic d = base::Dynamic::Object{
      {"s", "<x>"}, {"n", 1.5}, {"a", base::Dynamic::Array{1, true, nullptr}},
      {"u", std::uint64_t{18446744073709551615u}}, {"box", base::Dynamic::Box(EncInner{2})}};
  EXPECT_EQ(enc(d),
            R"({"a":[1,true,null],"box":{"x":2},"n":1.5,"s":"\u003cx\u003e","u":18446744073709551615})");
  // Nested objects in and out of order, names in byte order (é after z).
  base::Dynamic nested;
  ASSERT_TRUE(Unmarshal(R"({"\u00e9":{"d":1,"c":{}},"z":[{"y":1,"x":{"b":2,"a":3}}],"a":{"m":[]}})",
                        &nested));
  EXPECT_EQ(enc(nested),
            "{\"a\":{\"m\":[]},\"z\":[{\"x\":{\"a\":3,\"b\":2},\"y\":1}],\"\xc3\xa9\":{\"c\":{},"
            "\"d\":1}}");
  // Names alike in their first eight bytes, a NUL byte and a prefix sort as their bytes do.
  base::Dynamic::Object shuffled;
  int v = 0;
  using namespace std::string_view_literals;
  for (std::string_view name : {"abcdefghZ"sv, "zzzzzzzzzz"sv, "a"sv, "\xc3\xa9"sv, "abcdefgh"sv,
                                "abcdefghA"sv, "a\0"sv, "B"sv, "abcdefgi"sv}) {
    shuffled.Set(base::DynamicText(name), ++v);
  }
  EXPECT_EQ(enc(base::Dynamic(std::move(shuffled))),
            R"({"B":8,"a":3,"a\u0000":7,"abcdefgh":5,"abcdefghA":6,"abcdefghZ":1,"abcdefgi":9,)"
            "\"zzzzzzzzzz\":2,\"\xc3\xa9\":4}");
}

// Objects that repeat a few sets of names in shuffled orders, nested in each other, written one
// by one and together: each must come out in byte order, whichever earlier object's order the
// encoder remembers. The pool has names alike in their first eight bytes, a name too long to
// remember, one set with too many names and one with too many name bytes to remember.
TEST(Marshal, DynamicObjectsOfRepeatedShapes) {
  std::mt19937 rng(21);
  std::vector<std::string> pool = {"id", "id_str", "abcdefgh", "abcdefghA", "abcdefghB", "user",
                                   "text", "z", "", std::string(300, 'q')};
  for (int i = 0; i < 300; ++i) pool.push_back("m" + std::to_string(i));
  for (int i = 0; i < 20; ++i) pool.push_back(std::string(250, 'r') + std::to_string(i));
  // Sets of names as pool indices, the last with 18 long names; large has 300 short ones.
  const std::vector<std::vector<int>> shapes = {
      {0, 1, 5, 6}, {2, 3, 4, 7}, {0, 2, 3, 8}, {1, 4, 9, 6, 7}, {3, 2},
      {310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321, 322, 323, 324, 325, 326, 327}};
  std::vector<int> large;
  for (int i = 10; i < 310; ++i) large.push_back(i);
  int value = 0;
  std::function<base::Dynamic(int, std::string*)> make = [&](int level, std::string* want) {
    const int which = std::uniform_int_distribution<int>(0, 9)(rng);
    std::vector<int> names = which < 6 ? shapes[which] : which < 9 ? shapes[which - 6] : large;
    if (which == 9 && level > 0) names = shapes[0];
    std::shuffle(names.begin(), names.end(), rng);
    base::Dynamic::Object o;
    std::map<std::string, std::string> sorted;
    for (int n : names) {
      std::string text;
      if (level < 2 && std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
        base::Dynamic child = make(level + 1, &text);
        o.Set(base::DynamicText(pool[n]), std::move(child));
      } else {
        text = std::to_string(++value);
        o.Set(base::DynamicText(pool[n]), value);
      }
      sorted[pool[n]] = text;
    }
    *want = "{";
    for (const auto& [name, text] : sorted) {
      if (want->size() > 1) *want += ',';
      *want += '"' + name + "\":" + text;
    }
    *want += '}';
    return base::Dynamic(std::move(o));
  };
  base::Dynamic::Array all;
  std::string want_all = "[";
  for (int i = 0; i < 200; ++i) {
    std::string want;
    base::Dynamic d = make(0, &want);
    ASSERT_EQ(enc(d), want) << i;
    all.push_back(std::move(d));
    want_all += (i ? "," : "") + want;
  }
  EXPECT_EQ(enc(base::Dynamic(std::move(all))), want_all + "]");
}

TEST(Marshal, MapOrder) {
  EXPECT_EQ(enc(std::map<std::string, int>{{"b", 1}, {"a", 2}, {"B", 3}}), R"({"B":3,"a":2,"b":1})");
  EXPECT_EQ(enc(std::map<int, int>{{9, 1}, {10, 2}}), R"({"10":2,"9":1})");
  EXPECT_EQ(enc(std::unordered_map<std::string, std::string>{{"z", "<"}, {"y", ""}}),
            R"({"y":"","z":"\u003c"})");
  EXPECT_EQ(enc(std::map<TextKey, int>{{TextKey{2}, 1}, {TextKey{1}, 2}}), R"({"k1":2,"k2":1})");
  EXPECT_EQ(enc(std::map<std::string, RawMessage>{{"r", RawMessage("[1, 2]")}}), R"({"r":[1,2]})");
  EXPECT_EQ(enc(std::map<bool, int>()), "{}");
  EXPECT_EQ(enc(std::map<bool, int>{{true, 1}}),
            "ERROR: json: unsupported value: jsontext: object member name must be a string after "
            "offset 2");
  EXPECT_EQ(enc(std::map<std::string, std::map<bool, int>>{{"a/b", {{false, 1}}}}),
            "ERROR: json: unsupported value: jsontext: object member name must be a string within "
            "\"/a~1b\" after offset 9");
  EXPECT_EQ(enc(std::map<double, int>{{1.5, 1}}), R"({"1.5":1})");
  EXPECT_EQ(enc(std::map<double, int>{{NAN, 1}}), "ERROR: json: unsupported value: NaN");
}

TEST(Marshal, EmbeddedAndHooks) {
  Holder h;
  EXPECT_EQ(enc(h), R"({"own":1})");
  h.in = std::make_unique<EncInner>(EncInner{5});
  EXPECT_EQ(enc(h), R"({"x":5,"own":1})");

  EXPECT_EQ(enc(RefHook{}), R"({"v":0})");  // by value: the reference hook does not apply
  auto p = std::make_unique<RefHook>();
  EXPECT_EQ(enc(p), R"("hooked")");
  EXPECT_EQ(enc(std::vector<RefHook>(2)), R"(["hooked","hooked"])");

  EXPECT_EQ(enc(RawHook{"{ \"a\" : 1 }"}), R"({"a":1})");
  EXPECT_EQ(enc(RawHook{"\"<b>\""}), R"("\u003cb\u003e")");
  EXPECT_EQ(enc(RawHook{"{"}),
            "ERROR: json: error calling MarshalJSON for type RawHook*: unexpected end of JSON "
            "input");
  auto r = Marshal(std::vector<RawHook>{{"1"}, {"[1 2]"}});
  ASSERT_FALSE(r);
  const SyntaxError* se = base::As<SyntaxError>(r.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Error(), "invalid character '2' after array value");
  EXPECT_EQ(se->Offset, 7);  // counted in the final output
  EXPECT_EQ(enc(FailHook{}), "ERROR: json: error calling MarshalText for type FailHook*: nope");
  std::string big = "[" + std::string(5000, ' ') + "\"" + std::string(5000, 'x') + "\"]";
  EXPECT_EQ(enc(std::vector<RawHook>{{big}, {big}}),
            "[[\"" + std::string(5000, 'x') + "\"],[\"" + std::string(5000, 'x') + "\"]]");
}

TEST(Marshal, RawAndNumber) {
  EXPECT_EQ(enc(RawMessage()), "null");
  EXPECT_EQ(enc(RawMessage("")),
            "ERROR: json: error calling MarshalJSON for type json::RawMessage*: unexpected end of "
            "JSON input");
  EXPECT_EQ(enc(Number("")), "0");
  EXPECT_EQ(enc(Number("1e3")), "1e3");
  EXPECT_EQ(enc(Number("abc")),
            "ERROR: json: error calling MarshalJSONTo for type Number*: cannot parse \"abc\" as "
            "JSON number: invalid syntax");
}

TEST(Marshal, Floats) {
  EXPECT_EQ(enc(std::vector<double>{1e21, 1e20, 0.000001, 0.0000001, -0.0, 0.5, 3}),
            "[1e+21,100000000000000000000,0.000001,1e-7,-0,0.5,3]");
  EXPECT_EQ(enc(std::numeric_limits<double>::quiet_NaN()), "ERROR: json: unsupported value: NaN");
  EXPECT_EQ(enc(-std::numeric_limits<float>::infinity()), "ERROR: json: unsupported value: -Inf");
  EXPECT_EQ(enc(0.1f), "0.1");
}

TEST(Marshal, FieldOptions) {
  EXPECT_EQ(enc(Tags{}),
            R"({"-":2,"bad":4,"num":"5","text":"\"a\\\"b\"","nilnum":null,"rec":{"x":0},"seq":[1]})");
  Tags t;
  t.nilnum = std::make_unique<int>(3);
  t.text = "<";
  EXPECT_EQ(enc(t),
            R"({"-":2,"bad":4,"num":"5","text":"\"\\u003c\"","nilnum":"3","rec":{"x":0},"seq":[1]})");
  OmitZero z;
  EXPECT_EQ(enc(z), R"({"empty":[]})");
  z.z.v = 1;
  z.rec.x = 1;
  z.s = "s";
  EXPECT_EQ(enc(z), R"({"z":{"v":1},"empty":[],"rec":{"x":1},"s":"s"})");
}

TEST(Marshal, FieldSelection) {
  EXPECT_EQ(enc(Conflicts{}), R"({"named":{"x":0},"x":0})");
  EXPECT_EQ(enc(TaggedWins{}), R"({"A":3})");
  EXPECT_EQ(enc(TaggedOnly{}), R"({"A":3})");
  auto fields = structFields(base::TypeOf<Conflicts>());
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].index, (std::vector<int>{5, 0}));
}

TEST(Marshal, UnsupportedTypes) {
  EXPECT_EQ(enc(std::complex<double>()), "ERROR: json: unsupported type: std::complex<double>");
  EXPECT_EQ(encPlanFor(base::TypeOf<std::map<std::function<void()>*, int>>())->kind,
            PlanKind::kMap);  // a reference key is allowed
  const EncPlan* node = encPlanFor(base::TypeOf<EncNode>());
  EXPECT_EQ(node->st->enc[0].plan->elem, node);  // recursive types share one plan
}

TEST(Marshal, CyclesAndDepth) {
  EncNode n;
  n.next = &n;
  onBigStack([&] {
    EXPECT_EQ(enc(n), "ERROR: json: unsupported value: encountered a cycle via EncNode*");
    std::vector<EncNode> chain(2000);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next = &chain[i + 1];
    auto r = Marshal(chain[0]);
    EXPECT_TRUE(r.has_value());

    auto nested = [](int depth) {
      base::Dynamic d = base::Dynamic::Array{1};
      for (int i = 1; i < depth; ++i) {
        base::Dynamic::Array a;
        a.push_back(std::move(d));
        d = std::move(a);
      }
      return d;
    };
    base::Dynamic ok = nested(10000);
    EXPECT_TRUE(Marshal(ok).has_value());
    auto deep = Marshal(nested(10001));
    ASSERT_FALSE(deep.has_value());
    const SyntaxError* se = base::As<SyntaxError>(deep.error());
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->Error(), "exceeded max depth");
    EXPECT_TRUE(Marshal(std::vector<EncInner>(20000)).has_value());
  });
}

TEST(Marshal, LongStrings) {
  std::string plain300(300, 'p'), plain20k(20000, 'q'), quote20k(20000, 'r');
  quote20k.back() = '"';
  std::string mixed(5000, 'm');
  mixed[4000] = '\xe2';
  mixed[100] = '\n';
  for (const std::string& s : {plain300, plain20k, quote20k, mixed, std::string(9000, '<')}) {
    std::string want;
    appendString(want, s, true);
    EXPECT_EQ(enc(s), want);
    EXPECT_EQ(enc(std::vector<std::string>{s, "x", s}), "[" + want + ",\"x\"," + want + "]");
  }
}

}  // namespace
}  // namespace pellam::json
