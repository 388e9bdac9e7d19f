#include "internal/atomicfile/atomicfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "base/errorf.h"

namespace dorvel::atomicfile {
namespace {

// Thrown by the fake when the simulated machine loses power.
struct Crash {};

// An in-memory file system that fails chosen calls and can "crash" at any call. Each file keeps
// the bytes written to it and the bytes that reached the disk (the last Sync); after a crash only
// the latter survive, while renames are taken to be atomic and durable.
class FakeFS final : public FileSystem {
 public:
  struct Node {
    std::string data;
    std::string synced;
  };

  // Faults, each consulted when the matching call is made.
  int createClashes = 0;                  // the first n creations find the name taken
  std::optional<int> createErrno;         // creation fails with this errno
  std::optional<std::size_t> writeFails;  // writing fails after this many bytes
  bool syncFails = false;
  bool closeFails = false;
  bool chmodFails = false;
  bool removeFails = false;
  int renameFailures = 0;  // the first n renames fail with renameError
  base::Error renameError;
  int crashAt = -1;  // the call (counted from 0) at which the power goes

  std::map<std::string, std::shared_ptr<Node>> entries;
  std::vector<std::string> calls;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::uint32_t> perms;
  bool crashed = false;

  void Put(const std::string& path, const std::string& content) {
    entries[path] = std::make_shared<Node>(Node{content, content});
  }

  // What a reader sees now, or after the machine restarts when it crashed.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, node] : entries) out[name] = crashed ? node->synced : node->data;
    return out;
  }

  base::Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    call("create " + path);
    if (createClashes > 0) {
      --createClashes;
      return std::unexpected(pathError("open", path, EEXIST));
    }
    if (createErrno) return std::unexpected(pathError("open", path, *createErrno));
    if (entries.contains(path)) return std::unexpected(pathError("open", path, EEXIST));
    auto node = std::make_shared<Node>();
    entries[path] = node;
    return std::make_unique<FakeFile>(this, node, path);
  }

  base::Status Remove(const std::string& path) override {
    call("remove " + path);
    if (crashed) return {};
    if (removeFails) return std::unexpected(pathError("remove", path, EACCES));
    if (entries.erase(path) == 0) return std::unexpected(pathError("remove", path, ENOENT));
    return {};
  }

  base::Status Chmod(const std::string& path, std::uint32_t perm) override {
    call("chmod " + path);
    if (chmodFails) return std::unexpected(pathError("chmod", path, EPERM));
    perms.push_back(perm);
    return {};
  }

  base::Status Rename(const std::string& from, const std::string& to) override {
    call("rename " + from + " " + to);
    if (renameFailures > 0) {
      --renameFailures;
      return std::unexpected(renameError);
    }
    auto it = entries.find(from);
    if (it == entries.end()) return std::unexpected(pathError("rename", from, ENOENT));
    auto node = it->second;
    entries.erase(it);
    entries[to] = node;
    return {};
  }

  void SyncDir(const std::string& dir) override { call("syncdir " + dir); }
  std::string_view Separators() const override { return "/"; }
  void Sleep(std::chrono::milliseconds d) override { sleeps.push_back(d); }
  std::uint32_t Random() override { return nextRandom++; }

  std::uint32_t nextRandom = 1000;

 private:
  class FakeFile final : public File {
   public:
    FakeFile(FakeFS* fs, std::shared_ptr<Node> node, std::string path)
        : fs_(fs), node_(std::move(node)), path_(std::move(path)) {}
    base::Status Write(std::string_view data) override {
      fs_->call("write " + path_);
      if (fs_->writeFails) {
        node_->data.append(data.substr(0, *fs_->writeFails));
        return std::unexpected(pathError("write", path_, ENOSPC));
      }
      node_->data.append(data);
      return {};
    }
    base::Status Sync() override {
      fs_->call("sync " + path_);
      if (fs_->syncFails) return std::unexpected(pathError("sync", path_, EIO));
      node_->synced = node_->data;
      return {};
    }
    base::Status Close() override {
      fs_->call("close " + path_);
      if (fs_->closeFails) return std::unexpected(pathError("close", path_, EIO));
      return {};
    }

