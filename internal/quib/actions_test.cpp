#include "internal/quib/actions.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/quib/quib.h"
#include "internal/quib/testutil_test.h"
#include "pellam/json/json.h"

namespace dorvel::quib {
namespace {

using testing::isParseError;
using testing::parseText;
using testing::withRoot;

// Block bodies inside a minimal root, each with the ParseError it must give.
void expectActionErrors(std::vector<testing::ErrCase> cases) {
  testing::expectErrorsInRoot(std::move(cases));
}

std::string fileAction(std::string attrs, std::string body = "") {
  return "<file-actions><action id=\"open\" title=\"Open\" " + attrs + ">" + body +
         "</action></file-actions>";
}

std::string shareAction(std::string attrs) {
  return "<share-actions><action id=\"send\" title=\"Send\" " + attrs + "/></share-actions>";
}

std::string selectionAction(std::string attrs) {
  return "<selection-actions><action id=\"look\" title=\"Look up\" " + attrs +
         "/></selection-actions>";
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FileActions, ParsedRecord) {
  auto def = parseText(withRoot(
      "<file-actions>\n"
      "  <action id=\"resize\" title=\"  Resize images \" menu=\"top-level\" extensions=\"PNG "
      "jpg\tpng JPG\"\n"
      "          min=\"+2\" max=\"256\" ext:x=\"1\" xmlns:ext=\"urn:x\" other=\"ignored\">\n"
      "    <locale lang=\"de\" title=\" Bilder skalieren \"/>\n"
      "    <note>skipped <locale lang=\"fr\"/></note>\n"
      "    <locale lang=\"ja\"/>\n"
      "  </action>\n"
      "  <other/>\n"
      "  <action id=\"folder\" title=\"Folder\" directory=\"true\"/>\n"
      "  <action id=\"any\" title=\"Any\" extensions=\"*\" directory=\"false\"/>\n"
      "</file-actions>"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->FileActions.size(), 3u);
  const FileAction& a = def->FileActions[0];
  EXPECT_EQ(a.ID, "resize");
  EXPECT_EQ(a.Title, "Resize images");
  EXPECT_EQ(a.Menu, "top-level");
  EXPECT_EQ(a.Extensions, (std::vector<std::string>{"jpg", "png"}));
  EXPECT_FALSE(a.Directory);
  EXPECT_EQ(a.Min, 2);
  EXPECT_EQ(a.Max, 256);
  EXPECT_EQ(a.Locales, (std::vector<ActionLocale>{{"de", "Bilder skalieren"}, {"ja", ""}}));
  EXPECT_EQ(a.DisplayTitle("de-AT"), "Bilder skalieren");
  EXPECT_EQ(a.DisplayTitle("ja"), "Resize images");  // empty translation
  EXPECT_EQ(a.DisplayTitle("fr"), "Resize images");

  const FileAction& folder = def->FileActions[1];
  EXPECT_TRUE(folder.Directory);
  EXPECT_TRUE(folder.Extensions.empty());
  EXPECT_EQ(folder.Menu, "submenu");
  EXPECT_EQ(folder.Min, 1);
  EXPECT_EQ(folder.Max, 1);
  EXPECT_EQ(def->FileActions[2].Extensions, std::vector<std::string>{"*"});
}

TEST(FileActions, Errors) {
  const std::string p = "file-actions/action";
  std::string sixteen;
  for (int i = 0; i < 16; ++i)
    sixteen += "<action id=\"a" + std::to_string(i) + "\" title=\"T\" directory=\"true\"/>";
  std::string ext33;
  for (int i = 0; i < 33; ++i) ext33 += "e" + std::to_string(i) + " ";
  expectActionErrors({
      {fileAction(""), p, "declare up to 32 file extensions, directory access, or both"},
      {fileAction("extensions=\"\""), p,
       "declare up to 32 file extensions, directory access, or both"},
      {fileAction("extensions=\"" + ext33 + "\""), p,
       "declare up to 32 file extensions, directory access, or both"},
      {fileAction("extensions=\"JPG png .gif\""), p + "@extensions",
       "use space-separated extensions without a dot, or * for all regular files"},
      {fileAction("extensions=\"* png\""), p + "@extensions",
       "use space-separated extensions without a dot, or * for all regular files"},
      {fileAction("extensions=\"_x\""), p + "@extensions",
       "use space-separated extensions without a dot, or * for all regular files"},
      {fileAction("extensions=\"" + repeat("a", 33) + "\""), p + "@extensions",
       "use space-separated extensions without a dot, or * for all regular files"},
      {fileAction("directory=\"yes\""), p + "@directory", "invalid value"},
      {fileAction("directory=\"True\""), p + "@directory", "invalid value"},
      {fileAction("directory=\"true\" min=\"0\""), p, "expected 1 <= min <= max <= 256"},
      {fileAction("directory=\"true\" min=\"3\""), p, "expected 1 <= min <= max <= 256"},
      {fileAction("directory=\"true\" max=\"257\""), p, "expected 1 <= min <= max <= 256"},
      {fileAction("directory=\"true\" min=\"-1\" max=\"-1\""), p,
       "expected 1 <= min <= max <= 256"},
      {fileAction("directory=\"true\" min=\"two\""), p + "@min", "invalid value"},
      {fileAction("directory=\"true\" max=\"\""), p + "@max", "invalid value"},
      {fileAction("directory=\"true\" max=\" 2\""), p + "@max", "invalid value"},
      {fileAction("directory=\"true\" max=\"99999999999999999999\""), p + "@max", "invalid value"},
      {fileAction("directory=\"true\" menu=\"Top-Level\""), p + "@menu",
       "expected submenu or top-level"},
      {fileAction("directory=\"true\" menu=\"\""), p + "@menu", "expected submenu or top-level"},
      // Attributes are read in document order: the first bad one is reported.
      {fileAction("min=\"x\" menu=\"bad\""), p + "@min", "invalid value"},
      {fileAction("menu=\"bad\" min=\"x\""), p + "@menu", "expected submenu or top-level"},
      {"<file-actions>" + sixteen +
           "<action id=\"last\" title=\"T\" directory=\"true\"/></file-actions>",
       p, "declare up to 16 actions with unique IDs"},
      {"<file-actions><action id=\"a\" title=\"T\" directory=\"true\"/>"
       "<action id=\"a\" title=\"U\" directory=\"true\"/></file-actions>",
       p, "declare up to 16 actions with unique IDs"},
      {"<file-actions>stray<action id=\"a\" title=\"T\" directory=\"true\"/></file-actions>",
       "file-actions", "unexpected text \"stray\""},
      {"<file-actions/><file-actions/>", "quib/file-actions", "duplicate block"},
  });
  // Sixteen actions, and IDs shared with another kind of action, are fine.
  auto def = parseText(
      withRoot("<file-actions>" + sixteen + "</file-actions>" +
               "<share-actions><action id=\"a0\" title=\"T\" types=\"text\"/></share-actions>"));
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->FileActions.size(), 16u);
}

TEST(Actions, IDsAndTitles) {
  struct Case {
    std::string id;
    std::string title;
    bool ok;
  } cases[] = {
      {"open", "Open", true},
      {"a", "T", true},
      {"a-0-", "T", true},
      {"a" + repeat("b", 63), "T", true},
      {"a" + repeat("b", 64), "T", false},
      {"Open", "T", false},
      {"1open", "T", false},
      {"-open", "T", false},
      {" open", "T", false},  // the id is not trimmed
      {"op_en", "T", false},
      {"", "T", false},
      {"open", repeat("x", 160), true},
      {"open", repeat("\u00e9", 80), true},  // 160 bytes
      {"open", repeat("x", 161), false},
      {"open", "a&#9;b", false},
      {"open", "a&#10;b", false},
      {"open", "a&#13;b", false},
      {"open", "   ", false},
      {"open", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.title);
    auto def = parseText(withRoot("<file-actions><action id=\"" + c.id + "\" title=\"" + c.title +
                                  "\" directory=\"true\"/></file-actions>"));
    EXPECT_EQ(bool(def), c.ok);
    if (!def) {
      EXPECT_TRUE(
          isParseError(def.error(), "file-actions/action",
                       "an action requires a slug ID and a single-line title of up to 160 bytes"));
    }
  }
  // Without id or title at all.
  expectActionErrors({
      {"<file-actions><action title=\"T\" directory=\"true\"/></file-actions>",
       "file-actions/action",
       "an action requires a slug ID and a single-line title of up to 160 bytes"},
      {"<url-schemes/><selection-actions><action id=\"x\"/></selection-actions>",
       "selection-actions/action",
       "an action requires a slug ID and a single-line title of up to 160 bytes"},
  });
}

TEST(Actions, TranslatedTitles) {
  const std::string p = "file-actions/action";
  expectActionErrors({
      {fileAction("directory=\"true\"", "<locale title=\"x\"/>"), p + "/locale@lang",
       "required attribute missing"},
      {fileAction("directory=\"true\"", "<locale lang=\"en_US\"/>"), p + "/locale@lang",
       "expected a valid BCP 47 language tag"},
      {fileAction("directory=\"true\"", "<locale lang=\"de-de\"/><locale lang=\"DE-DE\"/>"),
       p + "/locale@lang", "duplicate locale \"de-DE\""},
      {fileAction("directory=\"true\"", "<locale lang=\"de\" title=\"" + repeat("x", 161) + "\"/>"),
       p + "/locale@title", "expected a single-line title of up to 160 bytes"},
      {fileAction("directory=\"true\"", "<locale lang=\"de\" title=\"a&#10;b\"/>"),
       p + "/locale@title", "expected a single-line title of up to 160 bytes"},
      {fileAction("directory=\"true\"", "<locale lang=\"de\">text</locale>"), "locale",
       "<locale> must be empty"},
      {fileAction("directory=\"true\"", "text<locale lang=\"de\"/>"), p,
       "unexpected text \"text\""},
      {"<url-schemes><scheme name=\"myapp\" title=\"My app\"><locale "
       "lang=\"x-\"/></scheme></url-schemes>",
       "url-schemes/scheme/locale@lang", "expected a valid BCP 47 language tag"},
  });
}

TEST(ShareActions, ParsedRecordAndErrors) {
  auto def =
      parseText(withRoot("<share-actions><action id=\"send\" title=\"Send\" types=\"URL text url\" "
                         "extensions=\"\" max=\"3\">"
                         "<locale lang=\"ko\" title=\"\ubcf4\ub0b4\uae30\"/></action>"
                         "<action id=\"pics\" title=\"Pictures\" types=\"image file\" "
                         "extensions=\"PNG png\"/></share-actions>"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->ShareActions.size(), 2u);
  const ShareAction& a = def->ShareActions[0];
  EXPECT_EQ(a.Types,
            (std::vector<ShareActionType>{ShareActionType("text"), ShareActionType("url")}));
  EXPECT_TRUE(a.Extensions.empty());
  EXPECT_EQ(a.Max, 3);
  EXPECT_EQ(a.DisplayTitle("ko-KR"), "\ubcf4\ub0b4\uae30");
  EXPECT_EQ(def->ShareActions[1].Extensions, std::vector<std::string>{"png"});

  const std::string p = "share-actions/action";
  std::string ext33;
  for (int i = 0; i < 33; ++i) ext33 += "e" + std::to_string(i) + " ";
  expectActionErrors({
      {shareAction(""), p + "@types", "declare at least one share content type"},
      {shareAction("types=\" \""), p + "@types", "declare at least one share content type"},
      {shareAction("types=\"text video\""), p + "@types",
       "expected space-separated subset of text, url, html, markdown, image, file"},
      // The type is tested at once, before the id and title rules.
      {"<share-actions><action types=\"video\"/></share-actions>", p + "@types",
       "expected space-separated subset of text, url, html, markdown, image, file"},
      {shareAction("types=\"text\" min=\"2\""), p, "expected 1 <= min <= max <= 256"},
      // Counts are checked before the missing types.
      {shareAction("max=\"0\""), p, "expected 1 <= min <= max <= 256"},
      {shareAction("types=\"file\" extensions=\"" + ext33 + "\""), p + "@extensions",
       "declare up to 32 file extensions"},
      {shareAction("types=\"file\" extensions=\"*\" min=\"x\""), p + "@min", "invalid value"},
      {shareAction("types=\"file\" extensions=\".png\""), p + "@extensions",
       "use space-separated extensions without a dot, or * for all regular files"},
      {"<share-actions><action id=\"a\" title=\"T\" types=\"text\"/><action id=\"a\" title=\"T\" "
       "types=\"url\"/>"
       "</share-actions>",
       p, "declare up to 16 actions with unique IDs"},
  });
}

TEST(SelectionActions, ParsedRecordAndErrors) {
  auto def =
      parseText(withRoot("<selection-actions><action id=\"mail\" title=\"Mail\" match=\" Email \" "
                         "present=\"NONE\" icon=\" envelope \""
                         " pattern=\" @ \" min-length=\"3\" max-length=\"65536\"/>"
                         "<action id=\"def\" title=\"Define\"/></selection-actions>"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->SelectionActions.size(), 2u);
  const SelectionAction& a = def->SelectionActions[0];
  EXPECT_EQ(a.Match, "email");
  EXPECT_EQ(a.Present, "none");
  EXPECT_EQ(a.Icon, "envelope");
  EXPECT_EQ(a.Pattern, " @ ");  // not trimmed
  EXPECT_NE(a.Compiled, nullptr);
  EXPECT_EQ(a.MinLength, 3);
  EXPECT_EQ(a.MaxLength, 65536);
  const SelectionAction& d = def->SelectionActions[1];
  EXPECT_EQ(d.Match, "any");
  EXPECT_EQ(d.Present, "popover");
  EXPECT_EQ(d.MinLength, 1);
  EXPECT_EQ(d.MaxLength, 4000);
  EXPECT_EQ(d.Compiled, nullptr);

  const std::string p = "selection-actions/action";
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "<action id=\"a" + std::to_string(i) + "\" title=\"T\"/>";
  expectActionErrors({
      {selectionAction("match=\"\""), p + "@match", "expected any, word, url, email, or code"},
      {selectionAction("match=\"phone\""), p + "@match", "expected any, word, url, email, or code"},
      {selectionAction("present=\"\""), p + "@present", "expected popover or none"},
      {selectionAction("present=\"window\""), p + "@present", "expected popover or none"},
      {selectionAction("icon=\"" + repeat("i", 129) + "\""), p + "@icon",
       "icon must be a single-line name up to 128 bytes"},
      {selectionAction("icon=\"a&#10;b\""), p + "@icon",
       "icon must be a single-line name up to 128 bytes"},
      {selectionAction("min-length=\"0\""), p, "expected 1 <= min-length <= max-length <= 65536"},
      {selectionAction("min-length=\"5\" max-length=\"4\""), p,
       "expected 1 <= min-length <= max-length <= 65536"},
      {selectionAction("max-length=\"65537\""), p,
       "expected 1 <= min-length <= max-length <= 65536"},
      {selectionAction("max-length=\"many\""), p + "@max-length", "invalid value"},
      {selectionAction("pattern=\"" + repeat("a", 257) + "\""), p + "@pattern",
       "pattern must be at most 256 bytes"},
      {"<selection-actions>" + nine + "</selection-actions>", p,
       "declare up to 8 actions with unique IDs"},
  });
  // A pattern that does not compile names the engine's reason after a fixed prefix.
  for (const char* pattern : {"([a-z", "a)(b", "*a", "x{2,1}"}) {
    SCOPED_TRACE(pattern);
    auto bad = parseText(withRoot(selectionAction(std::string("pattern=\"") + pattern + "\"")));
    ASSERT_FALSE(bad);
    const ParseError* pe = base::As<ParseError>(bad.error());
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->Path, p + "@pattern");
    EXPECT_TRUE(pe->Message.starts_with("invalid regular expression: ")) << pe->Message;
    EXPECT_GT(pe->Message.size(), std::string_view("invalid regular expression: ").size());
  }
  // 256 bytes is still allowed.
  EXPECT_TRUE(parseText(withRoot(selectionAction("pattern=\"" + repeat("a", 256) + "\""))));
}

TEST(SelectionActions, Matches) {
  struct Case {
    const char* match;
    const char* pattern;
    std::int64_t min, max;
    std::string text;
    bool want;
  } cases[] = {
      {"any", "", 1, 4000, "  hello  ", true},
      {"any", "", 1, 4000, "", false},
      {"any", "", 1, 4000, " \t\n\u3000", false},
      {"any", "", 1, 4000, repeat("x", 4000), true},
      {"any", "", 1, 4000, repeat("x", 4001), false},
      {"any", "", 1, 5000, repeat("x", 4001), true},
      {"any", "", 0, 0, repeat("x", 4001), false},  // unset bounds are 1 and 4000
      {"any", "", 3, 4000, "\u00e9\u00e9", false},  // code points, not bytes
      {"any", "", 3, 4000, "\u00e9\u00e9\u00e9", true},
      {"any", "", 1, 2, "\xff\xfe", true},  // each invalid byte is one character
      {"any", "", 1, 1, "\xff\xfe", false},
      {"", "", 1, 4000, "anything", true},  // an empty kind is any
      {"word", "", 1, 4000, "na\u00efve", true},
      {"word", "", 1, 4000, "e.g.", true},
      {"word", "", 1, 4000, "x++", true},
      {"word", "", 1, 4000, "\u0663", true},  // an Arabic-Indic digit
      {"word", "", 1, 4000, "two words", false},
      {"word", "", 1, 4000, "a\u00a0b", false},
      {"word", "", 1, 4000, "!!!", false},
      {"word", "", 1, 4000, "--", false},
      {"url", "", 1, 4000, "https://example.com/a?b#c", true},
      {"url", "", 1, 4000, "HTTP://example.com", true},
      {"url", "", 1, 4000, "mailto:someone@example.com", true},
      {"url", "", 1, 4000, "urn:isbn:0451450523", true},
      {"url", "", 1, 4000, "file:///etc/hosts", false},  // neither host nor opaque part
      {"url", "", 1, 4000, "example.com", false},
      {"url", "", 1, 4000, "https:///path", false},
      {"url", "", 1, 4000, "https:example.com", false},
      {"url", "", 1, 4000, "https://exa mple.com", false},
      {"url", "", 1, 4000, "https://[::1]:8080/", true},
      {"url", "", 1, 4000, "http://example.com/%zz", false},
      {"email", "", 1, 4000, "first.last@example.com", true},
      {"email", "", 1, 4000, "x+tag@sub.example.org", true},
      {"email", "", 1, 4000, "user@localhost", false},
      {"email", "", 1, 4000, "Jane <jane@example.com>", false},
      {"email", "", 1, 4000, "jane@example.com (Jane)", false},
      {"email", "", 1, 4000, "\"jane doe\"@example.com", false},
      {"email", "", 1, 4000, "a@b.c,d@e.f", false},
      {"email", "", 1, 4000, "@example.com", false},
      {"email", "", 1, 4000, "a..b@example.com", false},
      {"email", "", 1, 4000, "a@b@example.com", false},
      {"email", "", 1, 4000, "a@example.com.", false},
      {"code", "", 1, 4000, "let x = 1", true},
      {"code", "", 1, 4000, "x::y", true},
      {"code", "", 1, 4000, "a -> b", true},
      {"code", "", 1, 4000, "see http://x", true},  // contains "//"
      {"code", "", 1, 4000, "plain words", false},
      {"code", "", 1, 4000, "if x\n  y", true},
      {"code", "", 1, 4000, "if x\n\ty", true},
      {"code", "", 1, 4000, "one\ntwo", false},
      {"code", "", 1, 4000, "one\n two", false},
      {"phone", "", 1, 4000, "123", false},  // a kind no parser gives
      {"any", "^[A-Z]{3}-\\d+$", 1, 4000, "ABC-12", true},
      {"any", "^[A-Z]{3}-\\d+$", 1, 4000, "  ABC-12\n", true},  // tested on the trimmed text
      {"any", "^[A-Z]{3}-\\d+$", 1, 4000, "ABCD-12", false},
      {"any", "^[A-Z]{3}-\\d+$", 1, 4000, "abc-12", false},
      {"any", "\\d", 1, 4000, "room 101", true},  // found anywhere
      {"word", "\\d", 1, 4000, "room 101", false},
      {"any", "([a-z", 1, 4000, "abc", false},  // never compiles
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.match) + " " + c.pattern + " " + c.text);
    SelectionAction a;
    a.Match = SelectionActionMatch(c.match);
    a.Pattern = c.pattern;
    a.MinLength = c.min;
    a.MaxLength = c.max;
    // Without a compiled expression (as rebuilt from elsewhere) the pattern is compiled per call.
    EXPECT_EQ(a.Matches(c.text), c.want);
    if (auto re = Regexp::Compile(c.pattern); re && *c.pattern) {
      a.Compiled = *re;
      EXPECT_EQ(a.Matches(c.text), c.want);
    }
  }
}

TEST(SelectionActions, CopiesShareTheCompiledPatternAcrossThreads) {
  auto def = parseText(withRoot(selectionAction("pattern=\"^[A-Z]{3}-\\d+$\"")));
  ASSERT_TRUE(def) << def.error().message();
  SelectionAction copy = def->SelectionActions[0];
  EXPECT_EQ(copy.Compiled, def->SelectionActions[0].Compiled);
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) hits += copy.Matches(i % 2 ? "ABC-1" : "no");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 400);
}

