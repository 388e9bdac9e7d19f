#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "pellam/json/decode_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/strings.h"

namespace {

using base::Dynamic;

std::string text(char c, std::size_t n) { return std::string(n, c); }

std::string jstr(const std::string& s) { return "\"" + s + "\""; }

// The slab (or interned block) a decoded string lives in; nullptr for an inline text.
const base::DynamicSlab* ownerOf(const Dynamic& d) {
  return d.slab_text() ? d.slab_text()->owner() : nullptr;
}

Dynamic decoded(std::string_view in) {
  Dynamic d;
  EXPECT_TRUE(pellam::json::Unmarshal(in, &d));
  return d;
}

TEST(DecodeSlab, WhereTextsLive) {
  // Short texts stay in the value, empty ones too; longer ones share the decode's slab.
  const std::string a = text('a', 40), b = text('b', 41);
  Dynamic d = decoded("[\"\",\"short\",\"" + text('x', 15) + "\"," + jstr(a) + "," + jstr(b) +
                      ",\"esc\\u00e9aped text over fifteen\"]");
  const auto& v = d.as_array();
  EXPECT_EQ(v[0].as_string(), "");
  EXPECT_EQ(v[1].as_string(), "short");
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ownerOf(v[k]), nullptr) << k;
  EXPECT_EQ(v[3].as_string(), a);
  EXPECT_EQ(v[4].as_string(), b);
  EXPECT_EQ(v[5].as_string(), "esc\xC3\xA9" "aped text over fifteen");
  ASSERT_NE(ownerOf(v[3]), nullptr);
  EXPECT_EQ(ownerOf(v[3]), ownerOf(v[4]));
  EXPECT_EQ(ownerOf(v[3]), ownerOf(v[5]));
  // Equal to owned texts, and written like them.
  EXPECT_EQ(v[3], Dynamic(a));
  EXPECT_EQ(Dynamic(a), v[3]);
  EXPECT_NE(v[3], v[4]);
  EXPECT_EQ(*pellam::json::Marshal(d), *pellam::json::Marshal(Dynamic(Dynamic::Array{
                                           "", "short", text('x', 15), a, b,
                                           "esc\xC3\xA9" "aped text over fifteen"})));
  // Codecs that walk the held type see a text too.
  EXPECT_EQ(v[3].type(), base::TypeOf<base::DynamicText>());
  EXPECT_EQ(*pellam::json::MarshalValue(v[3].type(), v[3].data()), jstr(a));
}

