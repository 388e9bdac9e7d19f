#include "vantu/internal/accelerator/accelerator.h"

#include <gtest/gtest.h>

#include "vantu/internal/accelerator/accelerator_internal.h"

namespace vantu::accelerator {
namespace {

TEST(AcceleratorParse, Accepted) {
  struct Case {
    const char* text;
    const char* os;
    Modifiers mods;
    const char* key;
    const char* printed;
  } cases[] = {
      {"ctrl + shift + k", "windows", Ctrl | Shift, "k", "Ctrl+Shift+K"},
      {"CmdOrCtrl+S", "windows", Ctrl, "s", "Ctrl+S"},
      {"CmdOrCtrl+S", "darwin", Super, "s", "Super+S"},
      {"CommandOrControl+S", "linux", Ctrl, "s", "Ctrl+S"},
      {"Win+Alt+Del", "windows", Super | Alt, "Delete", "Super+Alt+Delete"},
      {"Shift+Alt+Ctrl+Cmd+x", "windows", Super | Ctrl | Alt | Shift, "x",
       "Super+Ctrl+Alt+Shift+X"},
      {"Ctrl+Ctrl+Q", "windows", Ctrl, "q", "Ctrl+Q"},  // a repeated modifier is harmless
      {"Ctrl++", "windows", Ctrl, "+", "Ctrl++"},
      {"Ctrl+Plus", "windows", Ctrl, "+", "Ctrl++"},
      {"+", "windows", 0, "+", "+"},
      {"Ctrl+,", "windows", Ctrl, ",", "Ctrl+,"},
      {"AltGr+Option+F24", "windows", Alt, "F24", "Alt+F24"},
      {"f1", "windows", 0, "F1", "F1"},
      {"Num7", "windows", 0, "Num7", "Num7"},
      {"NumLock", "windows", 0, "NumLock", "NumLock"},
      {"numadd", "windows", 0, "NumAdd", "NumAdd"},
      {"Meta+Return", "windows", Super, "Enter", "Super+Enter"},
      {"Esc", "windows", 0, "Escape", "Escape"},
      {"Ctrl+-", "windows", Ctrl, "-", "Ctrl+-"},
      {"F", "windows", 0, "f", "F"},  // one character is a character, not a function key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = Parse(c.text, c.os);
    ASSERT_TRUE(a.has_value()) << a.error().message();
    EXPECT_EQ(a->Modifiers, c.mods);
    EXPECT_EQ(a->Key, c.key);
    EXPECT_EQ(a->String(), c.printed);
    auto again = Parse(a->String(), c.os);  // the canonical form reads back to itself
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *a);
  }
}

TEST(AcceleratorParse, NonASCIIKeys) {
  // A single character of several bytes is lower-cased and printed as it is stored.
  auto a = Parse("Ctrl+Ä", "windows");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->Key, "ä");
  EXPECT_EQ(a->String(), "Ctrl+ä");
  auto b = Parse("Alt+ß", "windows");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->String(), "Alt+ß");
  auto c = Parse("Shift+Ω", "windows");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->Key, "ω");
  // Two characters are no key name.
  auto d = Parse("Ctrl+éé", "windows");
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "accelerator: unknown key \"éé\" in \"Ctrl+éé\"");
}

TEST(AcceleratorParse, Rejected) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "accelerator: empty accelerator"},
      {" \t ", "accelerator: empty accelerator"},
      {"Ctrl+", "accelerator: invalid accelerator \"Ctrl+\""},
      {"Ctrl+ +K", "accelerator: invalid accelerator \"Ctrl+ +K\""},
      {"+K", "accelerator: invalid accelerator \"+K\""},
      {"A+Ctrl", "accelerator: unknown modifier \"A\" in \"A+Ctrl\""},
      {"Ctrl", "accelerator: unknown key \"Ctrl\" in \"Ctrl\""},
      {"Ctrl+Shift", "accelerator: unknown key \"Shift\" in \"Ctrl+Shift\""},
      {"F25", "accelerator: unknown key \"F25\" in \"F25\""},
      {"F0", "accelerator: unknown key \"F0\" in \"F0\""},
      {"F01", "accelerator: unknown key \"F01\" in \"F01\""},
      {"F1x", "accelerator: unknown key \"F1x\" in \"F1x\""},
      {"Num10", "accelerator: unknown key \"Num10\" in \"Num10\""},
      {"NumX", "accelerator: unknown key \"NumX\" in \"NumX\""},
      {"Ctrl+Spacebar", "accelerator: unknown key \"Spacebar\" in \"Ctrl+Spacebar\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = Parse(c.text, "windows");
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().message(), c.message);
  }
  // The key's own error stays in the chain.
  auto a = Parse("Ctrl+Bogus", "windows");
  ASSERT_FALSE(a.has_value());
  ASSERT_EQ(a.error().causes().size(), 1u);
  EXPECT_EQ(a.error().causes()[0].message(), "unknown key \"Bogus\"");
}

TEST(AcceleratorParse, SplitParts) {
  auto join = [](std::string_view text) {
    std::string out;
    for (auto p : splitParts(text)) out += "[" + std::string(p) + "]";
    return out;
  };
  EXPECT_EQ(join("Ctrl++"), "[Ctrl][+]");
  EXPECT_EQ(join("+"), "[+]");
  EXPECT_EQ(join("++"), "[][+]");  // and Parse calls "++" invalid
  EXPECT_EQ(join("Ctrl+"), "[Ctrl][]");
  EXPECT_EQ(join("a+b+c"), "[a][b][c]");
  EXPECT_EQ(trimSpace("\u00a0 k \u3000"), "k");
}

}  // namespace
}  // namespace vantu::accelerator
