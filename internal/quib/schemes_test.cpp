#include "internal/quib/schemes.h"

#include <gtest/gtest.h>

#include "internal/quib/media_type.h"
#include "internal/quib/quib.h"
#include "internal/quib/testutil_test.h"
#include "base/sha256.h"
#include "pellam/json/json.h"

namespace dorvel::quib {
namespace {

using testing::isParseError;
using testing::parseText;
using testing::withRoot;

// Block bodies inside a minimal root, each with the ParseError it must give.
void expectSchemeErrors(std::vector<testing::ErrCase> cases) {
  testing::expectErrorsInRoot(std::move(cases));
}

std::string scheme(std::string attrs) {
  return "<url-schemes><scheme " + attrs + "/></url-schemes>";
}

std::string association(std::string attrs) {
  return "<file-associations><association id=\"notes\" title=\"Notes\" " + attrs +
         "/></file-associations>";
}

TEST(URLSchemes, ParsedRecord) {
  auto def = parseText(withRoot(
      "<url-schemes>\n"
      "  <scheme name=\" MyApp \" title=\" My app \" other=\"x\"><locale lang=\"ja\" "
      "title=\"\u30a2\u30d7\u30ea\"/></scheme>\n"
      "  <skipped name=\"http\"/>\n"
      "  <scheme name=\"x-applet\" title=\"Applet\"/><scheme name=\"msx\" title=\"MSX\"/>\n"
      "  <scheme name=\"a+b.c-d\" title=\"Odd\"/>\n"
      "</url-schemes>"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->URLSchemes.size(), 4u);
  EXPECT_EQ(def->URLSchemes[0].Name, "myapp");
  EXPECT_EQ(def->URLSchemes[0].Title, "My app");
  EXPECT_EQ(def->URLSchemes[0].DisplayTitle("ja-JP"), "\u30a2\u30d7\u30ea");
  EXPECT_EQ(def->URLSchemes[0].DisplayTitle("de"), "My app");
  EXPECT_EQ(def->URLSchemes[1].Name, "x-applet");
  EXPECT_EQ(def->URLSchemes[3].Name, "a+b.c-d");
}

TEST(URLSchemes, Fixture) {
  auto def = parseText(testing::readTestdata("schemes.quib"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->URLSchemes.size(), 2u);
  EXPECT_EQ(def->URLSchemes[0].Name, "notesapp");
  EXPECT_EQ(def->URLSchemes[0].DisplayTitle("ko"), "\ub178\ud2b8 \ub9c1\ud06c");
  ASSERT_EQ(def->FileAssociations.size(), 2u);
  EXPECT_EQ(def->FileAssociations[0].Extensions, (std::vector<std::string>{"markdown", "md"}));
  EXPECT_TRUE(def->FileAssociations[0].Writable());
  EXPECT_EQ(def->FileAssociations[1].DisplayTitle("fr-CA"), "Tableau");
  EXPECT_NE(def->FileAssociations[0].Fingerprint(), def->FileAssociations[1].Fingerprint());
}

TEST(URLSchemes, Errors) {
  const std::string p = "url-schemes/scheme";
  const std::string syntax =
      "expected a lowercase URL scheme of 2 to 32 characters (a-z, 0-9, +, -, .)";
  const std::string reserved = "reserved URL scheme cannot be registered by a dashboard";
  std::string eight;
  for (int i = 0; i < 8; ++i)
    eight += "<scheme name=\"app" + std::to_string(i) + "\" title=\"T\"/>";
  expectSchemeErrors({
      {scheme("title=\"T\""), p + "@name", syntax},
      {scheme("name=\"a\" title=\"T\""), p + "@name", syntax},
      {scheme("name=\"1app\" title=\"T\""), p + "@name", syntax},
      {scheme("name=\"my_app\" title=\"T\""), p + "@name", syntax},
      {scheme("name=\"a" + std::string(32, 'b') + "\" title=\"T\""), p + "@name", syntax},
      {scheme("name=\"HTTPS\" title=\"T\""), p + "@name", reserved},
      {scheme("name=\"ms-settings\" title=\"T\""), p + "@name", reserved},
      {scheme("name=\"x-apple-reminder\" title=\"T\""), p + "@name", reserved},
      {scheme("name=\"dorvelquib\" title=\"T\""), p + "@name", reserved},
      {scheme("name=\"myapp\""), p + "@title", "expected a single-line title of up to 160 bytes"},
      {scheme("name=\"myapp\" title=\" \""), p + "@title",
       "expected a single-line title of up to 160 bytes"},
      {scheme("name=\"myapp\" title=\"a&#9;b\""), p + "@title",
       "expected a single-line title of up to 160 bytes"},
      {"<url-schemes>" + eight + "<scheme name=\"ninth\" title=\"T\"/></url-schemes>", p,
       "declare up to 8 unique URL schemes"},
      {"<url-schemes><scheme name=\"myapp\" title=\"T\"/><scheme name=\"MYAPP\" "
       "title=\"U\"/></url-schemes>",
       p, "declare up to 8 unique URL schemes"},
      {"<url-schemes> x </url-schemes>", "url-schemes", "unexpected text \"x\""},
  });
  EXPECT_TRUE(parseText(withRoot(scheme("name=\"a" + std::string(31, 'b') + "\" title=\"T\""))));
  EXPECT_TRUE(parseText(withRoot("<url-schemes>" + eight + "</url-schemes>")));
}

TEST(URLSchemes, Reserved) {
  struct Case {
    const char* scheme;
    bool reserved;
  } cases[] = {
      {"http", true},        {" HTTPS ", true},     {"view-source", true},      {"search-ms", true},
      {"dorvel", true},      {"ms-settings", true}, {"x-apple-reminder", true}, {"x-apple", true},
      {"\u212Ag-x", false},  // not a reserved name even after folding the Kelvin sign
      {"fil\u0130e", false}, {"F\u0130LE", true},  // the dotted capital I folds to i
      {"msx", false},        {"x-applet", false},   {"myapp", false},           {"ms", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsReservedURLScheme(c.scheme), c.reserved) << c.scheme;
}

TEST(FileAssociations, ParsedRecord) {
  auto def = parseText(
      withRoot("<file-associations>\n"
               "  <association id=\"md\" title=\" Markdown \" extensions=\"md MD markdown\" "
               "mime-type=\" Text/Markdown \"\n"
               "               access=\" Read-Write \"><locale lang=\"de\" "
               "title=\"Markdown-Datei\"/></association>\n"
               "  <ignored extensions=\"md\"/>\n"
               "  <association id=\"csv\" title=\"CSV\" extensions=\"csv\" mime-type=\"\"/>\n"
               "</file-associations>"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->FileAssociations.size(), 2u);
  const FileAssociation& a = def->FileAssociations[0];
  EXPECT_EQ(a.Title, "Markdown");
  EXPECT_EQ(a.Extensions, (std::vector<std::string>{"markdown", "md"}));
  EXPECT_EQ(a.MIMEType, "text/markdown");
  EXPECT_EQ(a.Access, "read-write");
  EXPECT_TRUE(a.Writable());
  EXPECT_EQ(a.DisplayTitle("de-CH"), "Markdown-Datei");
  const FileAssociation& b = def->FileAssociations[1];
  EXPECT_EQ(b.Access, "read");
  EXPECT_FALSE(b.Writable());
  EXPECT_EQ(b.MIMEType, "");
}

TEST(FileAssociations, Errors) {
  const std::string p = "file-associations/association";
  const std::string explicitExt =
      "use explicit lowercase extensions without a dot; * is not allowed";
  const std::string blocked = "blocked system or executable extension cannot be associated";
  const std::string mime = "expected a MIME type (type/subtype) without parameters";
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "e" + std::to_string(i) + " ";
  std::string eight;
  for (int i = 0; i < 8; ++i) {
    eight += "<association id=\"a" + std::to_string(i) + "\" title=\"T\" extensions=\"x" +
             std::to_string(i) + "\"/>";
  }
  expectSchemeErrors({
      {association(""), p + "@extensions",
       "declare 1 to 16 space-separated file extensions without a dot"},
      {association("extensions=\" \""), p + "@extensions",
       "declare 1 to 16 space-separated file extensions without a dot"},
      {association("extensions=\"" + seventeen + "\""), p + "@extensions",
       "declare 1 to 16 space-separated file extensions without a dot"},
      {association("extensions=\".txt\""), p + "@extensions", explicitExt},
      {association("extensions=\"*\""), p + "@extensions", explicitExt},
      {association("extensions=\"txt EXE\""), p + "@extensions", blocked},
      {association("extensions=\"quib\""), p + "@extensions", blocked},
      // Entries are judged in order: the dotted one comes first here.
      {association("extensions=\".txt exe\""), p + "@extensions", explicitExt},
      {association("extensions=\"txt\" access=\"write\""), p + "@access",
       "expected read or read-write"},
      {association("extensions=\"txt\" access=\"\""), p + "@access", "expected read or read-write"},
      {association("extensions=\"txt\" mime-type=\"text\""), p + "@mime-type", mime},
      {association("extensions=\"txt\" mime-type=\"text/plain; charset=utf-8\""), p + "@mime-type",
       mime},
      {association("extensions=\"txt\" mime-type=\"text/\""), p + "@mime-type", mime},
      {association("extensions=\"txt\" mime-type=\"text/pl ain\""), p + "@mime-type", mime},
      {association("extensions=\"txt\" mime-type=\"te(x)t/plain\""), p + "@mime-type", mime},
      // The access and MIME type are judged as they are read, before the id and title.
      {"<file-associations><association access=\"all\"/></file-associations>", p + "@access",
       "expected read or read-write"},
      {"<file-associations><association extensions=\"txt\"/></file-associations>", p,
       "an action requires a slug ID and a single-line title of up to 160 bytes"},
      {"<file-associations><association id=\"a\" title=\"A\" extensions=\"csv tsv\"/>"
       "<association id=\"b\" title=\"B\" extensions=\"CSV\"/></file-associations>",
       p + "@extensions", "duplicate extension across associations in the same dashboard"},
      {"<file-associations><association id=\"a\" title=\"A\" extensions=\"csv\"/>"
       "<association id=\"a\" title=\"B\" extensions=\"tsv\"/></file-associations>",
       p, "declare up to 8 associations with unique IDs"},
      {"<file-associations>" + eight +
           "<association id=\"n\" title=\"N\" extensions=\"n\"/></file-associations>",
       p, "declare up to 8 associations with unique IDs"},
      {"<file-associations><association id=\"a\" title=\"A\" extensions=\"csv\"><locale "
       "lang=\"de\"/>"
       "<locale lang=\"de\"/></association></file-associations>",
       p + "/locale@lang", "duplicate locale \"de\""},
  });
  EXPECT_TRUE(parseText(withRoot("<file-associations>" + eight + "</file-associations>")));
}

TEST(FileAssociations, BlockedExtensions) {
  struct Case {
    const char* ext;
    bool blocked;
  } cases[] = {
      {".EXE", true},
      {" quib ", true},
      {"lnk", true},
      {"ln\u212A", true},  // the Kelvin sign folds to k
      {"provisionprofile", true},
      {"txt", false},
      {"..exe", false},
      {"exe.", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBlockedAssociationExtension(c.ext), c.blocked) << c.ext;
}

TEST(FileAssociations, Fingerprint) {
  auto hex16 = [](std::string_view input) {
    auto d = base::Sha256(input);
    std::string out;
    for (int i = 0; i < 16; ++i) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += kHex[d[i] >> 4];
      out += kHex[d[i] & 0xf];
    }
    return out;
  };
  FileAssociation ab{.ID = "x", .Title = "X", .Extensions = {"a", "b"}};
  EXPECT_EQ(ab.Fingerprint(), hex16(std::string("read\0a\0b", 8)));
  EXPECT_EQ(ab.Fingerprint().size(), 32u);
  FileAssociation unsorted{.ID = "y",
                           .Title = "Y",
                           .Extensions = {"b", "a", "b"},
                           .MIMEType = "text/plain",
                           .Locales = {{"de", "Y"}}};
  EXPECT_EQ(unsorted.Fingerprint(), ab.Fingerprint());
  FileAssociation emptyAccess{.Extensions = {"a", "b"}, .Access = FileAssociationAccess("")};
  EXPECT_EQ(emptyAccess.Fingerprint(), ab.Fingerprint());
  FileAssociation rw{.Extensions = {"a", "b"}, .Access = FileAssociationAccess("read-write")};
  EXPECT_NE(rw.Fingerprint(), ab.Fingerprint());
  FileAssociation none{.Access = FileAssociationAccess("read-write")};
  EXPECT_EQ(none.Fingerprint(), hex16(std::string("read-write\0", 11)));
  // The separators keep {"ab"} and {"a", "b"} apart.
  FileAssociation joined{.Extensions = {"ab"}};
  EXPECT_NE(joined.Fingerprint(), ab.Fingerprint());
}

TEST(FileAssociations, JSON) {
  auto def = parseText(testing::readTestdata("schemes.quib"));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(pellam::json::Marshal(def->URLSchemes[0]).value(),
            R"({"name":"notesapp","title":"Notes links"})");
  EXPECT_EQ(pellam::json::Marshal(def->FileAssociations).value(),
            R"([{"id":"markdown","title":"Markdown","extensions":["markdown","md"],)"
            R"("mimeType":"text/markdown","access":"read-write"},)"
            R"({"id":"csv","title":"Table","extensions":["csv","tsv"],"access":"read"}])");
}

TEST(MediaType, Parse) {
  struct Case {
    const char* in;
    const char* type;  // "" when refused
    const char* subtype;
    bool params;
  } cases[] = {
      {"text/plain", "text", "plain", false},
      {"Text/Markdown", "text", "markdown", false},
      {"application/vnd.api+json", "application", "vnd.api+json", false},
      {"text/plain; charset=utf-8", "text", "plain", true},
      {"text/plain;charset=\"a;b\"", "text", "plain", true},
      {"text", "", "", false},
      {"text/", "", "", false},
      {"/plain", "", "", false},
      {"text/plain;", "", "", false},
      {"text/plain; charset", "", "", false},
      {"text/plain; charset=\"open", "", "", false},
      {"text/pla in", "", "", false},
      {"t\u00e9xt/plain", "", "", false},
      {"text/plain/x", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto mt = parseMediaType(c.in);
    ASSERT_EQ(mt.has_value(), *c.type != '\0');
    if (mt) {
      EXPECT_EQ(mt->Type, c.type);
      EXPECT_EQ(mt->Subtype, c.subtype);
      EXPECT_EQ(mt->HasParams, c.params);
    }
  }
}

}  // namespace
}  // namespace dorvel::quib
