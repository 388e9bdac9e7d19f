#include "vantu/transfer/transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/file.h"
#include "vantu/internal/scene/colour_oracle_testing.h"

namespace vantu::transfer {
namespace {

Representation text(std::string_view format, std::string s) {
  return Bytes(Format(format), std::move(s));
}

TEST(TransferDeathTest, ProgrammingErrors) {
  EXPECT_DEATH(Bytes("", "x"), "transfer: invalid format");
  EXPECT_DEATH(Bytes("text/plain\n", "x"), "transfer: invalid format");
  EXPECT_DEATH(Lazy(std::string("te\0xt", 5), [] { return Blob("x"); }),
               "transfer: invalid format");
  EXPECT_DEATH(Lazy("text/plain", nullptr), "transfer: nil provider");
  EXPECT_DEATH(NewItem({text("text/plain", "a"), text("text/plain", "b")}),
               "transfer: invalid or duplicate representation");
  EXPECT_DEATH(NewItem({Representation()}), "transfer: invalid or duplicate representation");
}

TEST(Transfer, ReadJoinsTextAndListsOnlyTakesFirstOfOthers) {
  Data d =
      NewData({NewItem({text("text/plain", "a"), text("text/html", "x"),
                        text("text/uri-list", "u1"), text("application/x-vantu-file-list", "f1")}),
               NewItem({text("text/plain", "b"), text("text/html", "y"),
                        text("text/uri-list", "u2"), text("application/x-vantu-file-list", "f2")}),
               NewItem({text("image/png", "p")})});
  struct Case {
    const char* format;
    const char* want;
  };
  const Case cases[] = {
      {"text/plain", "a\nb"},
      {"text/html", "x"},
      {"text/uri-list", "u1\r\nu2"},
      {"application/x-vantu-file-list", "f1\r\nf2"},
      {"image/png", "p"},
  };
  for (const Case& c : cases) {
    auto got = d.Read(c.format);
    ASSERT_TRUE(got) << c.format;
    EXPECT_EQ(**got, c.want) << c.format;
  }
  auto none = d.Read("text/rtf");
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrUnavailable));
  EXPECT_EQ(none.error().message(), "transfer: representation unavailable");
  EXPECT_EQ(d.Formats(), (std::vector<Format>{"text/plain", "text/html", "text/uri-list",
                                              "application/x-vantu-file-list", "image/png"}));
  EXPECT_EQ(d.Preferred({"image/jpeg", "image/png", "text/plain"}), "image/png");
  EXPECT_EQ(TextData("t").Preferred({"image/png", "text/plain"}), "text/plain");
  EXPECT_EQ(TextData("t").Preferred({"image/png"}), std::nullopt);
}

TEST(Transfer, NoBytesAndEmptyBytesStayApart) {
  Item it = NewItem({Bytes("a/none", std::nullopt), Bytes("a/empty", std::string())});
  EXPECT_EQ(*it.Read("a/none"), std::nullopt);
  EXPECT_EQ(*it.Read("a/empty"), std::string());
}

TEST(Transfer, ReadsReturnCopies) {
  Data d = TextData("abc");
  auto first = d.Read("text/plain");
  (*first)->append("zzz");
  EXPECT_EQ(**d.Read("text/plain"), "abc");
}

TEST(Transfer, ProviderErrorsAndPanicsAreKept) {
  int calls = 0;
  Item failing = NewItem({Lazy("text/plain", [&]() -> base::Result<Blob> {
    ++calls;
    return std::unexpected(base::New("disk gone"));
  })});
  for (int i = 0; i < 3; ++i) {
    auto got = failing.Read("text/plain");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "disk gone");
  }
  EXPECT_EQ(calls, 1);

  Item throwing = NewItem(
      {Lazy("text/plain", []() -> base::Result<Blob> { throw std::runtime_error("boom"); })});
  for (int i = 0; i < 2; ++i) {
    auto got = throwing.Read("text/plain");
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), ErrProviderPanicked));
    EXPECT_EQ(got.error().message(), "transfer: provider panicked: boom");
  }
  // An error in any item ends the joined read.
  Data d = NewData({NewItem({text("text/plain", "ok")}), throwing});
  EXPECT_FALSE(d.Read("text/plain"));
}