TEST(DecodeSlab, InterningOnSecondSighting) {
  // Within one decode: the first copy goes to the slab, the second and third share one block.
  const std::string t = "a text of twenty-two b";
  Dynamic d = decoded("[" + jstr(t) + "," + jstr(t) + "," + jstr(t) + "]");
  const auto& v = d.as_array();
  const base::DynamicSlab* first = ownerOf(v[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(ownerOf(v[1]), nullptr);
  EXPECT_NE(ownerOf(v[1]), first);
  EXPECT_EQ(ownerOf(v[2]), ownerOf(v[1]));
  EXPECT_EQ(v[1].as_string().data(), v[2].as_string().data());
  for (const Dynamic& x : v) EXPECT_EQ(x.as_string(), t);
  // Later decodes on the same (pooled) state reuse the block, which outlives the first result.
  const base::DynamicSlab* block = ownerOf(v[1]);
  d = Dynamic();
  Dynamic again = decoded(jstr(t));
  EXPECT_EQ(ownerOf(again), block);
  EXPECT_EQ(again.as_string(), t);

  // Texts over 256 bytes are never interned.
  const std::string l = text('l', 257);
  Dynamic longs = decoded("[" + jstr(l) + "," + jstr(l) + "," + jstr(l) + "]");
  std::set<const char*> where;
  for (const Dynamic& x : longs.as_array()) where.insert(x.as_string().data());
  EXPECT_EQ(where.size(), 3u);
}

TEST(DecodeSlab, InternedBytesStayWithinBudget) {
  // 60 different 200-byte texts, each three times: at most 4096 bytes of blocks are interned
  // (200 + 16 rounds up to 224), and every value still reads right.
  std::string in = "[";
  std::vector<std::string> texts;
  for (int k = 0; k < 60; ++k) texts.push_back(std::to_string(k) + text('i', 198));
  for (int rep = 0; rep < 3; ++rep) {
    for (const std::string& t : texts) in += (in.size() > 1 ? "," : "") + jstr(t);
  }
  in += "]";
  Dynamic d = decoded(in);
  const auto& v = d.as_array();
  ASSERT_EQ(v.size(), 180u);
  std::set<const base::DynamicSlab*> blocks;
  for (std::size_t k = 0; k < v.size(); ++k) {
    EXPECT_EQ(v[k].as_string(), texts[k % 60]);
    const base::DynamicSlab* o = ownerOf(v[k]);
    if (o && o->allocated() == texts[k % 60].size()) blocks.insert(o);
  }
  EXPECT_GT(blocks.size(), 0u);
  EXPECT_LE(blocks.size() * 224, 4096u);
}

TEST(DecodeSlab, ChunksAndOwnBlocks) {
  // Far more text than one chunk holds, strings around the own-block sizes, and one of 300 KiB:
  // every value reads back and all of them share the decode's one slab.
  for (char tag : {'0', '1'}) {
    // Texts of their own per round: a second sighting would intern the short ones.
    std::vector<std::string> texts;
    for (std::size_t n : {16u, 100u, 255u, 256u, 257u, 1023u, 1024u, 1025u, 5000u, 300000u}) {
      texts.push_back(tag + text(static_cast<char>('a' + texts.size()), n - 1));
    }
    for (int k = 0; k < 400; ++k) texts.push_back(tag + std::to_string(k) + text('q', 90));
    std::string in = "{\"list\":[";
    for (std::size_t k = 0; k < texts.size(); ++k) in += (k ? "," : "") + jstr(texts[k]);
    in += "]}";
    Dynamic d = tag == '0' ? Dynamic() : Dynamic("held");
    ASSERT_TRUE(pellam::json::Unmarshal(in, &d));
    const auto& v = d.as_object().Get("list")->as_array();
    ASSERT_EQ(v.size(), texts.size());
    const base::DynamicSlab* slab = ownerOf(v[0]);
    ASSERT_NE(slab, nullptr);
    std::size_t total = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
      ASSERT_EQ(v[k].as_string(), texts[k]) << k;
      EXPECT_EQ(ownerOf(v[k]), slab) << k;
      total += texts[k].size();
    }
    EXPECT_EQ(slab->used(), total);
    EXPECT_GE(slab->allocated(), total);
  }
  // A long text first: its block is the slab's only large allocation (the two decodes above
  // had first big blocks of the same size, so this one may get the spare of that rounded size).
  Dynamic lone = decoded(jstr(text('L', 300000)));
  ASSERT_NE(ownerOf(lone), nullptr);
  EXPECT_LE(ownerOf(lone)->allocated(), 303104u + 4096u);
  // A small text: the slab's first chunk is sized by the input.
  Dynamic small = decoded(jstr(text('s', 20)));
  ASSERT_NE(ownerOf(small), nullptr);
  EXPECT_LE(ownerOf(small)->allocated(), 32u);
}

TEST(DecodeSlab, ValuesOutliveInputAndState) {
  // The input buffer is overwritten and freed, and the state runs other decodes (which fill new
  // slabs) while the first result lives; the address sanitizer checks every read.
  auto buf = std::make_unique<std::string>("{\"name\":\"" + text('n', 30) + "\",\"list\":[\"" +
                                           text('m', 500) + "\"],\"big\":\"" +
                                           text('b', 70000) + "\"}");
  Dynamic kept = decoded(*buf);
  std::fill(buf->begin(), buf->end(), 'X');
  buf.reset();
  for (int k = 0; k < 20; ++k) {
    Dynamic other = decoded("[\"" + text(static_cast<char>('A' + k), 40 + k) + "\"]");
    EXPECT_EQ(other.as_array()[0].as_string().size(), 40u + k);
  }
  Dynamic copy = *kept.as_object().Get("list");
  const base::DynamicSlab* slab = ownerOf(copy.as_array()[0]);
  const std::size_t refs = slab->refs();
  kept = Dynamic();  // the copy alone keeps the slab
  EXPECT_LT(slab->refs(), refs);
  EXPECT_EQ(copy.as_array()[0].as_string(), text('m', 500));
}

TEST(DecodeSlab, ChangesAfterDecodeTouchOnlyTheChangedValue) {
  const std::string in = R"({"a":"a text longer than fifteen","list":["another long text here",2]})";
  Dynamic d = decoded(in);
  Dynamic copy = d;
  auto& obj = copy.as_object();
  obj["a"] = "replaced";
  obj["list"].as_array().push_back(Dynamic("a third element, also long"));
  obj["list"].as_array()[0] = Dynamic(obj.Get("list")->as_array()[0].as_string().substr(8));
  obj.Set("new", Dynamic::Array{true});
  EXPECT_EQ(d, decoded(in));
  EXPECT_EQ(*pellam::json::Marshal(copy),
            R"({"a":"replaced","list":["long text here",2,"a third element, also long"],)"
            R"("new":[true]})");
  d = Dynamic();
  EXPECT_EQ(copy.as_object().Get("list")->as_array()[0].as_string(), "long text here");
  // Decoding into a value that already holds slab texts replaces them.
  ASSERT_TRUE(pellam::json::Unmarshal(std::string_view(R"("yet another long replacement")"), &copy));
  EXPECT_EQ(copy.as_string(), "yet another long replacement");
}

TEST(DecodeSlab, TreesLiveInTheSlab) {
  // Arrays and object members of every size come from the decode's slab, and the tree holds one
  // reference to it in all (its root's); the interned blocks it uses are kept by the slab.
  std::string in = R"({"list":[[1,2],[3,4,5],"a text longer than fifteen bytes",[]],"o":{)";
  for (int k = 0; k < 20; ++k) in += "\"name" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  in += R"("last":{"deep":"another text longer than fifteen"}},"long":[0)";
  for (int k = 1; k < 200; ++k) in += ",\"" + text('t', 20) + "\"";
  in += "]}";
  for (bool validated : {false, true}) {  // without and with member counts
    SCOPED_TRACE(validated);
    Dynamic d = validated ? Dynamic(true) : Dynamic();
    ASSERT_TRUE(pellam::json::Unmarshal(in, &d));
    const Dynamic& c = d;
    const auto& list = c.as_object().Get("list")->as_array();
    const base::DynamicSlab* slab = ownerOf(list[2]);
    ASSERT_NE(slab, nullptr);
    EXPECT_EQ(c.as_object().members().slab(), slab);
    EXPECT_EQ(list.slab(), slab);
    EXPECT_EQ(list[0].as_array().slab(), slab);
    EXPECT_EQ(list[3].as_array().slab(), nullptr);  // nothing to hold
    const auto& o = c.as_object().Get("o")->as_object();
    EXPECT_EQ(o.members().slab(), slab);
    EXPECT_EQ(o.Get("name17")->as_double(), 17);
    EXPECT_EQ(c.as_object().Get("long")->as_array().slab(), slab);
    EXPECT_EQ(slab->refs(), 1u);
    // Copies own their storage and share the texts.
    Dynamic copy = d;
    EXPECT_EQ(copy.as_object().members().slab(), nullptr);
    EXPECT_GT(slab->refs(), 1u);  // its slab texts'
    EXPECT_EQ(copy, d);
    copy = Dynamic();
    EXPECT_EQ(slab->refs(), 1u);
    // An element moved out keeps the slab alive after the tree is gone, and can still grow.
    Dynamic inner = std::move(d.as_object()["list"].as_array()[1]);
    Dynamic name = std::move(d.as_object()["long"].as_array()[5]);
    d = Dynamic();
    // inner's, and name's unless it is interned (the pooled state's budget may be spent).
    EXPECT_EQ(slab->refs(), ownerOf(name) == slab ? 2u : 1u);
    EXPECT_EQ(name.as_string(), text('t', 20));
    auto& a = inner.as_array();
    a.push_back(a[0]);
    EXPECT_EQ(a.slab(), nullptr);  // the slab is gone now
    EXPECT_EQ(inner, Dynamic(Dynamic::Array{3.0, 4.0, 5.0, 3.0}));
  }
  // Short inputs too: their nodes come from a chunk sized by the input.
  Dynamic small = decoded(R"([[1,2],{"a":"a text longer than fifteen bytes"}])");
  const base::DynamicSlab* slab = std::as_const(small).as_array().slab();
  ASSERT_NE(slab, nullptr);
  EXPECT_EQ(std::as_const(small).as_array()[0].as_array().slab(), slab);
  EXPECT_EQ(ownerOf(*std::as_const(small).as_array()[1].as_object().Get("a")), slab);
  EXPECT_LE(slab->allocated(), 512u);
}

TEST(DecodeSlab, ChangedTreesFreeWhatTheyHold) {
  // Values stored into a decoded tree, at any depth, are freed with it (the leak checker
  // watches), and members added to an object with a slab index find their place.
  std::string in = R"({"o":{)";
  for (int k = 0; k < 20; ++k)
    in += "\"name" + std::to_string(k) + "\":[" + std::to_string(k) + "],";
  in += R"("last":{"deep":"a text longer than fifteen"}},"a":[{"x":[1]}]})";
  const std::string heap(100, 'h');
  for (bool validated : {false, true}) {
    SCOPED_TRACE(validated);
    Dynamic d = validated ? Dynamic(true) : Dynamic();
    ASSERT_TRUE(pellam::json::Unmarshal(in, &d));
    auto& o = d.as_object()["o"].as_object();
    o.Set("added", Dynamic(heap));
    o["name3"].as_array().push_back(Dynamic(heap));
    (*o.Get("last")).as_object()["deep"] = Dynamic(heap);
    d.as_object()["a"].as_array()[0].as_object()["x"].as_array()[0] = Dynamic(heap);
    EXPECT_EQ(o.Get("added")->as_string(), heap);
    for (int k = 0; k < 20; ++k)
      EXPECT_EQ(o.Get("name" + std::to_string(k))->as_array()[0].as_double(), k);
    EXPECT_EQ(o.Get("name3")->as_array()[1].as_string(), heap);
    Dynamic copy = d;
    d = Dynamic();
    EXPECT_EQ(
        copy.as_object().Get("a")->as_array()[0].as_object().Get("x")->as_array()[0].as_string(),
        heap);
    EXPECT_EQ(
        copy.as_object().Get("o")->as_object().Get("last")->as_object().Get("deep")->as_string(),
        heap);
  }
}

TEST(DecodeSlab, ValuesReadAndCopiedAcrossThreads) {
  std::string in = "[";
  for (int k = 0; k < 300; ++k) {
    in += (k ? "," : "") + std::string("{\"key number ") + std::to_string(k % 7) +
          "\":\"value text number " + std::to_string(k) + "\",\"same\":\"a repeated value text\"}";
  }
  in += "]";
  Dynamic d = decoded(in);
  const std::string want = *pellam::json::Marshal(d);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 20; ++rep) {
        Dynamic copy = d;  // shares the slab; copies and drops references concurrently
        std::vector<Dynamic> parts(copy.as_array().begin(), copy.as_array().end());
        bool good = *pellam::json::Marshal(copy) == want && parts.size() == 300 &&
                    parts[5].as_object().Get("same")->as_string() == "a repeated value text";
        if (good) ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 20) << t;
}

