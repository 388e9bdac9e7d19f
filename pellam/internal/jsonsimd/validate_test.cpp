#include "pellam/internal/jsonsimd/validate.h"

#include <gtest/gtest.h>

#include <string>

namespace pellam::jsonsimd {
namespace {

TEST(Validate, Grammar) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {R"("")", true}, {"", false}, {" ", false}, {"-", false},
      {"0", true}, {"-0", true}, {"0.5e-7", true}, {"1E+2", true},
      {"01", false}, {"-01", false}, {"1.", false}, {".5", false}, {"+1", false},
      {"1e", false}, {"1e+", false}, {"0x10", false},
      {"[1,]", false}, {"[,1]", false}, {"[1 2]", false}, {R"({"a" 1})", false},
      {R"({"a":})", false}, {"{1:1}", false}, {R"({"a":1,})", false},
      {"[ ]", true}, {"{ }", true}, {"[[],{},[{}]]", true},
      {"true", true}, {"null", true}, {"false", true}, {"True", false}, {"nul", false},
      {"truex", false}, {"true1", false}, {"[true]", true}, {"[true ,false]", true},
      {"\"a\tb\"", false}, {"\"a\nb\"", false}, {"\"\x7f\"", true}, {"\"\xff\xfe\x80\"", true},
      {R"("\u12G4")", false}, {R"("\x")", false}, {R"("\u123")", false},
      {R"("\uD800")", true}, {R"("\/")", true},
      {"[1,2],", false}, {"1 2", false}, {"{} {}", false}, {" [1] \n", true},
      {"\xef\xbb\xbf[]", false}, {"[1]\x01", false}, {"12a", false}, {"[1\"a\"]", false},
      {R"({"a":[1,2,{"b":null}],"c":"\"x\\"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Validate(c.text, 10000, nullptr), c.valid);
    Tables t;
    EXPECT_EQ(Validate(c.text, 0, &t), c.valid);
  }
}

TEST(Validate, DepthLimit) {
  EXPECT_TRUE(Validate("[[1]]", 2, nullptr));
  EXPECT_FALSE(Validate("[[[1]]]", 2, nullptr));
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_TRUE(Validate(deep, 0, nullptr));
  EXPECT_FALSE(Validate(deep, 10000, nullptr));
  std::string unbalanced(100000, '[');
  EXPECT_FALSE(Validate(unbalanced, 0, nullptr));
}

TEST(Validate, Tables) {
  Tables t;
  ASSERT_TRUE(Validate(R"({"a":[1,2,3],"b":{}})", 0, &t));
  ASSERT_EQ(t.Containers.size(), 3u);
  auto eq = [](const Container& c, std::uint32_t off, std::uint32_t end, std::uint32_t n,
               std::uint32_t next) {
    EXPECT_EQ(c.Off, off);
    EXPECT_EQ(c.End, end);
    EXPECT_EQ(c.N, n);
    EXPECT_EQ(c.Next, next);
  };
  eq(t.Containers[0], 0, 19, 2, 3);
  eq(t.Containers[1], 5, 11, 3, 2);
  eq(t.Containers[2], 17, 18, 0, 3);

  std::string s = "[\"" + std::string(256, 'x') + "\",\"" + std::string(255, 'y') + "\\n\xc3\xa9\"]";
  ASSERT_TRUE(Validate(s, 0, &t));
  ASSERT_EQ(t.Spans.size(), 2u);  // 256-byte body: difference 257; the second is longer too
  EXPECT_EQ(t.Spans[0].Start, 1u);
  EXPECT_EQ(t.Spans[0].End, 258u);
  EXPECT_EQ(t.Spans[0].Flags, 0u);
  EXPECT_EQ(t.Spans[1].Flags, 3u);
  std::string short255 = "\"" + std::string(255, 'x') + "\"";
  ASSERT_TRUE(Validate(short255, 0, &t));
  EXPECT_TRUE(t.Spans.empty());

  // Containers deeper than 63 get no record; the enclosing counts survive.
  std::string deep = std::string(70, '[') + "1" + std::string(70, ']');
  ASSERT_TRUE(Validate("[" + deep + ",2]", 0, &t));
  EXPECT_EQ(t.Containers.size(), 64u);
  EXPECT_EQ(t.Containers[0].N, 2u);
}

TEST(Validate, RestAndValue) {
  const std::uint64_t array[] = {0}, object[] = {1};
  EXPECT_TRUE(ValidateRest("2,3]", array, 1, 10000, nullptr));
  EXPECT_FALSE(ValidateRest("]", array, 1, 10000, nullptr));
  EXPECT_TRUE(ValidateRest("1}", object, 1, 10000, nullptr));
  EXPECT_TRUE(ValidateRest("[1]", array, 0, 10000, nullptr));
  EXPECT_EQ(ValidateValue("[1,2] garbage", 0, nullptr), 5);
  EXPECT_EQ(ValidateValue("  {\"a\":1}x", 0, nullptr), 9);
  EXPECT_EQ(ValidateValue("[1,2", 0, nullptr), -1);
}

TEST(Validate, Spaced) {
  auto r = ValidateSpaced("[1, 2]", 0, false);
  EXPECT_TRUE(r.valid && r.spaced && !r.has_html);
  r = ValidateSpaced("[1,2]", 0, true);
  EXPECT_TRUE(r.valid && !r.spaced && !r.has_html);
  r = ValidateSpaced("[\"<\"]", 0, true);
  EXPECT_TRUE(r.valid && !r.spaced && r.has_html);
  r = ValidateSpaced("[\"\xe2\x80\xa9\"] ", 0, true);
  EXPECT_TRUE(r.valid && r.spaced && r.has_html);
}

TEST(NumberEnd, Tokens) {
  EXPECT_EQ(NumberEnd("-12.5e+3,", 0), 8);
  EXPECT_EQ(NumberEnd("0123", 0), 1);
  EXPECT_EQ(NumberEnd("1.e", 0), -1);
  EXPECT_EQ(NumberEnd("x", 0), -1);
}

}  // namespace
}  // namespace pellam::jsonsimd
