// The TypeScript corpus: files written for this test and the TypeScript sources that npm
// packages ship (installed by the npm group tools/npm/tscorpus). ts_corpus.mjs strips each file
// with ts-blank-space and asks the typescript compiler (erasableSyntaxOnly) which files use
// syntax that is not erasable. Every erasable file must parse, and its erased tree must equal
// the tree of the stripped file parsed as JavaScript (spans of identifiers and literals
// included, since stripping keeps every token at its offset), and must then resolve as a
// module; every refused file must be refused here too, for syntax that is not erasable and on
// the line of the compiler's first such report, except the forms listed below.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zolt/syntax/parse_testing.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"
#include "zolt/syntax/ts_testing.h"

namespace zolt::syntax {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

const fs::path kRoot = DORVEL_SOURCE_ROOT;

#ifdef _WIN32
constexpr const char* kNodeProbe = "node --version > NUL 2>&1";
#else
constexpr const char* kNodeProbe = "node --version > /dev/null 2>&1";
#endif

// Files the compiler refuses under erasableSyntaxOnly that this parser accepts, with the reason.
const std::map<std::string, std::string> kAcceptedRefused = {
    {"testdata/ts/angle_brackets.ts",
     "angle-bracket assertions and `import type X = A.B` are erasable here"},
};

// Accepted files whose erased tree differs from the stripped file's tree, with the reason.
const std::map<std::string, std::string> kTreeDiffers = {
    {"rxjs/src/internal/util/workarounds.ts",
     "`export {}` names nothing and is dropped from the erased tree"},
};

// The first line where two dumps differ, for the failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string l1, l2;
  for (int line = 1;; line++) {
    bool m1 = bool(std::getline(x, l1)), m2 = bool(std::getline(y, l2));
    if (!m1 && !m2) return "";
    if (!m1 || !m2 || l1 != l2) {
      return "node " + std::to_string(line) + ": ts [" + (m1 ? l1 : "<end>") + "] js [" +
             (m2 ? l2 : "<end>") + "]";
    }
  }
}

// Stripping keeps the `;` after an erased statement (an empty statement in the JavaScript),
// where the erased tree has nothing: empty statements are left out of both dumps.
std::string withoutEmpty(const std::string& dump) {
  std::istringstream in(dump);
  std::string out, l;
  while (std::getline(in, l)) {
    if (l.find_first_not_of(' ') != std::string::npos &&
        l.compare(l.find_first_not_of(' '), 9, "EmptyStmt") == 0) {
      continue;
    }
    out.append(l).append("\n");
  }
  return out;
}

// Stripping blanks each UTF-16 unit of a type with one space, so offsets agree between the two
// files in UTF-16 units, not in bytes: spans are compared in UTF-16 units.
std::function<std::int64_t(std::int64_t)> utf16Offsets(const std::string& src) {
  auto units = std::make_shared<std::vector<std::int64_t>>(src.size() + 1);
  std::int64_t u = 0;
  for (std::size_t i = 0; i < src.size(); i++) {
    (*units)[i] = u;
    auto c = static_cast<unsigned char>(src[i]);
    if ((c & 0xC0) != 0x80) u += c >= 0xF0 ? 2 : 1;
  }
  (*units)[src.size()] = u;
  return [units](std::int64_t off) { return (*units)[std::size_t(off)]; };
}

std::string keyOf(const std::string& path) {
  auto at = path.find("zolt/syntax/");
  if (at != std::string::npos) return path.substr(at + 12);
  at = path.find("node_modules/");
  return at != std::string::npos ? path.substr(at + 13) : path;
}

TEST(TsCorpus, ErasedTreesMatchStrippedJavaScript) {
  if (!fs::exists(kRoot / "tools/npm/tscorpus/node_modules/ts-blank-space")) {
    GTEST_SKIP() << "tools/npm/tscorpus is not installed: run scripts/deps.sh";
  }
  if (std::system(kNodeProbe) != 0) {
    GTEST_SKIP() << "node is not available";
  }
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path out = fs::temp_directory_path() / ("zolt-ts-corpus-" + std::to_string(stamp));
  std::string cmd =
      "node \"" + (kRoot / "zolt/syntax/ts_corpus.mjs").string() + "\" \"" + out.string() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::istringstream manifest(readFile(out / "manifest.tsv"));
  int erasable = 0, refused = 0, compared = 0;
  std::string line;
  RunOnLargeStack(kParserStackBytes, [&] {
    while (std::getline(manifest, line)) {
      std::vector<std::string> f;
      std::istringstream cols(line);
      for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
      ASSERT_EQ(f.size(), 4u) << line;
      const std::string& verdict = f[0];
      if (verdict == "skip") continue;
      std::string key = keyOf(f[1]);
      SCOPED_TRACE(key);
      auto tsSrc = std::make_shared<const std::string>(readFile(f[1]));
      auto ts = ParseModule(key, tsSrc, false, false, true);
      bool accept = verdict == "erasable" || kAcceptedRefused.contains(key);
      if (!accept) {
        refused++;
        EXPECT_FALSE(ts) << "accepted, but the compiler refuses it at " << f[3];
        // Refused for the syntax that is not erasable, not for some other error.
        if (!ts) {
          std::string msg = ts.error().message();
          EXPECT_TRUE(msg.find(" is not supported: only erasable TypeScript is") !=
                          std::string::npos ||
                      msg.find("Only ambient modules can use quoted names.") != std::string::npos)
              << msg << " (the compiler refuses it at " << f[3] << ")";
          // Both report the first such construct, on the same line.
          if (const SyntaxError* se = base::As<SyntaxError>(ts.error())) {
            EXPECT_EQ(std::to_string(se->Line), f[3].substr(0, f[3].find(':')))
                << msg << " (the compiler refuses it at " << f[3] << ")";
          }
        }
        continue;
      }
      erasable++;
      ASSERT_TRUE(ts) << key << ": " << ts.error().message();
      if (f[2] == "-" || kTreeDiffers.contains(key)) continue;
      auto jsSrc = std::make_shared<const std::string>(readFile(f[2]));
      auto js = ParseModule(key + ".js", jsSrc);
      ASSERT_TRUE(js) << "stripped file: " << js.error().message();
      // The trees as parsed: resolution later drops the imports that only name types.
      std::string a = withoutEmpty(testing::ParsedTree(*tsSrc, true, true, utf16Offsets(*tsSrc)));
      std::string b = withoutEmpty(testing::ParsedTree(*jsSrc, false, true, utf16Offsets(*jsSrc)));
      EXPECT_TRUE(a == b) << key << ": " << firstDifference(a, b);
      compared++;
    }
  });
  fs::remove_all(out);
  EXPECT_GT(erasable, 0);
  std::cout << "ts corpus: " << erasable << " accepted (" << compared << " trees compared), "
            << refused << " refused\n";
}

}  // namespace
}  // namespace zolt::syntax
