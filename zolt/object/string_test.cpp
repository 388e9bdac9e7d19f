#include "zolt/object/string.h"

#include <gtest/gtest.h>

#include <string>

#include "zolt/gc/handles.h"
#include "zolt/object/builder.h"
#include "zolt/object/concat.h"
#include "zolt/object/lazy.h"
#include "zolt/object/string_internal.h"

namespace zolt::object {
namespace {

class StringTest : public ::testing::Test {
 protected:
  String* ascii(std::string_view s) { return asciiString(heap, s); }
  String* u16(std::u16string_view s) { return FromUTF16(heap, s); }
  String* host(std::string_view s) { return *FromHostUTF8(heap, s); }
  String* cat(String* a, String* b) { return *Concat(heap, a, b); }
  // A rope of the given leaves, nested to the left.
  String* leftRope(std::initializer_list<String*> leaves) {
    String* r = nullptr;
    for (String* l : leaves) r = r == nullptr ? l : makeRope(r, l);
    return r;
  }
  String* makeRope(String* a, String* b) {
    String* r = internal::newRecord(heap);
    r->kind = kindRope;
    r->p = a;
    r->right = b;
    r->n = a->n + b->n;
    return r;
  }
  static std::u16string units(String* s) { return s->UTF16(); }

  gc::Heap heap;
};

TEST_F(StringTest, KindsFollowContent) {
  String* ab = u16(u"AB");
  EXPECT_EQ(ab->kind, kindASCII);
  String* ae = u16(u"A\u00e9");
  EXPECT_EQ(ae->kind, kindUTF16);
  EXPECT_EQ(ae->At(1), 0xE9);
  EXPECT_EQ(u16(u""), EmptyString());
  EXPECT_EQ(ascii(""), EmptyString());
  // Ill-formed host bytes become U+FFFD one byte at a time.
  String* bad = host("\xC3\x28");
  EXPECT_EQ(units(bad), u"\uFFFD(");
  EXPECT_EQ(units(host("a\xF0\x9F\x98\x80")), u"a\U0001F600");
  EXPECT_EQ(units(host("\xED\xA0\x80")), u"\uFFFD\uFFFD\uFFFD");  // a surrogate code point
}

TEST_F(StringTest, EqualityHashAndOrder) {
  String* a = ascii("abc");
  String* u = u16(u"ab\u00e9");
  EXPECT_FALSE(a->Equals(u));
  EXPECT_FALSE(u->EqualsHostString("abc"));
  EXPECT_TRUE(u->EqualsHostString("ab\xC3\xA9"));
  EXPECT_TRUE(a->Equals(ascii("abc")));
  EXPECT_EQ(a->Hash(), ascii("abc")->Hash());
  EXPECT_NE(a->Hash(), 0u);
  EXPECT_EQ(u->Hash(), u16(u"ab\u00e9")->Hash());
  EXPECT_EQ(EmptyString()->Hash(), ascii("x")->Substring(heap, 0, 0)->Hash());

  struct Case {
    std::u16string a, b;
    int want;
  } cases[] = {
      {u"\uffff", u"A", 1}, {u"ab", u"abc", -1}, {u"abc", u"abc", 0},
      {u"\u00e9", u"e", 1}, {u"b", u"ab", 1},    {u"", u"a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u16(c.a)->Compare(u16(c.b)), c.want);
    EXPECT_EQ(u16(c.b)->Compare(u16(c.a)), -c.want);
  }
}

TEST_F(StringTest, Substrings) {
  String* s63 = ascii(std::string(63, 'x'));
  String* s64 = ascii(std::string(64, 'y'));
  EXPECT_EQ(s63->Substring(heap, 0, 63), s63);
  EXPECT_EQ(s63->Substring(heap, 3, 3), EmptyString());
  EXPECT_EQ(s63->Substring(heap, 1, 5)->right, nullptr);
  String* sub = s64->Substring(heap, 1, 60);
  EXPECT_EQ(sub->right, s64);
  EXPECT_EQ(sub->Substring(heap, 2, 10)->right, s64);
  // A UTF-16 substring that is all ASCII is narrowed; one that is not views the source.
  String* u = u16(u"ab\u00e9cd");
  EXPECT_EQ(u->Substring(heap, 0, 2)->kind, kindASCII);
  String* v = u->Substring(heap, 1, 4);
  EXPECT_EQ(v->kind, kindUTF16);
  EXPECT_EQ(units(v), u"b\u00e9c");
}

TEST_F(StringTest, SubstringKeepsShortSourceAlive) {
  // A view of a short string (no measurement parent) still keeps the source's bytes alive.
  String* sub;
  {
    String* src = ascii("0123456789abcdef");
    sub = src->Substring(heap, 2, 6);
    src = nullptr;
  }
  for (int i = 0; i < 3; i++) {
    heap.Collect();
    for (int j = 0; j < 200; j++) ascii("garbage garbage garbage");
  }
  EXPECT_EQ(sub->HostString(), "2345");
}

TEST_F(StringTest, RopesFlattenByContent) {
  String* a = ascii(std::string(40, 'a'));
  String* b = ascii(std::string(30, 'b'));
  String* r = makeRope(a, b);
  EXPECT_TRUE(ropeASCII(r));
  EXPECT_EQ(r->At(45), 'b');
  EXPECT_TRUE(r->IsASCII());
  EXPECT_NE(r->s, nullptr);
  EXPECT_EQ(r->Left(), nullptr);
  String* w = makeRope(a, u16(u"\u00e9"));
  EXPECT_FALSE(w->IsASCII());
  EXPECT_EQ(w->At(40), 0xE9);
  // Hash of a rope equals the hash of its flat content, and is kept.
  String* r2 = makeRope(b, a);
  std::uint32_t h = r2->Hash();
  EXPECT_EQ(h, ascii(std::string(30, 'b') + std::string(40, 'a'))->Hash());
  EXPECT_EQ(r2->hash, h);
}

TEST_F(StringTest, HostTextForms) {
  String* s = u16(u"a\U0001F600\xD800");
  EXPECT_EQ(s->HostString(), "a\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(s->WTF8(), "a\xF0\x9F\x98\x80\xED\xA0\x80");
  // Rope leaves are encoded straight: a pair split across leaves joins; a high surrogate
  // before an ASCII leaf becomes U+FFFD.
  String* hi = u16(std::u16string(40, u'x') + u"\xD83D");
  EXPECT_EQ(makeRope(hi, u16(u"\xDE00" + std::u16string(30, u'y')))->HostString(),
            std::string(40, 'x') + "\xF0\x9F\x98\x80" + std::string(30, 'y'));
  EXPECT_EQ(makeRope(hi, ascii(std::string(30, 'y')))->HostString(),
            std::string(40, 'x') + "\xEF\xBF\xBD" + std::string(30, 'y'));
  EXPECT_EQ(utf8Len(u"\xD800", 0), std::make_pair(std::size_t{0}, char16_t{0xD800}));
}

TEST_F(StringTest, WellFormed) {
  EXPECT_FALSE(u16(u"\xDC00")->IsWellFormed());
  EXPECT_FALSE(u16(u"a\xD800")->IsWellFormed());
  EXPECT_TRUE(u16(u"\xD800\xDC00")->IsWellFormed());
  EXPECT_TRUE(ascii("abc")->IsWellFormed());
}

TEST_F(StringTest, ConcatStrategies) {
  String* x = ascii("abc");
  EXPECT_EQ(cat(x, EmptyString()), x);
  EXPECT_EQ(cat(EmptyString(), x), x);
  String* s63 = cat(ascii(std::string(30, 'a')), ascii(std::string(33, 'b')));
  EXPECT_EQ(s63->n, 63);
  EXPECT_EQ(s63->flags & flagAppend, 0);
  String* s64 = cat(ascii(std::string(32, 'a')), ascii(std::string(32, 'b')));
  EXPECT_NE(s64->flags & flagAppend, 0);
  EXPECT_EQ(appendCapacity(s64), 72);
  // Extending the buffer's end in place, and a second branch from the same prefix.
  String* s1 = cat(s64, ascii("a"));
  String* s2 = cat(s64, ascii("b"));
  EXPECT_EQ(s1->s, s64->s);
  EXPECT_NE(s2->s, s64->s);
  EXPECT_EQ(appendCapacity(s2), 72);  // twice 65 rounds down to the 72-byte block
  EXPECT_EQ(s1->HostString(), std::string(32, 'a') + std::string(32, 'b') + "a");
  EXPECT_EQ(s2->HostString(), std::string(32, 'a') + std::string(32, 'b') + "b");
  EXPECT_EQ(s64->n, 64);
  // A shorter left operand makes a rope.
  EXPECT_EQ(cat(ascii(std::string(10, 'a')), ascii(std::string(60, 'b')))->kind, kindRope);
  // UTF-16 right onto an ASCII append string: a new UTF-16 buffer; ASCII onto a UTF-16 append
  // string: in place.
  String* w = cat(s1, u16(u"\u00e9"));
  EXPECT_EQ(w->kind, kindUTF16);
  String* w2 = cat(w, ascii("z"));
  EXPECT_EQ(w2->p, w->p);
  EXPECT_EQ(w2->HostString(), s1->HostString() + "\xC3\xA9z");
}

TEST_F(StringTest, ConcatLoopIsAmortisedAndLongBranchesBecomeRopes) {
  String* s = ascii(std::string(100, 'q'));
  for (int i = 0; i < 5000; i++) s = cat(s, ascii("0123456789"));
  EXPECT_EQ(s->n, 50100);
  EXPECT_NE(s->flags & flagAppend, 0);
  EXPECT_EQ(s->At(50099), '9');
  // s is the end of its buffer; a second branch from an earlier long prefix becomes a rope.
  String* prefix = s->Substring(heap, 0, 100);
  (void)prefix;
  String* again = cat(s, ascii("x"));
  String* branch = cat(s, ascii("y"));
  EXPECT_NE(again->kind, kindRope);
  EXPECT_EQ(branch->kind, kindRope);
  EXPECT_EQ(branch->At(50100), 'y');
  EXPECT_EQ(again->At(50100), 'x');
}

TEST_F(StringTest, LongAppendBuffersSurviveCollections) {
  // Append blocks above the small-cell size are medium cells; strings viewing them are traced
  // through the block's record.
  String* s = u16(std::u16string(100, u'\u00e9'));
  for (int i = 0; i < 2000; i++) s = cat(s, ascii("abcdefgh"));
  heap.Collect();
  heap.Collect();
  EXPECT_EQ(s->n, 16100);
  EXPECT_EQ(s->At(16099), 'h');
}

TEST_F(StringTest, ConcatLimit) {
  // Length arithmetic only: the operands are ropes that are never read.
  String* half = makeRope(ascii(std::string(100, 'a')), ascii(std::string(100, 'b')));
  half->n = kMaxStringLength / 2;
  String* other = makeRope(ascii(std::string(100, 'a')), ascii(std::string(100, 'b')));
  other->n = kMaxStringLength / 2;
  auto ok = Concat(heap, half, other);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)->n, kMaxStringLength);
  other->n++;
  auto bad = Concat(heap, half, other);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "Invalid string length");
}

TEST_F(StringTest, Search) {
  struct Case {
    std::u16string s, t;
    int from, want;
  } cases[] = {
      {u"hello world", u"world", 0, 6}, {u"hello world", u"o", 5, 7},  {u"hello", u"", 9, 5},
      {u"hello", u"lo", 4, -1},         {u"h\u00e9llo", u"llo", 0, 2}, {u"hello", u"\u00e9", 0, -1},
      {u"aaaa", u"aa", -3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u16(c.s)->IndexOf(u16(c.t), c.from), c.want);
  }
  // The scan hands over to the two-way search and stays linear.
  std::u16string text = u"\u00e9";
  for (int i = 0; i < 1000; i++) text += u"ab";
  std::u16string pat;
  for (int i = 0; i < 10; i++) pat += u"ab";
  EXPECT_EQ(u16(text)->IndexOf(u16(pat + u"x"), 0), -1);
  EXPECT_EQ(u16(text)->IndexOf(ascii("abababababx"), 0), -1);
  EXPECT_EQ(u16(text)->IndexOf(u16(pat), 2), 3);
  std::string big(200000, 'a');
  std::string needle = std::string(1000, 'a') + "b";
  EXPECT_EQ(ascii(big)->IndexOf(ascii(needle), 0), -1);
  EXPECT_EQ(ascii(big + "b")->IndexOf(ascii(needle), 0), 199000);

  FlatView aaaa = flatOf(ascii("aaaa"));
  FlatView aa = flatOf(ascii("aa"));
  EXPECT_EQ(internal::searchFlatUnits(aaaa, aa, 2, true), 2);
  EXPECT_EQ(internal::searchFlatUnits(aaaa, aa, 1, false), 1);
}

TEST_F(StringTest, RopeSearch) {
  String* a = ascii(std::string(30, 'a') + "xy");
  String* b = ascii("zw" + std::string(30, 'b'));
  String* c = ascii("q");
  String* r = leftRope({a, b, c, ascii(std::string(30, 'c'))});
  EXPECT_EQ(r->IndexOf(ascii("xyzw"), 0), 30);    // across two leaves
  EXPECT_EQ(r->IndexOf(ascii("bbqccc"), 0), 62);  // the middle leaf is shorter
  EXPECT_EQ(r->IndexOf(ascii(std::string(64, 'a')), 0), -1);
  EXPECT_EQ(r->IndexOf(ascii("cc"), 70), 70);
  EXPECT_EQ(r->s, nullptr);  // settled on the leaves
  EXPECT_EQ(r->IndexOf(ascii(std::string(65, 'c')), 0), -1);
  EXPECT_NE(r->s, nullptr);  // a 65-unit pattern goes to the flat search
  // 49 levels deep on the left: the rope routines decline and the flat search answers.
  String* deep = ascii("x");
  for (int i = 0; i < 49; i++) deep = makeRope(deep, ascii("y"));
  deep = makeRope(deep, ascii("zz"));
  EXPECT_EQ(internal::ropeIndexOf(deep, ascii("yz"), 0).settled, false);
  EXPECT_EQ(deep->IndexOf(ascii("yz"), 0), 49);
}

TEST_F(StringTest, RopeHasAt) {
  String* r = leftRope({ascii("abc"), ascii("de"), ascii("fgh")});
  struct Case {
    const char* t;
    int pos, want;
  } cases[] = {{"cdef", 2, 1}, {"cdeg", 2, 0}, {"abcdefgh", 0, 1}, {"h", 7, 1}, {"e", 3, 0}};
  for (const Case& c : cases) {
    internal::Settled got = internal::ropeHasAt(r, ascii(c.t), c.pos);
    EXPECT_TRUE(got.settled);
    EXPECT_EQ(got.result, c.want) << c.t;
  }
  EXPECT_EQ(r->s, nullptr);
}

TEST_F(StringTest, RopeSubstrings) {
  String* a = ascii(std::string(40, 'a'));
  String* b = ascii(std::string(40, 'b'));
  String* r = makeRope(a, b);
  EXPECT_EQ(r->Substring(heap, 0, 40), a);
  EXPECT_EQ(r->Substring(heap, 40, 80), b);
  String* in = r->Substring(heap, 45, 50);
  EXPECT_EQ(in->HostString(), "bbbbb");
  EXPECT_EQ(r->s, nullptr);
  String* across = r->Substring(heap, 38, 42);
  EXPECT_EQ(across->HostString(), "aabb");
  EXPECT_EQ(across->right, r);
}

TEST_F(StringTest, LazyHostStrings) {
  String* abc = *FromHostString(heap, "abc");
  EXPECT_EQ(abc->kind, kindASCII);
  String* big = *FromHostString(heap, std::string(70000, 'k'));
  EXPECT_EQ(big->kind, kindLazyHost);
  EXPECT_EQ(big->flags & flagLazyUTF16, 0);
  EXPECT_TRUE(plainLazyJSON(big));
  EXPECT_EQ(big->At(69999), 'k');
  EXPECT_EQ(big->right->kind, kindASCII);
  EXPECT_EQ(big->right->s, big->s);  // decoded ASCII shares the source bytes
  // The plain-JSON fact is kept only for sources longer than 65535 bytes.
  EXPECT_FALSE(plainLazyJSON(*newHostLazyString(heap, std::string(65535, 'k'))));
  EXPECT_TRUE(plainLazyJSON(*FromHostString(heap, std::string(65536, 'k'))));
  EXPECT_FALSE(plainLazyJSON(*FromHostString(heap, std::string(65536, 'k') + "\"")));
  String* e = *FromHostString(heap, "\xC3\xA9");
  EXPECT_EQ(e->kind, kindLazyHost);
  EXPECT_EQ(e->n, 1);
  EXPECT_EQ(e->HostString(), "\xC3\xA9");
  EXPECT_EQ(e->right, nullptr);  // valid text goes back without decoding
  String* bad = *FromHostString(heap,
                                "a\xFF"
                                "b");
  EXPECT_EQ(bad->n, 3);
  EXPECT_EQ(bad->HostString(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(bad->UTF16(), u"a\uFFFDb");
  String* e2 = *FromHostString(heap, "\xC3\xA9");
  EXPECT_TRUE(e->Equals(e2));
  EXPECT_EQ(e2->right, nullptr);
  EXPECT_TRUE(e->Equals(u16(u"\u00e9")));
  EXPECT_EQ(e->Hash(), u16(u"\u00e9")->Hash());
  // Concatenation resolves lazy operands for long results and keeps them for empty ones.
  EXPECT_EQ(cat(e, EmptyString()), e);
  String* long_ = cat(big, e);
  EXPECT_EQ(long_->n, 70001);
  EXPECT_EQ(long_->At(70000), 0xE9);
}

// JSON string contents: the counted length and width, the decoded text, and contents whose
// recorded length or width is wrong, or that are malformed, refused rather than written past.
TEST_F(StringTest, JSONContents) {
  struct Case {
    const char* raw;
    std::int64_t saved;  // units removed by escapes, as the JSON reader counts them
    bool escWide;        // the reader's finding for the escapes
    std::u16string want;
    bool wide;
  };
  const Case cases[] = {
      {R"(a\nb)", 1, false, u"a\nb", false},
      {R"(\"\\\/\b\f\n\r\t)", 8, false, u"\"\\/\b\f\n\r\t", false},
      {R"(\u0041\u007f)", 10, false, u"A\u007f", false},
      {R"(\u00e9)", 5, true, u"\u00e9", true},
      {R"(\ud83d\ude00)", 10, true, u"\U0001F600", true},
      {R"(x\uD800y)", 5, true, u"x\xD800y", true},
      {"\xC3\xA9t\xC3\xA9\\n", 1, false, u"\u00e9t\u00e9\n", true},
      {"\xED\xB0\x80\xF0\x9F\x98\x80", 0, false, u"\xDC00\U0001F600", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto [count, wide] = jsonDecodedUnits(c.raw, c.saved, c.escWide);
    ASSERT_EQ(count, static_cast<std::int64_t>(c.want.size()));
    ASSERT_EQ(wide, c.wide);
    const auto n = static_cast<std::int32_t>(count);
    String* eager = decodeJSONContents(heap, c.raw, n, wide);
    ASSERT_NE(eager, nullptr);
    EXPECT_EQ(eager->kind, wide ? kindUTF16 : kindASCII);
    EXPECT_EQ(units(eager), c.want);
    // The same through a lazy string, which decodes once.
    String* lazy = lazyJSONString(heap, c.raw, kindLazyJSONEscaped, n, wide, nullptr);
    EXPECT_EQ(lazy->n, n);
    EXPECT_EQ(units(lazy), c.want);
    String* first = lazy->right;
    EXPECT_TRUE(lazy->Equals(eager));
    EXPECT_EQ(lazy->right, first);
    // One unit more or fewer than the contents hold, or the wrong width, is refused.
    EXPECT_EQ(decodeJSONContents(heap, c.raw, n + 1, wide), nullptr);
    EXPECT_EQ(decodeJSONContents(heap, c.raw, n - 1, wide), nullptr);
    EXPECT_EQ(decodeJSONContents(heap, c.raw, n, !wide), nullptr);
  }
  for (const char* bad : {R"(\)", R"(\u12)", R"(\u12g4)", R"(\x)", "\xC3", "\x80", "\xF8\x80\x80\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(decodeJSONContents(heap, bad, 1, true), nullptr);
    EXPECT_EQ(decodeJSONContents(heap, bad, 1, false), nullptr);
  }
  EXPECT_EQ(decodeJSONContents(heap, "", 0, false), EmptyString());
  EXPECT_EQ(lazyJSONString(heap, "", kindLazyJSON, 0, false, nullptr), EmptyString());
  // Lazy strings of different spellings compare by their decoded text.
  String* a = lazyJSONString(heap, R"(\/x)", kindLazyJSONEscaped, 2, false, nullptr);
  String* b = lazyJSONString(heap, R"(\u002fx)", kindLazyJSONEscaped, 2, false, nullptr);
  EXPECT_TRUE(a->Equals(b));
  EXPECT_EQ(a->Hash(), ascii("/x")->Hash());
}

TEST_F(StringTest, Builder) {
  StringBuilder b;
  for (int i = 0; i < 64; i++) b.WriteUnit('a');
  EXPECT_EQ(b.state(), StringBuilder::State::kSmall);
  b.WriteUnit('a');
  EXPECT_EQ(b.state(), StringBuilder::State::kBytes);
  EXPECT_GE(b.capacity(), 128u);

  StringBuilder c;
  c.writeASCIIBytes("0123456789");
  c.WriteUnit(0xE9);
  EXPECT_EQ(c.state(), StringBuilder::State::kUnits);
  EXPECT_GE(c.capacity(), 20u);
  c.WriteRune(0x1F600);
  c.WriteRune(0x110000);
  EXPECT_EQ((*c.Build(heap))->UTF16(), u"0123456789\u00e9\U0001F600\uFFFD\uFFFD");
  EXPECT_EQ(c.Len(), 0);

  StringBuilder d;
  d.WriteUTF16(u"ab\u00e9");
  EXPECT_EQ((*d.Build(heap))->UTF16(), u"ab\u00e9");
  StringBuilder e;
  e.growUnits(10);
  e.writeASCIIBytes("plain");
  String* plain = *e.Build(heap);
  EXPECT_EQ(plain->kind, kindASCII);
  StringBuilder f;
  EXPECT_EQ(*f.Build(heap), EmptyString());
  StringBuilder g;
  g.WriteHostString("x\xC3\xA9\xFF");
  g.WriteString(ascii("!"));
  EXPECT_EQ((*g.Build(heap))->UTF16(), u"x\u00e9\uFFFD!");
  // The heap carries the buffers while they grow and lets them go when the string is built.
  {
    const std::int64_t before = heap.Stats().externalBytes;
    StringBuilder charged(&heap);
    charged.writeASCIIBytes(std::string(5000, 'z'));
    charged.WriteUnit(0xE9);
    EXPECT_GE(heap.Stats().externalBytes - before, 2 * 5001);
    EXPECT_EQ((*charged.Build(heap))->n, 5001);
    EXPECT_EQ(heap.Stats().externalBytes, before);
    StringBuilder dropped(&heap);
    dropped.writeASCIIBytes(std::string(3000, 'z'));
  }
  // Growth past the longest string is refused at once.
  StringBuilder h;
  h.Grow(kMaxStringLength + std::int64_t{1});
  EXPECT_FALSE(h.Check().has_value());
  EXPECT_FALSE(h.Build(heap).has_value());
}

TEST(StringScan, ASCIIAndCaseIndex) {
  EXPECT_TRUE(isASCII(""));
  std::string s(100, 'a');
  EXPECT_TRUE(isASCII(s));
  s[77] = '\x80';
  EXPECT_FALSE(isASCII(s));
  EXPECT_EQ(asciiCaseIndex("abcdefGhijk", 'A'), 6u);
  EXPECT_EQ(asciiCaseIndex("abcdefghijk", 'A'), 11u);
  EXPECT_EQ(asciiCaseIndex("ABCDEFGHIJz", 'a'), 10u);
  EXPECT_EQ(asciiCaseIndex("@[`{", 'A'), 4u);
  EXPECT_EQ(asciiCaseIndex("@[`{Z", 'A'), 4u);
}

}  // namespace
}  // namespace zolt::object