   private:
    FakeFS* fs_;
    std::shared_ptr<Node> node_;
    std::string path_;
  };

  static base::Error pathError(std::string op, std::string path, int code) {
    return base::Error::Typed(PathError{.op = std::move(op),
                                        .path = std::move(path),
                                        .text = "errno " + std::to_string(code),
                                        .errno_code = code});
  }

  // Records a call; the power goes at call number crashAt. Calls after that (the writer's
  // clean-up while the crash unwinds) change nothing.
  void call(std::string what) {
    if (!crashed && static_cast<int>(calls.size()) == crashAt) {
      crashed = true;
      throw Crash{};
    }
    calls.push_back(std::move(what));
  }
};

base::Error winError(std::uint32_t code) {
  return base::Error::Typed(
      PathError{.op = "rename", .path = "a b", .text = "code", .windows_code = code});
}

using Contents = std::map<std::string, std::string>;

TEST(WritePattern, WritesFlushesAndRenamesIntoPlace) {
  FakeFS fs;
  fs.Put("dir/a.json", "old");
  ASSERT_TRUE(Write(fs, "dir/a.json", "new", 0));
  EXPECT_EQ(fs.Contents(), (Contents{{"dir/a.json", "new"}}));
  EXPECT_EQ(fs.calls,
            (std::vector<std::string>{"create dir/.a.json.tmp-1000", "write dir/.a.json.tmp-1000",
                                      "sync dir/.a.json.tmp-1000", "close dir/.a.json.tmp-1000",
                                      "rename dir/.a.json.tmp-1000 dir/a.json", "syncdir dir/"}));
  EXPECT_TRUE(fs.perms.empty());
}

TEST(WritePattern, TemporaryNames) {
  struct Case {
    std::string_view path, pattern, wantCreate;
  } cases[] = {
      {"a.json", ".a.json.tmp-*", "create .a.json.tmp-1000"},
      {"/a.json", "x*", "create /x1000"},
      {"d/e/f", "p*q*r", "create d/e/p*q1000r"},
      {"d/f", "plain", "create d/plain1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    FakeFS fs;
    ASSERT_TRUE(WritePattern(fs, c.path, c.pattern, "x", 0));
    EXPECT_EQ(fs.calls.front(), c.wantCreate);
    EXPECT_EQ(fs.Contents(), (Contents{{std::string(c.path), "x"}}));
  }
  FakeFS fs;
  auto st = WritePattern(fs, "d/f", "sub/x*", "x", 0);
  ASSERT_FALSE(st);
  EXPECT_TRUE(fs.calls.empty());
}

TEST(WritePattern, NameClashesTryAnotherNumber) {
  FakeFS fs;
  fs.createClashes = 3;
  ASSERT_TRUE(Write(fs, "a", "new", 0));
  EXPECT_EQ(fs.calls[3], "create .a.tmp-1003");
  EXPECT_EQ(fs.Contents(), (Contents{{"a", "new"}}));

  FakeFS full;
  full.createClashes = 10000;
  auto st = Write(full, "a", "new", 0);
  ASSERT_FALSE(st);
  EXPECT_TRUE(IsExist(st.error()));
  EXPECT_EQ(full.calls.size(), 10000u);
  EXPECT_TRUE(full.Contents().empty());
}

TEST(WritePattern, PermissionBitsApplyBeforeTheRename) {
  FakeFS fs;
  ASSERT_TRUE(Write(fs, "a", "new", 0444));
  EXPECT_EQ(fs.perms, (std::vector<std::uint32_t>{0444}));
  EXPECT_EQ(fs.calls[4], "chmod .a.tmp-1000");
  EXPECT_EQ(fs.calls[5], "rename .a.tmp-1000 a");
}

// Every failing step leaves the old target, removes the temporary file and reports the file
// system's own error.
TEST(WritePattern, FailuresKeepTheOldContentAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    void (*arm)(FakeFS&);
    std::string_view wantText;
    bool removes;  // whether a temporary file existed to remove
  } cases[] = {
      {"create", [](FakeFS& f) { f.createErrno = ENOENT; }, "open .a.tmp-1000: errno 2", false},
      {"write", [](FakeFS& f) { f.writeFails = 2; }, "write .a.tmp-1000: errno 28", true},
      {"sync", [](FakeFS& f) { f.syncFails = true; }, "sync .a.tmp-1000: errno 5", true},
      {"close", [](FakeFS& f) { f.closeFails = true; }, "close .a.tmp-1000: errno 5", true},
      {"write+close",
       [](FakeFS& f) {
         f.writeFails = 0;
         f.closeFails = true;
       },
       "write .a.tmp-1000: errno 28\nclose .a.tmp-1000: errno 5", true},
      {"chmod", [](FakeFS& f) { f.chmodFails = true; }, "chmod .a.tmp-1000: errno 1", true},
      {"rename",
       [](FakeFS& f) {
         f.renameFailures = 1;
         f.renameError = base::New("rename: no such folder");
       },
       "rename: no such folder", true},
  };
  for (bool targetExists : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (targetExists ? " over old" : " new"));
      FakeFS fs;
      if (targetExists) fs.Put("a", "old");
      c.arm(fs);
      auto st = Write(fs, "a", "new content", 0644);
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.wantText);
      EXPECT_EQ(fs.Contents(), (targetExists ? Contents{{"a", "old"}} : Contents{}));
      EXPECT_EQ(fs.calls.back() == "remove .a.tmp-1000", c.removes);
    }
  }
}

