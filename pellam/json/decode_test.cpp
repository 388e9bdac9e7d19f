#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/thread.h"
#include "base/utf8.h"
#include "pellam/json/decode_plan_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/stamp.h"

namespace dectest {

struct Inner {
  int x = 0;
  std::string y;
};
BASE_DESCRIBE(Inner, BASE_FIELD(x), BASE_FIELD(y))

struct Rec {
  bool b = false;
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  int i = 0;
  long long i64 = 0;
  unsigned long long u64 = 0;
  float f32 = 0;
  double f64 = 0;
  std::string s;
  pellam::json::Number num;
  std::vector<int> list;
  std::vector<std::uint8_t> bytes;
  std::array<int, 2> pair{};
  std::map<std::string, int> m;
  std::unique_ptr<Inner> ptr;
  Inner in;
  base::Dynamic any;
  pellam::json::RawMessage raw;
};
BASE_DESCRIBE(Rec, BASE_FIELD(b), BASE_FIELD(i8), BASE_FIELD(u8), BASE_FIELD(i), BASE_FIELD(i64),
              BASE_FIELD(u64), BASE_FIELD(f32), BASE_FIELD(f64), BASE_FIELD(s), BASE_FIELD(num),
              BASE_FIELD(list), BASE_FIELD(bytes), BASE_FIELD(pair), BASE_FIELD(m),
              BASE_FIELD(ptr), BASE_FIELD(in), BASE_FIELD(any), BASE_FIELD(raw))

struct OneA {
  std::string A;
};
BASE_DESCRIBE(OneA, BASE_FIELD(A))

struct TwoCase {
  int Name = 0;
  int NAME = 0;
};
BASE_DESCRIBE(TwoCase, BASE_FIELD(Name), BASE_FIELD(NAME))

struct Kelvin {
  int k = 0;
};
BASE_DESCRIBE(Kelvin, BASE_FIELD(k, "\xE2\x84\xAA"))  // KELVIN SIGN

struct Names {
  int a = 0;
  int b = 0;
};
BASE_DESCRIBE(Names, BASE_FIELD(a, "fifteen_bytes_x"), BASE_FIELD(b, "sixteen_bytes_xy"))

struct NoFields {
  int hidden = 0;
};
BASE_DESCRIBE(NoFields, BASE_FIELD(hidden, "-"))

struct Node {
  int v = 0;
  std::unique_ptr<Node> next;
};
BASE_DESCRIBE(Node, BASE_FIELD(v), BASE_FIELD(next))

struct Quoted {
  int n = 0;
  bool ok = false;
  double f = 0;
  std::string s;
  std::unique_ptr<int> p;
  std::vector<int> v;
};
BASE_DESCRIBE(Quoted, BASE_FIELD(n, ",string"), BASE_FIELD(ok, ",string"),
              BASE_FIELD(f, ",string"), BASE_FIELD(s, ",string"), BASE_FIELD(p, ",string"),
              BASE_FIELD(v, ",string"))

// Both readers: the JSON one wins.
struct Both {
  std::string got;
  base::Status UnmarshalJSON(std::string_view raw) {
    got = "json:" + std::string(raw);
    return {};
  }
  base::Status UnmarshalText(std::string_view text) {
    got = "text:" + std::string(text);
    return {};
  }
};
BASE_DESCRIBE(Both)

struct TextOnly {
  std::string got;
  base::Status UnmarshalText(std::string_view text) {
    if (text == "bad") return std::unexpected(base::New("bad text"));
    got = std::string(text);
    return {};
  }
  bool operator<(const TextOnly& o) const { return got < o.got; }
};
BASE_DESCRIBE(TextOnly)

struct Hooked {
  Both both;
  TextOnly text;
  int after = 0;
};
BASE_DESCRIBE(Hooked, BASE_FIELD(both), BASE_FIELD(text), BASE_FIELD(after))

struct Base {
  int inner = 0;
};
BASE_DESCRIBE(Base, BASE_FIELD(inner))

struct Outer {
  std::unique_ptr<Base> base;
  int own = 0;
};
BASE_DESCRIBE(Outer, BASE_FIELD(base, nullptr, base::kFieldEmbedded | base::kFieldUnexported),
              BASE_FIELD(own))

struct OuterExported {
  std::unique_ptr<Base> base;
};
BASE_DESCRIBE(OuterExported, BASE_FIELD(base, nullptr, base::kFieldEmbedded))

// A record with a member outside its description.
struct Partial {
  int a = 0;
  std::string cache;
};
BASE_DESCRIBE(Partial, BASE_FIELD(a))

struct Raws {
  pellam::json::RawMessage a, b, c;
  int n = 0;
};
BASE_DESCRIBE(Raws, BASE_FIELD(a), BASE_FIELD(b), BASE_FIELD(c), BASE_FIELD(n))

struct Big {
  std::array<double, 12> d{};
};
BASE_DESCRIBE(Big, BASE_FIELD(d))

}  // namespace dectest

