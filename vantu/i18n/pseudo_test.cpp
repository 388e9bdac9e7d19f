#include "vantu/i18n/pseudo.h"

#include <gtest/gtest.h>

#include <string>

#include "vantu/i18n/locale.h"

namespace vantu::i18n {
namespace {

TEST(Pseudo, Recognition) {
  for (const char* yes : {"en-XA", "en_XA", "ar-xb", "en-XA-u-nu-latn", " ar_XB.UTF-8 "}) {
    EXPECT_TRUE(IsPseudo(yes)) << yes;
    EXPECT_TRUE(pseudoFor(yes).has_value()) << yes;
  }
  for (const char* no : {"en", "en-US", "ar-XA", "", "en-XA-x", "xx"}) {
    EXPECT_FALSE(IsPseudo(no)) << no;
    EXPECT_FALSE(pseudoFor(no).has_value()) << no;
  }
  EXPECT_EQ(pseudoFor("en-XA")->kind, pseudoMethod::Accents);
  EXPECT_EQ(pseudoFor("ar-XB")->kind, pseudoMethod::Bidi);
  EXPECT_TRUE(Direction("ar-XB"));
  EXPECT_FALSE(Direction("en-XA"));
}

// Formats a message made of literal pieces and argument values, the way the formatter does.
std::string format(pseudoMethod m, std::initializer_list<std::pair<bool, std::string>> parts) {
  std::string out;
  for (const auto& [literal, s] : parts) out += literal ? m.text(s) : m.placeholder(s);
  return m.wrap(out);
}

TEST(Pseudo, Accents) {
  auto m = *pseudoFor("en-XA");
  EXPECT_EQ(format(m, {{true, "Hello"}}), "[Ĥéļļö one]");
  // The value is neither accented nor counted: 8 literal characters ask for 4 filler ones.
  EXPECT_EQ(format(m, {{true, "Delete "}, {false, "file.txt"}, {true, "?"}}),
            "[Ðéļéţé file.txt? one]");
  EXPECT_EQ(format(m, {{true, "abcdefghijklmnopqrst"}}),
            "[åƀçðéƒĝĥîĵķļɱñöþǫŕšţ one two]");
  EXPECT_EQ(format(m, {{true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}}),
            "[ÅƁÇÐÉƑĜĤÎĴĶĻṀÑÖÞǪŔŠŢÛṼŴẊÝŽ one two three]");
  EXPECT_EQ(format(m, {{false, "value"}}), "[value]");
  EXPECT_EQ(format(m, {{true, "12:30, ok! ü"}}), "[12:30, öķ! ü one two]");
  // Non-ASCII characters count once each; invalid bytes pass through.
  EXPECT_EQ(format(m, {{true, "\xff"}}), "[\xff one]");
  // Past twenty filler words the list starts again.
  std::string longText(400, '.');
  std::string out = format(m, {{true, longText}});
  EXPECT_NE(out.find(" twenty one two"), std::string::npos);
}

TEST(Pseudo, Bidi) {
  auto m = *pseudoFor("ar-XB");
  const std::string rlm = "\u200F", rlo = "\u202E", pdf = "\u202C";
  auto word = [&](const std::string& w) { return rlm + rlo + w + pdf + rlm; };
  EXPECT_EQ(m.text("Save  all"), word("Save") + "  " + word("all"));
  EXPECT_EQ(m.text(" x\u00A0y\n"), " " + word("x") + "\u00A0" + word("y") + "\n");
  EXPECT_EQ(m.placeholder("v a"), rlm + "v a" + rlm);
  EXPECT_EQ(m.wrap("done"), "done");
  EXPECT_EQ(m.text(""), "");
}

}  // namespace
}  // namespace vantu::i18n
