#include "pellam/internal/jsonsimd/blocks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pellam/internal/jsonsimd/cpu.h"

namespace pellam::jsonsimd {
namespace {

const Path kScalar{false, false};

// The block paths to compare with the scalar validator: the portable classifier always, the
// AVX2 and AVX-512 ones where the processor has them.
std::vector<Path> blockPaths() {
  std::vector<Path> p{{true, false}};
  if (CPUHasAVX2()) p.push_back({true, true});
  if (CPUHasAVX512()) p.push_back({true, true, true});
  return p;
}

std::string pathName(Path p) {
  return p.wide ? "blocks-avx512" : p.vec ? "blocks-avx2" : "blocks-portable";
}

bool sameContainers(const Tables& a, const Tables& b) {
  if (a.Containers.size() != b.Containers.size() || a.Spans.size() != b.Spans.size()) return false;
  for (std::size_t i = 0; i < a.Containers.size(); ++i) {
    const Container &x = a.Containers[i], &y = b.Containers[i];
    if (x.Off != y.Off || x.End != y.End || x.N != y.N || x.Next != y.Next) return false;
  }
  for (std::size_t i = 0; i < a.Spans.size(); ++i) {
    const Span &x = a.Spans[i], &y = b.Spans[i];
    if (x.Start != y.Start || x.End != y.End || x.Flags != y.Flags) return false;
  }
  return true;
}

// Every entry point on every block path must agree with the scalar validator.
void checkAll(const std::string& text, int maxDepth = 0) {
  Tables ts;
  bool want = ValidateVia(kScalar, text, maxDepth, &ts);
  EXPECT_EQ(ValidateVia(kScalar, text, maxDepth, nullptr), want);
  SpacedResult sp = ValidateSpacedVia(kScalar, text, maxDepth, true);
  bool is_container = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    is_container = c == '[' || c == '{';
    break;
  }
  std::int64_t vend = is_container ? ValidateValueVia(kScalar, text, maxDepth, nullptr) : 0;
  for (Path p : blockPaths()) {
    SCOPED_TRACE(pathName(p));
    Tables tb;
    EXPECT_EQ(ValidateVia(p, text, maxDepth, &tb), want);
    if (want) {
      EXPECT_TRUE(sameContainers(ts, tb));
    }
    EXPECT_EQ(ValidateVia(p, text, maxDepth, nullptr), want);
    SpacedResult bs = ValidateSpacedVia(p, text, maxDepth, true);
    EXPECT_EQ(bs.valid, sp.valid);
    if (sp.valid) {
      EXPECT_EQ(bs.spaced, sp.spaced);
      EXPECT_EQ(bs.has_html, sp.has_html);
    }
    if (is_container) {
      EXPECT_EQ(ValidateValueVia(p, text, maxDepth, &tb), vend);
      ValueInfo vi = ValidateValueInfoVia(p, text, maxDepth, nullptr);
      EXPECT_EQ(vi.end, vend);
    }
  }
}

TEST(Blocks, BoundaryLengths) {
  // Strings, escapes and numbers placed across every block boundary of the first batches.
  for (std::size_t len : {64u, 65u, 127u, 128u, 511u, 512u, 575u, 576u, 1100u}) {
    for (std::size_t shift = 0; shift < 70; ++shift) {
      std::string pad(shift, ' ');
      std::string body = "[" + pad + "\"a\\\"b\\\\\",12.5e+3,\"\\u00e9x\",true,null,-0";
      while (body.size() + 2 < len) body += body.size() % 3 ? ",1" : ",\"zz\"";
      body.resize(std::max<std::size_t>(len - 1, 1));
      while (!body.empty() && (body.back() == ',' || body.back() == '\\')) body.pop_back();
      for (std::string tail : {"]", "", "]]", "] ", ",]"}) {
        std::string t = body + tail;
        SCOPED_TRACE(t);
        checkAll(t);
      }
    }
  }
}

TEST(Blocks, SplitEscapesAndTokens) {
  // A backslash as the last byte of a block escaping a quote in the next one; a pair of
  // backslashes split across the boundary; \u digits in the next block, valid or not.
  for (int at = 50; at < 140; ++at) {
    std::string head = "[\"" + std::string(static_cast<std::size_t>(at), 'x');
    for (std::string esc : {"\\\"", "\\\\", "\\u12ab", "\\u12g4", "\\/", "\\q", "\\u00"}) {
      std::string t = head + esc + "\",1]";
      SCOPED_TRACE(t);
      checkAll(t);
    }
    // A number or literal ending on the last byte of a block with the closer next.
    std::string nums = "[" + std::string(static_cast<std::size_t>(at), ' ') + "123456,true,false";
    checkAll(nums + "]");
    checkAll(nums + "x]");
    checkAll(nums + "\x01]");
  }
}

TEST(Blocks, TrickyRunsAcrossBlockEdges) {
  // Each piece starts at every place around the first two block edges, inside a string and, for
  // the ones that can stand there, outside one.
  const std::vector<std::string> in_string = {
      "\\\"", "\\\\\"", "\\\\\\\"", "\\\\\\\\\"", "\\\\\\\\\\\"",  // 1 to 5 backslashes, a quote
      "\\\\\\\\\\\\\\\\", "\\u00e9\\\\\"", "\\\"[1]\\\"",
      "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8",  // UTF-8 of 2, 3, 4 bytes
      "\xc3", "\x80\x80", "\xf0\x9f",                          // broken sequences pass through
      "\x01", "\x1f", "\t", "\x7f", " ", "\"\"", "[{,:}]",     // control bytes, DEL, quotes
  };
  const std::vector<std::string> outside = {"\x01", std::string(1, '\0'), "\x7f", "\xc3\xa9",
                                            "\\", "-", "1e5x"};
  for (std::size_t at = 54; at < 140; ++at) {
    std::string head = "[\"" + std::string(at - 2, 'x');
    for (const std::string& piece : in_string) {
      std::string t = head + piece + "\",{\"a\":\"" + piece + "\"},\"z\"]";
      SCOPED_TRACE(testing::PrintToString(t));
      checkAll(t);
    }
    std::string around = "[" + std::string(at - 1, ' ');
    for (const std::string& piece : outside) {
      SCOPED_TRACE(testing::PrintToString(piece) + " at " + std::to_string(at));
      checkAll(around + piece + ",1]");
      checkAll(around + "1" + piece + "]");
    }
    if (HasFailure()) break;
  }
}

TEST(Blocks, ScalarTokens) {
  // Literals and numbers, good and bad, far from the end of the text (word-at-a-time checks) and
  // running into its last bytes (byte-at-a-time).
  const char* tokens[] = {
      "true",      "tru",        "truex",     "trUe",        "true1",     "null",
      "nul",       "nulll",      "nUll",      "false",       "fals",      "falsey",
      "0",         "-0",         "01",        "-01",         "00",        "1.5",
      "1.",        ".5",         "-.5",       "1e5",         "1E+5",      "1e-05",
      "1e",        "1e+",        "1.e5",      "-",           "--1",       "+1",
      "12345678",  "123456789",  "1234567.12345678",        "0.000000000000001",
      "1x",        "1\"a\"",     "9007199254740993e-400",  "1.5e3.5",   "0x10",
  };
  for (const char* tok : tokens) {
    SCOPED_TRACE(tok);
    for (std::size_t pad : {0u, 3u, 40u, 70u}) {
      std::string sp(pad, ' ');
      checkAll("[" + sp + tok + "," + std::string(80, ' ') + "1]");
      checkAll("{\"k\":" + sp + tok + "}" + std::string(80 - pad, ' '));
      checkAll("[" + std::string(64 + pad, ' ') + tok + "]");
      checkAll(std::string(64 + pad, ' ') + tok);
    }
  }
}

TEST(Blocks, TopLevelTokens) {
  // A number or literal running to the very end of the text: the bytes past the end read as
  // spaces.
  for (std::size_t n : {63u, 64u, 65u, 127u, 128u, 129u}) {
    std::string digits = "1" + std::string(n - 1, '0');
    checkAll(digits);
    checkAll(std::string(n, ' ') + "-0.5e+7");
    checkAll(std::string(n, ' ') + "true");
    checkAll(std::string(n, ' ') + "tru");
    checkAll(digits + "x");
    checkAll(std::string(n, ' ') + "0" + digits);
    checkAll(std::string(n, ' ') + "\"a\" 1");
  }
}

TEST(Blocks, LongStringsAndSpans) {
  // Several kilobytes of string with one high byte in a region the long-string skip passes.
  std::string s(5000, 'a');
  s[3000] = '\xc3';
  s[3001] = '\xa9';
  std::string t = "{\"k\":\"" + s + "\",\"e\":\"" + std::string(300, 'b') + "\\n\"}";
  Tables ta, tb;
  ASSERT_TRUE(ValidateVia(kScalar, t, 0, &ta));
  ASSERT_EQ(ta.Spans.size(), 2u);
  EXPECT_EQ(ta.Spans[0].Flags, 2u);
  EXPECT_EQ(ta.Spans[1].Flags, 1u);
  for (Path p : blockPaths()) {
    SCOPED_TRACE(pathName(p));
    ASSERT_TRUE(ValidateVia(p, t, 0, &tb));
    EXPECT_TRUE(sameContainers(ta, tb));
    std::string v = "[\"" + s + "\"] tail";
    ValueInfo vi = ValidateValueInfoVia(p, v, 0, nullptr);
    EXPECT_EQ(vi.end, static_cast<std::int64_t>(v.size()) - 5);
    EXPECT_FALSE(vi.spaced);
    EXPECT_GT(vi.skipped, 0);
    EXPECT_EQ(vi.skipped % 64, 0);
  }
  checkAll(t);
  checkAll("[\"" + s + "\x01\"]");
  checkAll("[\"" + s);
}

TEST(Blocks, ValueInfoAndSpaced) {
  const std::string pad(70, 'p');  // inside a string: never whitespace
  struct Case {
    std::string text;
    std::int64_t end;
    bool spaced;  // whitespace outside strings up to the closing bracket
  };
  const std::vector<Case> cases = {
      {"[\"" + pad + "\",1] x", 76, false},
      {"[\"" + pad + "\", 1] x", 77, true},
      {"  [\"" + pad + " \",1]", 79, true},
      {"{\"a\":\"" + pad + "\"}  \n\t", 78, false},
      {"[\"" + pad + "\",{\"k\" :[]}]" + pad, 84, true},
      {"[\"" + pad + "\",1", -1, false},
      {"[\"" + pad + "\",1\x01]", -1, false},
  };
  for (Path p : blockPaths()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(pathName(p) + " " + c.text);
      ValueInfo vi = ValidateValueInfoVia(p, c.text, 0, nullptr);
      EXPECT_EQ(vi.end, c.end);
      EXPECT_EQ(vi.spaced, c.spaced);
      EXPECT_EQ(ValidateValueVia(kScalar, c.text, 0, nullptr), c.end);
    }
    // Spaced validation counts leading and trailing whitespace too.
    EXPECT_TRUE(ValidateSpacedVia(p, "[\"" + pad + "\"] ", 0, false).spaced);
    EXPECT_TRUE(ValidateSpacedVia(p, "\t[\"" + pad + "\"]", 0, false).spaced);
    EXPECT_FALSE(ValidateSpacedVia(p, "[\"" + pad + " \"]", 0, false).spaced);
  }
}