namespace pellam::json {
namespace {

using namespace dectest;

template <typename T>
base::Status decode(std::string_view in, T& v) {
  return Unmarshal(in, &v);
}

const UnmarshalTypeError* typeErr(const base::Status& st) {
  return st ? nullptr : base::As<UnmarshalTypeError>(st.error());
}

const SyntaxError* synErr(const base::Status& st) {
  return st ? nullptr : base::As<SyntaxError>(st.error());
}

// Runs fn on a thread with the library's large stack.
void onLargeStack(std::function<void()> fn) {
  auto t = base::StartThread(base::kLargeStack, [&] { fn(); });
  ASSERT_TRUE(t.has_value());
  t->Join();
}

TEST(Decode, RecordOfEveryKind) {
  Rec r;
  std::string in = R"({"b":true,"i8":-8,"u8":200,"i":-123456,"i64":-9223372036854775808,
    "u64":18446744073709551615,"f32":1.5,"f64":-2.5e-3,"s":"h\u00e9\n","num":-1.5e3,
    "list":[1,2,3],"bytes":"aGVsbG8=","pair":[7,8],"m":{"a":1,"b":2},
    "ptr":{"x":5,"y":"p"},"in":{"x":6},"any":{"k":[1,"two",null,true]},"raw":[ 1, {"a":2} ]})";
  ASSERT_TRUE(decode(in, r)) << decode(in, r).error().message();
  EXPECT_TRUE(r.b);
  EXPECT_EQ(r.i8, -8);
  EXPECT_EQ(r.u8, 200);
  EXPECT_EQ(r.i, -123456);
  EXPECT_EQ(r.i64, INT64_MIN);
  EXPECT_EQ(r.u64, UINT64_MAX);
  EXPECT_EQ(r.f32, 1.5f);
  EXPECT_EQ(r.f64, -2.5e-3);
  EXPECT_EQ(r.s, "h\xC3\xA9\n");
  EXPECT_EQ(std::string(r.num), "-1.5e3");
  EXPECT_EQ(r.list, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "hello");
  EXPECT_EQ(r.pair, (std::array<int, 2>{7, 8}));
  EXPECT_EQ(r.m, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  ASSERT_TRUE(r.ptr);
  EXPECT_EQ(r.ptr->x, 5);
  EXPECT_EQ(r.ptr->y, "p");
  EXPECT_EQ(r.in.x, 6);
  base::Dynamic want = base::Dynamic::Object{
      {"k", base::Dynamic::Array{1.0, "two", nullptr, true}}};
  EXPECT_EQ(r.any, want);
  EXPECT_EQ(r.raw.bytes(), R"([ 1, {"a":2} ])");
}

TEST(Decode, InvalidTargets) {
  int* none = nullptr;
  auto st = Unmarshal("1", none);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "json: Unmarshal(nil int*)");
  int x = 0;
  st = UnmarshalValue("1", base::TypeOf<int>(), &x);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "json: Unmarshal(non-pointer int)");
  st = UnmarshalValue("1", nullptr, &x);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "json: Unmarshal(nil)");
  EXPECT_NE(base::As<InvalidUnmarshalError>(st.error()), nullptr);
}

TEST(Decode, SyntaxErrorsStoreNothing) {
  struct Case {
    std::string in;
    std::string msg;
    std::int64_t off;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input", 0},
      {" \n\t", "unexpected end of JSON input", 3},
      {R"({"x":1}x)", "invalid character 'x' after top-level value", 8},
      {R"({"x":1,"y":"a)", "unexpected end of JSON input", 13},
      {R"({"x":tru})", "invalid character '}' in literal true (expecting 'e')", 9},
      {R"({"x":1 "y":2})", "invalid character '\"' after object key:value pair", 8},
      {R"({"q":[1,2,{"z":[}]]})", "invalid character '}' looking for beginning of value", 17},
      {R"({"x":-})", "invalid character '}' in numeric literal", 7},
      {R"({"x":01})", "invalid character '1' after object key:value pair", 7},
      {R"({"x":1.})", "invalid character '}' after decimal point in numeric literal", 8},
      {R"({"x":1e+})", "invalid character '}' in exponent of numeric literal", 9},
      {R"({"y":"a\qb"})", "invalid escape sequence `\\q` in string", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Zero target: the fused walk; it ends zero.
    Inner zero;
    auto st = decode(c.in, zero);
    ASSERT_FALSE(st);
    const SyntaxError* se = base::As<SyntaxError>(st.error());
    ASSERT_NE(se, nullptr) << st.error().message();
    EXPECT_EQ(se->Offset, c.off);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, "");
    // A target that holds data: validated first, so nothing changes.
    Inner held{4, "keep"};
    st = decode(c.in, held);
    ASSERT_FALSE(st);
    EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
    EXPECT_EQ(held.x, 4);
    EXPECT_EQ(held.y, "keep");
  }
}

TEST(Decode, UndescribedMembersSurviveInvalidText) {
  Partial p;
  p.cache = "keep";
  auto st = decode(R"({"a":1,})", p);
  ASSERT_FALSE(st);
  EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
  EXPECT_EQ(p.a, 0);
  EXPECT_EQ(p.cache, "keep");
  EXPECT_FALSE(rootDecPlan(base::TypeOf<Partial*>())->elem->zeroable);
  EXPECT_TRUE(rootDecPlan(base::TypeOf<Rec*>())->elem->zeroable);
  EXPECT_TRUE(rootDecPlan(base::TypeOf<std::array<Inner, 2>*>())->elem->zeroable);
}

TEST(Decode, NumberTokens) {
  // A lone minus, a zero before a digit, a number ending in a point, an exponent without digits.
  for (std::string bad : {"-", "01", "1.", "1e+", "--1", "+1", ".5", "1e", "0x1", "tru", "nul", "1.e5", "-01", "1e5.5", "-.5", "1E"}) {
    SCOPED_TRACE(bad);
    double d = 0;
    auto st = decode(bad, d);
    ASSERT_FALSE(st);
    EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
    base::Dynamic any;
    st = decode("[" + bad + "]", any);
    ASSERT_FALSE(st);
    EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
    EXPECT_TRUE(any.is_null());
  }
  double d = 1;
  ASSERT_TRUE(decode("-0", d));
  EXPECT_TRUE(std::signbit(d));
  ASSERT_TRUE(decode("0.5e-3", d));
  EXPECT_EQ(d, 0.5e-3);
}