TEST(DecodeSlab, ObjectsBuiltOnTheMemberStack) {
  // A zero target decodes while validating, without member counts: nested objects share the
  // member stack, and a repeated name keeps its first place and its last value.
  Dynamic d = decoded(R"({"a":1,"o":{"x":"a long nested text value","a":2,"x":3},"b":2,"a":4})");
  EXPECT_EQ(d, Dynamic(Dynamic::Object{
                   {"a", 4.0}, {"o", Dynamic::Object{{"x", 3.0}, {"a", 2.0}}}, {"b", 2.0}}));
  EXPECT_EQ(d.as_object().members().capacity(), 4u);
  Dynamic bad;
  EXPECT_FALSE(
      pellam::json::Unmarshal(std::string_view(R"({"a":{"b":"long text for the slab",})"), &bad));
  EXPECT_TRUE(bad.is_null());
}

TEST(DecodeSlab, ArraysThatOpenWithNumbers) {
  // Leading numbers are collected apart and the array is built at its final size; another kind
  // of element moves them to the value stack. Both walks (zero target: decoding while
  // validating; a held target: validated first, with counts) give the same values.
  auto numbers = [](int from, int n) {
    std::string s;
    for (int k = from; k < from + n; ++k) s += std::to_string(k) + ".5,";
    return s;
  };
  const std::string cases[] = {
      "[1]",
      "[-0.0,1e2,3]",
      "[[1,2],[3,4,5],[]]",
      "[1,2,\"a string longer than fifteen\",[3],{\"a\":4},null,5]",
      "[" + numbers(0, 63) + "\"x\"," + numbers(100, 40) + "true]",
      "[" + numbers(0, 200) + "{\"deep\":[" + numbers(0, 70) + "1]}]",
      "[" + numbers(0, 300) + "7]",
  };
  for (const std::string& in : cases) {
    SCOPED_TRACE(in.substr(0, 60));
    Dynamic fused, validated = Dynamic(true);
    ASSERT_TRUE(pellam::json::Unmarshal(in, &fused));
    ASSERT_TRUE(pellam::json::Unmarshal(in, &validated));
    EXPECT_EQ(fused, validated);
    auto again = pellam::json::Marshal(fused);
    ASSERT_TRUE(again);
    Dynamic back;
    ASSERT_TRUE(pellam::json::Unmarshal(*again, &back));
    EXPECT_EQ(back, fused);
  }
  EXPECT_EQ(decoded("[0.5,-2,1e1]"), Dynamic(Dynamic::Array{0.5, -2.0, 10.0}));
  // A number out of range records its error and stores 0; the array is complete.
  Dynamic d;
  EXPECT_FALSE(pellam::json::Unmarshal(std::string_view("[1,1e400,2]"), &d));
  EXPECT_EQ(d, Dynamic(Dynamic::Array{1.0, 0.0, 2.0}));
  // Broken arrays of numbers leave the zero target untouched.
  for (std::string_view bad : {"[1,2", "[1 2]", "[1,2,]", "[1,-]", "[1,2}", "[[1,2],3"}) {
    Dynamic b;
    EXPECT_FALSE(pellam::json::Unmarshal(bad, &b)) << bad;
    EXPECT_TRUE(b.is_null()) << bad;
  }
}

