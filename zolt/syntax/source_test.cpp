#include "zolt/syntax/source.h"

#include <gtest/gtest.h>

#include "zolt/syntax/lexer.h"

namespace zolt::syntax {
namespace {

std::shared_ptr<const std::string> text(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// Scans the whole file so that its line starts are recorded.
void scanAll(File& f) {
  Arena arena;
  LexContext ctx;
  ctx.file = &f;
  ctx.arena = &arena;
  Lexer lx;
  lx.html = true;
  lx.init(&ctx);
  do lx.next();
  while (lx.tok != Token::EOF_);
}

TEST(File, Positions) {
  struct Case {
    std::string src;
    std::int64_t offset, line, col;
  };
  const Case cases[] = {
      {"", 0, 1, 1},
      {"a\r\nb", 3, 2, 1},          // CR LF is one terminator
      {"\xC3\xA9x", 2, 1, 2},       // columns count code points
      {"'a\xE2\x80\xA8z'", 5, 2, 1},  // U+2028 in a string starts a line
      {"ab\ncd", -5, 1, 1},         // clamped to 0
      {"ab\ncd", 99, 2, 3},         // clamped to the end
      {"a\rb\nc", 4, 3, 1},
      {std::string(70, 'x') + "\n\xC3\xA9\xC3\xA9z", 75, 2, 3},  // second 64-byte block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    File f("t.js", text(c.src));
    scanAll(f);
    auto [line, col] = f.Position(c.offset);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(col, c.col);
  }
}

TEST(File, LineCountGrowsWithTheLexer) {
  File f("t.js", text("a\r\nb"));
  EXPECT_EQ(f.LineCount(), 1);
  scanAll(f);
  EXPECT_EQ(f.LineCount(), 2);
  File empty("t.js", text(""));
  EXPECT_EQ(empty.LineCount(), 1);
}

TEST(SyntaxError, TextAndMessage) {
  File f("widget.js", text("x\ny\n  abc"));
  scanAll(f);
  SyntaxError e = f.ErrorAt(6, "Unterminated string constant");
  EXPECT_EQ(e.Error(), "widget.js:3:3: SyntaxError: Unterminated string constant");
  EXPECT_EQ(e.Message(), "Unterminated string constant");
  SyntaxError bare;
  bare.Msg = "no prefix";
  EXPECT_EQ(bare.Message(), "no prefix");
}

TEST(WTF8, RoundTrips) {
  std::string s;
  AppendWTF8(s, 0xD83D);
  EXPECT_EQ(s, "\xED\xA0\xBD");
  std::u16string u;
  AppendWTF8Units(u, s);
  EXPECT_EQ(u, std::u16string(1, char16_t(0xD83D)));
  u.clear();
  AppendWTF8Units(u, "\xF0\x9F\x98\x80");
  EXPECT_EQ(u, (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
  u.clear();
  AppendWTF8Units(u, "a\xFF" "b");  // an invalid byte is U+FFFD of width 1
  EXPECT_EQ(u, (std::u16string{u'a', char16_t(0xFFFD), u'b'}));
}

}  // namespace
}  // namespace zolt::syntax