TEST(Decode, CaseInsensitiveMembers) {
  OneA a;
  ASSERT_TRUE(decode(R"({"A":"x","a":"y"})", a));
  EXPECT_EQ(a.A, "y");

  struct Case {
    std::string in;
    int name, upper;
  };
  const Case cases[] = {
      {R"({"Name":1})", 1, 0},
      {R"({"NAME":1})", 0, 1},
      {R"({"name":1})", 1, 0},  // equal paths: the earlier field
      {R"({"nAmE":1})", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    TwoCase t;
    ASSERT_TRUE(decode(c.in, t));
    EXPECT_EQ(t.Name, c.name);
    EXPECT_EQ(t.NAME, c.upper);
  }
  // A three-member fold orbit: the Kelvin sign, K and k.
  for (std::string in : {"{\"\xE2\x84\xAA\":3}", R"({"K":3})", R"({"k":3})"}) {
    Kelvin k;
    ASSERT_TRUE(decode(in, k));
    EXPECT_EQ(k.k, 3) << in;
  }
}

TEST(Decode, MemberNamesLongEscapedAndShort) {
  Names n;
  ASSERT_TRUE(decode(R"({"fifteen_bytes_x":1,"sixteen_bytes_xy":2})", n));
  EXPECT_EQ(n.a, 1);
  EXPECT_EQ(n.b, 2);
  // Escapes, reordering and members that match no field.
  Names e;
  ASSERT_TRUE(decode(
      R"({"x":{"deep":[1,{"a":[]}]},"sixteen_bytes_\u0078y":4,"fifteen\u005Fbytes_x":3})", e));
  EXPECT_EQ(e.a, 3);
  EXPECT_EQ(e.b, 4);
  // Near misses do not match.
  Names miss;
  ASSERT_TRUE(decode(R"({"fifteen_bytes_":1,"sixteen_bytes_xyz":2})", miss));
  EXPECT_EQ(miss.a, 0);
  EXPECT_EQ(miss.b, 0);
  // Short inputs (under 17 bytes after the name) take the byte comparison.
  Inner in;
  ASSERT_TRUE(decode(R"({"y":"q","x":2})", in));
  EXPECT_EQ(in.x, 2);
  EXPECT_EQ(in.y, "q");
}

TEST(Decode, RecordWithoutFieldsSkipsEverything) {
  NoFields nf{7};
  ASSERT_TRUE(decode(R"({"hidden":1,"x":[1,2,{"y":null}],"z":"s"})", nf));
  EXPECT_EQ(nf.hidden, 7);
}

TEST(Decode, ExistingValuesAreDecodedInto) {
  Rec r;
  r.i = 5;
  r.s = "old";
  r.ptr = std::make_unique<Inner>();
  Inner* held = r.ptr.get();
  held->y = "kept";
  ASSERT_TRUE(decode(R"({"i":6,"ptr":{"x":1}})", r));
  EXPECT_EQ(r.i, 6);
  EXPECT_EQ(r.s, "old");
  EXPECT_EQ(r.ptr.get(), held);  // decoded through, not replaced
  EXPECT_EQ(held->x, 1);
  EXPECT_EQ(held->y, "kept");
}

TEST(Decode, TypeErrorsAreRecordedAndDecodingGoesOn) {
  struct Case {
    std::string in;
    std::string value;
    std::string field;
    std::int64_t offset;
  };
  const Case cases[] = {
      {R"({"i":"7","s":"after"})", "string", "i", 8},
      {R"({"u8":300,"s":"after"})", "number 300", "u8", 9},
      {R"({"i8":-129,"s":"after"})", "number -129", "i8", 10},
      {R"({"i":1.5,"s":"after"})", "number 1.5", "i", 8},
      {R"({"i":[1],"s":"after"})", "array", "i", 6},
      {R"({"s":{"a":1},"i":3})", "object", "s", 6},
      {R"({"b":1,"s":"after"})", "number", "b", 6},
      {R"({"f32":1e39,"s":"after"})", "number 1e39", "f32", 11},
      {R"({"list":{},"s":"after"})", "object", "list", 9},
      {R"({"in":{"x":true},"s":"after"})", "bool", "in.x", 15},
      {R"({"list":[1,"x"],"s":"after"})", "string", "list.1", 14},
      {R"({"bytes":"!!","s":"after"})", "string", "bytes", 13},
  };
  for (bool zero : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.in + (zero ? " (fused)" : " (validated)"));
      Rec r;
      if (!zero) r.u64 = 1;
      auto st = decode(c.in, r);
      const UnmarshalTypeError* e = typeErr(st);
      ASSERT_NE(e, nullptr) << (st ? "ok" : st.error().message());
      EXPECT_EQ(e->Value, c.value);
      EXPECT_EQ(e->Field, c.field);
      EXPECT_EQ(e->Offset, c.offset);
      EXPECT_EQ(e->Struct, "Rec");
      if (c.in.find("after") != std::string::npos) {
        EXPECT_EQ(r.s, "after");
      } else {
        EXPECT_EQ(r.i, 3);
      }
    }
  }
  // Only the first error survives.
  Rec r;
  auto st = decode(R"({"i":"x","u8":300})", r);
  ASSERT_NE(typeErr(st), nullptr);
  EXPECT_EQ(typeErr(st)->Value, "string");
  EXPECT_EQ(st.error().message(),
            "json: cannot unmarshal string into Host struct field Rec.i of type int");
}

