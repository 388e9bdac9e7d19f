#include <gtest/gtest.h>

#include "base/errorf.h"
#include "internal/quib/quib.h"
#include "internal/quib/testutil_test.h"
#include "internal/version/version.h"

namespace dorvel::quib {
namespace {

using testing::isParseError;
using testing::parseText;

TEST(RewriteID, ReplacesOnlyTheRootID) {
  struct Case {
    std::string in;
    std::string id;
    std::string out;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<!-- c --><quib protocol-version=\"0\" title='t'  id = "
       "'old'\n>x</quib>",
       "new",
       "<?xml version=\"1.0\"?>\n<!-- c --><quib protocol-version=\"0\" title='t'  "
       "id=\"new\"\n>x</quib>"},
      {"<quib id=\"old\"/>", "a&b'c", "<quib id=\"a&amp;b&#39;c\"/>"},
      {"<quib data-id=\"1\" id=\"old\" x=\"id='no'\"/>", "n",
       "<quib data-id=\"1\" id=\"n\" x=\"id='no'\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = RewriteID(c.in, c.id);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.out);
    // The same input and id always give the same bytes.
    EXPECT_EQ(*RewriteID(c.in, c.id), *got);
  }
  auto def = parseText(*RewriteID("<quib protocol-version=\"0\" id=\"old\"/>", "Caf\u00e9 & co"));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->ID, "Caf\u00e9 & co");
}

TEST(RewriteID, Errors) {
  for (const char* doc : {"<quib xml:id=\"a\"/>", "<quib ID=\"a\"/>", "<quib/>"}) {
    auto got = RewriteID(doc, "x");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "quib: root ID not found") << doc;
  }
  // The token source's own error, without a prefix.
  auto broken = RewriteID("text", "x");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "EOF");
  auto unclosed = RewriteID("<quib id=\"a", "x");
  ASSERT_FALSE(unclosed);
  EXPECT_TRUE(unclosed.error().message().starts_with("XML syntax error on line 1"))
      << unclosed.error().message();
  // A new id is held to the same rule as a parsed one, so the rewritten file still parses.
  for (const char* id : {"", ".", "a/b", "a:b", "CON", "x.", "lpt1.txt"}) {
    auto got = RewriteID("<quib protocol-version=\"0\" id=\"old\"/>", id);
    ASSERT_FALSE(got) << id;
    EXPECT_TRUE(isParseError(got.error(), "quib@id", "invalid dashboard id " + base::Quote(id)));
  }
}

TEST(Definition, CheckCompatibility) {
  struct Case {
    std::string protocol;
    std::string min;
    std::string app;
    std::string err;  // "" when compatible
  } cases[] = {
      {"", "", "0.4.7", ""},
      {"0", "0.4.0", "0.4.7", ""},
      {"0", "0.5.0", "0.4.7", "requires Dorvel.Quib 0.5.0 or later (current 0.4.7)"},
      {"", "0.0.1", "", "requires Dorvel.Quib 0.0.1 or later (current 0.0.0)"},
      {"0", "0.5.0", "0.5.0-beta.1", "requires Dorvel.Quib 0.5.0 or later (current 0.5.0-beta.1)"},
      {"1", "", "0.4.7", "unsupported dashboard protocol 1"},
      {"0", "0.5.0", "dev", "dashboard compatibility: invalid semantic version"},
  };
  for (const Case& c : cases) {
    Definition d;
    d.ProtocolVersion = c.protocol;
    d.MinAppVersion = c.min;
    auto st = d.CheckCompatibility(c.app);
    EXPECT_EQ(st ? "" : st.error().message(), c.err);
    if (!st && c.err.find("invalid") == std::string::npos) {
      EXPECT_NE(base::As<version::CompatibilityError>(st.error()), nullptr);
    }
  }
}

}  // namespace
}  // namespace dorvel::quib
