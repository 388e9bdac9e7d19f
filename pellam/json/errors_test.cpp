#include "pellam/json/errors.h"

#include <gtest/gtest.h>

namespace pellam::json {
namespace {

TEST(FirstSyntaxError, MessagesAndOffsets) {
  struct Case {
    std::string in;
    bool compact;
    std::string msg;
    std::int64_t off;
  };
  const Case cases[] = {
      {"[1,]", false, "invalid character ']' looking for beginning of value", 4},
      {R"({"a" 1})", false, "invalid character '1' after object key", 6},
      {R"({"a":1 "b":2})", false, "invalid character '\"' after object key:value pair", 8},
      {"[1 2]", false, "invalid character '2' after array element", 4},
      {"[1 2]", true, "invalid character '2' after array value", 4},
      {"\"abc", false, "unexpected end of JSON input", 4},
      {R"("ab\u1)", false, "unexpected end of JSON input", 3},
      {"-", false, "unexpected end of JSON input", 0},
      {"[1,-", false, "unexpected end of JSON input", 3},
      {"[1.5e+", false, "unexpected end of JSON input", 1},
      {"[1.5e+", true, "unexpected end of JSON input", 4},
      {"[12.", true, "unexpected end of JSON input", 3},
      {R"("\q")", false, "invalid escape sequence `\\q` in string", 3},
      {R"("\u12x4")", false, "invalid escape sequence `\\u12x4` in string", 7},
      {"\"\\u1 \"", false, "invalid escape sequence \"\\\\u1 \\\"\" in string", 6},
      {"trux", false, "invalid character 'x' in literal true (expecting 'e')", 4},
      {"nul", false, "unexpected end of JSON input", 3},
      {"\"a\x01\"", false, "invalid character '\\x01' in string", 3},
      {"\xc3\xa9", false, "invalid character '\xc3\xa9' looking for beginning of value", 2},
      {"\xff", false, "invalid character '\\xff' looking for beginning of value", 1},
      {"[1]x", false, "invalid character 'x' after top-level value", 4},
      {"{1}", false, "invalid character '1' looking for beginning of object key string", 2},
      {"{\"a\":1,}", false, "invalid character '}' looking for beginning of object key string", 8},
      {"'", false, "invalid character '\\'' looking for beginning of value", 1},
      {"\"ab\xe2\x82", false, "unexpected end of JSON input", 3},
      {"\"ab\xe2\x41", false, "unexpected end of JSON input", 5},
      {"\t\n", false, "unexpected end of JSON input", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    SyntaxFound f = firstSyntaxError(c.in, c.compact);
    EXPECT_EQ(f.msg, c.msg);
    EXPECT_EQ(f.offset, c.off);
  }
  std::string deep(10001, '[');
  EXPECT_EQ(firstSyntaxError(deep, false).msg, "exceeded max depth");
  EXPECT_EQ(firstSyntaxError(std::string(10000, '['), false).msg, "unexpected end of JSON input");
}

TEST(ErrorTexts, Records) {
  const base::TypeDesc* i = base::TypeOf<int>();
  UnmarshalTypeError e{"string", i, 3, "Config", "a.b", {}};
  EXPECT_EQ(e.Error(), "json: cannot unmarshal string into Host struct field Config.a.b of type int");
  e.Field = "list.2";
  EXPECT_EQ(e.Error(), "json: cannot unmarshal string into Config.list.2 of type int");
  e.Field = e.Struct = "";
  e.Err = base::New("boom");
  EXPECT_EQ(e.Error(), "json: cannot unmarshal string into Host value of type int: boom");

  EXPECT_EQ(newMarshalerError(i, base::New("e"), "MarshalText").Error(),
            "json: error calling MarshalText for type int: e");
  EXPECT_EQ(newMarshalerError(i, base::New("e"), "MarshalJSON").Error(),
            "json: error calling MarshalJSON for type int: e");
  EXPECT_EQ(InvalidUnmarshalError{}.Error(), "json: Unmarshal(nil)");
  EXPECT_EQ(InvalidUnmarshalError{i}.Error(), "json: Unmarshal(non-pointer int)");
  EXPECT_EQ(InvalidUnmarshalError{pointerTo(i)}.Error(), "json: Unmarshal(nil int*)");
  EXPECT_EQ(UnsupportedTypeError{i}.Error(), "json: unsupported type: int");
  EXPECT_EQ(methodErrType(i), pointerTo(i));
  EXPECT_EQ(methodErrType(pointerTo(i)), pointerTo(i));

  base::Error err = base::Error::Typed(newMarshalerError(i, syntaxErrorFor("{"), "MarshalJSON"));
  const SyntaxError* se = base::As<SyntaxError>(err);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Error(), "unexpected end of JSON input");
}

TEST(Paths, PointerAndDotted) {
  std::string in = R"({"a/b":{"x~y":[1,2,{"q":"v"}]},"c":1})";
  auto at = in.find("\"v\"");
  auto levels = pathTo(in, at);
  EXPECT_EQ(formatPath(levels, '/', true), "/a~1b/x~0y/2/q");
  EXPECT_EQ(formatPath(levels, '.', false), "a~1b.x~0y.2.q");
  EXPECT_EQ(formatPath(pathTo(in, 0), '/', true), "");
  EXPECT_EQ(formatPath(pathTo(R"({"a\u0041":[)", 12), '.', false), "aA.0");
}

TEST(QuotedStringError, Messages) {
  EXPECT_EQ(quotedStringError(""), "unexpected end of JSON input");
  EXPECT_EQ(quotedStringError("abc"),
            "invalid character 'a' looking for beginning of object key string");
  EXPECT_EQ(quotedStringError("\"abc\""), "");
  EXPECT_EQ(quotedStringError("\"abc\" "), "invalid character ' ' after string value");
  EXPECT_EQ(quotedStringError("\"abc\"x"), "invalid character 'x' after string value");
  EXPECT_EQ(quotedStringError("\"abc"), "unexpected end of JSON input");
}

}  // namespace
}  // namespace pellam::json