TEST(Decode, ConsecutiveRawMembers) {
  const std::string in =
      R"({"a":[1,{"x":"a longer text so that the rest is worth validating"}],)"
      R"("b":{"y":[3,"]"]},"c":[[4],{"z":{}}],"n":7})";
  for (int round = 0; round < 2; ++round) {  // the second round follows the learned order
    Raws r;
    ASSERT_TRUE(decode(in, r));
    EXPECT_EQ(r.a.bytes(), R"([1,{"x":"a longer text so that the rest is worth validating"}])");
    EXPECT_EQ(r.b.bytes(), R"({"y":[3,"]"]})");
    EXPECT_EQ(r.c.bytes(), R"([[4],{"z":{}}])");
    EXPECT_EQ(r.n, 7);
  }
  Raws bad;
  auto st = decode(in.substr(0, in.size() - 1) + ",}", bad);
  ASSERT_FALSE(st);
  EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
  EXPECT_TRUE(bad.a.absent());
  EXPECT_EQ(bad.n, 0);
}

TEST(Decode, NullHandling) {
  Rec r;
  r.i = 3;
  r.list = {1};
  r.ptr = std::make_unique<Inner>();
  r.m = {{"a", 1}};
  r.any = base::Dynamic(1.0);
  r.s = "s";
  ASSERT_TRUE(decode(
      R"({"i":null,"list":null,"ptr":null,"m":null,"any":null,"s":null,"raw":null})", r));
  EXPECT_EQ(r.i, 3);
  EXPECT_TRUE(r.list.empty());
  EXPECT_FALSE(r.ptr);
  EXPECT_TRUE(r.m.empty());
  EXPECT_TRUE(r.any.is_null());
  EXPECT_EQ(r.s, "s");
  EXPECT_FALSE(r.raw.absent());
  EXPECT_EQ(r.raw.bytes(), "null");
  int* p = nullptr;
  ASSERT_TRUE(decode("null", p));
}

TEST(Decode, StringOption) {
  Quoted q;
  ASSERT_TRUE(decode(R"({"n":"123","ok":"true","f":"1.5","s":"\"hi\"","p":"null"})", q));
  EXPECT_EQ(q.n, 123);
  EXPECT_TRUE(q.ok);
  EXPECT_EQ(q.f, 1.5);
  EXPECT_EQ(q.s, "hi");
  EXPECT_FALSE(q.p);
  ASSERT_TRUE(decode(R"({"p":"9"})", q));
  ASSERT_TRUE(q.p);
  EXPECT_EQ(*q.p, 9);

  struct Case {
    std::string in;
    std::string msg;
  };
  const Case cases[] = {
      {R"({"n":"12x"})", "json: cannot unmarshal number 12x into Host struct field "
                         "Quoted.n of type int"},
      {R"({"n":12})", "json: cannot unmarshal number into Host struct field Quoted.n "
                      "of type int"},
      {R"({"ok":"yes"})", "json: cannot unmarshal string \"yes\" into Host struct field "
                          "Quoted.ok of type bool: invalid syntax"},
      {R"({"s":"hi"})", "json: cannot unmarshal string into Host struct field Quoted.s "
                        "of type std::string: invalid character 'h' looking for beginning of "
                        "object key string"},
  };
  for (const Case& c : cases) {
    Quoted z;
    auto st = decode(c.in, z);
    ASSERT_FALSE(st) << c.in;
    EXPECT_EQ(st.error().message(), c.msg);
  }
  // The option does not apply to sequences: ordinary decoding.
  Quoted v;
  ASSERT_TRUE(decode(R"({"v":[1,2]})", v));
  EXPECT_EQ(v.v, (std::vector<int>{1, 2}));
}

TEST(Decode, OwnReaders) {
  Hooked h;
  ASSERT_TRUE(decode(R"({"both":  {"a" : [1]} ,"text":"t\u0041","after":1})", h));
  EXPECT_EQ(h.both.got, R"(json:{"a" : [1]})");
  EXPECT_EQ(h.text.got, "tA");
  EXPECT_EQ(h.after, 1);

  Hooked e;
  auto st = decode(R"({"text":5,"after":2})", e);
  ASSERT_NE(typeErr(st), nullptr);
  EXPECT_EQ(st.error().message(),
            "json: cannot unmarshal number into Host struct field Hooked.text of type "
            "TextOnly: JSON value must be string type");
  EXPECT_EQ(e.after, 2);

  Hooked f;
  st = decode(R"({"text":"bad","after":3})", f);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "bad text");
  EXPECT_EQ(f.after, 3);

  // The root has a JSON reader: the whole input is validated before the reader runs.
  Both b;
  st = decode(R"([1,2)", b);
  ASSERT_FALSE(st);
  EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
  EXPECT_EQ(b.got, "");
  ASSERT_TRUE(decode(" [1, 2] ", b));
  EXPECT_EQ(b.got, "json:[1, 2]");

  // A reader behind a fused walk sees only valid input.
  Hooked g;
  st = decode(R"({"after":1,"both":[1,2],"x":[})", g);
  ASSERT_FALSE(st);
  EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
  EXPECT_EQ(g.both.got, "");
  EXPECT_EQ(g.after, 0);

  // After a reader validated the rest, later values at its depth are skipped by their recorded
  // ends; deeper ones by the counter or by bracket counting.
  Hooked r;
  ASSERT_TRUE(decode(R"({"both":[1, {"k":"v"}], "x":{"a":[1,2,"]"]}, "y":[[],{}], "text":"t",)"
                     R"( "z":{"q":[{"r":"}"}]}, "after":5, "w":[1]})",
                     r));
  EXPECT_EQ(r.both.got, R"(json:[1, {"k":"v"}])");
  EXPECT_EQ(r.text.got, "t");
  EXPECT_EQ(r.after, 5);
  Hooked bad;
  st = decode(R"({"both":[1, {"k":"v"}], "x":{"a":[1,2,"]"]}, "y":[[],{}], "after":5, "w":[1})",
              bad);
  ASSERT_FALSE(st);
  EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
  EXPECT_EQ(bad.both.got, "");
  EXPECT_EQ(bad.after, 0);

  // Text-keyed maps.
  std::map<TextOnly, int> m;
  ASSERT_TRUE(decode(R"({"k1":1,"k\u0032":2})", m));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.begin()->first.got, "k1");
  EXPECT_EQ(std::next(m.begin())->first.got, "k2");
}