TEST(DecodeSlab, LargeObjectsWithRepeatedNames) {
  // Both ways of building objects (member stack without counts, sized by validation counts)
  // keep the first place and the last value of each name, however many members there are.
  constexpr int kNames = 3000;
  std::string in = "{";
  for (int k = 0; k < kNames; ++k) in += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  for (int k = 0; k < kNames; k += 3) in += "\"k" + std::to_string(k) + "\":-1,";
  in.back() = '}';
  for (bool validated : {false, true}) {
    Dynamic d = validated ? Dynamic(true) : Dynamic();  // a target that holds data is validated first
    ASSERT_TRUE(pellam::json::Unmarshal(in, &d));
    const auto& o = d.as_object();
    ASSERT_EQ(o.size(), static_cast<std::size_t>(kNames)) << validated;
    for (int k = 0; k < kNames; ++k) {
      EXPECT_EQ(o.members()[k].first, "k" + std::to_string(k));
      ASSERT_EQ(o.Get("k" + std::to_string(k))->as_double(), k % 3 ? k : -1) << k;
    }
  }
}

TEST(DecodeSlab, MemberNamesAreInterned) {
  // Names are texts like values: short ones inline, a recurring long one shares one block.
  const std::string name = "a member name longer than fifteen";
  pellam::json::DecodeState fresh;  // the pooled states' interning budget may be spent
  Dynamic d;
  ASSERT_TRUE(fresh.unmarshal("[{\"id\":1," + jstr(name) + ":1},{\"id\":2," + jstr(name) +
                                  ":2},{" + jstr(name) + ":3}]",
                              base::TypeOf<Dynamic*>(), &d));
  fresh.release();
  const auto& v = d.as_array();
  std::vector<const base::DynamicSlab*> owners;
  for (const Dynamic& o : v) {
    for (const auto& [k, x] : o.as_object()) {
      if (k == "id") {
        EXPECT_EQ(k.owner(), nullptr);
      } else {
        EXPECT_EQ(k, name);
        owners.push_back(k.owner());
      }
    }
  }
  ASSERT_EQ(owners.size(), 3u);
  ASSERT_NE(owners[0], nullptr);
  EXPECT_NE(owners[1], owners[0]);
  EXPECT_EQ(owners[2], owners[1]);
  EXPECT_EQ(*pellam::json::Marshal(v[2]), "{" + jstr(name) + ":3}");
}