TEST(Actions, Fixtures) {
  auto def = parseText(testing::readTestdata("actions.quib"));
  ASSERT_TRUE(def) << def.error().message();
  ASSERT_EQ(def->FileActions.size(), 3u);
  EXPECT_EQ(def->FileActions[0].ID, "convert");
  EXPECT_EQ(def->FileActions[0].Extensions, (std::vector<std::string>{"jpg", "png", "webp"}));
  EXPECT_EQ(def->FileActions[0].DisplayTitle("zh-TW"), "\u8f49\u63db\u5716\u7247");
  EXPECT_EQ(def->FileActions[0].DisplayTitle("zh-Hans"), "Convert images");
  EXPECT_EQ(def->FileActions[2].Max, 256);
  ASSERT_EQ(def->ShareActions.size(), 2u);
  EXPECT_EQ(def->ShareActions[0].Types.size(), 3u);
  EXPECT_EQ(def->ShareActions[1].Extensions, (std::vector<std::string>{"pdf", "png"}));
  ASSERT_EQ(def->SelectionActions.size(), 3u);
  EXPECT_TRUE(def->SelectionActions[0].Matches("serendipity"));
  EXPECT_FALSE(def->SelectionActions[0].Matches("two words"));
  EXPECT_TRUE(def->SelectionActions[1].Matches("ABC-42"));
  EXPECT_TRUE(def->SelectionActions[2].Matches("team@example.org"));

  struct Case {
    const char* file;
    const char* text;
  } cases[] = {
      {"file-action-without-target.quib",
       "file-actions/action: declare up to 32 file extensions, directory access, or both"},
      {"share-action-without-types.quib",
       "share-actions/action@types: declare at least one share content type"},
      {"selection-action-bad-pattern.quib",
       "selection-actions/action@pattern: invalid regular expression: "},
      {"action-duplicate-locale.quib",
       "selection-actions/action/locale@lang: duplicate locale \"pt-BR\""},
      {"scheme-reserved.quib",
       "url-schemes/scheme@name: reserved URL scheme cannot be registered by a dashboard"},
      {"association-duplicate-extension.quib",
       "file-associations/association@extensions: duplicate extension across associations in the "
       "same dashboard"},
      {"association-dotted-extension.quib",
       "file-associations/association@extensions: use explicit lowercase extensions without a dot; "
       "* is not allowed"},
      {"association-executable.quib",
       "file-associations/association@extensions: blocked system or executable extension cannot be "
       "associated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto bad = parseText(testing::readTestdata(c.file));
    ASSERT_FALSE(bad);
    // The regular-expression engine words its own reason after the fixed prefix.
    EXPECT_TRUE(bad.error().message().starts_with(c.text)) << bad.error().message();
  }
}

TEST(Actions, JSON) {
  auto def = parseText(withRoot(
      "<file-actions><action id=\"f\" title=\"F\" directory=\"true\"><locale lang=\"de\" "
      "title=\"D\"/></action>"
      "<action id=\"g\" title=\"G\" extensions=\"png\" menu=\"top-level\" "
      "max=\"2\"/></file-actions>"
      "<share-actions><action id=\"s\" title=\"S\" types=\"url text\"/></share-actions>"
      "<selection-actions><action id=\"l\" title=\"L\"/><action id=\"m\" title=\"M\" icon=\"i\" "
      "pattern=\"x\"/></selection-actions>"));
  ASSERT_TRUE(def) << def.error().message();
  // Empty optional members are left out; translations and the compiled pattern never appear.
  EXPECT_EQ(pellam::json::Marshal(def->FileActions).value(),
            R"([{"id":"f","title":"F","menu":"submenu","directory":true,"min":1,"max":1},)"
            R"({"id":"g","title":"G","menu":"top-level","extensions":["png"],"min":1,"max":2}])");
  EXPECT_EQ(pellam::json::Marshal(def->ShareActions).value(),
            R"([{"id":"s","title":"S","types":["text","url"],"min":1,"max":1}])");
  EXPECT_EQ(
      pellam::json::Marshal(def->SelectionActions).value(),
      R"([{"id":"l","title":"L","min_length":1,"max_length":4000,"match":"any","present":"popover"},)"
      R"({"id":"m","title":"M","icon":"i","min_length":1,"max_length":4000,"match":"any",)"
      R"("pattern":"x","present":"popover"}])");
}

TEST(Actions, NormalizeExtensions) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;  // empty with ok false: refused
    bool ok;
  } cases[] = {
      {{"jpg", "png", "jpg"}, {"jpg", "png"}, true},
      {{"*"}, {"*"}, true},
      {{}, {}, true},
      {{"tar.gz"}, {}, false},
      {{"c++", "a_b", "x-y", "7z"}, {"7z", "a_b", "c++", "x-y"}, true},
      {{"*", "*"}, {}, false},
      {{"Png"}, {}, false},  // callers lower-case first
  };
  for (const Case& c : cases) {
    auto got = normalizeActionExtensions("p", c.in);
    ASSERT_EQ(bool(got), c.ok);
    if (got) {
      EXPECT_EQ(*got, c.out);
    }
  }
}

}  // namespace
}  // namespace dorvel::quib
