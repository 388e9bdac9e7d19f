// Runs the parser and scope resolver over the public parser-conformance corpus: every file of
// the pass folders parses and resolves, every file of the fail and early folders is refused.
// Files that newer editions of the language made valid are listed with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zolt/syntax/parse_testing.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

const fs::path kCorpus =
    fs::path(DORVEL_SOURCE_ROOT) / "tools/npm/test262parser/node_modules/test262-parser-tests";

// Fail files the parser accepts, with the reason.
const std::map<std::string, std::string> kAcceptedFail = {
    // The corpus predates ES2019 (U+2028/U+2029 in strings), ES2021 (\8 and \9 in sloppy
    // strings) and ES2022 (class fields).
    {"647e21f8f157c338.js", "U+2028 in a string literal is valid"},
    {"8af69d8f15295ed2.js", "U+2029 in a string literal is valid"},
    {"0d5e450f1da8a92a.js", "\\9 is valid in sloppy strings"},
    {"92b6af54adef3624.js", "\\9 is valid in sloppy strings"},
    {"748656edbfb2d0bb.js", "\\8 is valid in sloppy strings"},
    {"79f882da06f88c9f.js", "\\8 is valid in sloppy strings"},
    {"98204d734f8c72b3.js", "class fields are valid"},
    {"ef81b93cf9bdb4ec.js", "class fields are valid"},
    // Sloppy-mode forms this parser accepts on purpose.
    {"a8beb1480f385441.js", "a call is an assignment target in sloppy code"},
    {"e3fbcf63d7e43ead.js", "for (var x = 1 in o) is accepted in sloppy code"},
};

// Parses a corpus file as a module or a script, as its name says; the tree is null on error.
base::Error parseFile(const fs::path& p, std::shared_ptr<Program>* tree = nullptr) {
  std::string name = p.filename().string();
  auto src = std::make_shared<const std::string>(readFile(p));
  if (name.ends_with(".module.js")) {
    auto r = ParseModule(name, src);
    if (!r) return r.error();
    if (tree) *tree = *r;
    return {};
  }
  auto r = ParseScript(name, src);
  if (!r) return r.error();
  if (tree) *tree = *r;
  return {};
}

std::vector<fs::path> filesIn(const std::string& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(kCorpus / folder)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Conformance, PassFilesParse) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "corpus not installed: " << kCorpus;
  int failures = 0;
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const char* folder : {"pass", "pass-explicit"}) {
      for (const auto& p : filesIn(folder)) {
        base::Error err = parseFile(p);
        if (err) {
          failures++;
          ADD_FAILURE() << folder << "/" << p.filename().string() << ": " << err.message();
        }
      }
    }
  });
  EXPECT_EQ(failures, 0);
}

TEST(Conformance, FailFilesAreRefused) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "corpus not installed: " << kCorpus;
  int failures = 0;
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& p : filesIn("fail")) {
      std::string name = p.filename().string();
      base::Error err = parseFile(p);
      bool excused = kAcceptedFail.contains(name);
      if (!err && !excused) {
        failures++;
        ADD_FAILURE() << "fail/" << name << " parsed: " << readFile(p);
      } else if (err && excused) {
        ADD_FAILURE() << "fail/" << name << " is listed as accepted but was refused: "
                      << err.message();
      }
    }
  });
  EXPECT_EQ(failures, 0);
}

// Early files the parser and resolver accept, with the reason.
const std::map<std::string, std::string> kAcceptedEarly = {
    // Two plain function declarations of one name in one block are valid sloppy code since
    // ES2017 (they share one block binding).
    {"12a74c60f52a60de.js", "duplicate sloppy block functions"},
    {"1aff49273f3e3a98.js", "duplicate sloppy block functions"},
    {"be7329119eaa3d47.js", "duplicate sloppy block functions"},
    {"ec31fa5e521c5df4.js", "duplicate sloppy block functions"},
    // Current ECMAScript lets a var in a for-of head share the name of a simple catch parameter
    // (the file predates that rule).
    {"0f5f47108da5c34e.js", "for-of var named like a simple catch parameter"},
};

TEST(Conformance, EarlyFilesAreRefused) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "corpus not installed: " << kCorpus;
  int failures = 0;
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& p : filesIn("early")) {
      std::string name = p.filename().string();
      base::Error err = parseFile(p);
      bool excused = kAcceptedEarly.contains(name);
      if (!err && !excused) {
        failures++;
        ADD_FAILURE() << "early/" << name << " parsed: " << readFile(p);
      } else if (err && excused) {
        ADD_FAILURE() << "early/" << name << " is listed as accepted but was refused: "
                      << err.message();
      }
    }
  });
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zolt::syntax