TEST(Decode, EmbeddedThroughReferences) {
  Outer o;
  auto st = decode(R"({"inner":1,"own":2})", o);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("cannot set embedded pointer to unexported struct type"),
            std::string::npos);
  EXPECT_EQ(o.own, 2);
  EXPECT_FALSE(o.base);
  OuterExported x;
  ASSERT_TRUE(decode(R"({"inner":4})", x));
  ASSERT_TRUE(x.base);
  EXPECT_EQ(x.base->inner, 4);
}

TEST(Decode, SelfReferentialPlan) {
  Node n;
  ASSERT_TRUE(decode(R"({"v":1,"next":{"v":2,"next":{"v":3}}})", n));
  ASSERT_TRUE(n.next && n.next->next);
  EXPECT_EQ(n.next->next->v, 3);
  const DecPlan* p = rootDecPlan(base::TypeOf<Node*>());
  const StructDec* st = p->elem->st;
  EXPECT_EQ(st->plans[1]->elem->st, st);
  EXPECT_EQ(structById(st->id), st);
}

TEST(Decode, StringsEndingAtEveryPlace) {
  // Strings whose end, escape, high byte or stray control byte falls at each place of the first
  // words (where short strings are scanned in place) and past them, as values and as names, and
  // with the input ending right after them.
  struct Piece {
    const char* raw;
    const char* text;  // nullptr: the text is invalid there
  };
  const Piece pieces[] = {{"a", "a"},          {"\xc3\xa9", "\xc3\xa9"}, {"\\n", "\n"},
                          {"\\\"", "\""},     {"\x01", nullptr},        {"\\u00e9", "\xc3\xa9"},
                          {"\xff", "\xef\xbf\xbd"}};
  std::mt19937 rng(5);
  for (int round = 0; round < 5000; ++round) {
    std::string raw, text;
    bool valid = true;
    const int n = static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      // Mostly plain bytes, so that a special piece lands at every place.
      const Piece& pc = pieces[rng() % 4 == 0 ? rng() % std::size(pieces) : 0];
      raw += pc.raw;
      if (pc.text) {
        text += pc.text;
      } else {
        valid = false;
      }
    }
    for (const std::string& in :
         {"[\"" + raw + "\"]", "{\"" + raw + "\":1}", "\"" + raw + "\"",
          "[\"" + raw + "\",\"" + std::string(20, 'z') + "\"]"}) {
      SCOPED_TRACE(testing::PrintToString(in));
      base::Dynamic d;
      const base::Status st = Unmarshal(in, &d);
      ASSERT_EQ(static_cast<bool>(st), valid);
      if (!valid) continue;
      if (d.is_array()) {
        EXPECT_EQ(d.as_array()[0].as_string(), text);
      } else if (d.is_object()) {
        EXPECT_EQ(d.as_object().begin()->first.view(), text);
      } else {
        EXPECT_EQ(d.as_string(), text);
      }
    }
  }
}

TEST(Decode, ShortTextsOfEveryUTF8Shape) {
  // Texts of up to about 70 bytes built from valid sequences of each length, the leads whose
  // second byte has a narrower range (0xE0, 0xED, 0xF0, 0xF4) and the usual faults: overlong
  // forms, surrogates, stray continuations, cut sequences. Invalid bytes are replaced, as the
  // reference does it.
  const char* const pieces[] = {
      "a",        "\xd0\xb8",         "\xc2\x80",         "\xdf\xbf",       "\xe3\x81\x82",
      "\xef\xbf\xbf", "\xe0\xa0\x80",     "\xed\x9f\xbf",     "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
      "\xe2\x80\xa8", "\x80",             "\xbf",             "\xc0\x80",       "\xc1\xbf",
      "\xe0\x80\x80", "\xed\xa0\x80",     "\xf4\x90\x80\x80", "\xd0",           "\xe3\x81",
      "\xf0\x9f\x98",  "\xf8\x80\x80\x80", "\xff"};
  std::mt19937 rng(21);
  for (int round = 0; round < 4000; ++round) {
    std::string raw;
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) raw += pieces[rng() % 3 == 0 ? 0 : rng() % std::size(pieces)];
    const std::string want = base::utf8::ReplaceInvalid(raw);
    for (const std::string& in : {"[\"" + raw + "\"]", "{\"" + raw + "\":1}"}) {
      SCOPED_TRACE(testing::PrintToString(in));
      base::Dynamic d;
      ASSERT_TRUE(Unmarshal(in, &d));
      if (d.is_array()) {
        EXPECT_EQ(d.as_array()[0].as_string(), want);
      } else {
        EXPECT_EQ(d.as_object().begin()->first.view(), want);
      }
    }
  }
}