TEST(Transfer, ProviderRunsOnceUnderConcurrentReaders) {
  std::atomic<int> calls{0};
  std::atomic<bool> go{false};
  Data d = NewData({NewItem({Lazy("image/png", [&]() -> base::Result<Blob> {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Blob(std::string(1000, 'p'));
  })})});
  std::vector<std::thread> readers;
  std::vector<std::string> seen(8);
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      auto got = d.Read("image/png");
      if (got && *got) seen[i] = **got;
    });
  }
  go = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(calls.load(), 1);
  for (const auto& s : seen) EXPECT_EQ(s, std::string(1000, 'p'));
}

TEST(Transfer, SnapshotRerunsProvidersMaterializeRunsThemNow) {
  int calls = 0;
  auto provider = [&]() -> base::Result<Blob> {
    ++calls;
    return Blob("v" + std::to_string(calls));
  };
  Data d = NewData({NewItem({Lazy("text/plain", provider), text("text/html", "h")}),
                    NewItem({text("image/png", "p")})});
  EXPECT_EQ(**d.Read("text/plain"), "v1");
  Data snap = d.Snapshot();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(**snap.Read("text/plain"), "v2");
  EXPECT_EQ(**snap.Read("text/html"), "h");

  calls = 0;
  Data fresh = NewData({NewItem({Lazy("text/plain", provider), text("text/html", "h")}),
                        NewItem({text("image/png", "p")})});
  auto m = fresh.Materialize({"text/plain", "text/rtf"});
  ASSERT_TRUE(m);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m->Items().size(), 1u);  // the image item has none of the formats
  EXPECT_EQ(m->Formats(), std::vector<Format>{"text/plain"});
  EXPECT_EQ(**m->Read("text/plain"), "v1");
  EXPECT_EQ(**m->Read("text/plain"), "v1");
  EXPECT_EQ(calls, 1);
  auto none = fresh.Materialize({"text/rtf"});
  ASSERT_FALSE(none);
  EXPECT_TRUE(base::Is(none.error(), ErrUnavailable));
}

