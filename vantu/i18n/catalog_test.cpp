#include "vantu/i18n/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/log.h"
#include "vantu/i18n/locale.h"
#include "vantu/i18n/tag.h"

namespace vantu::i18n {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::shared_ptr<Catalog> mustCatalog(Files files, std::string_view source) {
  auto c = NewCatalog(MemTree(std::move(files)), source);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message());
  return c ? *c : nullptr;
}

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { resetCatalogRegistry(); }
  void TearDown() override {
    resetCatalogRegistry();
    resetDeclared();
  }
};

TEST_F(CatalogTest, FileNamesAndSource) {
  struct Case {
    Files files;
    std::string source, err;
  } cases[] = {
      {{{"en.json", "{}"}, {"EN.json", "{}"}},
       "en",
       "i18n: EN.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"zh_Hant.json", "{}"}},
       "en",
       "i18n: zh_Hant.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {".json", "{}"}},
       "en",
       "i18n: .json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"en-XA.json", "{}"}},
       "en",
       "i18n: en-XA.json: the pseudo locales come from the source language and have no files"},
      {{{"en.json", "{}"}}, "C", "i18n: the source language \"C\" is not a language"},
      {{{"en.json", "{}"}}, "en-XA", "i18n: the source language \"en-XA\" is not a language"},
      {{{"de.json", "{}"}},
       "en",
       "i18n: the catalog has no en.json, the messages of its source language"},
      {{{"en-US.json", "{}"}, {"notes.txt", ""}, {"sub/de.json", "{}"}}, "en_US", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.source + " " + c.err);
    auto cat = NewCatalog(MemTree(c.files), c.source);
    if (c.err.empty()) {
      ASSERT_TRUE(cat.has_value()) << cat.error().message();
      EXPECT_EQ((*cat)->Source(), "en-US");
      EXPECT_EQ((*cat)->Languages(), std::vector<std::string>{"en-US"});
    } else {
      ASSERT_FALSE(cat.has_value());
      EXPECT_EQ(cat.error().message(), c.err);
    }
  }
  for (std::string_view ns : {"", "a.b", "@x", "a b"}) {
    auto lib = newLibraryCatalog(MemTree({{"en.json", "{}"}}), "en", ns);
    ASSERT_FALSE(lib.has_value());
    EXPECT_EQ(lib.error().message(), "i18n: " + base::Quote(ns) + " is not a namespace");
  }
}