TEST(Decode, DynamicValues) {
  struct Case {
    std::string in;
    base::Dynamic want;
  };
  const Case cases[] = {
      {"[]", base::Dynamic::Array{}},
      {"{}", base::Dynamic::Object{}},
      {"null", base::Dynamic()},
      {R"({"a":1,"b":2,"a":3})", base::Dynamic::Object{{"a", 3.0}, {"b", 2.0}}},
      {R"(["\ud83d\ude00","\ud800x","a\u0000b"])",
       base::Dynamic::Array{"\xF0\x9F\x98\x80", "\xEF\xBF\xBDx", std::string("a\0b", 3)}},
      {"\"\xff\"", "\xEF\xBF\xBD"},
      {" [ true , false ] ", base::Dynamic::Array{true, false}},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    base::Dynamic d = base::Dynamic("previous");
    ASSERT_TRUE(decode(c.in, d));
    EXPECT_EQ(d, c.want);
  }
  base::Dynamic z;
  ASSERT_TRUE(decode("-0", z));
  EXPECT_TRUE(z.is_double() && std::signbit(z.as_double()));
  ASSERT_TRUE(decode("0.0", z));
  EXPECT_TRUE(z.is_double() && !std::signbit(z.as_double()));

  base::Dynamic big;
  auto st = decode("[1,1e400,2]", big);
  ASSERT_NE(typeErr(st), nullptr);
  EXPECT_EQ(typeErr(st)->Value, "number 1e400");
  EXPECT_EQ(typeErr(st)->Type, base::TypeOf<double>());
  EXPECT_EQ(big, (base::Dynamic::Array{1.0, 0.0, 2.0}));
}

// Whitespace runs of every length around the word-at-a-time skip, in both modes; a form feed
// or vertical tab inside a run is still a syntax error.
TEST(Decode, WhitespaceRuns) {
  const std::string kinds = " \t\n\r";
  for (std::size_t len = 0; len <= 19; ++len) {
    std::string ws;
    for (std::size_t k = 0; k < len; ++k) ws += kinds[(k * 7 + len) % 4];
    const std::string in = ws + "{" + ws + "\"a\"" + ws + ":" + ws + "[" + ws + "1" + ws + "," +
                           ws + "2" + ws + "]" + ws + "}" + ws;
    const base::Dynamic want = base::Dynamic::Object{{"a", base::Dynamic::Array{1.0, 2.0}}};
    for (bool zero : {true, false}) {
      SCOPED_TRACE(testing::Message() << len << (zero ? " fused" : " validated"));
      base::Dynamic d;
      if (!zero) d = base::Dynamic(1.0);
      ASSERT_TRUE(decode(in, d));
      EXPECT_EQ(d, want);
      if (len == 0) continue;
      for (char bad : {'\f', '\v'}) {
        std::string broken = in;
        broken[broken.find('[') + 1 + len / 2] = bad;
        base::Dynamic e;
        if (!zero) e = base::Dynamic(1.0);
        EXPECT_NE(synErr(decode(broken, e)), nullptr);
      }
    }
  }
}

TEST(Decode, DynamicArraysAroundTheCountingStep) {
  for (std::size_t n : {1u, 63u, 64u, 65u, 200u, 5000u}) {
    std::string in = "[";
    for (std::size_t k = 0; k < n; ++k) in += (k ? ",[" : "[") + std::to_string(k) + ",\"s\"]";
    in += "]";
    for (bool zero : {true, false}) {
      base::Dynamic d;
      if (!zero) d = base::Dynamic(1.0);  // a held value: validated mode with counts
      ASSERT_TRUE(decode(in, d)) << n;
      ASSERT_TRUE(d.is_array());
      ASSERT_EQ(d.as_array().size(), n);
      EXPECT_EQ(d.as_array()[n - 1], (base::Dynamic::Array{double(n - 1), "s"}));
      EXPECT_EQ(d.as_array().capacity(), n);
    }
  }
}

TEST(Decode, DynamicHoldingReferences) {
  Inner in{1, "a"};
  base::Dynamic d = base::Dynamic::Box<Inner*>(&in);
  ASSERT_TRUE(decode(R"({"x":9})", d));
  EXPECT_EQ(in.x, 9);
  EXPECT_EQ(in.y, "a");
  ASSERT_TRUE(decode("null", d));
  EXPECT_TRUE(d.is_null());
  // A dynamic value that refers to itself is replaced, not followed.
  base::Dynamic self;
  self = base::Dynamic::Box<base::Dynamic*>(&self);
  ASSERT_TRUE(decode("[1]", self));
  EXPECT_EQ(self, (base::Dynamic::Array{1.0}));
}