TEST(DecodeSlab, RawMembersOfLongInputsInBatches) {
  // Over 4096 bytes of input, raw members are read 16 at a time and each batch's copies share
  // one chunk; short, long and escaped-key members keep their exact texts.
  std::vector<std::pair<std::string, std::string>> want;
  for (int k = 0; k < 40; ++k) {
    std::string v = k % 10 == 9 ? jstr(text('L', 1500))
                    : k % 10 == 8 ? "[1, 2]"
                                  : "{\"n\": " + std::to_string(k) + ", \"pad\": " +
                                        jstr(text('p', 80)) + "}";
    want.emplace_back("key" + std::to_string(k), v);
  }
  want.emplace_back("esc\u00e9", "true");
  std::string in = "{";
  for (const auto& [k, v] : want) in += (in.size() > 1 ? ", " : "") + jstr(k) + ": " + v;
  in += "}";
  ASSERT_GT(in.size(), 4096u);
  std::map<std::string, pellam::json::RawMessage> m;
  {
    std::string copy = in;  // the messages must not refer to the input
    ASSERT_TRUE(pellam::json::Unmarshal(copy, &m));
    std::fill(copy.begin(), copy.end(), '#');
  }
  ASSERT_EQ(m.size(), want.size());
  for (const auto& [k, v] : want) {
    std::string key = k == "esc\u00e9" ? "esc\xC3\xA9" : k;
    ASSERT_EQ(m.count(key), 1u) << k;
    EXPECT_EQ(m[key].bytes(), v) << k;
  }
  // The first batch's medium values (members 0-7 and 10-15) lie in one run of memory.
  const char* lo = nullptr;
  const char* hi = nullptr;
  std::size_t sum = 0;
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15}) {
    std::string_view b = m["key" + std::to_string(k)].bytes();
    if (!lo || b.data() < lo) lo = b.data();
    if (!hi || b.data() + b.size() > hi) hi = b.data() + b.size();
    sum += b.size();
  }
  EXPECT_LE(static_cast<std::size_t>(hi - lo), sum + want[8].second.size());
}

