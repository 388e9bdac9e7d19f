#include "internal/quib/xml_tokenizer.h"

#include <gtest/gtest.h>

namespace dorvel::quib {
namespace {

// All tokens of data, rendered compactly, or the error text at the end.
std::string render(std::string_view data) {
  XMLTokenizer tok(data);
  std::string out;
  for (;;) {
    auto t = tok.Next();
    if (!t) return out + "!" + t.error().message();
    switch (t->Kind) {
      case XMLTokenKind::kStartElement:
        out += "<{" + t->Name.Space + "}" + t->Name.Local;
        for (const XMLAttr& a : t->Attrs) out += " {" + a.Name.Space + "}" + a.Name.Local + "=" + a.Value;
        out += ">";
        break;
      case XMLTokenKind::kEndElement:
        out += "</{" + t->Name.Space + "}" + t->Name.Local + ">";
        break;
      case XMLTokenKind::kCharData:
        out += "T(" + t->Data + ")";
        break;
      case XMLTokenKind::kComment:
        out += "C(" + t->Data + ")";
        break;
      case XMLTokenKind::kProcInst:
        out += "P(" + t->Name.Local + ":" + t->Data + ")";
        break;
      case XMLTokenKind::kDirective:
        out += "D(" + t->Data + ")";
        break;
    }
  }
}

TEST(XMLTokenizer, TokenKindsAndText) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "!EOF"},
      {"<a/>", "<{}a></{}a>!EOF"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE a [<!ENTITY e "
       "\"x\">]><!--c--><a>t</a> ",
       "P(xml:version=\"1.0\" encoding=\"UTF-8\")D(DOCTYPE a [<!ENTITY e "
       "\"x\">])C(c)<{}a>T(t)</{}a>T( )!EOF"},
      {"<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;</a>", "<{}a>T(<>&'\"AB)</{}a>!EOF"},
      {"<a><![CDATA[<b>&amp;]]></a>", "<{}a>T(<b>&amp;)</{}a>!EOF"},
      {"<a x='1' y = \"&lt;2\"/>", "<{}a {}x=1 {}y=<2></{}a>!EOF"},
      {"<a>x\r\ny\rz</a>", "<{}a>T(x\ny\nz)</{}a>!EOF"},
      {"<a x=\"l1\r\nl2\tend\"/>", "<{}a {}x=l1\nl2\tend></{}a>!EOF"},
      {"\xef\xbb\xbf<a/>", "T(\xef\xbb\xbf)<{}a></{}a>!EOF"},
      {"<!DOCTYPE a [<!-- > -->]><a/>", "D(DOCTYPE a [<!-- > -->])<{}a></{}a>!EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(render(c.in), c.want);
  }
}

TEST(XMLTokenizer, NamespaceTranslation) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // The default namespace applies to elements, never to unprefixed attributes.
      {"<a xmlns=\"urn:d\" x=\"1\"><b/></a>", "<{urn:d}a {}xmlns=urn:d {}x=1><{urn:d}b></{urn:d}b></{urn:d}a>!EOF"},
      // Prefix declarations keep "xmlns" as their namespace part.
      {"<p:a xmlns:p=\"urn:p\" p:x=\"1\"/>", "<{urn:p}a {xmlns}p=urn:p {urn:p}x=1></{urn:p}a>!EOF"},
      {"<a xml:lang=\"en\"/>", "<{}a {http://www.w3.org/XML/1998/namespace}lang=en></{}a>!EOF"},
      // An unbound prefix stays as the namespace part.
      {"<q:a q:x=\"1\"/>", "<{q}a {q}x=1></{q}a>!EOF"},
      // Declarations go out of scope with their element.
      {"<r><a xmlns:p=\"urn:p\"/><p:b/></r>", "<{}r><{}a {xmlns}p=urn:p></{}a><{p}b></{p}b></{}r>!EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(render(c.in), c.want);
  }
}

