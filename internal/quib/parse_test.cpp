#include <gtest/gtest.h>

#include "base/errorf.h"
#include "internal/quib/quib.h"
#include "internal/quib/testutil_test.h"

namespace dorvel::quib {
namespace {

using testing::expectErrors;
using testing::isParseError;
using testing::parseText;
using testing::readTestdata;
using testing::withRoot;

TEST(Parse, MinimalFileGetsTheDefaults) {
  std::string src = readTestdata("minimal.quib");
  auto def = parseText(src);
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->ID, "minimal");
  EXPECT_EQ(def->Material, "glass");
  EXPECT_EQ(def->Category, "other");
  EXPECT_EQ(def->Placements, std::vector<Placement>{Placement("menubar")});
  EXPECT_EQ(def->OpenMode, "flyout");
  EXPECT_EQ(def->WindowStyle, "standard");
  EXPECT_EQ(def->Refresh.count(), 0);
  EXPECT_TRUE(def->HasPanel());
  EXPECT_TRUE(def->Script.empty());
  EXPECT_TRUE(def->Workload.empty());
  EXPECT_EQ(def->SourceCode, src);
}

TEST(Parse, FullFile) {
  auto def = parseText(readTestdata("full.quib"));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->ID, "weather.now");
  EXPECT_EQ(def->Version, "2.1 beta");
  EXPECT_EQ(def->MinAppVersion, "0.3.0-rc.1+build.5");
  EXPECT_EQ(def->Title, "Weather");
  EXPECT_EQ(def->Refresh, std::chrono::minutes(90));
  EXPECT_EQ(def->Material, "solid");
  EXPECT_EQ(def->Category, "weather-tools");
  EXPECT_EQ(def->Placements, (std::vector<Placement>{Placement("sidebar-left"), Placement("menubar")}));
  EXPECT_EQ(def->OpenMode, "dialog");
  EXPECT_EQ(def->WindowStyle, "frameless");
  EXPECT_TRUE(def->NoPanel);
  EXPECT_TRUE(def->Widget && def->Notch && def->KeepAlive && def->PauseOnBattery && def->HideWhenEmpty &&
              def->Overlay);
  ASSERT_EQ(def->Locales.size(), 2u);
  EXPECT_EQ(def->Locales[0], (MetadataLocale{"de", "Wetter", "Aktuelles Wetter"}));
  EXPECT_EQ(def->Locales[1], (MetadataLocale{"en-US", "Weather (US)", ""}));
  EXPECT_EQ(def->Docs, "Shows the weather.\n    \n    More text.");
  ASSERT_EQ(def->DocsLocales.size(), 1u);
  EXPECT_EQ(def->DocsLocales[0], (DocsLocale{"de", "Zeigt das Wetter."}));
  EXPECT_EQ(def->Script, "export function render() {\n  return { text: \"a < b && c\" };\n}");
  EXPECT_EQ(def->APIs, (std::vector<std::string>{"sockets", "sockets"}));  // "storage" is not an API name
  EXPECT_EQ(def->Workload, "compute");
}

TEST(Parse, RootAttributeErrors) {
  auto root = [](std::string attrs) { return "<quib " + attrs + "/>"; };
  const std::string ok = "protocol-version=\"0\" id=\"x\" ";
  expectErrors({
      {"<dashboard/>", "/", "root element must be <quib>, got <dashboard>"},
      {"<quib xmlns=\"urn:x\" protocol-version=\"0\" id=\"x\"/>", "/", "root element must be <quib>, got <quib>"},
      {root(ok + "panel=\"False\""), "quib@panel", "invalid bool \"False\""},
      {root(ok + "overlay=\"\""), "quib@overlay", "invalid bool \"\""},
      {root(ok + "material=\"\""), "quib@material", "invalid material \"\" (expected glass, solid or transparent)"},
      {root(ok + "open-mode=\"popup\""), "quib@open-mode",
       "invalid open mode \"popup\" (expected flyout, dialog, window or fullscreen)"},
      {root(ok + "window-style=\"Standard\""), "quib@window-style",
       "invalid window style \"Standard\" (expected standard, immersive or frameless)"},
      {root(ok + "placements=\"menubar Menubar\""), "quib@placements", "unknown placement \"Menubar\""},
      {root(ok + "placements=\"menubar  menubar\""), "quib@placements", "duplicate placement \"menubar\""},
      {root(ok + "min-app-version=\"\""), "quib@min-app-version", "expected a semantic version"},
      {root(ok + "min-app-version=\"v1.2.3\""), "quib@min-app-version", "expected a semantic version"},
      {root(ok + "min-app-version=\"1.2\""), "quib@min-app-version", "expected a semantic version"},
      {root(ok + "min-app-version=\"01.2.3\""), "quib@min-app-version", "expected a semantic version"},
      {root("id=\"x\" protocol-version=\"1\""), "quib@protocol-version", "unsupported protocol version \"1\""},
      {root("id=\"x\""), "quib@protocol-version", "unsupported protocol version \"\""},
      // The protocol version is checked before the id.
      {root("protocol-version=\"2\""), "quib@protocol-version", "unsupported protocol version \"2\""},
      {root("protocol-version=\"0\""), "quib@id", "required attribute missing"},
      {root("protocol-version=\"0\" id=\"\""), "quib@id", "required attribute missing"},
      // The first failing attribute in document order is reported.
      {root("protocol-version=\"9\" material=\"x\" panel=\"no\""), "quib@material",
       "invalid material \"x\" (expected glass, solid or transparent)"},
  });
}