TEST(DecodeSlab, InternHashSpreadsTexts) {
  // Every length path of the hash; equal texts hash equal, and nearby texts differ.
  std::set<std::uint64_t> seen;
  for (std::size_t n = 1; n <= 40; ++n) {
    std::string t = text('h', n);
    EXPECT_EQ(pellam::json::internHash(t), pellam::json::internHash(std::string(t)));
    seen.insert(pellam::json::internHash(t));
    t.back() = 'i';
    seen.insert(pellam::json::internHash(t));
  }
  EXPECT_EQ(seen.size(), 80u);
}


// Decodes into a dynamic value on the given decoder state, as a pooled decode does.
Dynamic decodedOn(pellam::json::DecodeState& st, std::string_view in) {
  Dynamic d;
  EXPECT_TRUE(st.unmarshal(in, base::TypeOf<Dynamic*>(), &d));
  st.release();
  return d;
}

TEST(DecodeSlab, FirstBigBlockMemo) {
  // Decodes of one type in a row on one state. Each decode's first block of more than 32 KiB is
  // remembered rounded up to 8 KiB; the same size twice in a row makes the type sure, and its
  // next decode gets a block of that size made ahead (the spare). A spare is seen in the slab's
  // counts: it is larger than the text by more than the first chunk (at most 4096 bytes) could be.
  struct Step {
    std::size_t len;  // raw length of the one string
    bool escaped;
    std::uint32_t big;
    bool sure;
    bool spare;
  };
  const Step steps[] = {
      {33000, false, 40960, false, false},
      {33000, false, 40960, true, false},
      {33000, false, 40960, true, true},
      {34000, false, 40960, true, true},    // another size, the same rounded size
      {45000, false, 49152, false, false},  // the spare of 40960 is left unused and freed
      {45000, true, 49152, true, false},    // decoded straight into its block
      {45000, true, 49152, true, true},     // ... which is the spare now
      {32768, false, 0, false, false},      // not a big block: sure cleared
      {32769, false, 40960, false, false},
      {32769, false, 40960, true, false},
      {0, false, 0, false, false},  // a decode that needs no slab clears it too
  };
  pellam::json::DecodeState st;
  const base::TypeDesc* type = base::TypeOf<Dynamic*>();
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    const Step& s = steps[k];
    std::string want = text('m', s.len), raw = want;
    if (s.escaped) {
      for (std::size_t at = 0; at + 100 < s.len; at += 100) raw.replace(at, 2, "\\n");
      want.clear();
      pellam::json::unquote(want, raw);
      ASSERT_LT(raw.size() - want.size(), raw.size() / 8);
    }
    Dynamic d = decodedOn(st, s.len ? jstr(raw) : "[1]");
    ASSERT_NE(st.memo, nullptr);
    const auto& rec = *std::find_if(st.memo->slab.begin(), st.memo->slab.end(),
                                    [&](const auto& r) { return r.type == type; });
    EXPECT_EQ(rec.big, s.big) << k;
    EXPECT_EQ(rec.sure, s.sure) << k;
    EXPECT_EQ(st.memo->sures, s.sure ? 1 : 0) << k;
    EXPECT_EQ(st.memo->spare, nullptr) << k;
    EXPECT_EQ(st.memo->first, 0u) << k;
    if (s.len == 0) continue;
    EXPECT_EQ(d.as_string(), want) << k;
    const base::DynamicSlab* slab = ownerOf(d);
    ASSERT_NE(slab, nullptr);
    EXPECT_EQ(slab->allocated() - slab->used() > 4096, s.spare) << k;
  }
}

