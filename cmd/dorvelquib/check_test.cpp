#include "cmd/dorvelquib/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/quib/quib.h"

namespace dorvel::cmd {
namespace {

TEST(Check, ExamplesPassWithASummary) {
  struct Case {
    const char* file;
    const char* summary;
  } cases[] = {
      {"minimal.quib",
       "id=\"hello\" name=\"Hello\" version=\"1.0.0\" locales=\"\" script=javascript permissions=0 inputs=0 "
       "actions=0 schemes=0 associations=0\n"},
      {"translated.quib",
       "id=\"world-clock\" name=\"World clock\" version=\"2.3.1\" locales=\"ja,ko,zh-Hans,zh-Hant\" "
       "script=javascript permissions=0 inputs=0 actions=0 schemes=0 associations=0\n"},
      {"typescript.quib",
       "id=\"disk-usage\" name=\"Disk usage\" version=\"0.4.0\" locales=\"\" script=typescript permissions=0 "
       "inputs=0 actions=0 schemes=0 associations=0\n"},
      {"notes.quib",
       "id=\"quick-notes\" name=\"Quick notes\" version=\"1.2.0\" locales=\"ja\" script=javascript permissions=0 "
       "inputs=0 actions=5 schemes=1 associations=1\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    std::vector<std::string> args = {std::string(DORVEL_SOURCE_ROOT) + "/examples/" + c.file};
    EXPECT_EQ(RunCheck(args, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), args[0] + ": " + c.summary);
  }
}

TEST(Check, ErrorsAndUsage) {
  std::string path = ::testing::TempDir() + "/bad.quib";
  std::ofstream(path) << "<quib protocol-version=\"0\" id=\"x\" panel=\"yes\"/>";
  std::ostringstream out, err;
  std::vector<std::string> args = {path};
  EXPECT_EQ(RunCheck(args, out, err), 1);
  EXPECT_EQ(err.str(), path + ": quib@panel: invalid bool \"yes\"\n");
  EXPECT_TRUE(out.str().empty());
  std::remove(path.c_str());

  std::vector<std::string> missing = {path};
  EXPECT_EQ(RunCheck(missing, out, err), 1);
  EXPECT_EQ(RunCheck({}, out, err), 2);
}

// What is not a definition file of a sensible size is refused with a message, never a crash.
TEST(Check, RefusesFoldersAndOversizedFiles) {
  std::string dir = ::testing::TempDir() + "check_test_dir";
  std::filesystem::create_directories(dir);
  std::string big = ::testing::TempDir() + "check_test_big.quib";
  {
    std::ofstream f(big, std::ios::binary);
    f << "<quib protocol-version=\"0\" id=\"x\">" << std::string(quib::kMaxDefinitionSize, ' ')
      << "</quib>";
  }
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir, "dorvelquib: check: read " + dir + ": is a directory\n"},
      {big, "dorvelquib: check: read " + big + ": larger than 4194304 bytes\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    std::vector<std::string> args = {c.path};
    EXPECT_EQ(RunCheck(args, out, err), 1);
    EXPECT_EQ(err.str(), c.want);
    EXPECT_TRUE(out.str().empty());
  }
  std::filesystem::remove(dir);
  std::filesystem::remove(big);
}

TEST(Check, ScriptKind) {
  struct Case {
    const char* src;
    const char* kind;
  } cases[] = {
      {"", "none"},
      {"export function render() { return cond ? (a) : b; }", "javascript"},
      {"const s = 'x: string'; // (a: number)", "javascript"},
      {"import { a as b } from './m.js';", "javascript"},
      {"interface V { n: string }", "typescript"},
      {"export type T = { a: 1 };", "typescript"},
      {"function f(a, b?: number) {}", "typescript"},
      {"async function f(): Promise<void> {}", "typescript"},
      {"const x = y as const;", "typescript"},
  };
  for (const Case& c : cases) EXPECT_EQ(scriptKind(c.src), c.kind) << c.src;
}

}  // namespace
}  // namespace dorvel::cmd