TEST(Transfer, URLsAndFiles) {
  Data urls = NewData({NewItem({text("text/uri-list", "a\r\n# comment\r\n\r\n  b  ")})});
  EXPECT_EQ(*urls.URLs(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(base::Is(TextData("x").URLs().error(), ErrUnavailable));

  struct Case {
    const char* name;
    std::string list;
    bool fileList;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"uri list", "file:///C:/x.txt", false, {"C:\\x.txt"}},
      {"server host skipped", "file://server/C:/x.txt\r\nfile:///C:/y.txt", false, {"C:\\y.txt"}},
      {"query skipped", "file:///C:/x.txt?v=1", false, {}},
      {"fragment skipped", "file:///C:/x.txt#f", false, {}},
      {"user skipped", "file://me@localhost/C:/x.txt", false, {}},
      {"relative skipped", "file:///tmp/x", false, {}},
      {"other scheme skipped", "https://example.test/C:/x", false, {}},
      {"unparsable skipped", "file:///C:/a b\r\nFILE://LOCALHOST/D:/z", false, {"D:\\z"}},
      {"file list, comments not special", "file:///C:/a\r\n#file:///C:/b", true, {"C:\\a"}},
      {"unc", "file:////srv/share/x", true, {"\\\\srv\\share\\x"}},
      {"escaped NUL", "file:///C:/a%00b", true, {}},
  };
  for (const Case& c : cases) {
    Data d = NewData({NewItem({text(c.fileList ? FormatFileList : FormatURIList, c.list)})});
    auto got = d.Files();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
  EXPECT_TRUE(base::Is(TextData("x").Files().error(), ErrUnavailable));
}

TEST(Transfer, LocalFilePathAndFileData) {
  EXPECT_EQ(LocalFilePath("file://localhost/C:/a%20b"),
            std::make_pair(std::string("C:\\a b"), true));
  EXPECT_EQ(LocalFilePath("file:///tmp/x"), std::make_pair(std::string("\\tmp\\x"), false));
  EXPECT_EQ(LocalFilePath("file://host/C:/x"), std::make_pair(std::string(), false));

  auto d = FileData({"C:\\a b.txt", "D:\\x"});
  ASSERT_TRUE(d);
  auto items = d->Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Formats(),
            (std::vector<Format>{"application/x-vantu-file-list", "text/uri-list"}));
  EXPECT_EQ(**items[0].Read("text/uri-list"), "file:///C:/a%20b.txt");
  EXPECT_EQ(**items[0].Read("application/x-vantu-file-list"), "file:///C:/a%20b.txt");
  EXPECT_EQ(*d->Files(), (std::vector<std::string>{"C:\\a b.txt", "D:\\x"}));

  auto bad = FileData({"C:\\ok", "rel\\x"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "transfer: file path must be absolute: \"rel\\\\x\"");
  EXPECT_FALSE(FileData({std::string("C:\\a\0b", 6)}));
  EXPECT_FALSE(FileData({"C:"}));
  EXPECT_TRUE(FileData({})->empty());
}

TEST(Transfer, Operations) {
  EXPECT_EQ(Allowed(0), OperationCopy);
  EXPECT_EQ(Allowed(7), 3);
  EXPECT_EQ(Allowed(OperationMove), OperationMove);
  Offer o{{"text/plain"}, 3, 0};
  EXPECT_EQ(o.Preferred({"image/png", "text/plain"}), "text/plain");
  EXPECT_EQ(o.Preferred({"image/png"}), std::nullopt);
}

// The characters that the oracle's encoder leaves alone and ours escapes; both forms name the
// same path.
std::string unescapeMarks(std::string url) {
  for (auto [esc, c] :
       {std::pair{"%21", '!'}, {"%2A", '*'}, {"%27", '\''}, {"%28", '('}, {"%29", ')'}}) {
    for (std::size_t at; (at = url.find(esc)) != std::string::npos;) url.replace(at, 3, 1, c);
  }
  return url;
}

TEST(Transfer, FileURLsAgreeWithTheNpmOracles) {
  auto corpus = base::ReadFile(std::string(DORVEL_TESTDATA) + "/file_urls.txt");
  ASSERT_TRUE(corpus);
  // Every path's URL also goes back through the URL oracle, except those with characters whose
  // escapes the oracle does not decode.
  std::vector<std::pair<char, std::string>> inputs;
  std::istringstream in(*corpus);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3) continue;
    inputs.emplace_back(line[0], line.substr(2));
  }
  const std::size_t given = inputs.size();
  for (std::size_t i = 0; i < given; ++i) {
    if (inputs[i].first != 'P' || inputs[i].second.find_first_of("#?") != std::string::npos)
      continue;
    auto d = FileData({inputs[i].second});
    ASSERT_TRUE(d) << inputs[i].second;
    inputs.emplace_back('U', **d->Read("text/uri-list"));
  }
  std::string all;
  for (const auto& [kind, value] : inputs) all += std::string(1, kind) + "\t" + value + "\n";
  const std::string input_file = testing::TempDir() + "/file_urls_in.txt";
  std::ofstream(input_file, std::ios::binary) << all;

  std::string why;
  auto out = testing_oracle::RunNodeOracle(
      DORVEL_SOURCE_ROOT, "tools/npm/fileurl/node_modules/file-url", "the file-URL library",
      "vantu/transfer/testdata/fileurl_oracle.cjs", {DORVEL_SOURCE_ROOT, input_file},
      "file_urls_out.txt", testing::TempDir(), &why);
  if (!out) GTEST_SKIP() << why;
  auto answers = base::ReadFile(out->string());
  ASSERT_TRUE(answers);
  std::istringstream lines(*answers);
  for (const auto& [kind, value] : inputs) {
    std::string want;
    ASSERT_TRUE(std::getline(lines, want)) << value;
    if (kind == 'P') {
      auto d = FileData({value});
      ASSERT_TRUE(d) << value;
      EXPECT_EQ(unescapeMarks(**d->Read("text/uri-list")), want) << value;
    } else {
      EXPECT_EQ(LocalFilePath(value).first, want) << value;
    }
  }
}

}  // namespace
}  // namespace vantu::transfer