TEST(Blocks, HTMLDetectionAcrossSkippedStrings) {
  const std::string a(5000, 'a');
  const std::string inserts[] = {"", "<", "&", ">", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x82\xac",
                                 "\xc3\xa9", "\xc3\xa9<"};
  for (const std::string& ins : inserts) {
    for (std::size_t at : {0u, 63u, 64u, 1000u, 3001u, 4990u}) {
      std::string body = a;
      body.insert(at, ins);
      for (const std::string& t :
           {"[\"" + body + "\"]", "[\"x\",\"" + body + "\",\"<\"]", "{\"k\":\"" + body + "\"} ",
            "[\"" + body + "\",\"" + body + "\"]"}) {
        SCOPED_TRACE(testing::PrintToString(ins) + " at " + std::to_string(at));
        checkAll(t);
      }
    }
  }
  if (!CPUHasAVX2()) return;
  std::mt19937 rng(21);
  const char bytes[] = {'a', 'a', 'a', '<', '&', '>', '\xe2', '\xc3', '"', '\\', '\x01'};
  for (int i = 0; i < 2000; ++i) {
    std::string t(64 + rng() % 700, 'a');
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) t[rng() % t.size()] = bytes[rng() % 11];
    std::size_t from = rng() % 64;
    SkipResult x = strSkipHTMLAVX2(t, t.size(), from), y = strSkipHTMLPortable(t, t.size(), from);
    ASSERT_EQ(x.offset, y.offset);
    ASSERT_EQ(x.flag, y.flag);
  }
}