TEST(XMLTokenizer, SyntaxErrorsCarryTheLine) {
  struct Case {
    const char* in;
    const char* want_suffix;
  } cases[] = {
      {"<a>", "!XML syntax error on line 1: unexpected EOF"},
      {"<a>\n\n</b>", "!XML syntax error on line 3: element <a> closed by </b>"},
      {"<a x=1/>", "!XML syntax error on line 1: unquoted or missing attribute value in element"},
      {"<a>&nbsp;</a>", "!XML syntax error on line 1: invalid character entity &nbsp;"},
      {"<a>&#0;</a>", "!XML syntax error on line 1: invalid character entity &#0;"},
      {"<a>\x01</a>", "!XML syntax error on line 1: illegal character code U+0001"},
      {"<a>\xff</a>", "!XML syntax error on line 1: invalid UTF-8"},
      {"<a>]]></a>", "!XML syntax error on line 1: unescaped ]]> not in CDATA section"},
      {"<!-- a -- b -->",
       "!XML syntax error on line 1: invalid sequence \"--\" not allowed in comments"},
      {"<?xml version=\"1.1\"?>",
       "!XML syntax error on line 1: unsupported version \"1.1\"; only version 1.0 is supported"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
       "!XML syntax error on line 1: unsupported encoding \"ISO-8859-1\""},
      {"<a x=\"<\"/>", "!XML syntax error on line 1: unescaped < inside attribute value"},
      {"<a x=\"1\"y=\"2\"/>",
       "!XML syntax error on line 1: expected white space before attribute name"},
      {"</a>", "!XML syntax error on line 1: unexpected end element </a>"},
      // A comment left open inside a document type declaration runs to the end of the input.
      {"<!DOCTYPE a [<!-- x ]>\n<a/>", "!XML syntax error on line 2: unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string got = render(c.in);
    EXPECT_TRUE(got.ends_with(c.want_suffix)) << got;
  }
}

// Prefixes are resolved through one stack per prefix: the innermost binding wins, and each end
// tag unbinds exactly its own declarations, however many are open.
TEST(XMLTokenizer, ManyNestedDeclarations) {
  constexpr int kDepth = 20000;
  std::string doc;
  for (int i = 0; i < kDepth; ++i) {
    doc += "<e xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\" xmlns:q=\"q" +
           std::to_string(i) + "\">";
  }
  doc += "<p0:a/><q:b/>";
  for (int i = 0; i < kDepth; ++i) doc += "<q:c/></e>";
  XMLTokenizer tok(doc);
  std::vector<std::string> spaces;
  for (;;) {
    auto t = tok.Next();
    if (!t) {
      EXPECT_TRUE(base::Is(t.error(), ErrXMLEOF)) << t.error().message();
      break;
    }
    if (t->Kind == XMLTokenKind::kStartElement && t->Name.Local != "e")
      spaces.push_back(t->Name.Space);
  }
  ASSERT_EQ(spaces.size(), std::size_t(kDepth + 2));
  EXPECT_EQ(spaces[0], "u0");
  EXPECT_EQ(spaces[1], "q" + std::to_string(kDepth - 1));
  // The c after the k-th end tag sits in the element that declared q(kDepth-1-k).
  EXPECT_EQ(spaces[2], "q" + std::to_string(kDepth - 1));
  EXPECT_EQ(spaces[2 + 100], "q" + std::to_string(kDepth - 1 - 100));
  EXPECT_EQ(spaces.back(), "q0");
}

TEST(XMLTokenizer, AttributeCountIsCapped) {
  auto tag = [](std::size_t n) {
    std::string s = "<a";
    for (std::size_t i = 0; i < n; ++i) s += " x" + std::to_string(i) + "=\"\"";
    return s + "/>";
  };
  std::string full = tag(kMaxXMLAttributes);
  XMLTokenizer at_cap(full);
  auto ok = at_cap.Next();
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->Attrs.size(), kMaxXMLAttributes);
  EXPECT_EQ(render(tag(kMaxXMLAttributes + 1)),
            "!XML syntax error on line 1: element <a> has more than 1024 attributes");
}

TEST(XMLTokenizer, ErrorsAreStickyAndTyped) {
  XMLTokenizer tok("<a>");
  ASSERT_TRUE(tok.Next());
  auto e1 = tok.Next();
  auto e2 = tok.Next();
  ASSERT_FALSE(e1);
  ASSERT_FALSE(e2);
  EXPECT_TRUE(e1.error().same(e2.error()));
  const XMLSyntaxError* se = base::As<XMLSyntaxError>(e1.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Line, 1);
}

TEST(XMLTokenizer, InputOffsetAfterEachToken) {
  std::string_view doc = "<?xml version=\"1.0\"?>\n<quib id=\"x\">t</quib>";
  XMLTokenizer tok(doc);
  std::vector<std::int64_t> offsets;
  while (tok.Next()) offsets.push_back(tok.InputOffset());
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{21, 22, 35, 36, 43}));
}

}  // namespace
}  // namespace dorvel::quib
