#include "internal/quib/xml_reader_internal.h"

#include <gtest/gtest.h>

#include "internal/quib/testutil_test.h"

namespace dorvel::quib {
namespace {

using testing::isParseError;

// The first start element of data after the decoder has passed it.
XMLToken openFirst(xmlDecoder& d) {
  auto t = firstElement(d);
  EXPECT_TRUE(t) << t.error().message();
  return t ? *t : XMLToken{};
}

TEST(ValidateXMLStart, DuplicatesAndBindings) {
  struct Case {
    const char* in;
    const char* message;  // "" when accepted
  } cases[] = {
      {"<e a=\"1\" a=\"2\"/>", "duplicate attribute a"},
      {"<e xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\" q:a=\"2\"/>", "duplicate attribute a"},
      {"<e xmlns:p=\"urn:x\" a=\"1\" p:a=\"2\"/>", ""},
      {"<e xmlns:p=\"\"/>", "invalid XML namespace binding"},
      {"<e xmlns:xmlns=\"urn:x\"/>", "invalid XML namespace binding"},
      {"<e xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>", "invalid XML namespace binding"},
      {"<e xmlns:xml=\"urn:x\"/>", "invalid XML namespace binding"},
      {"<e xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>", "invalid XML namespace binding"},
      {"<e xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>", ""},
      {"<e xmlns=\"\"/>", ""},
      {"<e xmlns=\"http://www.w3.org/XML/1998/namespace\"/>", "invalid XML namespace binding"},
      {"<e xmlns=\"http://www.w3.org/2000/xmlns/\"/>", "invalid XML namespace binding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    xmlDecoder d(c.in);
    auto t = firstElement(d);
    if (*c.message == 0) {
      EXPECT_TRUE(t) << t.error().message();
    } else {
      ASSERT_FALSE(t);
      EXPECT_TRUE(isParseError(t.error(), "e", c.message));
      EXPECT_EQ(t.error().message(), std::string("quib: e: ") + c.message);
    }
  }
}

TEST(ValidateXMLStart, ManyAttributes) {
  std::string tag = "<e";
  for (int i = 0; i < 40; ++i) tag += " a" + std::to_string(i) + "=\"v\"";
  const std::string ok_doc = tag + "/>", dup_doc = tag + " a7=\"w\"/>";  // the decoder borrows
  xmlDecoder ok(ok_doc);
  EXPECT_TRUE(firstElement(ok));
  xmlDecoder dup(dup_doc);
  auto t = firstElement(dup);
  ASSERT_FALSE(t);
  EXPECT_TRUE(isParseError(t.error(), "e", "duplicate attribute a7"));
}

TEST(FirstElement, WhatMayPrecedeTheRoot) {
  struct Case {
    const char* in;
    const char* error;  // "" when the root is found
  } cases[] = {
      {"<!-- c --><?pi x?><!DOCTYPE quib>\n <quib/>", ""},
      {"text<quib/>", "quib: unexpected text before root: \"text\""},
      {"\xef\xbb\xbf<quib/>", "quib: unexpected text before root: \"\\ufeff\""},
      {"", "quib: EOF"},
      {"<!-- only -->", "quib: EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    xmlDecoder d(c.in);
    auto t = firstElement(d);
    if (*c.error == 0) {
      ASSERT_TRUE(t) << t.error().message();
      EXPECT_EQ(t->Name.Local, "quib");
    } else {
      ASSERT_FALSE(t);
      EXPECT_EQ(t.error().message(), c.error);
    }
  }
}

TEST(TextExcerpt, CutsAtFortyBytesOnACharacterBoundary) {
  std::string s39(39, 'a'), s40(40, 'a'), s41(41, 'a');
  EXPECT_EQ(textExcerpt(s39), s39);
  EXPECT_EQ(textExcerpt("  " + s40 + "\n"), s40);
  EXPECT_EQ(textExcerpt(s41), s40 + "\u2026");
  // "é" is two bytes; byte 40 is its second byte, so the cut moves back before it.
  std::string multi = std::string(39, 'a') + "\u00e9" + "zz";
  EXPECT_EQ(textExcerpt(multi), std::string(39, 'a') + "\u2026");
}

TEST(EachChild, StrayTextAndHandlers) {
  auto run = [](std::string_view doc, bool fail_on_b) {
    xmlDecoder d(doc);
    openFirst(d);
    std::vector<std::string> seen;
    auto st = eachChild(d, "blk", [&](xmlDecoder& dd, XMLToken child) -> base::Status {
      seen.push_back(child.Name.Local);
      if (fail_on_b && child.Name.Local == "b") return std::unexpected(newParseError("blk/b", "bad"));
      return dd.Skip();
    });
    return std::make_pair(st, seen);
  };
  {
    auto [st, seen] = run("<r>one<a/>two<x:n xmlns:x=\"urn:x\"/><b>in</b></r>", false);
    ASSERT_FALSE(st);
    EXPECT_TRUE(isParseError(st.error(), "blk", "unexpected text \"one\""));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));  // the namespaced child is skipped
  }
  {
    auto [st, seen] = run("<r>one<b/></r>", true);
    ASSERT_FALSE(st);
    EXPECT_TRUE(isParseError(st.error(), "blk/b", "bad"));  // the handler's error comes first
  }
  {
    auto [st, seen] = run("<r>\n <!-- c --> <a/></r>", false);
    EXPECT_TRUE(st);
  }
}

TEST(ExpectEmpty, ToleratesBlankCommentsAndNestedElements) {
  struct Case {
    const char* in;
    bool ok;
  } cases[] = {
      {"<locale> <!-- c --> <n>text inside</n> </locale>", true},
      {"<locale>x</locale>", false},
  };
  for (const Case& c : cases) {
    xmlDecoder d(c.in);
    XMLToken start = openFirst(d);
    auto st = expectEmpty(d, start);
    EXPECT_EQ(bool(st), c.ok) << c.in;
    if (!c.ok) {
      EXPECT_TRUE(isParseError(st.error(), "locale", "<locale> must be empty"));
    }
  }
}

TEST(ReadTextBody, JoinsTextAroundChildren) {
  xmlDecoder d("<docs>  one <c>child</c>two  </docs>");
  openFirst(d);
  auto text = readTextBody(d, "docs", skipChild);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "one two");
}

TEST(ParseBoolAttr, ExactSpellings) {
  EXPECT_EQ(parseBoolAttr("p", "true").value(), true);
  EXPECT_EQ(parseBoolAttr("p", "false").value(), false);
  auto bad = parseBoolAttr("quib@panel", "False");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(isParseError(bad.error(), "quib@panel", "invalid bool \"False\""));
}

TEST(Skip, StillChecksNestedStartTags) {
  xmlDecoder d("<r><u><v a=\"1\" a=\"2\"/></u></r>");
  openFirst(d);
  ASSERT_TRUE(d.Token());  // <u>
  auto st = d.Skip();
  ASSERT_FALSE(st);
  EXPECT_TRUE(isParseError(st.error(), "v", "duplicate attribute a"));
}

}  // namespace
}  // namespace dorvel::quib