TEST(DecodeSlab, SlabRecordsReplacedOldestFirst) {
  // Eight records; a ninth type takes the one written longest ago, and the count of sure records
  // follows every flag that is set, cleared or dropped with its record.
  const base::TypeDesc* types[] = {
      base::TypeOf<bool>(),     base::TypeOf<int>(),          base::TypeOf<double>(),
      base::TypeOf<float>(),    base::TypeOf<std::string>(),  base::TypeOf<std::int8_t>(),
      base::TypeOf<unsigned>(), base::TypeOf<std::int64_t>(), base::TypeOf<std::uint8_t>(),
      base::TypeOf<Dynamic>()};
  pellam::json::DecodeMemo m;
  auto note = [&](int t, std::uint32_t first) {
    m.first = first;
    m.noteSlab(types[t], 100 + static_cast<std::size_t>(t));
  };
  auto consistent = [&] {
    int n = 0;
    for (const auto& r : m.slab) n += r.sure;
    return n == m.sures;
  };
  for (int t = 0; t < 8; ++t) {
    note(t, 40960);
    note(t, 40960);
  }
  EXPECT_EQ(m.sures, 8);
  note(1, 40960);  // type 1 is now the most recent of the first ones
  note(8, 0);      // replaces type 0
  EXPECT_EQ(m.slabUse(types[0]), 0u);
  EXPECT_EQ(m.slabUse(types[8]), 108u);
  EXPECT_EQ(m.sures, 7);
  note(9, 49152);  // replaces type 2, not type 1
  EXPECT_EQ(m.slabUse(types[2]), 0u);
  EXPECT_EQ(m.slabUse(types[1]), 101u);
  EXPECT_EQ(m.sures, 6);
  EXPECT_TRUE(consistent());
  note(3, 49152);  // another size: no longer sure
  EXPECT_EQ(m.sures, 5);
  note(9, 49152);  // sure now
  EXPECT_EQ(m.sures, 6);
  EXPECT_TRUE(consistent());

  // The spare: made only for a sure type, handed out once for the first big block when the
  // rounded sizes agree, and dropped at the decode's end when unused.
  m.spareFor(types[8]);
  EXPECT_EQ(m.spare, nullptr);
  m.spareFor(types[9]);
  ASSERT_NE(m.spare, nullptr);
  std::size_t size = 0;
  EXPECT_EQ(m.takeSpare(60000, &size), nullptr);  // rounds to 65536
  EXPECT_EQ(m.first, 65536u);
  EXPECT_EQ(m.takeSpare(45000, &size), nullptr);  // not the first big block any more
  note(9, m.first);
  EXPECT_EQ(m.spare, nullptr);
  EXPECT_EQ(m.sures, 5);
  note(9, 49152);
  note(9, 49152);
  m.spareFor(types[9]);
  base::DynamicSlab::BlockPtr b = m.takeSpare(40961, &size);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(size, 49152u);
  EXPECT_EQ(m.spare, nullptr);
  std::memset(b.get(), 'x', size);  // the whole block is there
}