TEST_F(CatalogTest, FallbackAndFormatting) {
  auto c = mustCatalog({{"en.json", R"({"@@locale": "en", "hello": "Hello, {name}!",
                          "onlyEn": "English only", "n": "{n, plural, one {# file} other {# files}}",
                          "@hello": {"description": "greeting"}, "num": 5, "bad": "{oops"})"},
                        {"de.json", R"({"@@locale": "de", "hello": "Hallo, {name}!"})"},
                        {"fr.json", R"({"n": "{n, plural, one {# fichier} other {# fichiers}}"})"}},
                       "en");
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en", "de", "fr"}));
  MessageArgs ann{{"name", "Ann"}};
  EXPECT_EQ(c->Format("de-AT", "hello", &ann), "Hallo, Ann!");
  EXPECT_EQ(c->Format("ja", "hello", &ann), "Hello, Ann!");
  EXPECT_EQ(c->Format("de", "onlyEn"), "English only");
  EXPECT_EQ(c->Format("de", "nowhere"), "nowhere");
  EXPECT_EQ(c->Format("de", "@@locale"), "@@locale");
  EXPECT_EQ(c->Format("en", "@hello"), "@hello");
  EXPECT_EQ(c->Format("en", "num"), "num");
  EXPECT_EQ(c->Format("en", "bad"), "bad");
  EXPECT_EQ(c->Format("de", "hello"), "Hallo, {name}!");
  // Plural rules follow the language the message was found in, numbers the asked locale.
  MessageArgs one5{{"n", 1.5}};
  EXPECT_EQ(c->Format("fr", "n", &one5), "1,5 fichier");
  EXPECT_EQ(c->Format("de", "n", &one5), "1,5 files");
  EXPECT_EQ(c->Format("", "n", &one5), "1.5 files");
  std::string xa = c->Format("en-XA", "hello", &ann);
  EXPECT_NE(xa, "Hello, Ann!");
  EXPECT_NE(xa.find("Ann"), std::string::npos);

  auto found = c->Message("de-CH", "hello");
  ASSERT_TRUE(found.ok);
  EXPECT_EQ(found.tag, "de");
  EXPECT_EQ(found.message->String(), "Hallo, {name}!");
  EXPECT_FALSE(c->Message("de", "nowhere").ok);
}

TEST_F(CatalogTest, BrokenFilesAreLogged) {
  std::string console;
  base::log::Default().SetConsole([&](std::string_view line) { console += line; });
  auto c = mustCatalog({{"en.json", R"({"a": "A", "b": "{x", "c": [1]})"},
                        {"de.json", "[\"not an object\"]"},
                        {"fr.json", "{\"a\": "}},
                       "en");
  EXPECT_EQ(c->Format("de", "a"), "A");
  EXPECT_EQ(c->Format("fr", "a"), "A");
  EXPECT_EQ(c->Format("en", "b"), "b");
  base::log::Default().SetConsole(nullptr);
  EXPECT_NE(console.find("path=memory/de.json"), std::string::npos) << console;
  EXPECT_NE(console.find("path=memory/fr.json"), std::string::npos) << console;
  EXPECT_NE(console.find("id=b"), std::string::npos) << console;
  EXPECT_NE(console.find("id=c"), std::string::npos) << console;
}

TEST_F(CatalogTest, AddAndRegister) {
  auto c = mustCatalog({{"en.json", R"({"k": "en"})"}}, "en");
  EXPECT_EQ(c->Format("ja", "k"), "en");
  ASSERT_TRUE(c->Add(MemTree({{"ja.json", R"({"k": "ja"})"}})).has_value());
  EXPECT_EQ(c->Format("ja", "k"), "ja");  // the cached text was dropped
  auto again = c->Add(MemTree({{"ja.json", R"({"k": "ja2"})"}, {"ko.json", "{}"}}));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "i18n: the catalog has ja already");
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en", "ja"}));
  EXPECT_EQ(c->Format("ja", "k"), "ja");
  auto bad = c->Add(MemTree({{"Zh.json", "{}"}}));
  EXPECT_FALSE(bad.has_value());

  Register(c);
  Register(c);
  auto langs = Languages();
  EXPECT_NE(std::find(langs.begin(), langs.end(), "ja"), langs.end());
  ASSERT_TRUE(c->Add(MemTree({{"sv.json", R"({"k": "sv"})"}})).has_value());
  langs = Languages();
  EXPECT_NE(std::find(langs.begin(), langs.end(), "sv"), langs.end());

  auto lib = newLibraryCatalog(MemTree({{"en.json", "{}"}}), "en", "lib");
  ASSERT_TRUE(lib.has_value());
  EXPECT_DEATH(Register(*lib), "i18n: Register of the catalog of a library, namespace lib");
}

TEST_F(CatalogTest, LibraryOverridesAndFallbackOrder) {
  auto lib = newLibraryCatalog(MemTree({{"en.json", R"({"cut": "Cut", "copy": "Copy"})"},
                                        {"ja.json", R"({"cut": "切り取り", "copy": "コピー"})"},
                                        {"zh-Hans.json", R"({"cut": "剪切"})"},
                                        {"zh-Hant.json", R"({"cut": "剪下"})"}}),
                               "en", "vantu");
  ASSERT_TRUE(lib.has_value());
  auto c = *lib;
  EXPECT_EQ(c->Namespace(), "vantu");
  EXPECT_EQ(c->Format("ja", "cut"), "切り取り");
  auto root = mustCatalog(
      {{"en.json", R"({"title": "App"})"}, {"ja.json", R"({"vantu.cut": "カット"})"}}, "en");
  Register(root);
  EXPECT_EQ(c->Format("ja", "cut"), "カット");
  EXPECT_EQ(c->Format("ja-JP", "copy"), "コピー");
  EXPECT_EQ(c->Format("zh-Hans", "cut"), "剪切");
  EXPECT_EQ(c->Format("zh-TW", "cut"), "剪下");
  EXPECT_EQ(c->Format("ko", "cut"), "Cut");

  auto srcs = c->sources();
  EXPECT_EQ(*c->candidates("zh-TW", srcs),
            (std::vector<std::string>{"zh-TW", "zh", "zh-Hant", "en"}));
  EXPECT_EQ(*c->candidates("de", srcs), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(*c->candidates("ja-JP", srcs), (std::vector<std::string>{"ja-JP", "ja", "en"}));
  EXPECT_EQ(*c->candidates("en-XA", srcs), (std::vector<std::string>{"en"}));
}

TEST_F(CatalogTest, TextCacheUnderLoad) {
  auto c = mustCatalog({{"en.json", R"({"k": "{n} value", "p": "plain"})"}}, "en");
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 500; ++k) got[static_cast<std::size_t>(i)] = c->Format("en", "p");
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "plain");
  EXPECT_EQ(c->Format("en", "k"), "{n} value");
  for (int i = 0; i < 5000; ++i) c->Format("en-u-nu-latn", "key" + std::to_string(i));
  EXPECT_LE(c->textCount_, 4096u);
  EXPECT_EQ(c->Format("en", "p"), "plain");
}

TEST_F(CatalogTest, LocaleFunc) {
  EXPECT_EQ(Locale(), "");
  SetLocaleFunc([] { return std::string("fr-CA"); });
  EXPECT_EQ(Locale(), "fr-CA");
  SetLocaleFunc(nullptr);
  EXPECT_EQ(Locale(), "");
}

// A folder on disk: files are read whole; a folder in place of a file is an error, not an empty
// file.
TEST(CatalogFile, DirTreeReadsRegularFilesOnly) {
  std::string dir = ::testing::TempDir() + "catalog_dir_tree";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/de.json");
  std::ofstream(dir + "/en.json", std::ios::binary) << R"({"k": "v"})";
  auto t = DirTree(dir);
  EXPECT_EQ(t->names(), std::vector<std::string>{"en.json"});
  EXPECT_EQ(t->read("en.json").value_or("?"), R"({"k": "v"})");
  EXPECT_EQ(t->read("./x/../en.json").value_or("?"), R"({"k": "v"})");
  auto folder = t->read("de.json");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "i18n: read " + dir + "/de.json: is a directory");
  EXPECT_FALSE(t->read("missing.json"));
  std::filesystem::remove_all(dir);
}

TEST(CatalogFile, Decode) {
  auto f = decodeCatalogFile(R"( {"a": "x\"y\u00e9", "@@locale": "en", "n": {"k": ["}", 1]},
                                 "b": "{n, number}", "t": true, "z": null } )");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->messages, (std::vector<std::pair<std::string, std::string>>{{"a", "x\"y\u00e9"},
                                                                           {"b", "{n, number}"}}));
  EXPECT_EQ(f->skipped, (std::vector<std::string>{"n", "t", "z"}));
  EXPECT_FALSE(decodeCatalogFile("[]").has_value());
  EXPECT_FALSE(decodeCatalogFile("{\"a\": }").has_value());
  EXPECT_FALSE(decodeCatalogFile("").has_value());
}

}  // namespace
}  // namespace vantu::i18n