TEST(Blocks, DepthHandBack) {
  for (int d : {4095, 4096, 10239, 10240, 10241}) {
    std::string t = std::string(static_cast<std::size_t>(d), '[') +
                    std::string(static_cast<std::size_t>(d), ']');
    SCOPED_TRACE(d);
    for (int limit : {0, 10000, 4095, 10240}) checkAll(t, limit);
  }
  std::string t = std::string(70, '[') + "1" + std::string(70, ']');
  checkAll(t, 2);
  checkAll(t, 70);
  checkAll(t, 69);
}

TEST(Blocks, RestModes) {
  std::vector<std::uint64_t> kinds(2, 0);
  for (int n : {1, 2, 64, 65}) {
    // Levels alternate: even levels arrays, odd levels objects.
    kinds.assign(2, 0);
    std::string closers;
    for (int j = 0; j < n; ++j) {
      if (j % 2) kinds[static_cast<std::size_t>(j) >> 6] |= 1ull << (j & 63);
    }
    for (int j = n - 1; j >= 0; --j) closers += j % 2 ? "}" : "]";
    std::string member = (n - 1) % 2 ? ",\"k\":" : ",";
    std::string rest = "[1,2]";
    for (int c = 0; c < 20; ++c) rest += member + "{\"a\":[" + std::to_string(c) + "]}";
    rest += closers;
    SCOPED_TRACE(n);
    for (Path p : blockPaths()) {
      SCOPED_TRACE(pathName(p));
      EXPECT_TRUE(ValidateRestVia(p, rest, kinds, n, 0, nullptr));
      EXPECT_FALSE(ValidateRestVia(p, rest + "]", kinds, n, 0, nullptr));
      EXPECT_FALSE(ValidateRestVia(p, "]" + rest, kinds, n, 0, nullptr));
      Tables t;
      RestEndsResult r = ValidateRestEndsVia(p, rest, kinds, n, 0, t);
      EXPECT_TRUE(r.valid);
      EXPECT_FALSE(r.complete);  // 21 direct children: 16 recorded
      ASSERT_EQ(r.ends.size(), 16u);
      EXPECT_EQ(r.ends[0], 5);
      EXPECT_EQ(rest.substr(0, static_cast<std::size_t>(r.ends[1])).back(), '}');
      // Exactly 16 children: all recorded, yet not complete; an invalid rest records nothing.
      std::string fifteen = "[1,2]";
      for (int c = 0; c < 14; ++c) fifteen += member + "{\"a\":[" + std::to_string(c) + "]}";
      std::string sixteen = fifteen + member + "{}";
      r = ValidateRestEndsVia(p, sixteen + closers, kinds, n, 0, t);
      EXPECT_TRUE(r.valid);
      EXPECT_EQ(r.ends.size(), 16u);
      EXPECT_FALSE(r.complete);
      r = ValidateRestEndsVia(p, fifteen + closers, kinds, n, 0, t);
      EXPECT_TRUE(r.valid);
      EXPECT_EQ(r.ends.size(), 15u);
      EXPECT_TRUE(r.complete);
      r = ValidateRestEndsVia(p, sixteen + "," + closers, kinds, n, 0, t);
      EXPECT_FALSE(r.valid);
      EXPECT_TRUE(r.ends.empty());
    }
    EXPECT_TRUE(ValidateRestVia(kScalar, rest, kinds, n, 0, nullptr));
  }
}