TEST(Parse, Ids) {
  struct Case {
    const char* id;  // as written in the attribute
    const char* value;
    bool ok;
  } cases[] = {
      {"with space", "with space", true}, {".hidden", ".hidden", true},  {"console", "console", true},
      {"com10", "com10", true},           {"lpt", "lpt", true},          {"nul-x", "nul-x", true},
      {"x/y", "x/y", false},              {"x\\y", "x\\y", false},     {".", ".", false},
      {"..", "..", false},
      // A drive or stream name on Windows: every colon is refused, not only a drive prefix.
      {"a:b", "a:b", false}, {"a:", "a:", false}, {"ab:c", "ab:c", false},
      // Names Windows cannot hold: trailing dots and spaces are dropped there, device names open
      // the device in any folder, some characters are not allowed at all.
      {"...", "...", false}, {"a.", "a.", false}, {"a ", "a ", false}, {"CON", "CON", false},
      {"nul", "nul", false}, {"Nul.txt", "Nul.txt", false}, {"aux .x", "aux .x", false},
      {"com1", "com1", false}, {"LPT9.log", "LPT9.log", false}, {"com0", "com0", false},
      {"COM\u00b9", "COM\u00b9", false}, {"a*", "a*", false}, {"a?b", "a?b", false},
      {"a&lt;b", "a<b", false}, {"a|b", "a|b", false}, {"a&quot;b", "a\"b", false},
      {"tab&#9;id", "tab\tid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(validID(c.value), c.ok);
    auto def = parseText(std::string("<quib protocol-version=\"0\" id=\"") + c.id + "\"/>");
    EXPECT_EQ(bool(def), c.ok);
    if (!c.ok && !def) {
      EXPECT_TRUE(isParseError(def.error(), "quib@id", "invalid dashboard id " + base::Quote(c.value)));
    }
  }
}

TEST(Parse, Refresh) {
  struct Case {
    const char* value;
    std::int64_t ns;   // when ok
    const char* msg;   // "" when ok
  } cases[] = {
      {"0", 0, ""},
      {"0s", 0, ""},
      {"-0s", 0, ""},
      {"", 0, ""},
      {"1s", 1000000000, ""},
      {"+1.5m", 90000000000, ""},
      {"2h45m10.5s", 9910500000000, ""},
      {"1.000001h", 3600003600000, ""},
      {"1000ms", 1000000000, ""},
      {"1\u00b5s", 0, "refresh must be zero or at least 1s"},
      {"999ms", 0, "refresh must be zero or at least 1s"},
      {"-1s", 0, "refresh must be zero or at least 1s"},
      {"1 s", 0, "invalid duration \"1 s\""},
      {"5", 0, "invalid duration \"5\""},
      {"1d", 0, "invalid duration \"1d\""},
      {".s", 0, "invalid duration \".s\""},
      {"-", 0, "invalid duration \"-\""},
      {"2562048h", 0, "invalid duration \"2562048h\""},
      {"9223372036854775808ns", 0, "invalid duration \"9223372036854775808ns\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto def = parseText(std::string("<quib protocol-version=\"0\" id=\"x\" refresh=\"") + c.value + "\"/>");
    if (*c.msg == 0) {
      ASSERT_TRUE(def) << def.error().message();
      EXPECT_EQ(def->Refresh.count(), c.ns);
    } else {
      ASSERT_FALSE(def);
      EXPECT_TRUE(isParseError(def.error(), "quib@refresh", c.msg));
    }
  }
  EXPECT_EQ(parseDuration("-9223372036854775808ns").value().count(), INT64_MIN);
  EXPECT_EQ(parseDuration("9223372036854775807ns").value().count(), INT64_MAX);
}

TEST(Parse, CategoryAndPlacements) {
  struct Case {
    const char* attrs;
    const char* category;  // nullptr when the slug is refused
  } cases[] = {{" category=\"a-b\"", "a-b"}, {" category=\"\"", "other"}, {" category=\"-ab\"", nullptr},
               {" category=\"ab-\"", nullptr}, {" category=\"a--b\"", nullptr}, {" category=\"A\"", nullptr},
               {" category=\"\u00e9\"", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    auto def = parseText(withRoot("", c.attrs));
    if (c.category) {
      ASSERT_TRUE(def);
      EXPECT_EQ(def->Category, c.category);
    } else {
      ASSERT_FALSE(def);
      EXPECT_TRUE(isParseError(def.error(), "quib@category", "invalid category slug"));
    }
  }
  for (const char* blank : {"", " \t\n "}) {
    auto def = parseText(withRoot("", std::string(" placements=\"") + blank + "\""));
    ASSERT_TRUE(def);
    EXPECT_TRUE(def->Placements.empty());
  }
}

TEST(Parse, UnknownAndDuplicateRootAttributes) {
  auto def = parseText(withRoot("", " foo=\"1\" xml:lang=\"en\""));
  ASSERT_TRUE(def) << def.error().message();
  auto dup = parseText("<quib protocol-version=\"0\" id=\"x\" id=\"y\"/>");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "quib: quib: duplicate attribute id");
  EXPECT_TRUE(isParseError(dup.error(), "quib", "duplicate attribute id"));
}

