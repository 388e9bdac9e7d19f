#include "vantu/internal/platform/textinput.h"

#include <gtest/gtest.h>

namespace vantu::platform {
namespace {

// A text control over ASCII text (one byte per unit) that records what the back end asks.
class FakeTextClient : public TextInputClient {
 public:
  std::string text;
  TextSelection sel;
  std::optional<TextRange> marked;
  std::vector<std::string> calls;
  std::optional<TextRange> lastReplace;

  Bounds BoundsForRange(TextRange) override { return {}; }
  std::pair<int, bool> IndexForPoint(double, double) override { return {0, false}; }
  std::optional<TextRange> MarkedRange() override { return marked; }
  void ReplaceText(const TextRange* r, std::string s) override {
    calls.push_back("replace " + s);
    lastReplace = r ? std::optional<TextRange>(*r) : std::nullopt;
    marked.reset();
  }
  TextSelection Selection() override { return sel; }
  void SetMarkedText(const TextRange*, std::string s, TextRange) override {
    calls.push_back("mark " + s);
  }
  std::pair<std::string, TextRange> TextForRange(TextRange r) override {
    const int n = static_cast<int>(text.size());
    int a = std::clamp(std::min(r.Start, r.End), 0, n);
    int b = std::clamp(std::max(r.Start, r.End), 0, n);
    return {text.substr(a, b - a), {a, b}};
  }
  void UnmarkText() override {
    calls.push_back("unmark");
    marked.reset();
  }
};

TEST(TextSelection, Caret) {
  EXPECT_EQ((TextSelection{{2, 5}, false}.Caret()), 5);
  EXPECT_EQ((TextSelection{{2, 5}, true}.Caret()), 2);
}

TEST(UTF16ByteOffset, SurrogatePairsRoundDown) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, e acute, an emoji, z
  const int want[] = {0, 1, 3, 3, 7, 8, 8};
  for (int n = 0; n < 7; ++n) EXPECT_EQ(UTF16ByteOffset(text, n), std::size_t(want[n])) << n;
  EXPECT_EQ(UTF16ByteOffset(text, -1), 0u);
  EXPECT_EQ(UTF16Length(text), 5);
  EXPECT_EQ(UTF16Length("\xFF\xFE"), 2);  // invalid bytes: one unit each
}

TEST(InputComposition, EndReplaceCancel) {
  FakeTextClient c;
  InputComposition ic;
  c.marked = TextRange{4, 7};
  ic.End(c);
  ASSERT_TRUE(ic.pending());
  ic.Replace(c, nullptr, "x");
  ASSERT_TRUE(c.lastReplace);
  EXPECT_EQ(*c.lastReplace, (TextRange{4, 7}));
  EXPECT_FALSE(ic.pending());

  c.marked = TextRange{1, 2};
  ic.End(c);
  TextRange explicit_range{9, 9};
  ic.Replace(c, &explicit_range, "y");
  EXPECT_EQ(*c.lastReplace, explicit_range);
  EXPECT_FALSE(ic.pending());

  c.calls.clear();
  c.marked.reset();
  ic.End(c);  // no composition: nothing pending
  EXPECT_FALSE(ic.pending());
  c.calls.clear();
  ic.Cancel(c);
  EXPECT_TRUE(c.calls.empty());
  c.marked = TextRange{0, 3};
  ic.Cancel(c);
  EXPECT_EQ(c.calls, (std::vector<std::string>{"mark ", "unmark"}));
}

TEST(TextContext, Numbers) {
  FakeTextClient c;
  c.text = std::string(10000, 'x');
  c.sel = {{3000, 3000}, false};
  TextContext t = clientTextContext(c, 1024, 1024);
  EXPECT_EQ(t.Start, 1976);
  EXPECT_EQ(UTF16Length(t.Text), 2048);
  EXPECT_EQ(t.Caret, 1024);
  EXPECT_FALSE(t.Cut);

  // A composition 10..14 inside the returned text is cut out.
  c.text = "0123456789ABCDefghij";
  c.sel = {{12, 12}, false};
  c.marked = TextRange{14, 10};
  t = clientTextContext(c, 5, 100);
  EXPECT_EQ(t.Start, 5);
  EXPECT_TRUE(t.Cut);
  EXPECT_EQ(t.Text, "56789efghij");
  EXPECT_EQ(t.SelStart, 5);
  EXPECT_EQ(t.SelEnd, 5);
  EXPECT_EQ(t.Caret, 5);
  auto r = t.Range(5, 5);
  EXPECT_EQ(r.Start, 10);
  EXPECT_EQ(r.End, 10);
  r = t.Range(7, 6);
  EXPECT_EQ(r.Start, 15);
  EXPECT_EQ(r.End, 16);
  r = t.Range(-3, 1000);  // clamped to the text
  EXPECT_EQ(r.Start, 5);
  EXPECT_EQ(r.End, 20);

  // The text the client returns stops inside the composition: nothing is cut.
  class Short : public FakeTextClient {
   public:
    std::pair<std::string, TextRange> TextForRange(TextRange) override {
      return {"5678901", {5, 12}};
    }
  } s;
  s.marked = TextRange{10, 14};
  t = clientTextContext(s, 5, 5);
  EXPECT_FALSE(t.Cut);
  EXPECT_EQ(t.Text, "5678901");
  EXPECT_EQ(t.Range(6, 6).Start, 11);
}

}  // namespace
}  // namespace vantu::platform