TEST(Decode, MapKeys) {
  std::map<std::int8_t, int> m;
  auto st = decode(R"({"1":1,"300":2,"null":3,"1.5":4,"-2":5})", m);
  ASSERT_NE(typeErr(st), nullptr);
  EXPECT_EQ(typeErr(st)->Value, "number 300");
  EXPECT_EQ(m, (std::map<std::int8_t, int>{{0, 3}, {1, 1}, {-2, 5}}));
  std::map<double, int> fm;
  ASSERT_TRUE(decode(R"({"1.5":1,"-2e3":2})", fm));
  EXPECT_EQ(fm, (std::map<double, int>{{1.5, 1}, {-2000, 2}}));
  std::map<std::string, base::Dynamic> dm;
  ASSERT_TRUE(decode(R"({"a\n":[1],"a\n":{"b":null}})", dm));
  ASSERT_EQ(dm.size(), 1u);
  EXPECT_EQ(dm["a\n"], (base::Dynamic::Object{{"b", nullptr}}));
  std::map<Inner*, int> bad;
  st = decode(R"({"a":1})", bad);
  ASSERT_NE(typeErr(st), nullptr);
  EXPECT_EQ(typeErr(st)->Value, "object");
  std::map<std::string, std::string> texts{{"b", "old"}};
  st = decode(R"({"a":"x\u0041","b":1,"c":"z"})", texts);
  ASSERT_NE(typeErr(st), nullptr);
  EXPECT_EQ(typeErr(st)->Value, "number");
  EXPECT_EQ(texts, (std::map<std::string, std::string>{{"a", "xA"}, {"b", ""}, {"c", "z"}}));
  std::unordered_map<std::string, RawMessage> raw;
  ASSERT_TRUE(decode(R"({"a": [1, 2] ,"b":"x"})", raw));
  EXPECT_EQ(raw["a"].bytes(), "[1, 2]");
  EXPECT_EQ(raw["b"].bytes(), "\"x\"");
}

TEST(Decode, Sequences) {
  std::vector<int> v{1, 2, 3};
  ASSERT_TRUE(decode("[]", v));
  EXPECT_TRUE(v.empty());
  std::vector<int> ten(10, 9);
  ASSERT_TRUE(decode("[1,2,3]", ten));
  EXPECT_EQ(ten, (std::vector<int>{1, 2, 3}));
  std::array<int, 2> a{5, 5};
  ASSERT_TRUE(decode("[1,2,3]", a));
  EXPECT_EQ(a, (std::array<int, 2>{1, 2}));
  ASSERT_TRUE(decode("[4]", a));
  EXPECT_EQ(a, (std::array<int, 2>{4, 0}));
  ASSERT_TRUE(decode("[]", a));
  EXPECT_EQ(a, (std::array<int, 2>{0, 0}));
  // Records already in the sequence keep the fields the input leaves out.
  std::vector<Inner> recs{{1, "a"}, {2, "b"}};
  ASSERT_TRUE(decode(R"([{"x":7},{"y":"z"},{"x":3}])", recs));
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].x, 7);
  EXPECT_EQ(recs[0].y, "a");
  EXPECT_EQ(recs[1].x, 2);
  EXPECT_EQ(recs[1].y, "z");
  EXPECT_EQ(recs[2].x, 3);
  // Long arrays without counts: numbers and records, in both modes.
  std::string nums = "[";
  for (int k = 0; k < 100000; ++k) nums += (k ? "," : "") + std::to_string(k % 1000);
  nums += "]";
  for (bool zero : {true, false}) {
    std::vector<int> big;
    if (!zero) big = {1};
    ASSERT_TRUE(decode(nums, big));
    ASSERT_EQ(big.size(), 100000u);
    EXPECT_EQ(big[99999], 999);
    std::vector<Big> bigs;
    ASSERT_TRUE(decode(R"([{"d":[1]},{"d":[2]},{"d":[3]},{"d":[4]},{"d":[5]},{"d":[6]}])", bigs));
    ASSERT_EQ(bigs.size(), 6u);
    EXPECT_EQ(bigs[5].d[0], 6);
  }
  // A sequence in an invalid text: nothing stored.
  std::vector<int> z;
  ASSERT_FALSE(decode("[1,2,3,", z));
  EXPECT_TRUE(z.empty());
}

TEST(Decode, Estimates) {
  // A count ahead of a fused walk stays within the budget and refuses large allocations.
  std::string in = "[";
  for (int k = 0; k < 300000; ++k) in += (k ? ",1" : "1");
  in += "]";
  std::vector<long long> v;
  ASSERT_TRUE(decode(in, v));
  EXPECT_EQ(v.size(), 300000u);
  // Dynamic arrays take a count the rest of the text can hold, and a bare comma run is still an
  // error that leaves the target null.
  base::Dynamic d;
  ASSERT_TRUE(pellam::json::Unmarshal("{\"a\":" + in + "}", &d));
  ASSERT_EQ(d.as_object().Get("a")->as_array().size(), 300000u);
  EXPECT_EQ(d.as_object().Get("a")->as_array()[299999], base::Dynamic(1.0));
  std::string commas = "[";
  for (int k = 0; k < 100; ++k) commas += "1,";
  commas += std::string(1 << 20, ',') + "1]";
  base::Dynamic bad;
  EXPECT_FALSE(pellam::json::Unmarshal(commas, &bad));
  EXPECT_TRUE(bad.is_null());
}

TEST(Decode, SkipDeepContainers) {
  // Unknown members nested beyond the table's depth, in both modes.
  std::string deep;
  for (int k = 0; k < 100; ++k) deep += "[{\"a\":";
  deep += "\"]}\"";
  for (int k = 0; k < 100; ++k) deep += "}]";
  std::string in = R"({"zz":)" + deep + R"(,"x":5})";
  for (bool zero : {true, false}) {
    Inner r;
    if (!zero) r.y = "held";
    ASSERT_TRUE(decode(in, r));
    EXPECT_EQ(r.x, 5);
  }
}

TEST(Decode, NestingLimit) {
  onLargeStack([] {
    for (int n : {10000, 10001}) {
      std::string in(static_cast<std::size_t>(n), '[');
      in += std::string(static_cast<std::size_t>(n), ']');
      base::Dynamic d;
      auto st = decode(in, d);
      if (n == 10000) {
        EXPECT_TRUE(st) << st.error().message();
      } else {
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message(), "exceeded max depth");
      }
      std::vector<base::Dynamic> held{1};
      st = decode(in, held);
      EXPECT_EQ(bool(st), n == 10000);
    }
    // Unterminated deep input: a syntax error, never a crash.
    std::string open(100000, '[');
    base::Dynamic d;
    auto st = decode(open, d);
    ASSERT_FALSE(st);
    EXPECT_NE(base::As<SyntaxError>(st.error()), nullptr);
  });
}