TEST(Parse, RootContent) {
  std::string hundred(100, 'z');
  expectErrors({
      {withRoot("<inputs/><inputs/>"), "quib/inputs", "duplicate block"},
      {withRoot("<script/><script/>"), "quib/script", "duplicate block"},
      {withRoot("<docs/>text<script/>"), "quib", "unexpected text \"text\""},
      {withRoot(hundred), "quib", "unexpected text \"" + std::string(40, 'z') + "\u2026\""},
      {withRoot("") + "<quib/>", "quib", "unexpected content after root element"},
      {withRoot("") + "<?pi?>", "quib", "unexpected content after root element"},
      {withRoot("") + "x", "quib", "unexpected content after root element"},
  });
  // Two metadata locales, and an inputs element nested in an unknown one, are not duplicates.
  EXPECT_TRUE(parseText(withRoot("<locale lang=\"de\"/><locale lang=\"fr\"/>")));
  EXPECT_TRUE(parseText(withRoot("<wrap><inputs/></wrap><inputs/>")));
  EXPECT_TRUE(parseText(withRoot("") + " <!-- c -->\n"));
  // A child's broken start tag arrives as a tokenizer error, wrapped once.
  auto dup = parseText(withRoot("<permissions x=\"1\" x=\"2\"/>"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "quib: permissions: duplicate attribute x");
}

TEST(Parse, TokenizerErrorsAreWrapped) {
  struct Case {
    std::string doc;
    std::string text;
  } cases[] = {
      {"", "quib: EOF"},
      {"<!-- c -->", "quib: EOF"},
      {"<quib protocol-version=\"0\" id=\"x\">", "quib: XML syntax error on line 1: unexpected EOF"},
      {withRoot("<script>x</scrip></script>"), "quib: script: XML syntax error on line 1: element <script> closed by </scrip>"},
      {withRoot("<docs>&bad;</docs>"), "quib: docs: XML syntax error on line 1: invalid character entity &bad;"},
      // A document type declaration defines no entities.
      {"<!DOCTYPE quib [<!ENTITY e \"x\">]>" + withRoot("&e;"),
       "quib: XML syntax error on line 1: invalid character entity &e;"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + withRoot(""),
       "quib: XML syntax error on line 1: unsupported encoding \"UTF-16\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    auto def = parseText(c.doc);
    ASSERT_FALSE(def);
    EXPECT_EQ(def.error().message(), c.text);
  }
}

// One file per shape of malformed input, with the complete error text it must give.
TEST(Parse, MalformedFixtures) {
  struct Case {
    const char* file;
    const char* text;
  } cases[] = {
      {"bom.quib", "quib: unexpected text before root: \"\\ufeff\""},
      {"default-namespace-root.quib", "/: root element must be <quib>, got <quib>"},
      {"duplicate-id.quib", "quib: quib: duplicate attribute id"},
      {"stray-text.quib", "quib: unexpected text \"This sentence was meant to be documentat\u2026\""},
      {"content-after-root.quib", "quib: unexpected content after root element"},
      {"duplicate-block.quib", "quib/script: duplicate block"},
      {"unclosed-block.quib", "quib: docs: XML syntax error on line 4: element <docs> closed by </quib>"},
      {"bad-namespace-binding.quib", "quib: script: invalid XML namespace binding"},
      {"duplicate-locale.quib", "quib/locale@lang: duplicate locale \"en-US\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto def = parseText(readTestdata(c.file));
    ASSERT_FALSE(def);
    EXPECT_EQ(def.error().message(), c.text);
  }
}

TEST(Parse, ScriptBlock) {
  struct Case {
    std::string body;
    std::string script;
  } cases[] = {
      {"<script>if (a &lt; b) {}</script>", "if (a < b) {}"},
      {"<script>one<n>dropped</n>two</script>", "onetwo"},
      {"<script>\n  line1\n    line2\n</script>", "line1\n    line2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto def = parseText(withRoot(c.body));
    ASSERT_TRUE(def) << def.error().message();
    EXPECT_EQ(def->Script, c.script);
  }
  auto apis = parseText(withRoot("<script apis=\"\"/>"));
  ASSERT_TRUE(apis);
  EXPECT_TRUE(apis->APIs.empty());
  expectErrors({
      {withRoot("<script workload=\"Compute\"/>"), "script@workload", "workload must be standard or compute"},
      {withRoot("<script workload=\"\"/>"), "script@workload", "workload must be standard or compute"},
  });
}

}  // namespace
}  // namespace dorvel::quib