// Random documents and mutations of them: every path agrees with the scalar validator.
std::string randomValue(std::mt19937& rng, int depth) {
  static const char* atoms[] = {"0", "-1.5e3", "123456789", "true", "false", "null", "\"\"",
                                "\"a\\\"b\"", "\"\\u00e9\\n\"", "\"\xc3\xa9<&>\"",
                                "\"\xe2\x80\xa8\"", "1E+2", "0.000"};
  int k = static_cast<int>(rng() % (depth > 5 ? 13 : 17));
  if (k < 13) {
    std::string a = atoms[k];
    if (rng() % 8 == 0) a = "\"" + std::string(rng() % 400, 'q') + "\"";
    return a;
  }
  bool object = k % 2;
  std::string out = object ? "{" : "[";
  int n = static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) {
    if (i) out += rng() % 3 ? "," : " ,\n";
    if (object) out += "\"k" + std::to_string(i) + "\":";
    out += randomValue(rng, depth + 1);
  }
  return out + (object ? "}" : "]");
}

TEST(Blocks, RandomAndMutated) {
  std::mt19937 rng(12345);
  const char mutations[] = {'"', '\\', ',', ':', '[', ']', '{', '}', ' ', '\x01', 'x', '0', '\x80'};
  int big = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string t = randomValue(rng, 0);
    if (i % 3 == 0) t = "[" + t + "," + randomValue(rng, 1) + "," + randomValue(rng, 1) + "]";
    big += t.size() >= 64;
    if (i % 2) {
      int m = static_cast<int>(rng() % 3);
      for (int j = 0; j < m && !t.empty(); ++j) {
        std::size_t at = rng() % t.size();
        switch (rng() % 3) {
          case 0: t[at] = mutations[rng() % sizeof mutations]; break;
          case 1: t.erase(at, 1); break;
          default: t.insert(at, 1, mutations[rng() % sizeof mutations]);
        }
      }
    }
    SCOPED_TRACE(t);
    checkAll(t);
    if (HasFailure()) break;
  }
  EXPECT_GT(big, 500);
}