TEST(WritePattern, JoinedErrorKeepsEachCause) {
  FakeFS fs;
  fs.syncFails = true;
  fs.closeFails = true;
  auto st = Write(fs, "a", "new", 0);
  ASSERT_FALSE(st);
  ASSERT_EQ(st.error().causes().size(), 2u);
  EXPECT_EQ(base::As<PathError>(st.error().causes()[0])->op, "sync");
  EXPECT_EQ(base::As<PathError>(st.error().causes()[1])->op, "close");
}

TEST(WritePattern, FailedRemovalIsIgnored) {
  FakeFS fs;
  fs.syncFails = true;
  fs.removeFails = true;
  auto st = Write(fs, "a", "new", 0);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "sync .a.tmp-1000: errno 5");
}

TEST(ReplaceFile, RetriesSharingFailuresWithDoublingPauses) {
  using ms = std::chrono::milliseconds;
  struct Case {
    const char* name;
    base::Error err;
    int failures;
    bool ok;
    std::vector<ms> sleeps;
  } cases[] = {
      {"sharing violation released",
       winError(kWinSharingViolation),
       3,
       true,
       {ms(5), ms(10), ms(20)}},
      {"access denied released on the last attempt",
       winError(kWinAccessDenied),
       5,
       true,
       {ms(5), ms(10), ms(20), ms(40), ms(80)}},
      {"held too long",
       winError(kWinSharingViolation),
       6,
       false,
       {ms(5), ms(10), ms(20), ms(40), ms(80)}},
      {"wrapped", base::Errorf("replace: %w", winError(kWinAccessDenied)), 1, true, {ms(5)}},
      {"path not found", winError(3), 1, false, {}},
      {"POSIX EIO is not access denied",
       base::Error::Typed(PathError{.op = "rename", .path = "a b", .text = "io", .errno_code = 5}),
       1,
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFS fs;
    fs.Put("a", "old");
    fs.renameFailures = c.failures;
    fs.renameError = c.err;
    auto st = Write(fs, "a", "new", 0);
    EXPECT_EQ(st.has_value(), c.ok);
    EXPECT_EQ(fs.sleeps, c.sleeps);
    if (c.ok) {
      EXPECT_EQ(fs.Contents(), (Contents{{"a", "new"}}));
    } else {
      EXPECT_TRUE(st.error().same(c.err));  // the last rename error, unchanged
      EXPECT_EQ(fs.Contents(), (Contents{{"a", "old"}}));
    }
  }
}

// The power may go at any call; after the restart the target holds the complete old or the
// complete new content, and at most a temporary file is left over.
TEST(WritePattern, CrashAtEveryStepLeavesOldOrNewContent) {
  const std::string oldContent = "old content", newContent(10000, 'n');
  std::set<std::string> seen;
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    FakeFS fs;
    fs.Put("d/a", oldContent);
    fs.crashAt = k;
    bool crashed = false;
    try {
      ASSERT_TRUE(Write(fs, "d/a", newContent, 0600));
    } catch (const Crash&) {
      crashed = true;
    }
    Contents after = fs.Contents();
    ASSERT_TRUE(after.contains("d/a"));
    const std::string& target = after["d/a"];
    ASSERT_TRUE(target == oldContent || target == newContent) << target.size() << " bytes";
    seen.insert(target == oldContent ? "old" : "new");
    for (const auto& [name, content] : after) {
      if (name != "d/a") {
        EXPECT_TRUE(name.starts_with("d/.a.tmp-")) << name;
      }
    }
    if (!crashed) {
      EXPECT_EQ(target, newContent);
      EXPECT_EQ(after.size(), 1u);
      break;
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// The same writer on the real file system, in a fresh folder.
class OSWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto base = std::filesystem::temp_directory_path();
    for (std::uint32_t i = OS().Random();; ++i) {
      dir_ = base / ("atomicfile-test-" + std::to_string(i));
      if (std::filesystem::create_directory(dir_)) break;
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      out.insert(e.path().filename().string());
    }
    return out;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
};

TEST_F(OSWrite, CreatesAndReplaces) {
  ASSERT_TRUE(Write(path("a.json"), "first", 0));
  EXPECT_EQ(read(path("a.json")), "first");
  ASSERT_TRUE(Write(path("a.json"), std::string(100000, 'x'), 0));
  EXPECT_EQ(read(path("a.json")), std::string(100000, 'x'));
  ASSERT_TRUE(Write(path("a.json"), "", 0));
  EXPECT_EQ(read(path("a.json")), "");
  EXPECT_EQ(names(), (std::set<std::string>{"a.json"}));
}

TEST_F(OSWrite, PermissionBits) {
  namespace fs = std::filesystem;
  struct Case {
    std::uint32_t perm;
    bool writable;
  } cases[] = {{0, true}, {0600, true}, {0644, true}, {0444, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perm);
    std::string p = path("p" + std::to_string(c.perm));
    ASSERT_TRUE(Write(p, "x", c.perm));
    auto perms = fs::status(p).permissions();
    EXPECT_EQ((perms & fs::perms::owner_write) != fs::perms::none, c.writable);
    fs::permissions(p, fs::perms::owner_all);  // so that the folder can be cleaned up
  }
}

TEST_F(OSWrite, MissingFolderFailsAtCreation) {
  auto st = Write(path("no/such/a.json"), "x", 0);
  ASSERT_FALSE(st);
  const auto* pe = base::As<PathError>(st.error());
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->op, "open");
  EXPECT_TRUE(names().empty());
}

TEST_F(OSWrite, FailedRenameRemovesTheTemporaryFile) {
  std::filesystem::create_directories(path("target/inside"));
  ASSERT_FALSE(Write(path("target"), "x", 0));
  EXPECT_EQ(names(), (std::set<std::string>{"target"}));
}

}  // namespace
}  // namespace dorvel::atomicfile