TEST(DecodeSlab, LongEscapedStringsDecodeIntoTheirBlock) {
  // A body of 1024 bytes or more with escapes is decoded into a block of its raw length; the
  // value keeps it when less than an eighth of it stays unused (the slab then counts the raw
  // length), else the text is copied tighter (the slab counts the text alone).
  struct Case {
    const char* name;
    std::string raw;
    std::string want;
    bool kept;
  };
  auto run = [](std::size_t escapes, std::size_t plain) {
    std::string raw, want;
    for (std::size_t k = 0; k < escapes; ++k) raw += "\\n", want += '\n';
    raw += text('p', plain), want += text('p', plain);
    return std::pair{raw, want};
  };
  std::vector<Case> cases;
  for (auto [e, p, kept] : {std::tuple{127u, 770u, true}, std::tuple{128u, 768u, false},
                            std::tuple{9999u, 60002u, true}, std::tuple{10000u, 60000u, false}}) {
    auto [raw, want] = run(e, p);
    cases.push_back({"eighth", raw, want, kept});
  }
  {
    // Invalid bytes replaced: still within the block, or outgrowing it.
    std::string raw = run(200, 0).first + std::string(100, '\xff') + text('a', 700);
    std::string want = std::string(200, '\n');
    for (int k = 0; k < 100; ++k) want += "\xEF\xBF\xBD";
    cases.push_back({"replaced within", raw, want + text('a', 700), true});
    raw = "\\n" + std::string(1100, '\xff');
    want = "\n";
    for (int k = 0; k < 1100; ++k) want += "\xEF\xBF\xBD";
    cases.push_back({"replaced beyond", raw, want, false});
  }
  {
    std::string raw, want;
    for (int k = 0; k < 100; ++k) raw += "\\ud83d\\ude00", want += "\xF0\x9F\x98\x80";
    cases.push_back({"surrogates", raw, want, false});
    raw = text('s', 2000) + "\\ud83d\\ude00\\u00e9\\t";
    want = text('s', 2000) + "\xF0\x9F\x98\x80\xC3\xA9\t";
    cases.push_back({"one escape at the end", raw, want, true});
  }
  for (const Case& c : cases) {
    Dynamic d = decoded(jstr(c.raw));
    ASSERT_TRUE(d.is_string()) << c.name;
    EXPECT_EQ(d.as_string(), c.want) << c.name;
    const base::DynamicSlab* slab = ownerOf(d);
    ASSERT_NE(slab, nullptr) << c.name;
    EXPECT_EQ(slab->used(), c.kept ? c.raw.size() : c.want.size()) << c.name;
    // Member names are owned texts too, and take the same path.
    Dynamic o = decoded("{" + jstr(c.raw) + ":1}");
    const auto& m = o.as_object().members();
    ASSERT_EQ(m.size(), 1u) << c.name;
    EXPECT_EQ(m[0].first.view(), c.want) << c.name;
    ASSERT_NE(m[0].first.owner(), nullptr) << c.name;
    EXPECT_EQ(m[0].first.owner()->used(), c.kept ? c.raw.size() : c.want.size()) << c.name;
  }
}

}  // namespace