TEST(Blocks, MasksMatchPortable) {
  using Classifier = void (*)(const char*, int, vmask*, std::uint64_t*);
  std::vector<std::pair<const char*, Classifier>> kernels;
  if (CPUHasAVX2()) kernels.emplace_back("avx2", validMasksAVX2);
  if (CPUHasAVX512()) kernels.emplace_back("avx512", validMasksAVX512);
  if (kernels.empty()) GTEST_SKIP() << "no vector classifier on this processor";
  // Every byte value at every place of a block (256 rotations of 0..255 over 4 blocks), then
  // random bytes.
  std::string s(512 * 8, '\0');
  for (std::size_t r = 0; r < 8 * 2; ++r) {
    for (std::size_t i = 0; i < 256; ++i) s[256 * r + i] = static_cast<char>((i + r * 17) & 0xFF);
  }
  std::mt19937 rng(9);
  for (std::size_t i = 2048; i < s.size(); ++i) s[i] = static_cast<char>(rng());
  for (const auto& [name, classify] : kernels) {
    SCOPED_TRACE(name);
    for (std::size_t at = 0; at < s.size(); at += 512) {
      vmask a[8], b[8];
      std::uint64_t ha[8], hb[8];
      classify(s.data() + at, 8, a, ha);
      validMasksPortable(s.data() + at, 8, b, hb);
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i].quote, b[i].quote);
        EXPECT_EQ(a[i].bslash, b[i].bslash);
        EXPECT_EQ(a[i].ws, b[i].ws);
        EXPECT_EQ(a[i].op, b[i].op);
        EXPECT_EQ(a[i].ctrl, b[i].ctrl);
        EXPECT_EQ(a[i].r0, b[i].r0);
        EXPECT_EQ(ha[i], hb[i]);
      }
    }
  }
}

}  // namespace
}  // namespace pellam::jsonsimd
