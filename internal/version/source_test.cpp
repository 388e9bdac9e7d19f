#include "internal/version/source.h"

#include <gtest/gtest.h>

#include <random>
// libstdc++'s regex compiler trips a false maybe-uninitialized warning when optimised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

namespace dorvel::version {
namespace {

TEST(SourceHash, FirstEightBytesOfSha256) {
  EXPECT_EQ(SourceHash(""), "e3b0c44298fc1c14");
  EXPECT_EQ(SourceHash("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(SourceHash(std::string_view("a\0b", 3)), SourceHash(std::string_view("a\0b", 3)));
  EXPECT_NE(SourceHash(std::string_view("a\0b", 3)), SourceHash("a"));
}

// Rewrites the id of the start tag that begins at the first "<q" of the text and ends at the
// first ">" after it.
std::optional<std::string> rewrite(std::string_view doc, std::string_view id) {
  std::size_t begin = doc.find("<q");
  std::size_t end = doc.find('>', begin) + 1;
  return ReplaceStartTagID(doc, begin, end, id);
}

TEST(ReplaceStartTagID, ChangesOnlyTheIdAttribute) {
  struct Case {
    std::string_view doc, id;
    std::optional<std::string_view> want;
  } cases[] = {
      {"<q id=\"a\">", "b", "<q id=\"b\">"},
      {"<?xml version=\"1.0\"?>\n<!-- id='x' -->\n<q name='n'\n  id = 'old' version=\"1\">"
       "<x id=\"keep\"/></q>",
       "new",
       "<?xml version=\"1.0\"?>\n<!-- id='x' -->\n<q name='n'\n  id=\"new\" version=\"1\">"
       "<x id=\"keep\"/></q>"},
      {"<q title=\"id='t'\" id='a'>", "b", "<q title=\"id='t'\" id=\"b\">"},
      {"<q xid='1' id='2'>", "b", "<q xid='1' id=\"b\">"},
      {"<q id='1' id='2'>", "b", "<q id=\"b\" id='2'>"},
      {"<q id=\t\"a\">", "b", "<q id=\"b\">"},
      {"<q id=\"a\">", "A&\"'<>\t\n\r\xff\x01z",
       "<q id=\"A&amp;&#34;&#39;&lt;&gt;&#x9;&#xA;&#xD;\xEF\xBF\xBD\xEF\xBF\xBDz\">"},
      {"<q xml:id=\"a\">", "b", std::nullopt},
      {"<q ID=\"a\">", "b", std::nullopt},
      {"<q id=a>", "b", std::nullopt},
      {"<q id=\"a>", "b", std::nullopt},
      {"<q>", "b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto got = rewrite(c.doc, c.id);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
      EXPECT_EQ(rewrite(c.doc, c.id), got);  // the same input gives the same bytes
    }
  }
}

// The attribute scan against a regular-expression engine running the attribute pattern, on
// random tags over the characters that matter to it.
TEST(ReplaceStartTagID, AgreesWithTheAttributePattern) {
  const std::regex attr(R"([^ \t\n\f\r=<>]+[ \t\n\f\r]*=[ \t\n\f\r]*(?:"[^"]*"|'[^']*'))");
  const std::string_view alphabet = "iid d=\"'<> \tx";
  std::mt19937 gen(7);
  for (int n = 0; n < 20000; ++n) {
    std::string tag;
    for (int len = static_cast<int>(gen() % 24); len > 0; --len)
      tag += alphabet[gen() % alphabet.size()];
    std::optional<std::string> want;
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), attr); it != std::sregex_iterator();
         ++it) {
      std::string name = it->str().substr(0, it->str().find('='));
      name.erase(name.find_last_not_of(" \t\n\f\r") + 1);
      if (name == "id") {
        want =
            tag.substr(0, it->position()) + "id=\"v\"" + tag.substr(it->position() + it->length());
        break;
      }
    }
    ASSERT_EQ(ReplaceStartTagID(tag, 0, tag.size(), "v"), want) << tag;
  }
}

TEST(EscapeAttribute, KeepsValidCharacters) {
  EXPECT_EQ(EscapeAttribute("caf\u00e9 \U0001F600"), "caf\u00e9 \U0001F600");
  EXPECT_EQ(EscapeAttribute("\xEF\xBF\xBE"), "\xEF\xBF\xBD");  // U+FFFE is not an XML character
  EXPECT_EQ(EscapeAttribute(std::string_view("\0", 1)), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace dorvel::version