TEST(Decode, DeepInputOnASmallStack) {
  // Valid nesting that the thread's stack cannot hold fails with an error instead of overrunning.
  std::string in(10000, '[');
  in += std::string(10000, ']');
  base::Status st;
  auto t = base::StartThread(1024 * 1024, [&] {
    base::Dynamic d;
    st = Unmarshal(in, &d);
  });
  ASSERT_TRUE(t.has_value());
  t->Join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "json: input nested too deeply for the decoding thread's stack");
}

TEST(DecodePlan, KeyHashAndTables) {
  // The hash covers each length class; equal texts hash equally and the seed matters.
  for (std::string s : {"", "a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghijklmnopq"}) {
    EXPECT_EQ(keyHash(s, 1), keyHash(std::string(s), 1));
    if (!s.empty()) {
      EXPECT_NE(keyHash(s, 1), keyHash(s, 2)) << s;
    }
  }
  const StructDec* st = rootDecPlan(base::TypeOf<Names*>())->elem->st;
  EXPECT_EQ(lookup(st, "fifteen_bytes_x"), 0);
  EXPECT_EQ(lookup(st, "SIXTEEN_BYTES_XY"), 1);
  EXPECT_EQ(lookup(st, "other"), -1);
  std::string text = R"("fifteen_bytes_x":1,"sixteen_bytes_xy":2})";
  EXPECT_EQ(findShort(st, text, 0), (std::pair<int, int>{15, 0}));
  std::size_t q = text.find("\"six");
  EXPECT_EQ(findShort(st, text, q).first, -1);  // 16 bytes: not short
  const StructDec* none = rootDecPlan(base::TypeOf<NoFields*>())->elem->st;
  EXPECT_EQ(lookup(none, "hidden"), -1);
  EXPECT_EQ(findShort(none, R"("hidden":1,"more":2})", 0), (std::pair<int, int>{6, -1}));
  // Both readers: the JSON reader wins.
  EXPECT_EQ(rootDecPlan(base::TypeOf<Hooked*>())->elem->st->plans[0]->reader, Reader::kJSON);
  EXPECT_EQ(rootDecPlan(base::TypeOf<Hooked*>())->elem->st->plans[1]->reader, Reader::kText);
}

// Threads of either kind decode at once and end with pooled states in their rows (on
// Windows, ending a std::thread must not touch states it used).
TEST(DecodePlan, ConcurrentDecodes) {
  std::atomic<int> bad{0};
  auto work = [&] {
    for (int k = 0; k < 500; ++k) {
      Rec r;
      if (!decode(R"({"s":"x","in":{"y":"z","x":1},"i":2})", r) || r.in.x != 1) ++bad;
      if (!Marshal(r)) ++bad;
    }
  };
  std::vector<std::thread> plain;
  std::vector<base::Thread> large;
  for (int t = 0; t < 4; ++t) {
    plain.emplace_back(work);
    auto th = base::StartThread(0, work);
    ASSERT_TRUE(th.has_value());
    large.push_back(std::move(*th));
  }
  for (auto& t : plain) t.join();
  for (auto& t : large) t.Join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace pellam::json

namespace pellam::json {
namespace {

struct Relay {
  dectest::Inner inner;
  int calls = 0;
  base::Status UnmarshalJSON(std::string_view raw) {
    ++calls;
    inner = {};
    return Unmarshal(raw, &inner);
  }
};
BASE_DESCRIBE(Relay)

struct Thrower {
  base::Status UnmarshalJSON(std::string_view) { throw std::runtime_error("from the reader"); }
};
BASE_DESCRIBE(Thrower)

struct WithThrower {
  int a = 0;
  Thrower t;
};
BASE_DESCRIBE(WithThrower, BASE_FIELD(a), BASE_FIELD(t))

TEST(DecodeReaders, ExceptionsPassThrough) {
  WithThrower w;
  EXPECT_THROW((void)Unmarshal(R"({"a":1,"t":{}})", &w), std::runtime_error);
  EXPECT_EQ(w.a, 1);
  // The decoder is usable afterwards.
  WithThrower v;
  EXPECT_TRUE(Unmarshal(R"({"a":2})", &v));
  EXPECT_EQ(v.a, 2);
}

TEST(DecodeStamps, RawValuesAndReaderInputs) {
  // Raw values of 64 bytes or more are stamped: after learning, the encoder finds them.
  const std::string raw = R"({"a":[1,2,3],"b":"some text to make the value long enough","c":null})";
  ASSERT_GE(raw.size(), 64u);
  bool found = false;
  for (int k = 0; k < 64 && !found; ++k) {
    RawMessage m;
    ASSERT_TRUE(Unmarshal(raw, &m));
    EXPECT_EQ(m.bytes(), raw);
    found = stamped(m.bytes()).kind != 0;
  }
  EXPECT_TRUE(found);
  // A reader that decodes the bytes it received gets the same results while its inputs are
  // learned and later vouched for.
  const std::string in = R"({"x":7,"y":"a text that is long enough for a stamp to be recorded"})";
  for (int k = 0; k < 64; ++k) {
    std::vector<Relay> v;
    ASSERT_TRUE(Unmarshal("[" + in + "]", &v));
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].inner.x, 7);
  }
}

}  // namespace
}  // namespace pellam::json
